/*
 * Writes a MemTable to an ADO XML recordset file and reads such a file back. save() gives the
 * columns unique attribute names, then builds the schema and the rows in the buffer of an
 * AtomicFile, which is flushed in blocks and takes the target's place at commit(). A Reader goes
 * the other way: readHead() builds the table from the schema, read() hands slices of whole rows to
 * parseRows(), and readTail() checks the end. These steps share one buffer whose unparsed part is
 * tracked by m_start and m_end. Format and file errors leave through fail() as AdoXmlError.
 */
#include "AdoXml.h"
#include "NumberParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The ADO XML persistence format as a saved recordset holds it:
//
//   <xml xmlns:s=... xmlns:dt=... xmlns:rs=... xmlns:z='#RowsetSchema'>
//   <s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>
//     <s:AttributeType name='col' rs:number='1' rs:nullable='true' rs:writeunknown='true'>
//       <s:datatype dt:type='string' dt:maxLength='20'/></s:AttributeType> ...
//     <s:extends type='rs:rowbase'/></s:ElementType></s:Schema>
//   <rs:data><z:row col='v' .../> ...</rs:data></xml>
//
// A null cell is an omitted attribute. Values: string as is; int, i8, i2 in decimal; float and number
// (rs:precision, rs:scale) in the shortest exact decimal form; boolean True/False; dateTime
// yyyy-MM-ddTHH:mm:ss with .fff when the milliseconds are not 0; date yyyy-MM-dd; bin.hex in hex.
//
// Column names. A row carries each cell as an attribute named after its column, so a column name
// that is not a plain XML name (an ASCII letter or '_' first, then ASCII letters, digits, '_', '.',
// '-'; not starting with "xml" in any case) is written as name='c<n>' (a number that no other
// column uses) with the real name in rs:name, as ADO itself does; the reader takes rs:name when
// present.
//
// Attribute values are quoted with ' and escape & < > ' " and every character below U+0020 as
// &#xN;, so tabs and line breaks survive attribute-value normalisation. U+0000 and unpaired
// surrogates cannot be stored in XML: saving such a text fails.
//
// The reader never holds the whole file as a document: it parses the schema, then the rows in
// slices of a few megabytes (a slice ends where the next element begins; '<' cannot occur inside
// a well-formed attribute value), so a table of a million rows needs no DOM of a million nodes.

namespace qpos {
namespace ado_xml {

namespace {

// 4 MiB, used both as the fill level at which the writer flushes and as the size of one read.
constexpr size_t kBlock = size_t(4) << 20;
// Limit for the search for the rows' opening tag. readHead tests it before each read with >, so
// with full 4 MiB reads it still goes on at 16 MiB and gives up at 20 MiB.
constexpr size_t kMaxHead = size_t(16) << 20;

// Must stay the exact inverse of fieldType(), or a saved table could not be loaded again.
const char* dtType(FieldType t)
{
    switch (t) {
    case FieldType::String: return "string";
    case FieldType::Integer: return "int";
    case FieldType::BigInt: return "i8";
    case FieldType::SmallInt: return "i2";
    case FieldType::Float: return "float";
    case FieldType::Decimal: return "number";
    case FieldType::Boolean: return "boolean";
    case FieldType::DateTime: return "dateTime";
    case FieldType::Date: return "date";
    case FieldType::Binary: return "bin.hex";
    }
    return "string";
}

std::optional<FieldType> fieldType(std::string_view t)
{
    // The match is exact and case-sensitive. A missing dt:type reaches this as an empty text and
    // gives nullopt, which makeTable reports as an unknown type.
    static const std::pair<const char*, FieldType> types[] = {
        {"string", FieldType::String},   {"int", FieldType::Integer},     {"i8", FieldType::BigInt},
        {"i2", FieldType::SmallInt},     {"float", FieldType::Float},     {"number", FieldType::Decimal},
        {"boolean", FieldType::Boolean}, {"dateTime", FieldType::DateTime}, {"date", FieldType::Date},
        {"bin.hex", FieldType::Binary},
    };
    for (const auto& [name, type] : types) {
        if (t == name)
            return type;
    }
    return std::nullopt;
}

// Decides whether a column name can serve as an attribute name as it stands: "a-1" passes, "2nd"
// fails on its leading digit and "Xml_id" on its prefix.
bool isPlainName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!letter && !(i > 0 && other))
            return false;
    }
    return true;
}

[[noreturn]] void fail(const QString& path, const QString& what)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the path is not taken
    // for a placeholder.
    throw AdoXmlError(QStringLiteral("表文件 %1：%2").arg(QDir::toNativeSeparators(path), what).toStdString());
}

// ---- writing ---------------------------------------------------------------------------------

// UTF-16 to UTF-8 with the escapes of a '-quoted attribute value; false for U+0000 or an unpaired
// surrogate.
bool appendEscaped(std::string& out, QStringView s)
{
    // On failure the part already converted stays in out; the callers in save() then throw, and
    // the unfinished buffer is dropped with the file.
    const char16_t* p = s.utf16();
    const char16_t* const end = p + s.size();
    while (p != end) {
        char32_t c = *p++;
        if (c >= 0x20 && c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            default: out += char(c);
            }
            continue;
        }
        if (c < 0x20) {
            if (c == 0)
                return false;
            static const char hex[] = "0123456789ABCDEF";
            out += "&#x";
            // A leading zero is not written: a tab becomes &#x9; and U+001F becomes &#x1F;.
            if (c >= 0x10)
                out += hex[c >> 4];
            out += hex[c & 0xF];
            out += ';';
            continue;
        }
        // A low surrogate on its own, or a high one without a low one behind it, ends here. A
        // valid pair is joined first: D83D DE00 gives U+1F600, written below as F0 9F 98 80.
        if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || p == end || !QChar::isLowSurrogate(*p))
                return false;
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        }
        // Two, three or four UTF-8 bytes by code point; U+00E9 for example gives C3 A9.
        if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return true;
}

void appendInt(std::string& out, qint64 v)
{
    // The longest qint64, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Writes v with leading zeros, filling from the right: 7 in width 2 gives "07". v must not be
// negative, width must not exceed the 8-byte buffer, and digits beyond the width are lost.
void appendDigits(std::string& out, int v, int width)
{
    char buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = char('0' + v % 10);
        v /= 10;
    }
    out.append(buf, size_t(width));
}

// Wall-clock milliseconds as the reader takes them: straight arithmetic (days to a proleptic
// Gregorian date), no time zone and no QDateTime, which would ask the zone for every cell. False for
// a year outside 1-9999, which the four-digit form cannot hold.
bool appendWallClock(std::string& out, qint64 ms, bool withTime)
{
    constexpr qint64 kMsPerDay = 86400000;
    qint64 days = ms / kMsPerDay;
    qint64 msOfDay = ms % kMsPerDay;
    // Division truncates towards zero, so times before 1970 need a correction: ms = -1 gives day 0
    // and -1 ms, which becomes day -1 and 86399999 ms, the last millisecond of 1969-12-31.
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --days;
    }
    // Civil from days, with eras of 400 years starting on 0000-03-01.
    const qint64 z = days + 719468;
    // Subtracting 146096 makes the division round down for negative z. Day 0 traced through: z
    // 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, which comes out as 1970-01-01.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;                                  // [0, 146096]
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // [0, 365]
    // From March on, month lengths repeat in groups of five that add up to 153 days, so this
    // division finds the month without a table. The leap day falls at the end of the year and
    // needs no special case.
    const qint64 mp = (5 * doy + 2) / 153;                                // [0, 11], March first
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the counted year that began the March before, so the calendar
    // year is one higher.
    const qint64 year = yoe + era * 400 + (month <= 2);
    // Checked before the first append, so a refused date leaves nothing in out.
    if (year < 1 || year > 9999)
        return false;

    appendDigits(out, int(year), 4);
    out += '-';
    appendDigits(out, month, 2);
    out += '-';
    appendDigits(out, day, 2);
    if (!withTime)
        return true;
    // For example, 45296007 ms into the day splits into 45296 seconds and 7 ms, written as
    // T12:34:56.007.
    const int msec = int(msOfDay % 1000);
    const int seconds = int(msOfDay / 1000);
    out += 'T';
    appendDigits(out, seconds / 3600, 2);
    out += ':';
    appendDigits(out, seconds / 60 % 60, 2);
    out += ':';
    appendDigits(out, seconds % 60, 2);
    if (msec) {
        out += '.';
        appendDigits(out, msec, 3);
    }
    return true;
}

// The target is replaced only by a complete, synced file: write a temporary file beside it,
// fsync, rename.
class AtomicFile {
public:
    explicit AtomicFile(const QString& path) : m_path(path), m_target(QFile::encodeName(path))
    {
        // The temporary file sits in the target's own directory because rename cannot cross file
        // systems. mkostemp writes the chosen name over the X characters, so it needs this
        // modifiable copy.
        QByteArray pattern = m_target + ".tmp.XXXXXX";
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0)
            failErrno("无法创建");
        // From here a non-empty m_temp means that the temporary file exists and the destructor has
        // to remove it.
        m_temp = pattern;
        // A file that already exists keeps its permissions; a new one stays 0600.
        struct stat st;
        // The mask drops the file type bits from st_mode and keeps the permission bits.
        if (::stat(m_target.constData(), &st) == 0)
            ::fchmod(m_fd, st.st_mode & 07777);
        // The fill level is tested after a row has been added, so the extra 64 KiB lets a row run
        // past the block without the buffer being reallocated.
        m_buffer.reserve(kBlock + 65536);
    }

    // Cleans up when an exception ends save() early: the temporary file goes and the target is
    // untouched. After a completed commit() both members are cleared and nothing is left to do.
    ~AtomicFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temp.isEmpty())
            ::unlink(m_temp.constData());
    }

    // save() keeps this reference for the whole run; flush() empties the string but does not
    // replace it, so the reference stays valid.
    std::string& buffer() { return m_buffer; }

    void maybeFlush()
    {
        if (m_buffer.size() >= kBlock)
            flush();
    }

    // The order matters: the data must be on disk before the rename, or a crash could leave the
    // target's name on an incomplete file.
    void commit()
    {
        flush();
        if (::fsync(m_fd) != 0)
            failErrno("无法写入");
        const int fd = m_fd;
        // Cleared before close() is checked, so that the destructor does not close the same
        // descriptor again when close() reports an error.
        m_fd = -1;
        if (::close(fd) != 0)
            failErrno("无法写入");
        if (::rename(m_temp.constData(), m_target.constData()) != 0)
            failErrno("无法替换");
        // The temporary name no longer exists after the rename, so the destructor must not try to
        // unlink it.
        m_temp.clear();
        // Make the rename itself durable; the new file is in place whatever this answers.
        const QByteArray dir = QFile::encodeName(QFileInfo(m_path).absolutePath());
        const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }

private:
    void flush()
    {
        const char* p = m_buffer.data();
        size_t left = m_buffer.size();
        // write() may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                failErrno("无法写入");
            }
            p += n;
            left -= size_t(n);
        }
        m_buffer.clear();
    }

    [[noreturn]] void failErrno(const char* what)
    {
        // Saved first, because building the message can itself change errno.
        const int error = errno;
        fail(m_path, QString::fromUtf8(what) + QStringLiteral("（%1）").arg(QString::fromLocal8Bit(std::strerror(error))));
    }

    QString m_path;
    QByteArray m_target;
    QByteArray m_temp;
    int m_fd = -1;
    std::string m_buffer;
};

} // namespace

// Names are settled before the file is opened, since the schema and the rows must use the same
// ones. Any exception before commit() finishes its rename leaves an existing target as it was.
void save(const MemTable& table, const QString& path)
{
    const QList<MemColumn>& columns = table.columns();
    const int n = int(columns.size());

    // The attribute name of each column in the rows (see the note on column names above).
    std::vector<std::string> attrNames(static_cast<size_t>(n));
    std::vector<bool> renamed(static_cast<size_t>(n), false);
    std::unordered_map<std::string, int> used;
    // All plain names are registered before any name is generated, so a generated one cannot clash
    // with a column further along.
    for (int c = 0; c < n; ++c) {
        if (isPlainName(columns.at(c).name)) {
            attrNames[size_t(c)] = columns.at(c).name.toStdString();
            used.emplace(attrNames[size_t(c)], c);
        }
    }
    int next = 1;
    for (int c = 0; c < n; ++c) {
        if (!isPlainName(columns.at(c).name)) {
            std::string name;
            // next runs on across columns and skips names in use: if one column is called "c1" and
            // another needs a substitute, the substitute is c2.
            do {
                name = 'c';
                name += std::to_string(next++);
            } while (used.count(name));
            attrNames[size_t(c)] = name;
            renamed[size_t(c)] = true;
            used.emplace(name, c);
        }
    }

    AtomicFile file(path);
    std::string& out = file.buffer();
    out += "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\n"
           "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\n"
           "\txmlns:rs='urn:schemas-microsoft-com:rowset'\n"
           "\txmlns:z='#RowsetSchema'>\n"
           "<s:Schema id='RowsetSchema'>\n"
           "\t<s:ElementType name='row' content='eltOnly'>\n";
    for (int c = 0; c < n; ++c) {
        const MemColumn& col = columns.at(c);
        out += "\t\t<s:AttributeType name='";
        out += attrNames[size_t(c)];
        out += '\'';
        if (renamed[size_t(c)]) {
            out += " rs:name='";
            if (!appendEscaped(out, col.name))
                fail(path, QStringLiteral("列名 %1 含有无法保存的字符").arg(col.name));
            out += '\'';
        }
        out += " rs:number='";
        appendInt(out, c + 1);
        out += '\'';
        if (col.nullable)
            out += " rs:nullable='true'";
        out += " rs:writeunknown='true'>\n\t\t\t<s:datatype dt:type='";
        out += dtType(col.type);
        out += '\'';
        // Precision and scale are written for Decimal columns only, and the reader looks for them
        // only there.
        if (col.type == FieldType::Decimal) {
            out += " rs:dbtype='numeric' rs:precision='";
            appendInt(out, col.precision);
            out += "' rs:scale='";
            appendInt(out, col.scale);
            out += '\'';
        }
        // A negative maxLength means no limit: the attribute is left out, and the reader turns its
        // absence back into -1.
        if (col.type == FieldType::String && col.maxLength >= 0) {
            out += " dt:maxLength='";
            appendInt(out, col.maxLength);
            out += '\'';
        }
        // This is the attribute the reader uses to decide whether a column is nullable; it does
        // not look at rs:nullable.
        if (!col.nullable)
            out += " rs:maybenull='false'";
        out += "/>\n\t\t</s:AttributeType>\n";
    }
    out += "\t\t<s:extends type='rs:rowbase'/>\n"
           "\t</s:ElementType>\n"
           "</s:Schema>\n"
           "<rs:data>\n";

    // One scratch buffer for all real numbers; formatReal returns the length, so no terminator is
    // relied on.
    char number[400];
    const int rows = table.rowCount();
    for (int r = 0; r < rows; ++r) {
        out += "\t<z:row";
        for (int c = 0; c < n; ++c) {
            // An empty string is not null: it is written as an attribute with an empty value and
            // so stays distinct from a missing cell.
            if (table.isNull(r, c))
                continue;
            out += ' ';
            out += attrNames[size_t(c)];
            out += "='";
            switch (columns.at(c).type) {
            case FieldType::String:
                if (!appendEscaped(out, table.textView(r, c)))
                    fail(path, QStringLiteral("第 %1 行列 %2 含有无法保存的字符").arg(r + 1).arg(columns.at(c).name));
                break;
            case FieldType::Integer:
            case FieldType::BigInt:
            case FieldType::SmallInt:
                appendInt(out, table.integer(r, c));
                break;
            case FieldType::Float:
            case FieldType::Decimal:
                out.append(number, size_t(MemTable::formatReal(table.number(r, c), number)));
                break;
            case FieldType::Boolean:
                out += table.flag(r, c) ? "True" : "False";
                break;
            case FieldType::DateTime:
            case FieldType::Date:
                // For a Date column the time of day is left out, so only the calendar day of the
                // stored milliseconds is saved.
                if (!appendWallClock(out, table.wallClock(r, c), columns.at(c).type == FieldType::DateTime))
                    fail(path, QStringLiteral("第 %1 行列 %2 的日期超出范围").arg(r + 1).arg(columns.at(c).name));
                break;
            case FieldType::Binary:
                out += table.value(r, c).toByteArray().toHex().toStdString();
                break;
            }
            out += '\'';
        }
        out += "/>\n";
        // Called between rows, so the buffer can exceed a block by the size of the last row.
        file.maybeFlush();
    }
    out += "</rs:data>\n</xml>\n";
    // Without this call the destructor would delete the temporary file and nothing would be saved.
    file.commit();
}

// ---- reading ---------------------------------------------------------------------------------

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Only a is folded to lower case, so b has to be given in lower case: "TRUE" matches "true", but a
// b of "True" would match nothing.
bool equalsAscii(std::string_view a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != b[i])
            return false;
    }
    return true;
}

// A missing attribute gives nullopt, so the caller can pick a default. Empty text, trailing
// characters as in "20x" or an overflow throw with the attribute's name, which makeTable puts into
// its error message.
std::optional<int> schemaInt(const pugi::xml_node& node, const char* name)
{
    const pugi::xml_attribute a = node.attribute(name);
    if (!a)
        return std::nullopt;
    const std::string_view v = a.value();
    int n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size())
        throw std::invalid_argument(name);
    return n;
}

// Reads one file once: read() moves the table out, so a second call on the same object is not
// possible. The column vectors set up by makeTable share one index, the column's position.
class Reader {
public:
    // keepRows false: the rows are parsed and counted, not converted (parseOnly).
    explicit Reader(const QString& path, bool keepRows = true) : m_path(path), m_keepRows(keepRows)
    {
        const QByteArray name = QFile::encodeName(path);
        m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        // Throwing from the constructor means that the destructor does not run, so close() is not
        // called on an invalid descriptor.
        if (m_fd < 0) {
            const int error = errno;
            fail(m_path, QStringLiteral("无法打开（%1）").arg(QString::fromLocal8Bit(std::strerror(error))));
        }
    }
    ~Reader() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    MemTable read()
    {
        m_start = readHead();
        for (;;) {
            // What is left unparsed is at most one partial element, so scanning it again is cheap.
            const std::string_view pending(m_buf.data() + m_start, m_end - m_start);
            // The '>' is left out of the search because it may be still unread; readTail() checks
            // for it. If the tag itself is cut, as in "</rs:da", its '<' is the last one in the
            // buffer, so it is kept for the next pass.
            const size_t close = pending.find("</rs:data");
            if (close != std::string_view::npos) {
                parseRows(m_start, close);
                // m_start now stands on the '<' of the closing tag, where readTail() expects it.
                m_start += close;
                readTail();
                return std::move(m_table);
            }
            if (m_eof)
                fail(m_path, QStringLiteral("文件不完整"));
            // With "<z:row a='1'/>", a line break and "<z:row b" pending, the last '<' is at
            // offset 15: the first 15 bytes are parsed and the partial row waits. Offset 0 means
            // there is nothing but one unfinished element, so more has to be read.
            const size_t lastElement = pending.rfind('<');
            if (lastElement != std::string_view::npos && lastElement > 0) {
                parseRows(m_start, lastElement);
                m_start += lastElement;
                reserveForTheRest();
            }
            readMore();
        }
    }

private:
    // Once the first slice is in, the rows of the whole file are estimated from its size and room is
    // made for them at once: a table grown row by row copies its columns again at every doubling,
    // and holds up to twice the room it needs.
    void reserveForTheRest()
    {
        if (m_reserved || !m_keepRows)
            return;
        // Set before the checks below, so there is one attempt per file even when the first slice
        // is too small for an estimate.
        m_reserved = true;
        const qint64 rows = m_table.rowCount();
        // Bytes of row data parsed so far: the file offset of m_start less the size of the head.
        const qint64 rowBytes = m_fileBase + qint64(m_start) - m_headBytes;
        struct stat st;
        if (rows < 16 || rowBytes <= 0 || ::fstat(m_fd, &st) != 0)
            return;
        const qint64 restBytes = qint64(st.st_size) - m_headBytes;
        // A little over the estimate; never more rows than the smallest row ("<z:row/>") allows.
        const qint64 estimate = std::min(restBytes / qint64(8), rows * restBytes / rowBytes * 101 / 100 + 16);
        if (estimate > rows && estimate < qint64(std::numeric_limits<int>::max()))
            m_table.reserve(int(estimate));
    }

    // Reads a block; compacts the buffer first so it holds only what is not parsed yet.
    void readMore()
    {
        // Moves the unparsed bytes to the front; the ranges can overlap, hence memmove. m_fileBase
        // grows by the same amount, so m_fileBase plus a buffer offset remains the position in the
        // file. Views and offsets into m_buf taken before this call are stale after it.
        if (m_start > 0) {
            std::memmove(m_buf.data(), m_buf.data() + m_start, m_end - m_start);
            m_fileBase += m_start;
            m_end -= m_start;
            m_start = 0;
        }
        // The buffer grows only when an unparsed rest leaves less than a block free, as happens
        // with an element longer than a block.
        if (m_buf.size() < m_end + kBlock)
            m_buf.resize(m_end + kBlock);
        for (;;) {
            const ssize_t n = ::read(m_fd, m_buf.data() + m_end, kBlock);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                fail(m_path, QStringLiteral("无法读取（%1）").arg(QString::fromLocal8Bit(std::strerror(error))));
            }
            // Zero bytes mark the end of the file. A short read is not an error, since the callers
            // go on reading until they have what they need.
            if (n == 0)
                m_eof = true;
            m_end += size_t(n);
            return;
        }
    }

    // Reads up to the opening rs:data tag, parses the schema and makes the table; returns the
    // buffer offset after the tag.
    size_t readHead()
    {
        size_t searchFrom = 0;
        size_t tag = std::string_view::npos;
        while (tag == std::string_view::npos) {
            // The first pass always reads, as m_eof is false and m_end is 0. If nothing has
            // arrived by the end of the file, it is reported as empty rather than as a wrong
            // format.
            if (m_eof || m_end > kMaxHead)
                fail(m_path, m_end == 0 ? QStringLiteral("文件是空的") : QStringLiteral("不是表文件或文件不完整"));
            readMore();
            tag = std::string_view(m_buf.data(), m_end).find("<rs:data", searchFrom);
            // "<rs:data" has 8 characters, so stepping back 8 finds a tag split between two reads
            // without searching the whole buffer again. m_start stays 0 in this method, so the
            // offsets survive readMore().
            searchFrom = m_end > 8 ? m_end - 8 : 0;
        }
        size_t p = tag + 8;
        // Blanks before the '>' may run into the next block, so reading can go on in the middle of
        // the tag.
        for (;;) {
            while (p < m_end && isSpace(m_buf[p]))
                ++p;
            if (p < m_end)
                break;
            if (m_eof)
                fail(m_path, QStringLiteral("文件不完整"));
            readMore();
        }
        // The tag must hold nothing but blanks: an attribute, a self-closed "<rs:data/>" or a
        // longer tag name is refused here.
        if (m_buf[p] != '>')
            fail(m_path, QStringLiteral("不是表文件"));
        ++p;

        std::string head(m_buf.data(), p);
        // The closing tags turn the cut-off start of the file into a complete document that the
        // parser accepts. They are added to a copy, so the row data in m_buf is not overwritten.
        head += "</rs:data></xml>";
        pugi::xml_document doc;
        const pugi::xml_parse_result result =
            doc.load_buffer(head.data(), head.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!result)
            parseFailure(result, 0);
        m_table = makeTable(doc);
        // m_fileBase is still 0, so p is also the file offset at which the row data begins.
        m_headBytes = qint64(p);
        return p;
    }

    MemTable makeTable(const pugi::xml_document& doc)
    {
        // pugixml answers a lookup on a missing node with an empty node, so the steps can be
        // chained and checked together below.
        const pugi::xml_node root = doc.document_element();
        const pugi::xml_node schema = root.child("s:Schema");
        const pugi::xml_node rowType = schema.find_child_by_attribute("s:ElementType", "name", "row");
        if (std::strcmp(root.name(), "xml") != 0 || !rowType || !root.child("rs:data"))
            fail(m_path, QStringLiteral("不是表文件"));

        QList<MemColumn> columns;
        try {
            for (const pugi::xml_node& attr : rowType.children("s:AttributeType")) {
                const std::string_view name = attr.attribute("name").value();
                if (name.empty())
                    fail(m_path, QStringLiteral("列没有名字"));
                const pugi::xml_node type = attr.child("s:datatype");
                const std::optional<FieldType> t = fieldType(type.attribute("dt:type").value());
                if (!t) {
                    fail(m_path, QStringLiteral("列 %1 的类型 %2 不认识")
                                     .arg(QString::fromUtf8(name.data(), qsizetype(name.size())),
                                          QString::fromUtf8(type.attribute("dt:type").value())));
                }
                MemColumn col;
                const pugi::xml_attribute realName = attr.attribute("rs:name");
                // Only the table gets the real name; the rows are matched by the attribute name
                // kept in m_attrNames.
                col.name = QString::fromUtf8(realName ? realName.value() : name.data());
                col.type = *t;
                if (col.type == FieldType::String)
                    col.maxLength = schemaInt(type, "dt:maxLength").value_or(-1);
                if (col.type == FieldType::Decimal) {
                    col.precision = schemaInt(type, "rs:precision").value_or(0);
                    col.scale = schemaInt(type, "rs:scale").value_or(0);
                }
                // A missing rs:maybenull reads as empty text, so the column counts as nullable
                // unless the file says otherwise.
                col.nullable = !equalsAscii(type.attribute("rs:maybenull").value(), "false");
                // Two columns with the same attribute name could not be told apart in the rows.
                if (m_attrIndex.count(std::string(name)))
                    fail(m_path, QStringLiteral("列 %1 重复").arg(col.name));
                // m_attrNames has not grown yet, so its size is the index this column is about to
                // get in all the column lists.
                m_attrIndex.emplace(std::string(name), int(m_attrNames.size()));
                m_attrNames.emplace_back(name);
                m_types.push_back(col.type);
                columns.append(col);
            }
        } catch (const std::invalid_argument& e) {
            fail(m_path, QStringLiteral("表结构中 %1 不是数字").arg(QString::fromUtf8(e.what())));
        }
        try {
            MemTable table(columns);
            // Holds the last row in which each column appeared; rows count from 0, so -1 matches
            // none of them.
            m_seen.assign(m_attrNames.size(), -1);
            return table;
        } catch (const MemTableError& e) {
            fail(m_path, QString::fromUtf8(e.what()));
        }
    }

    [[noreturn]] void parseFailure(const pugi::xml_parse_result& result, size_t at)
    {
        // The parser counts from the start of the piece it was given; adding at and m_fileBase
        // turns that into a position in the file. With m_fileBase 1000, at 0 and offset 25 the
        // message says 1025.
        fail(m_path, QStringLiteral("XML 错误：%1（位置 %2）")
                         .arg(QString::fromUtf8(result.description()))
                         .arg(qint64(m_fileBase + at) + result.offset));
    }

    // Parses the rows in m_buf[from, from + length): whole elements only.
    void parseRows(size_t from, size_t length)
    {
        // Happens when the closing tag follows the opening one directly, in a table without rows.
        if (length == 0)
            return;
        m_fragment.reset();
        // Parsing in place writes into this slice of m_buf, and the nodes point into it. A slice
        // must therefore be parsed once, and its nodes must be used before readMore() moves the
        // buffer.
        const pugi::xml_parse_result result = m_fragment.load_buffer_inplace(
            m_buf.data() + from, length, pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
        if (!result)
            parseFailure(result, from);
        for (pugi::xml_node node = m_fragment.first_child(); node; node = node.next_sibling()) {
            // Blanks between rows make no nodes under parse_default, but other text does and is
            // refused, as are foreign elements and rows with content of their own.
            if (node.type() != pugi::node_element || std::strcmp(node.name(), "z:row") != 0 || node.first_child())
                fail(m_path, QStringLiteral("第 %1 行之后有不认识的内容").arg(rowsRead()));
            if (m_keepRows)
                readRow(node);
            else
                ++m_rowsSkipped;
        }
    }

    void readRow(const pugi::xml_node& node)
    {
        // The row starts with null in all cells, so a column without an attribute needs no further
        // handling.
        const int row = m_table.appendNullRow();
        const size_t columns = m_attrNames.size();
        size_t expected = 0;
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            const char* name = a.name();
            size_t c;
            // Attributes normally come in column order, so the next column is tried before the
            // map. With columns a, b, c and a row holding a and c, the guess b misses once, the
            // map gives 2 and expected moves on to 3.
            if (expected < columns && m_attrNames[expected] == name) {
                c = expected;
            } else {
                const auto it = m_attrIndex.find(name);
                if (it == m_attrIndex.end())
                    fail(m_path, QStringLiteral("第 %1 行有不认识的列 %2").arg(row + 1).arg(QString::fromUtf8(name)));
                c = size_t(it->second);
            }
            // pugixml does not reject repeated attributes, so it is done here. Comparing with the
            // row number saves clearing m_seen for every row.
            if (m_seen[c] == row)
                fail(m_path, QStringLiteral("第 %1 行列 %2 重复").arg(row + 1).arg(m_table.columns().at(int(c)).name));
            m_seen[c] = row;
            expected = c + 1;
            const char* value = a.value();
            if (!convert(row, int(c), std::string_view(value, std::strlen(value))))
                fail(m_path, QStringLiteral("第 %1 行列 %2 的值无法转换").arg(row + 1).arg(m_table.columns().at(int(c)).name));
        }
    }

    // Returns false both for text that does not parse and for a value the table refuses; readRow()
    // then names the row and column.
    bool convert(int row, int c, std::string_view v)
    {
        const char* const end = v.data() + v.size();
        try {
            switch (m_types[size_t(c)]) {
            case FieldType::String:
                return m_table.setUtf8Text(row, c, v);
            case FieldType::Integer:
            case FieldType::BigInt:
            case FieldType::SmallInt: {
                qint64 n = 0;
                // The whole text must be the number: from_chars takes no leading blank or '+', and
                // the pointer check refuses anything behind the digits. All three integer types
                // are parsed as 64 bits, and a narrower column's range is left to setInteger.
                const auto r = std::from_chars(v.data(), end, n);
                if (r.ec != std::errc() || r.ptr != end)
                    return false;
                m_table.setInteger(row, c, n);
                return true;
            }
            case FieldType::Float:
            case FieldType::Decimal: {
                double d = 0;
                const auto r = std::from_chars(v.data(), end, d);
                // from_chars also accepts "inf" and "nan", which the isfinite test keeps out; a
                // number too large for a double fails by its error code.
                if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d))
                    return false;
                m_table.setReal(row, c, d);
                return true;
            }
            case FieldType::Boolean:
                // Wider than what save() writes: letter case is ignored, and 1, -1 and 0 are
                // accepted too.
                if (equalsAscii(v, "true") || v == "1" || v == "-1")
                    m_table.setFlag(row, c, true);
                else if (equalsAscii(v, "false") || v == "0")
                    m_table.setFlag(row, c, false);
                else
                    return false;
                return true;
            case FieldType::DateTime:
            case FieldType::Date: {
                const std::optional<qint64> ms = MemTable::parseWallClock(v);
                if (!ms)
                    return false;
                m_table.setWallClock(row, c, *ms);
                return true;
            }
            case FieldType::Binary: {
                // Two hex digits make a byte, so an odd length cannot be valid; "0aff" gives the
                // bytes 0A and FF.
                if (v.size() % 2)
                    return false;
                QByteArray bytes(qsizetype(v.size() / 2), Qt::Uninitialized);
                for (size_t i = 0; i < v.size(); i += 2) {
                    const int hi = hexDigitValue(v[i]);
                    const int lo = hexDigitValue(v[i + 1]);
                    if (hi < 0 || lo < 0)
                        return false;
                    bytes[qsizetype(i / 2)] = char(hi << 4 | lo);
                }
                m_table.setBytes(row, c, bytes);
                return true;
            }
            }
        } catch (const MemTableError&) {
            return false;  // out of the column's range
        }
        return false;
    }

    // After the rows: "</rs:data>" and "</xml>", then nothing but blanks.
    void readTail()
    {
        // Reads to the end of the file first, so the tail is in one piece and anything behind it
        // is noticed. The view below must be taken after this loop, because readMore() moves the
        // buffer.
        while (!m_eof)
            readMore();
        std::string_view rest(m_buf.data() + m_start, m_end - m_start);
        // Removes one expected word and the blanks after it. As '>' is a word of its own,
        // "</rs:data >" passes, while a blank right after "</" does not.
        auto expect = [&](std::string_view word) {
            if (rest.substr(0, word.size()) != word)
                fail(m_path, QStringLiteral("文件不完整"));
            rest.remove_prefix(word.size());
            while (!rest.empty() && isSpace(rest.front()))
                rest.remove_prefix(1);
        };
        expect("</rs:data");
        expect(">");
        expect("</xml");
        expect(">");
        if (!rest.empty())
            fail(m_path, QStringLiteral("文件末尾有多余的内容"));
    }

public:
    // Without kept rows the table stays empty, so the count comes from m_rowsSkipped; that also
    // makes it valid after read() has moved the table out.
    qint64 rowsRead() const { return m_keepRows ? m_table.rowCount() : m_rowsSkipped; }

private:
    QString m_path;
    bool m_keepRows = true;
    qint64 m_rowsSkipped = 0;
    qint64 m_headBytes = 0;
    bool m_reserved = false;
    int m_fd = -1;
    std::vector<char> m_buf;
    // m_buf[m_start, m_end) is what has been read but not parsed; bytes beyond m_end are free
    // space.
    size_t m_start = 0;
    size_t m_end = 0;
    // File offset of m_buf[0].
    qint64 m_fileBase = 0;
    bool m_eof = false;

    MemTable m_table;
    std::vector<std::string> m_attrNames;
    std::unordered_map<std::string, int> m_attrIndex;
    std::vector<FieldType> m_types;
    std::vector<int> m_seen;
    pugi::xml_document m_fragment;
};

} // namespace

MemTable load(const QString& path)
{
    Reader reader(path);
    return reader.read();
}

// Checks the schema, the XML form of the rows and the end of the file. Since readRow() is skipped,
// an unknown or repeated column or a value that does not convert passes here but makes load()
// fail.
qint64 parseOnly(const QString& path)
{
    Reader reader(path, false);
    reader.read();
    return reader.rowsRead();
}

} // namespace ado_xml
} // namespace qpos
