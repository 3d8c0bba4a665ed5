/*
 * Turns one line of COPY text into one table row. append() adds a row of nulls and cuts the line
 * at its tabs; a field that is not null goes through unescaped() to convert(), which parses it by
 * the column's type and stores it. The unescaped view may point into m_scratch, which later fields
 * reuse, so a field has to be converted before the next one is unescaped.
 */
#include "CopyTextRows.h"
#include "NumberParser.h"

#include <QDate>
#include <QDateTime>

#include <libpq-fe.h>

#include <charconv>
#include <cmath>

namespace qpos {

namespace {

int octalDigit(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

[[noreturn]] void badField(const MemTable& table, int row, int column, std::string_view field)
{
    // Rows are reported counting from 1. Name and value go into one arg() call, so a "%3" inside a
    // column name is not taken for a placeholder. At most 40 bytes of the value are shown.
    throw MemTableError(QStringLiteral("第 %1 行列 %2 的值 %3 无法转换")
                            .arg(row + 1)
                            .arg(table.columns().at(column).name,
                                 QString::fromUtf8(field.data(), qsizetype(std::min<size_t>(field.size(), 40))))
                            .toStdString());
}

} // namespace

void CopyTextRows::append(std::string_view line)
{
    // Only the final line feed can be raw; one inside a value arrives as the escape \n.
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    const int columns = m_table.columnCount();
    const int row = m_table.appendNullRow();
    try {
        int column = 0;
        size_t from = 0;
        // Empty fields count: "7\t" gives "7" and "", and an empty line is one empty field.
        for (;;) {
            const size_t tab = line.find('\t', from);
            const std::string_view field = line.substr(from, tab == std::string_view::npos ? line.npos : tab - from);
            if (column >= columns)
                throw MemTableError("复制的行比表的列多");
            // Tested before unescaping, because the text \N itself arrives as \\N and would look
            // the same afterwards. A null needs no store, as the row starts out null.
            if (field != "\\N")
                convert(row, column, unescaped(field));
            ++column;
            if (tab == std::string_view::npos)
                break;
            from = tab + 1;
        }
        if (column != columns)
            throw MemTableError("复制的行比表的列少");
    } catch (...) {
        // Covers wrong field counts as well as failed conversions, so the table never keeps a
        // half-filled row.
        m_table.dropLastRow();
        throw;
    }
}

std::string_view CopyTextRows::unescaped(std::string_view field)
{
    size_t slash = field.find('\\');
    if (slash == std::string_view::npos)
        return field;
    m_scratch.assign(field.data(), slash);
    for (size_t i = slash; i < field.size();) {
        const char c = field[i++];
        // A lone backslash at the end has nothing to escape and is kept.
        if (c != '\\' || i == field.size()) {
            m_scratch += c;
            continue;
        }
        const char e = field[i++];
        switch (e) {
        case 'b': m_scratch += '\b'; break;
        case 'f': m_scratch += '\f'; break;
        case 'n': m_scratch += '\n'; break;
        case 'r': m_scratch += '\r'; break;
        case 't': m_scratch += '\t'; break;
        case 'v': m_scratch += '\v'; break;
        case 'x':
            // One or two digits are read: \x41 gives 4 * 16 + 1 = 65, "A".
            if (i < field.size() && hexDigitValue(field[i]) >= 0) {
                int v = hexDigitValue(field[i++]);
                if (i < field.size() && hexDigitValue(field[i]) >= 0)
                    v = v * 16 + hexDigitValue(field[i++]);
                m_scratch += char(v);
            } else {
                m_scratch += 'x';
            }
            break;
        default:
            if (octalDigit(e) >= 0) {
                int v = octalDigit(e);
                // The first digit is already in v, so at most two more follow: \101 goes 1, 8, 65,
                // "A".
                for (int n = 1; n < 3 && i < field.size() && octalDigit(field[i]) >= 0; ++n)
                    v = v * 8 + octalDigit(field[i++]);
                m_scratch += char(v);
            } else {
                m_scratch += e;   // "\\" and any other escaped character stand for themselves
            }
        }
    }
    return m_scratch;
}

void CopyTextRows::convert(int row, int column, std::string_view field)
{
    const char* const end = field.data() + field.size();
    switch (m_table.columns().at(column).type) {
    case FieldType::String:
        // The server sends UTF-8; anything else is read as the driver reads it, with replacements.
        if (!m_table.setUtf8Text(row, column, field))
            m_table.setText(row, column, QString::fromUtf8(field.data(), qsizetype(field.size())));
        return;
    case FieldType::Integer:
    case FieldType::BigInt:
    case FieldType::SmallInt: {
        qint64 n = 0;
        const auto r = std::from_chars(field.data(), end, n);
        // The parse must use up the whole field: "12a" stops early and is refused, as are an empty
        // field and an overflow.
        if (r.ec != std::errc() || r.ptr != end)
            badField(m_table, row, column, field);
        m_table.setInteger(row, column, n);
        return;
    }
    case FieldType::Float:
    case FieldType::Decimal: {
        double d = 0;
        const auto r = std::from_chars(field.data(), end, d);
        // from_chars also accepts "NaN" and "inf", hence the extra test.
        if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d))
            badField(m_table, row, column, field);
        m_table.setReal(row, column, d);
        return;
    }
    case FieldType::Boolean:
        if (field == "t" || field == "f")
            m_table.setFlag(row, column, field == "t");
        else
            badField(m_table, row, column, field);
        return;
    case FieldType::DateTime:
    case FieldType::Date: {
        if (const std::optional<qint64> ms = MemTable::parseWallClock(field)) {
            m_table.setWallClock(row, column, *ms);
            return;
        }
        // Infinity, BC or a year past 9999: whatever Qt makes of it, an invalid one being a null.
        const QString text = QString::fromUtf8(field.data(), qsizetype(field.size()));
        if (m_table.columns().at(column).type == FieldType::Date)
            m_table.setValue(row, column, QDate::fromString(text, Qt::ISODate));
        else
            m_table.setValue(row, column, QDateTime::fromString(text, Qt::ISODate));
        return;
    }
    case FieldType::Binary: {
        // PQunescapeBytea reads up to a terminating zero, which a string_view does not promise.
        const std::string text(field);
        size_t length = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.c_str()), &length);
        if (!bytes)
            badField(m_table, row, column, field);
        // Copied first, since libpq's buffer is released on the next line.
        const QByteArray value(reinterpret_cast<const char*>(bytes), qsizetype(length));
        PQfreemem(bytes);
        m_table.setBytes(row, column, value);
        return;
    }
    }
}

} // namespace qpos
