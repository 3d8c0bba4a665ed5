#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <vector>

struct sqlite3;

namespace qpos {

class LocalDbError : public std::runtime_error {
public:
    LocalDbError(const QString& message, int sqliteCode = 0);
    int sqliteCode() const { return m_code; }
    // The disk had no room for a write (SQLITE_FULL).
    bool diskFull() const;
private:
    int m_code;
};

// Pages of the local database that do not read back as they were written (a damaged file).
class LocalDbDamaged : public LocalDbError {
public:
    // `firstDamagedPage` counts from 1; 0 when the check could not tell which page it is.
    LocalDbDamaged(const QString& path, qint64 firstDamagedPage, const QString& detail);
    qint64 firstDamagedPage() const { return m_page; }
    // What the cashier is told: the first damaged page, when known.
    QString stationText() const;
private:
    qint64 m_page;
};

// A result read whole: column names and rows. Columns are found by name without regard to case.
struct LocalRows {
    QStringList columns;
    std::vector<QVariantList> rows;

    int column(QStringView name) const;  // -1 when absent
    QVariant value(size_t row, QStringView name) const;  // throws LocalDbError when the column is absent
    bool empty() const { return rows.empty(); }
    size_t size() const { return rows.size(); }
};

// The station's encrypted local database (SQLCipher), through its sqlite3 C API.
//
// Opening keys the database and proves the key by reading the schema: a wrong key or a file that
// is not a database fails here, never later. An empty key is refused (SQLCipher would then write
// the file in the clear). Every statement takes its values as bound parameters ('?' placeholders):
// values are never part of the statement text.
//
// Values: null <-> invalid QVariant, integers <-> qlonglong, floating point <-> double, text <-> QString,
// blobs <-> QByteArray, bool -> 0/1, QDateTime -> "yyyy-MM-dd HH:mm:ss.zzz", QDate -> "yyyy-MM-dd".
class LocalDatabase {
public:
    enum class OpenMode { ExistingOnly, CreateIfMissing };

    LocalDatabase(const QString& path, const QByteArray& key, OpenMode mode = OpenMode::ExistingOnly);
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;

    const QString& path() const { return m_path; }

    // One statement with bound values; returns the number of rows it changed.
    int exec(const QString& sql, const QVariantList& params = {});
    // Several statements without values (schema scripts).
    void execScript(const QString& sql);
    LocalRows query(const QString& sql, const QVariantList& params = {}) const;
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const;
    qint64 lastInsertRowId() const;

    // Reads every page in use and checks what it holds: a damaged file throws LocalDbDamaged,
    // naming the first damaged page, before anything is written to it. It writes nothing.
    void checkPages() const;

    void begin();     // BEGIN IMMEDIATE
    void commit();
    void rollback();  // never throws
    bool inTransaction() const;

    sqlite3* handle() const { return m_db; }

    // Reads back a date-time stored by this class ("yyyy-MM-dd HH:mm:ss.zzz", also without the
    // milliseconds, or a date alone); an invalid QDateTime for a null or any other text.
    static QDateTime toDateTime(const QVariant& value);

private:
    struct StatementCache;

    QString m_path;
    sqlite3* m_db = nullptr;
    bool m_writeAheadLog = false;
    friend class DiskWaitSpared;
    // Statements prepared once and kept under their text: preparing costs more than most runs.
    std::unique_ptr<StatementCache> m_statements;
};

// The writes made while it lives do not wait for the disk: they survive the program's end but not
// a power cut, and the next commit with a full sync takes them to disk as well. Only where that
// cannot harm the file: with the write-ahead log and outside a transaction (a transaction's commit
// decides for all of its writes).
class DiskWaitSpared {
public:
    explicit DiskWaitSpared(LocalDatabase& db);
    ~DiskWaitSpared();
    DiskWaitSpared(const DiskWaitSpared&) = delete;
    DiskWaitSpared& operator=(const DiskWaitSpared&) = delete;
private:
    LocalDatabase& m_db;
    bool m_spared = false;
};

// Rolls back on destruction unless committed.
class LocalTransaction {
public:
    explicit LocalTransaction(LocalDatabase& db);
    ~LocalTransaction();
    void commit();
private:
    LocalDatabase& m_db;
    bool m_done = false;
};

} // namespace qpos
