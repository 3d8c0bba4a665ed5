#include "LocalDatabase.h"
#include "MemTable.h"  // equalsNoCase: the one case rule

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <unordered_map>

namespace qpos {

LocalDbError::LocalDbError(const QString& message, int sqliteCode)
    : std::runtime_error(message.toStdString()), m_code(sqliteCode)
{
}

bool LocalDbError::diskFull() const
{
    return (m_code & 0xff) == SQLITE_FULL;
}

LocalDbDamaged::LocalDbDamaged(const QString& path, qint64 firstDamagedPage, const QString& detail)
    : LocalDbError(QStringLiteral("本地数据库 %1 已损坏：%2").arg(path, detail), SQLITE_CORRUPT), m_page(firstDamagedPage)
{
}

QString LocalDbDamaged::stationText() const
{
    if (m_page > 0)
        return QStringLiteral("本地数据库第 %1 页已损坏，文件未作改动。").arg(m_page);
    return QStringLiteral("本地数据库文件已损坏，文件未作改动。");
}

int LocalRows::column(QStringView name) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (equalsNoCase(columns.at(i), name))
            return i;
    }
    return -1;
}

QVariant LocalRows::value(size_t row, QStringView name) const
{
    const int c = column(name);
    if (c < 0)
        throw LocalDbError(QStringLiteral("本地数据库查询结果中没有列 %1").arg(name));
    if (row >= rows.size())
        throw LocalDbError(QStringLiteral("本地数据库查询结果中没有第 %1 行").arg(row));
    return rows[row].at(c);
}

namespace {

const char* const kDateTimeFormat = "yyyy-MM-dd HH:mm:ss.zzz";
const char* const kDateFormat = "yyyy-MM-dd";

QString lastError(sqlite3* db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Prepares one statement, refusing a text that holds a second one.
sqlite3_stmt* prepareOne(sqlite3* db, const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail);
    if (rc != SQLITE_OK)
        throw LocalDbError(QStringLiteral("本地数据库语句错误：%1").arg(lastError(db)), rc);
    if (!stmt)
        throw LocalDbError(QStringLiteral("本地数据库语句为空"), SQLITE_MISUSE);
    // sqlite would run the first statement and silently drop the rest: refuse a second one.
    sqlite3_stmt* extra = nullptr;
    rc = sqlite3_prepare_v2(db, tail, -1, &extra, nullptr);
    if (extra) {
        sqlite3_finalize(extra);
        rc = SQLITE_MISUSE;
    }
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw LocalDbError(QStringLiteral("本地数据库语句只能是一条语句"), rc);
    }
    return stmt;
}

} // namespace

struct LocalDatabase::StatementCache {
    static constexpr size_t kMax = 64;
    std::unordered_map<QString, sqlite3_stmt*> byText;

    ~StatementCache() { clear(); }
    void clear()
    {
        for (auto& [text, stmt] : byText)
            sqlite3_finalize(stmt);
        byText.clear();
    }
    // A cached statement is only ever in use by one call at a time, and reset when it ends.
    sqlite3_stmt* get(sqlite3* db, const QString& sql)
    {
        const auto it = byText.find(sql);
        if (it != byText.end())
            return it->second;
        sqlite3_stmt* stmt = prepareOne(db, sql);
        if (byText.size() >= kMax)
            clear();
        byText.emplace(sql, stmt);
        return stmt;
    }
};

namespace {

// A statement from the cache for one call: reset, with its values cleared, on every path, so that
// it holds no read transaction and no bound text once the call is over.
class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    ~Statement()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }

    void bindAll(const QVariantList& params)
    {
        const int expected = sqlite3_bind_parameter_count(m_stmt);
        if (expected != params.size()) {
            throw LocalDbError(QStringLiteral("本地数据库语句需要 %1 个参数，实际给了 %2 个")
                                   .arg(expected).arg(params.size()),
                               SQLITE_RANGE);
        }
        for (int i = 0; i < params.size(); ++i)
            bind(i + 1, params.at(i));
    }

    // SQLITE_ROW or SQLITE_DONE; anything else throws.
    int step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw LocalDbError(QStringLiteral("本地数据库操作失败：%1").arg(lastError(m_db)), rc);
        return rc;
    }

    QVariant column(int i) const
    {
        switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(m_stmt, i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_stmt, i));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
            return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, i)));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, i));
            return QVariant(QByteArray(data, sqlite3_column_bytes(m_stmt, i)));
        }
        default:
            return QVariant();
        }
    }

private:
    void check(int rc, int index)
    {
        if (rc != SQLITE_OK)
            throw LocalDbError(QStringLiteral("本地数据库参数 %1 无法绑定：%2").arg(index).arg(lastError(m_db)), rc);
    }

    void bindText(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // constData() is never null, so an empty text binds as '' and not as NULL.
        check(sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                  SQLITE_UTF8),
              index);
    }

    void bind(int index, const QVariant& v)
    {
        if (!v.isValid() || v.isNull()) {
            check(sqlite3_bind_null(m_stmt, index), index);
            return;
        }
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            check(sqlite3_bind_int64(m_stmt, index, v.toBool() ? 1 : 0), index);
            return;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
            check(sqlite3_bind_int64(m_stmt, index, v.toLongLong()), index);
            return;
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            if (u > qulonglong(std::numeric_limits<qint64>::max()))
                throw LocalDbError(QStringLiteral("本地数据库参数 %1 超出整数范围").arg(index), SQLITE_RANGE);
            check(sqlite3_bind_int64(m_stmt, index, qint64(u)), index);
            return;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            check(sqlite3_bind_double(m_stmt, index, v.toDouble()), index);
            return;
        case QMetaType::QString:
            bindText(index, v.toString());
            return;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            check(sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                      SQLITE_TRANSIENT),
                  index);
            return;
        }
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid())
                check(sqlite3_bind_null(m_stmt, index), index);
            else
                bindText(index, dt.toString(QLatin1String(kDateTimeFormat)));
            return;
        }
        case QMetaType::QDate: {
            const QDate d = v.toDate();
            if (!d.isValid())
                check(sqlite3_bind_null(m_stmt, index), index);
            else
                bindText(index, d.toString(QLatin1String(kDateFormat)));
            return;
        }
        default:
            throw LocalDbError(QStringLiteral("本地数据库参数 %1 的类型 %2 无法存储")
                                   .arg(index)
                                   .arg(QString::fromLatin1(v.metaType().name())),
                               SQLITE_MISMATCH);
        }
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace

namespace {

// The database holds every sale: only the station's own user may read it. A new file is made 0600
// before SQLite opens it (its -wal, -shm and journal files take the database's mode); an existing
// one, or such a file left by an earlier run, loses any rights of others.
void keepPrivate(const QString& path, bool create)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = !create ? -1 : ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QByteArray file = name + suffix;
        struct stat st;
        if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(file.constData(), st.st_mode & 0700);
    }
}

} // namespace

LocalDatabase::LocalDatabase(const QString& path, const QByteArray& key, OpenMode mode) : m_path(path)
{
    // Without a key SQLCipher writes the file in the clear: refuse before anything is opened.
    if (key.isEmpty())
        throw LocalDbError(QStringLiteral("本地数据库 %1 没有设置密钥，拒绝打开").arg(path), SQLITE_MISUSE);
    if (path.isEmpty())
        throw LocalDbError(QStringLiteral("本地数据库没有路径"), SQLITE_CANTOPEN);
    if (mode == OpenMode::ExistingOnly && !QFileInfo(path).isFile())
        throw LocalDbError(QStringLiteral("本地数据库 %1 不存在").arg(path), SQLITE_CANTOPEN);
    // SQLite takes an empty file for a new database and would write a fresh one into it: a database
    // emptied by a crash or a full disk must be reported, not replaced.
    if (mode == OpenMode::ExistingOnly && QFileInfo(path).size() == 0)
        throw LocalDbError(QStringLiteral("本地数据库 %1 是空文件").arg(path), SQLITE_NOTADB);

    keepPrivate(path, mode == OpenMode::CreateIfMissing);

    int flags = SQLITE_OPEN_READWRITE;
    if (mode == OpenMode::CreateIfMissing)
        flags |= SQLITE_OPEN_CREATE;
    // No SQLITE_OPEN_URI: the path is always a file name, never "file:...?options".
    const QByteArray fileName = path.toUtf8();
    int rc = sqlite3_open_v2(fileName.constData(), &m_db, flags, nullptr);
    m_statements = std::make_unique<StatementCache>();
    try {
        if (rc != SQLITE_OK)
            throw LocalDbError(QStringLiteral("本地数据库 %1 无法打开：%2").arg(path, lastError(m_db)), rc);
        rc = sqlite3_key(m_db, key.constData(), int(key.size()));
        if (rc != SQLITE_OK)
            throw LocalDbError(QStringLiteral("本地数据库 %1 无法设置密钥：%2").arg(path, lastError(m_db)), rc);
        sqlite3_busy_timeout(m_db, 5000);

        // Reading the schema decrypts page 1: a wrong key or a file that is not a database fails here.
        // Nothing has been written yet, so such a file stays as it was.
        try {
            scalar(QStringLiteral("select count(*) from sqlite_master"));
        } catch (const LocalDbError& e) {
            if (e.sqliteCode() == SQLITE_NOTADB || e.sqliteCode() == SQLITE_CORRUPT) {
                throw LocalDbError(QStringLiteral("本地数据库 %1 无法打开：密钥错误或文件不是数据库（%2）")
                                       .arg(path, lastError(m_db)),
                                   e.sqliteCode());
            }
            throw;
        }
        // A sale is on disk when its commit returns. With a write-ahead log that takes one fsync of
        // the log per commit instead of several of the file and its journal. The station's folder is
        // its own, so the -wal and -shm files beside the database are at home there; closing the
        // last connection folds the log back into the file and removes them.
        execScript(QStringLiteral("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"));
        try {
            m_writeAheadLog = scalar(QStringLiteral("PRAGMA journal_mode=WAL")).toString().compare(
                                  QLatin1String("wal"), Qt::CaseInsensitive)
                == 0;
        } catch (const LocalDbError& e) {
            // Another connection holds the file: it stays in the mode it has, which is as durable.
            if ((e.sqliteCode() & 0xff) != SQLITE_BUSY && (e.sqliteCode() & 0xff) != SQLITE_LOCKED)
                throw;
        }
    } catch (...) {
        m_statements.reset();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

LocalDatabase::~LocalDatabase()
{
    if (!m_db)
        return;
    rollback();
    m_statements.reset();
    sqlite3_close_v2(m_db);
}

int LocalDatabase::exec(const QString& sql, const QVariantList& params)
{
    Statement st(m_db, m_statements->get(m_db, sql));
    st.bindAll(params);
    while (st.step() == SQLITE_ROW) {
    }
    return sqlite3_changes(m_db);
}

void LocalDatabase::execScript(const QString& sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : lastError(m_db);
        sqlite3_free(message);
        throw LocalDbError(QStringLiteral("本地数据库操作失败：%1").arg(text), rc);
    }
}

LocalRows LocalDatabase::query(const QString& sql, const QVariantList& params) const
{
    Statement st(m_db, m_statements->get(m_db, sql));
    st.bindAll(params);
    // The columns are read after the first step: a kept statement whose tables changed is prepared
    // again there, and "select *" may then give other columns.
    int rc = st.step();
    LocalRows result;
    const int n = sqlite3_column_count(st.get());
    result.columns.reserve(n);
    for (int i = 0; i < n; ++i)
        result.columns.append(QString::fromUtf8(sqlite3_column_name(st.get(), i)));
    for (; rc == SQLITE_ROW; rc = st.step()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(st.column(i));
        result.rows.push_back(std::move(row));
    }
    return result;
}

QVariant LocalDatabase::scalar(const QString& sql, const QVariantList& params) const
{
    Statement st(m_db, m_statements->get(m_db, sql));
    st.bindAll(params);
    if (st.step() != SQLITE_ROW || sqlite3_column_count(st.get()) == 0)
        return QVariant();
    QVariant v = st.column(0);
    while (st.step() == SQLITE_ROW) {
    }
    return v;
}

qint64 LocalDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

void LocalDatabase::checkPages() const
{
    // quick_check reads every table and index page; SQLCipher refuses a page whose content does
    // not match its authentication code, so one damaged byte anywhere is found.
    LocalRows result;
    try {
        result = query(QStringLiteral("PRAGMA quick_check"));
    } catch (const LocalDbError& e) {
        const int code = e.sqliteCode() & 0xff;
        // SQLCipher calls a page that fails its check "not a database". The check itself could
        // not run (the schema's own pages): which page is not known.
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
            throw LocalDbDamaged(m_path, 0, QString::fromUtf8(e.what()));
        throw;
    }
    QStringList report;
    for (const QVariantList& row : result.rows)
        report << row.value(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (report.size() == 1 && report.front().compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0)
        return;
    // The first page found damaged: the pages it leads to are listed after it as unreadable too.
    report.removeIf([](const QString& line) { return line.startsWith(QLatin1String("***")); });
    const QString first = report.value(0);
    // "Page 51: btreeInitPage() returns error code 11", "On tree page 51 cell 3: ..."
    static const QRegularExpression pageNumber(QStringLiteral("\\bpage (\\d+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pageNumber.match(first);
    throw LocalDbDamaged(m_path, match.hasMatch() ? match.captured(1).toLongLong() : 0, first);
}

void LocalDatabase::begin()
{
    exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void LocalDatabase::commit()
{
    exec(QStringLiteral("COMMIT"));
}

void LocalDatabase::rollback()
{
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool LocalDatabase::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

DiskWaitSpared::DiskWaitSpared(LocalDatabase& db) : m_db(db)
{
    if (!db.m_writeAheadLog || db.inTransaction())
        return;
    db.execScript(QStringLiteral("PRAGMA synchronous=NORMAL;"));
    m_spared = true;
}

DiskWaitSpared::~DiskWaitSpared()
{
    // Cannot fail outside a transaction; should it, the next write would merely not wait.
    if (m_spared)
        sqlite3_exec(m_db.handle(), "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
}

QDateTime LocalDatabase::toDateTime(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QDateTime();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay();
    // The wall-clock text the database holds ("yyyy-MM-dd HH:mm:ss.zzz", or a date): one parser for it.
    const QByteArray text = value.toString().toUtf8();
    const std::optional<qint64> ms = MemTable::parseWallClock(std::string_view(text.constData(), size_t(text.size())));
    return ms ? MemTable::wallClockDateTime(*ms) : QDateTime();
}

LocalTransaction::LocalTransaction(LocalDatabase& db) : m_db(db)
{
    m_db.begin();
}

LocalTransaction::~LocalTransaction()
{
    if (!m_done)
        m_db.rollback();
}

void LocalTransaction::commit()
{
    m_db.commit();
    m_done = true;
}

} // namespace qpos
