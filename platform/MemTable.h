#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace qpos {

class MemTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text compared without regard to case: simple Unicode case folding per code point. The one place
// of this rule for column names, locate() and the local database's result columns.
QString foldCase(QStringView text);
bool equalsNoCase(QStringView a, QStringView b);
size_t hashNoCase(QStringView text);

// Column types of a table copy, as the server reported them and as the ADO XML schema names them.
enum class FieldType { String, Integer, BigInt, SmallInt, Float, Decimal, Boolean, DateTime, Date, Binary };

struct MemColumn {
    QString name;
    FieldType type = FieldType::String;
    int maxLength = -1;   // characters of a String column, -1 when unbounded
    int precision = 0;    // Decimal
    int scale = 0;        // Decimal
    bool nullable = true;
};

// An in-memory table: a copy of a back-office table, held for the whole shift. Columns are
// found by name without regard to case; locate() uses a hash index once one is built on the column.
// Cells keep their type; a null cell is an invalid QVariant.
class MemTable {
public:
    MemTable();
    explicit MemTable(QList<MemColumn> columns);
    ~MemTable();
    MemTable(MemTable&&) noexcept;
    MemTable& operator=(MemTable&&) noexcept;
    MemTable(const MemTable&) = delete;
    MemTable& operator=(const MemTable&) = delete;

    const QList<MemColumn>& columns() const;
    int columnCount() const;
    int rowCount() const;
    bool isEmpty() const { return rowCount() == 0; }

    int columnIndex(QStringView name) const;     // -1 when absent
    int requireColumn(QStringView name) const;   // throws MemTableError when absent

    void reserve(int rows);
    // Values in column order; an invalid QVariant is a null. Converts to the column's type.
    void appendRow(const QVariantList& values);
    void setValue(int row, int column, const QVariant& value);
    void clear();  // drops the rows, keeps the columns

    QVariant value(int row, int column) const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;     // null reads as empty
    double number(int row, int column) const;    // null reads as 0
    bool flag(int row, int column) const;        // null reads as false

    // Builds (or rebuilds) a hash index on the column: text compared without regard to case. Indexes
    // of different columns may be built side by side while nothing else changes the table.
    void buildIndex(int column);
    // The first row, in table order, whose cell equals `key` without regard to case; -1 when none.
    int locate(int column, const QString& key) const;
    // Every row, in table order, whose cell equals `key` without regard to case.
    QList<int> locateAll(int column, const QString& key) const;

    // Approximate bytes held by the rows (for the memory benchmark).
    qint64 memoryUsage() const;

    // Date-times are held as wall-clock milliseconds since 1970-01-01T00:00 without a time zone, as
    // the table files hold them; a Date cell holds its midnight. value() gives a local QDateTime.
    static qint64 wallClockMs(const QDate& date, const QTime& time = QTime(0, 0));
    static QDateTime wallClockDateTime(qint64 ms);
    // "yyyy-MM-dd" or "yyyy-MM-ddTHH:mm:ss" with optional fraction digits (a blank may stand for the
    // T); std::nullopt when malformed or not a real date or time.
    static std::optional<qint64> parseWallClock(std::string_view text);
    // A real number in its shortest exact form without an exponent ("12.5", "1000000"); writes at
    // most 400 characters, returns how many. The one number format of text() and the table files.
    static int formatReal(double value, char* out);

    // Bulk paths of the table files. appendNullRow() adds a row of nulls and returns its index; the
    // typed setters fill a cell of a column of their kind and throw MemTableError for another kind.
    int appendNullRow();
    void dropLastRow();   // takes back a row that could not be filled
    void setText(int row, int column, QStringView text);          // String
    // String, from UTF-8 decoded straight into the table; false (the cell left null) when the bytes
    // are not UTF-8.
    bool setUtf8Text(int row, int column, std::string_view utf8);
    void setInteger(int row, int column, qint64 value);           // Integer, BigInt, SmallInt (range checked)
    void setReal(int row, int column, double value);              // Float, Decimal (finite)
    void setFlag(int row, int column, bool value);                // Boolean
    void setWallClock(int row, int column, qint64 ms);            // DateTime, Date (the day is kept)
    void setBytes(int row, int column, const QByteArray& bytes);  // Binary
    // Typed reads of the same kinds; a null reads as empty or 0. textView() stays valid until the
    // table changes.
    QStringView textView(int row, int column) const;
    qint64 integer(int row, int column) const;
    qint64 wallClock(int row, int column) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qpos
