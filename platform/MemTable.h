#pragma once
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <stdexcept>

namespace qpos {

class MemTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

    // Builds (or rebuilds) a hash index on the column: text compared without regard to case.
    void buildIndex(int column);
    // The first row, in table order, whose cell equals `key` without regard to case; -1 when none.
    int locate(int column, const QString& key) const;

    // Approximate bytes held by the rows (for the memory benchmark).
    qint64 memoryUsage() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qpos
