#include "ServerConnection.h"
#include "CopyTextRows.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QThread>
#include <QTimeZone>

#include "CallThread.h"
#include "LinkSecurity.h"

#include <libpq-fe.h>

#include <atomic>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

namespace qpos {

namespace {

// Runs `sql` with its values bound in order ('?' placeholders); without values it runs as it stands.
bool runBound(QSqlQuery& query, const QString& sql, const QVariantList& params)
{
    if (params.isEmpty())
        return query.exec(sql);
    if (!query.prepare(sql))
        return false;
    for (const QVariant& value : params)
        query.addBindValue(value);
    return query.exec();
}

std::atomic<quint64> g_connectionCount{0};

// The driver's own libpq connection (it registers it as "pg_conn*" or "PGconn*"); nullptr when the
// driver hands out none.
PGconn* libpqOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && (qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0))
        return *static_cast<PGconn* const*>(handle.constData());
    return nullptr;
}

// PostgreSQL type oids the table copies distinguish.
enum : int {
    OidBool = 16, OidBytea = 17, OidInt8 = 20, OidInt2 = 21, OidInt4 = 23, OidOid = 26,
    OidFloat4 = 700, OidFloat8 = 701, OidDate = 1082, OidTimestamp = 1114, OidTimestampTz = 1184,
    OidNumeric = 1700
};

// The server's message without the statement excerpt PostgreSQL adds ("LINE 1: ..."), which could
// quote bound values.
QString describe(const QSqlError& error)
{
    QString server = error.databaseText().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (server.startsWith(QLatin1String("ERROR:")))
        server = server.mid(6).trimmed();
    const QString driver = error.driverText().trimmed();
    if (server.isEmpty())
        return driver;
    if (driver.isEmpty())
        return server;
    return driver + QLatin1String(": ") + server;
}

[[noreturn]] void fail(const QString& what, const QSqlError& error,
                       std::optional<ServerError::Kind> kind = std::nullopt)
{
    throw ServerError(what + QLatin1String(": ") + describe(error), error.nativeErrorCode(),
                      kind.value_or(ServerError::kindOf(error)));
}

ServerError notConnected()
{
    return ServerError(QStringLiteral("not connected to the server"), {}, ServerError::Kind::CannotConnect);
}

bool isPlainIdentifier(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// "@Card_no", "card_no" and "CARD_NO" name the same parameter.
QString parameterKey(const QString& name)
{
    QString key = name.trimmed();
    if (key.startsWith(QLatin1Char('@')))
        key.remove(0, 1);
    return key.toLower();
}

FieldType fieldType(const QSqlField& field, int* precision, int* scale)
{
    switch (field.typeID()) {
    case OidBool: return FieldType::Boolean;
    case OidBytea: return FieldType::Binary;
    case OidInt8: return FieldType::BigInt;
    case OidInt2: return FieldType::SmallInt;
    case OidInt4:
    case OidOid: return FieldType::Integer;
    case OidFloat4:
    case OidFloat8: return FieldType::Float;
    case OidDate: return FieldType::Date;
    case OidTimestamp:
    case OidTimestampTz: return FieldType::DateTime;
    case OidNumeric:
        // numeric without a declared precision has no fixed width: it is carried as a float.
        if (field.length() > 0) {
            *precision = field.length();
            *scale = qMax(0, field.precision());
            return FieldType::Decimal;
        }
        return FieldType::Float;
    default: break;
    }
    switch (field.metaType().id()) {
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt: return FieldType::Integer;
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return FieldType::BigInt;
    case QMetaType::Double: return FieldType::Float;
    case QMetaType::QDate: return FieldType::Date;
    case QMetaType::QDateTime: return FieldType::DateTime;
    case QMetaType::QByteArray: return FieldType::Binary;
    default: return FieldType::String;   // text, citext, time, and whatever else arrives as text
    }
}

// A wall-clock text as the server writes it ("2026-02-17 08:30:00.123456", "2026-02-17"), in
// milliseconds; std::nullopt for anything else (infinity, BC, years past 9999).
std::optional<qint64> wallClockOfText(const QString& text)
{
    char buffer[32];
    if (text.size() > qsizetype(sizeof buffer))
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c > 127)
            return std::nullopt;
        buffer[i] = char(c);
    }
    return MemTable::parseWallClock(std::string_view(buffer, size_t(text.size())));
}

QList<MemColumn> memColumns(const QSqlRecord& record)
{
    QList<MemColumn> columns;
    columns.reserve(record.count());
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        MemColumn column;
        column.name = field.name();
        column.type = fieldType(field, &column.precision, &column.scale);
        if (column.type == FieldType::String && field.metaType().id() == QMetaType::QString && field.length() > 0)
            column.maxLength = field.length();
        column.nullable = field.requiredStatus() != QSqlField::Required;
        columns.append(column);
    }
    return columns;
}

// Whether COPY's text of every column reads as the driver's value does: the types the copies hold,
// and whatever the driver passes on as text. Other types (time, timestamptz, oid) keep to the driver.
bool copyable(const QSqlRecord& record)
{
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        switch (field.typeID()) {
        case OidBool: case OidBytea: case OidInt8: case OidInt2: case OidInt4: case OidFloat4: case OidFloat8:
        case OidDate: case OidTimestamp: case OidNumeric:
            continue;
        default:
            if (field.metaType().id() != QMetaType::QString)
                return false;
        }
    }
    return true;
}

// The outcome of a libpq call as the driver reports one.
QSqlError libpqError(PGconn* conn, const PGresult* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* message = result ? PQresultErrorMessage(result) : nullptr;
    if (!message || !*message)
        message = PQerrorMessage(conn);
    return QSqlError(QStringLiteral("Unable to copy the rows"), QString::fromUtf8(message).trimmed(),
                     QSqlError::StatementError, QString::fromLatin1(state ? state : ""));
}

} // namespace

ServerConnection::ServerConnection() = default;

ServerConnection::~ServerConnection()
{
    // The driver goes on the thread it belongs to.
    if (m_callThread && !m_callThread->isCurrent())
        m_callThread->run([this] { closeHere(); });
    else
        closeHere();
}

void ServerConnection::closeHere()
{
    close();
    if (!m_name.isEmpty()) {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
    }
}

void ServerConnection::open(const ServerSettings& settings)
{
    close();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw ServerError(QStringLiteral("the PostgreSQL driver (QPSQL) is not installed"));
    // Only validated values go into the driver's option text; everything typed goes through setters.
    const QString linkOptions = link_security::connectOptions(settings.host, settings.sslMode, settings.sslRootCert);
    if (linkOptions.isEmpty())
        throw ServerError(QStringLiteral("invalid sslmode or CA file setting"));
    if (settings.connectTimeoutSeconds <= 0 || settings.statementTimeoutMs < 0 || settings.clientMarginMs <= 0)
        throw ServerError(QStringLiteral("invalid time-out setting"));

    requireOwnThread();
    if (m_name.isEmpty()) {
        m_name = QStringLiteral("qpos-server-%1").arg(++g_connectionCount);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    }
    m_db.setHostName(settings.host);
    m_db.setPort(settings.port);
    m_db.setDatabaseName(settings.database);
    m_db.setUserName(settings.user);
    m_db.setPassword(settings.password);
    // Keep-alives and the TCP user time-out make a dead link fail within seconds, not minutes.
    m_db.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=5;keepalives_interval=2;"
                                          "keepalives_count=2;tcp_user_timeout=10000;%2")
                               .arg(settings.connectTimeoutSeconds)
                               .arg(linkOptions));
    const bool opened = m_db.open();
    // The driver needs the password only to log in; do not keep it around.
    m_db.setPassword(QString());
    if (!opened) {
        const QSqlError error = m_db.lastError();
        m_db.close();
        fail(QStringLiteral("cannot connect to the server"), error, ServerError::Kind::CannotConnect);
    }

    m_statementTimeoutMs = settings.statementTimeoutMs;
    // Without a statement time-out the server may work as long as it likes; the client still
    // gives up after the connect time-out's worth of silence.
    m_callLimit = std::chrono::milliseconds(
        (settings.statementTimeoutMs > 0 ? settings.statementTimeoutMs : settings.connectTimeoutSeconds * 1000)
        + settings.clientMarginMs);
    rememberSocket();

    try {
        const Watched watched(*this);
        exec(QStringLiteral("select set_config('statement_timeout', ?, false)"),
             {QString::number(settings.statementTimeoutMs)});
        // The driver sends date-times as UTC instants, and the server turns them into the plain
        // timestamps of the back office in the session's zone: that must be the station's own, or
        // every sale time and getdate() would be shifted by the zone offset.
        bool zoneSet = false;
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        if (!zone.isEmpty()) {
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("select set_config('TimeZone', ?, false)"));
            q.addBindValue(QString::fromUtf8(zone));
            zoneSet = q.exec();
        }
        if (!zoneSet) {
            const int offsetMinutes = QDateTime::currentDateTime().offsetFromUtc() / 60;
            const int absolute = qAbs(offsetMinutes);
            exec(QStringLiteral("set time zone interval '%1%2:%3' hour to minute")
                     .arg(offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                     .arg(absolute / 60, 2, 10, QLatin1Char('0'))
                     .arg(absolute % 60, 2, 10, QLatin1Char('0')));
        }
    } catch (...) {
        m_db.close();
        throw;
    }
}

ServerConnection::Watched::Watched(ServerConnection& connection, bool countProgress, bool anyThread)
    : m_connection(connection)
{
    if (m_connection.m_watchDepth == 0 && !anyThread)
        m_connection.requireOwnThread();
    if (m_connection.m_watchDepth++ == 0)
        m_connection.m_deadline.arm(m_connection.m_socket, m_connection.callLimit(), countProgress);
}

std::chrono::milliseconds ServerConnection::callLimit() const
{
    return m_shorterLimit ? std::min(*m_shorterLimit, m_callLimit) : m_callLimit;
}

void ServerConnection::requireOwnThread() const
{
    const QSqlDriver* driver = m_db.isValid() ? m_db.driver() : nullptr;
    if (driver && driver->thread() != QThread::currentThread())
        throw ServerError(QStringLiteral("a server call from a thread the connection does not belong to"), {},
                          ServerError::Kind::CannotConnect);
}

ServerConnection::ShorterDeadline::ShorterDeadline(ServerConnection& connection, std::chrono::milliseconds limit)
    : m_connection(connection), m_before(connection.m_shorterLimit)
{
    m_connection.m_shorterLimit = m_before ? std::min(*m_before, limit) : limit;
}

ServerConnection::ShorterDeadline::~ShorterDeadline()
{
    m_connection.m_shorterLimit = m_before;
}

ServerConnection::Watched::~Watched()
{
    if (--m_connection.m_watchDepth == 0)
        m_connection.m_deadline.disarm();
}

void ServerConnection::rememberSocket()
{
    const PGconn* conn = libpqOf(m_db);
    m_socket = conn ? PQsocket(conn) : -1;
}

void ServerConnection::failCall(const QString& what, const QSqlError& error)
{
    if (m_deadline.expired()) {
        // The link is gone: nothing more can be asked on it, and an open transaction died with it.
        const int seconds = int((callLimit().count() + 999) / 1000);
        m_inTransaction = false;
        close();
        ServerError error(QStringLiteral("%1: the server did not answer within %2 s").arg(what).arg(seconds), {},
                          ServerError::Kind::Deadline);
        error.setWaitedSeconds(seconds);
        throw error;
    }
    fail(what, error);
}

void ServerConnection::close()
{
    // Prepared statements are freed on the server while the link is there; a transaction left open
    // ends first (closing would roll it back anyway), or the server would refuse to free them.
    if (m_inTransaction && isOpen()) {
        const Watched watched(*this, false, true);
        m_db.rollback();
    }
    m_inTransaction = false;
    m_freeAfterTransaction.clear();
    m_prepared.clear();
    m_sentTogether = QSqlQuery();
    m_ownStatements.clear();   // the server frees them with the session
    m_callTexts.clear();
    m_procedures.clear();
    m_parameterTypes.clear();
    m_optionalParameters.clear();
    if (m_db.isValid() && m_db.isOpen()) {
        const Watched watched(*this, false, true);   // the goodbye message, and freeing statements, on a stalled link
        m_db.close();
    }
    m_socket = -1;
}

void ServerConnection::freeLater(QSqlQuery&& query)
{
    if (m_inTransaction)
        m_freeAfterTransaction.push_back(std::move(query));
}

void ServerConnection::dropPrepared()
{
    for (auto& [text, prepared] : m_prepared)
        freeLater(std::move(prepared.query));
    m_prepared.clear();
}

bool ServerConnection::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

QSqlQuery ServerConnection::exec(const QString& sql, const QVariantList& params)
{
    if (!isOpen())
        throw notConnected();
    const Watched watched(*this);
    QSqlQuery query(m_db);
    const bool ok = runBound(query, sql, params);
    if (!ok) {
        const QSqlError error = query.lastError();
        freeLater(std::move(query));
        failCall(QStringLiteral("statement failed"), error);
    }
    return query;
}

void ServerConnection::run(const QString& sql, const QVariantList& params)
{
    runKept(sql, params).finish();
}

QSqlQuery& ServerConnection::runKept(const QString& sql, const QVariantList& params)
{
    if (!isOpen())
        throw notConnected();
    const Watched watched(*this);
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        QSqlQuery query(m_db);
        if (!query.prepare(sql)) {
            const QSqlError error = query.lastError();
            freeLater(std::move(query));
            failCall(QStringLiteral("statement failed"), error);
        }
        if (m_prepared.size() >= kMaxPrepared)
            dropPrepared();
        it = m_prepared.emplace(sql, Prepared{std::move(query), -1}).first;
    } else if (it->second.values != params.size()) {
        // The values of the last call would fill the missing places.
        throw ServerError(QStringLiteral("statement given %1 values, it takes %2")
                              .arg(params.size())
                              .arg(it->second.values));
    }

    QSqlQuery& query = it->second.query;
    for (int i = 0; i < params.size(); ++i)
        query.bindValue(i, params.at(i));
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        // Kept only once a call has proved its number of values. A statement whose plan the server
        // can no longer use (a function changed its result type) is prepared afresh: at once outside
        // a transaction, where the refused run left nothing behind, else on the next call.
        const bool planGone = it->second.values >= 0 && error.nativeErrorCode() == QLatin1String("0A000");
        if (it->second.values < 0 || planGone) {
            freeLater(std::move(query));
            m_prepared.erase(it);
        }
        if (planGone && !m_inTransaction)
            return runKept(sql, params);
        failCall(QStringLiteral("statement failed"), error);
    }
    it->second.values = int(params.size());
    return query;
}

void ServerConnection::execScript(const QString& sql)
{
    if (!isOpen())
        throw notConnected();
    const Watched watched(*this);
    QSqlQuery query(m_db);
    bool ok = query.exec(sql);
    // The driver reports the first statement's result; the others' come one by one.
    while (ok && query.nextResult()) {
    }
    if (!ok || query.lastError().type() != QSqlError::NoError) {
        const QSqlError error = query.lastError();
        freeLater(std::move(query));
        failCall(QStringLiteral("script failed"), error);
    }
}

std::optional<QSqlRecord> ServerConnection::resultColumns(const QString& sql, const QVariantList& params)
{
    // LIMIT 0: planned, never run. The line breaks keep a trailing comment of `sql` to itself.
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const QString text = QStringLiteral("select * from (\n") + sql + QStringLiteral("\n) as qpos_columns limit 0");
    const bool ok = runBound(query, text, params);
    if (!ok)
        return std::nullopt;   // not a select that can be wrapped; the statement runs as it stands
    return query.record();
}

MemTable ServerConnection::queryTable(const QString& sql, const QVariantList& params, Transfer transfer)
{
    if (!isOpen())
        throw notConnected();
    if (transfer == Transfer::WhileRowsFlow && m_statementTimeoutMs > 0 && !m_inTransaction) {
        // The server counts sending the rows in its statement time-out: over a slow link a big
        // table would be cancelled while it still arrives. The time-out is lifted for this one
        // statement; the client's deadline still ends it once rows stop coming.
        exec(QStringLiteral("select set_config('statement_timeout', '0', false)"));
        MemTable table;
        try {
            table = readTable(sql, params, true);
        } catch (...) {
            restoreStatementTimeout();
            throw;
        }
        restoreStatementTimeout();
        return table;
    }
    return readTable(sql, params, transfer == Transfer::WhileRowsFlow);
}

MemTable ServerConnection::readTable(const QString& sql, const QVariantList& params, bool countProgress)
{
    const Watched watched(*this, countProgress);

    // The driver turns every timestamp into a QDateTime through an ISO parse and a conversion to the
    // local zone: most of the time of a big copy, and a time that the zone skips comes out invalid.
    // As text they are read straight to wall clock. Finding those columns takes a look at the result
    // first; inside a transaction a failing look would abort it, so there the driver converts them.
    std::optional<QSqlRecord> shape;
    if (!m_inTransaction)
        shape = resultColumns(sql, params);
    std::vector<char> asText;
    QString text = sql;
    const std::optional<QSqlRecord> resultShape = shape;
    if (shape) {
        QStringList outputs;
        QStringList aliases;
        bool any = false;
        asText.resize(size_t(shape->count()));
        for (int i = 0; i < shape->count(); ++i) {
            const QSqlField field = shape->field(i);
            asText[size_t(i)] = field.typeID() == OidTimestamp || field.typeID() == OidDate;
            any = any || asText[size_t(i)];
            const QString alias = QStringLiteral("c%1").arg(i + 1);
            aliases << alias;
            outputs << QStringLiteral("qpos_rows.") + alias + (asText[size_t(i)] ? QStringLiteral("::text") : QString())
                           + QStringLiteral(" as ") + quoteIdentifier(field.name());
        }
        if (any) {
            // Columns by position: the names of `sql` may repeat or need quoting.
            text = QStringLiteral("select ") + outputs.join(QLatin1String(", ")) + QStringLiteral(" from (\n") + sql
                + QStringLiteral("\n) as qpos_rows(") + aliases.join(QLatin1String(", ")) + QLatin1Char(')');
        } else {
            shape.reset();
            asText.clear();
        }
    }

    // A table transfer comes as one COPY stream, decoded straight into the table.
    if (countProgress && params.isEmpty() && resultShape && copyable(*resultShape)) {
        if (PGconn* conn = libpqOf(m_db); conn && PQtransactionStatus(conn) == PQTRANS_IDLE)
            return copyRows(text, *resultShape);
    }

    QSqlQuery query(m_db);
    query.setForwardOnly(true);   // a big table streams instead of being held twice
    const bool ok = runBound(query, text, params);
    if (!ok) {
        const QSqlError error = query.lastError();
        freeLater(std::move(query));
        failCall(QStringLiteral("query failed"), error);
    }

    // The columns as the statement itself gives them (with text in place of the timestamps).
    const QSqlRecord record = shape ? *shape : query.record();
    if (query.record().count() != record.count())
        throw ServerError(QStringLiteral("query failed: its columns changed while it ran"));
    const QList<MemColumn> columns = memColumns(record);

    MemTable table(columns);
    if (query.size() > 0)
        table.reserve(query.size());
    QVariantList row;
    row.resize(columns.size());
    struct WallClockCell {
        int column;
        qint64 ms;
    };
    std::vector<WallClockCell> wallClocks;
    while (query.next()) {
        m_deadline.touch();
        wallClocks.clear();
        for (int i = 0; i < row.size(); ++i) {
            const QVariant value = query.value(i);
            if (value.isNull()) {
                row[i] = QVariant();
            } else if (!asText.empty() && asText[size_t(i)]) {
                const QString written = value.toString();
                if (const std::optional<qint64> ms = wallClockOfText(written)) {
                    row[i] = QVariant();
                    wallClocks.push_back({i, *ms});
                } else if (columns.at(i).type == FieldType::Date) {
                    row[i] = QDate::fromString(written, Qt::ISODate);   // invalid, as the driver has it: null
                } else {
                    row[i] = QDateTime::fromString(written, Qt::ISODate);
                }
            } else {
                row[i] = value;
            }
        }
        table.appendRow(row);
        for (const WallClockCell& cell : wallClocks)
            table.setWallClock(table.rowCount() - 1, cell.column, cell.ms);
    }
    // A streamed result can fail half way (the link drops, the statement times out).
    if (query.lastError().type() != QSqlError::NoError) {
        const QSqlError error = query.lastError();
        freeLater(std::move(query));
        failCall(QStringLiteral("query failed"), error);
    }
    return table;
}

MemTable ServerConnection::copyRows(const QString& select, const QSqlRecord& shape)
{
    PGconn* conn = libpqOf(m_db);
    MemTable table(memColumns(shape));
    CopyTextRows rows(table);
    // The line breaks keep a trailing comment of `select` to itself.
    const QByteArray statement = QStringLiteral("copy (\n%1\n) to stdout").arg(select).toUtf8();
    if (!PQsendQuery(conn, statement.constData()))
        failCall(QStringLiteral("query failed"), libpqError(conn, nullptr));

    // Every result is read to the end, whatever happens, so the driver finds the connection idle.
    std::optional<QSqlError> error;
    std::exception_ptr decodeFailure;
    auto takeResult = [&](PGresult* result, ExecStatusType expected) {
        if (PQresultStatus(result) != expected && !error)
            error = libpqError(conn, result);
        PQclear(result);
    };
    PGresult* first = PQgetResult(conn);
    const bool copying = first && PQresultStatus(first) == PGRES_COPY_OUT;
    takeResult(first, PGRES_COPY_OUT);
    if (copying) {
        for (;;) {
            char* line = nullptr;
            const int n = PQgetCopyData(conn, &line, 0);
            if (n < 0)
                break;   // -1: all rows are in; -2: the link failed, the result below says so
            m_deadline.touch();
            if (!decodeFailure) {
                try {
                    rows.append(std::string_view(line, size_t(n)));
                } catch (...) {
                    decodeFailure = std::current_exception();
                }
            }
            PQfreemem(line);
        }
        takeResult(PQgetResult(conn), PGRES_COMMAND_OK);
    }
    while (PGresult* more = PQgetResult(conn))
        takeResult(more, PGRES_COMMAND_OK);
    if (error)
        failCall(QStringLiteral("query failed"), *error);
    if (decodeFailure)
        std::rethrow_exception(decodeFailure);
    return table;
}

void ServerConnection::restoreStatementTimeout()
{
    if (!isOpen())
        return;
    try {
        exec(QStringLiteral("select set_config('statement_timeout', ?, false)"), {QString::number(m_statementTimeoutMs)});
    } catch (const ServerError&) {
        close();   // a connection without its time-out is not used again
    }
}

void ServerConnection::begin()
{
    if (!isOpen())
        throw notConnected();
    const Watched watched(*this);
    if (!m_db.transaction())
        failCall(QStringLiteral("cannot begin a transaction"), m_db.lastError());
    m_inTransaction = true;
}

void ServerConnection::commit()
{
    if (!isOpen())
        throw notConnected();
    // The driver also reports a COMMIT that the server turned into a ROLLBACK (the transaction had
    // failed earlier) as a failure: nothing of it was stored.
    const Watched watched(*this);
    const bool committed = m_db.commit();
    const QSqlError error = m_db.lastError();
    m_inTransaction = false;
    m_freeAfterTransaction.clear();
    if (!committed)
        failCall(QStringLiteral("commit failed, nothing was stored"), error);
}

void ServerConnection::rollback()
{
    if (m_inTransaction && isOpen()) {
        const Watched watched(*this);
        m_db.rollback();
        if (m_deadline.expired()) {
            m_inTransaction = false;
            close();
        }
    }
    m_inTransaction = false;
    m_freeAfterTransaction.clear();
}

void ServerConnection::savepoint(const QString& name)
{
    if (!isPlainIdentifier(name))
        throw ServerError(QStringLiteral("invalid savepoint name"));
    exec(QStringLiteral("savepoint ") + name);
}

void ServerConnection::rollbackToSavepoint(const QString& name)
{
    if (!isPlainIdentifier(name))
        throw ServerError(QStringLiteral("invalid savepoint name"));
    exec(QStringLiteral("rollback to savepoint ") + name);
}

QString ServerConnection::functionName(const QString& procedureName)
{
    QString name = procedureName.trimmed();
    // The group number: ';' and digits at the end.
    const qsizetype semicolon = name.lastIndexOf(QLatin1Char(';'));
    if (semicolon >= 0 && semicolon + 1 < name.size()) {
        bool digits = true;
        for (qsizetype i = semicolon + 1; i < name.size() && digits; ++i)
            digits = name.at(i) >= QLatin1Char('0') && name.at(i) <= QLatin1Char('9');
        if (digits)
            name.truncate(semicolon);
    }
    return name.toLower();
}

namespace {

// One row per parameter of the procedure named by the placeholder (a function without parameters
// gives one row with nulls), from the catalogue itself: the station looks a procedure up before each
// call, and the information schema's views cost many times the call. It shows what those views
// show: the functions of the current schema that the role owns or may execute. Modes: i in, o out,
// b inout, v variadic, t a result column.
QString procedureListSql(const QString& placeholder)
{
    return QStringLiteral(
               "select p.oid::text, a.name, a.mode::text, p.pronargdefaults, tn.nspname, t.typname "
               "  from pg_catalog.pg_proc p "
               "  left join lateral unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]), "
               "                           coalesce(p.proargmodes, array_fill('i'::\"char\", array[p.pronargs::int])), "
               "                           p.proargnames) with ordinality as a(type, mode, name, n) on true "
               "  left join pg_catalog.pg_type t on t.oid = a.type "
               "  left join pg_catalog.pg_namespace tn on tn.oid = t.typnamespace "
               " where p.pronamespace = (select n.oid from pg_catalog.pg_namespace n where n.nspname = current_schema()) "
               "   and p.proname = %1 and p.prokind = 'f' "
               "   and (pg_catalog.pg_has_role(p.proowner, 'USAGE') or pg_catalog.has_function_privilege(p.oid, 'EXECUTE')) "
               " order by p.oid, a.n")
        .arg(placeholder);
}

} // namespace

QString ServerConnection::checkedFunctionName(const QString& procedureName)
{
    const QString function = functionName(procedureName);
    if (!isPlainIdentifier(function))
        throw ServerError(QStringLiteral("invalid stored procedure name: %1").arg(procedureName), QStringLiteral("42602"));
    return function;
}

ServerConnection::ProcedureList ServerConnection::readProcedureList(QSqlQuery& query, const QString& procedureName)
{
    ProcedureList list;
    QString specific;
    int defaults = 0;
    while (query.next()) {
        const QString thisSpecific = query.value(0).toString();
        if (specific.isEmpty()) {
            specific = thisSpecific;
            defaults = query.value(3).toInt();
        } else if (thisSpecific != specific) {
            throw ServerError(QStringLiteral("stored procedure %1 is ambiguous: the server has several").arg(procedureName),
                              QStringLiteral("42725"));
        }
        if (query.value(2).isNull())
            continue;   // no parameters at all
        const QString mode = query.value(2).toString();
        if (mode != QLatin1String("i") && mode != QLatin1String("b") && mode != QLatin1String("v"))
            continue;   // result columns
        const QString name = query.value(1).toString();
        if (name.isEmpty())
            throw ServerError(QStringLiteral("stored procedure %1 has a parameter without a name").arg(procedureName));
        list.inputs.append(name.toLower());
        list.types.append(quoteIdentifier(query.value(4).toString()) + QLatin1Char('.')
                          + quoteIdentifier(query.value(5).toString()));
    }
    if (specific.isEmpty())
        throw ServerError(QStringLiteral("stored procedure %1 does not exist").arg(procedureName), QStringLiteral("42883"));
    for (int i = qMax(0, int(list.inputs.size()) - defaults); i < list.inputs.size(); ++i)
        list.optional.insert(list.inputs.at(i));
    return list;
}

bool ServerConnection::storeProcedureList(const QString& function, const ProcedureList& list)
{
    const bool same = m_procedures.contains(function) && m_procedures.value(function) == list.inputs
        && m_parameterTypes.value(function) == list.types && m_optionalParameters.value(function) == list.optional;
    if (!same) {
        m_procedures.insert(function, list.inputs);
        m_parameterTypes.insert(function, list.types);
        m_optionalParameters.insert(function, list.optional);
        m_callTexts.clear();   // the texts name the parameters as the list did
    }
    return same;
}

QStringList ServerConnection::refreshProcedure(const QString& procedureName)
{
    const QString function = checkedFunctionName(procedureName);
    // The rows are all fetched by the time the call returns.
    QSqlQuery& query = runKept(procedureListSql(QStringLiteral("?")), {function});
    const ProcedureList list = readProcedureList(query, procedureName);
    query.finish();
    storeProcedureList(function, list);
    return list.inputs;
}

QSqlQuery& ServerConnection::refreshAndCallProcedure(const QString& procedureName, const QVariantHash& params)
{
    const QString function = checkedFunctionName(procedureName);
    const auto oneAfterTheOther = [&]() -> QSqlQuery& {
        refreshProcedure(procedureName);
        return callProcedure(procedureName, params);
    };
    if (m_inTransaction || !m_procedures.contains(function) || !isOpen())
        return oneAfterTheOther();

    // Both statements in one message, as statements of our own prepared on the server, the values
    // written out by the driver as it does for the statements it prepares itself.
    QString text;
    try {
        const BoundCall call = bindCall(procedureName, params);
        QStringList values;
        for (const QVariant& value : call.values)
            values.append(literal(value));
        text = QStringLiteral("execute %1(%2); execute %3")
                   .arg(ownStatement(procedureListSql(QStringLiteral("$1"))), literal(function),
                        ownStatement(callText(call.function, call.names, true)));
        if (!values.isEmpty())
            text += QLatin1Char('(') + values.join(QLatin1String(", ")) + QLatin1Char(')');
    } catch (const ServerError&) {
        if (!isOpen())
            throw;
        return oneAfterTheOther();   // the call as the list stood no longer fits: the list decides
    }

    {
        const Watched watched(*this);
        m_sentTogether = QSqlQuery(m_db);
        if (m_sentTogether.exec(text)) {
            const ProcedureList list = readProcedureList(m_sentTogether, procedureName);
            if (!storeProcedureList(function, list)) {
                // The call ran with the list as it stood (the procedure only answers); it goes again
                // with the list just read.
                m_sentTogether = QSqlQuery();
                return callProcedure(procedureName, params);
            }
            if (m_sentTogether.nextResult() && m_sentTogether.lastError().type() == QSqlError::NoError)
                return m_sentTogether;
        } else if (m_deadline.expired()) {
            failCall(QStringLiteral("statement failed"), m_sentTogether.lastError());
        }
    }
    // The call failed: our statements are prepared afresh next time, and the list is read again
    // before the call, so that a failure is the one the two give one after the other.
    m_sentTogether = QSqlQuery();
    dropOwnStatements();
    return oneAfterTheOther();
}

QString ServerConnection::literal(const QVariant& value) const
{
    QSqlField field(QString(), value.metaType());
    if (value.isNull())
        field.clear();
    else
        field.setValue(value);
    return m_db.driver()->formatValue(field);
}

QString ServerConnection::ownStatement(const QString& text)
{
    const auto it = m_ownStatements.constFind(text);
    if (it != m_ownStatements.constEnd())
        return it.value();
    if (m_ownStatements.size() >= kMaxPrepared)
        dropOwnStatements();
    const QString name = QStringLiteral("qpos_together_%1").arg(++m_ownStatementCount);
    exec(QStringLiteral("prepare %1 as %2").arg(name, text));
    m_ownStatements.insert(text, name);
    return name;
}

void ServerConnection::dropOwnStatements()
{
    const QHash<QString, QString> statements = std::exchange(m_ownStatements, {});
    if (!isOpen() || m_inTransaction)
        return;
    for (const QString& name : statements) {
        try {
            exec(QStringLiteral("deallocate ") + name);
        } catch (const ServerError&) {
            return;   // the link went: the server frees them with the session
        }
    }
}

ServerConnection::BoundCall ServerConnection::bindCall(const QString& procedureName, const QVariantHash& params)
{
    BoundCall call;
    call.function = functionName(procedureName);
    if (!m_procedures.contains(call.function))
        refreshProcedure(procedureName);
    const QStringList names = m_procedures.value(call.function);
    const QSet<QString> optional = m_optionalParameters.value(call.function);
    call.given.fill(QLatin1Char('0'), names.size());

    // Most callers name the parameters as the list does: then every key is found as it stands.
    qsizetype found = 0;
    bool complete = true;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto it = params.constFind(names.at(i));
        if (it != params.constEnd()) {
            call.names.append(names.at(i));
            call.values.append(it.value());
            call.given[i] = QLatin1Char('1');
            ++found;
        } else if (!optional.contains(names.at(i))) {
            complete = false;
        }
    }
    if (found == params.size() && complete)
        return call;

    QHash<QString, QVariant> values;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QString key = parameterKey(it.key());
        if (values.contains(key))
            throw ServerError(QStringLiteral("parameter %1 of %2 is given twice").arg(key, procedureName));
        if (!names.contains(key))
            throw ServerError(QStringLiteral("%1 has no parameter %2").arg(procedureName, it.key()), QStringLiteral("42703"));
        values.insert(key, it.value());
    }

    call.names.clear();
    call.values.clear();
    call.given.fill(QLatin1Char('0'));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto it = values.constFind(names.at(i));
        if (it == values.constEnd()) {
            if (optional.contains(names.at(i)))
                continue;
            throw ServerError(QStringLiteral("no value for parameter %1 of %2").arg(names.at(i), procedureName));
        }
        call.names.append(names.at(i));
        call.values.append(it.value());
        call.given[i] = QLatin1Char('1');
    }
    return call;
}

QString ServerConnection::callText(const QString& function, const QStringList& names, bool numbered)
{
    QStringList arguments;
    for (const QString& name : names)
        arguments.append(quoteIdentifier(name)
                         + (numbered ? QStringLiteral(" => $%1").arg(arguments.size() + 1) : QStringLiteral(" => ?")));
    return QStringLiteral("select * from %1(%2)").arg(function, arguments.join(QLatin1String(", ")));
}

QSqlQuery& ServerConnection::callProcedure(const QString& procedureName, const QVariantHash& params)
{
    const BoundCall call = bindCall(procedureName, params);
    return runKept(callText(call.function, call.names), call.values);
}

void ServerConnection::runProcedure(const QString& procedureName, const QVariantHash& params)
{
    const BoundCall call = bindCall(procedureName, params);
    run(callText(call.function, call.names), call.values);
}

void ServerConnection::runProcedureRows(const QString& procedureName, const QList<QVariantHash>& calls)
{
    QList<ProcedureCall> all;
    all.reserve(calls.size());
    for (const QVariantHash& params : calls)
        all.append({procedureName, params});
    runProcedureCalls(all);
}

QString ServerConnection::callsText(const std::vector<BoundCall>& calls, const std::vector<CallRun>& runs) const
{
    // Each run is a VALUES list joined to its procedure; UNION ALL runs the parts in order, and a
    // VALUES list gives its rows in order. The VALUES columns carry the parameters' own types, so
    // that each call resolves as a call with bound values does.
    QStringList parts;
    for (const CallRun& r : runs) {
        const BoundCall& call = calls[r.first];
        const QStringList parameters = m_procedures.value(call.function);
        const QStringList types = m_parameterTypes.value(call.function);
        const QString alias = QStringLiteral("v%1").arg(parts.size() + 1);
        QStringList marks;
        QStringList columns;
        QStringList arguments;
        for (int k = 0; k < call.names.size(); ++k) {
            const qsizetype p = parameters.indexOf(call.names.at(k));
            if (p < 0 || p >= types.size())
                throw ServerError(QStringLiteral("no type known for parameter %1 of %2").arg(call.names.at(k), call.function));
            marks.append(QStringLiteral("?::") + types.at(p));
            columns.append(QStringLiteral("a%1").arg(k + 1));
            arguments.append(quoteIdentifier(call.names.at(k)) + QStringLiteral(" => ") + alias + QLatin1Char('.')
                             + columns.last());
        }
        const QString row = QLatin1Char('(') + marks.join(QLatin1String(", ")) + QLatin1Char(')');
        QStringList rows;
        for (size_t i = 0; i < r.count; ++i)
            rows.append(row);
        parts.append(QStringLiteral("select 1 from (values %1) as %2(%3) cross join lateral %4(%5)")
                         .arg(rows.join(QLatin1String(", ")), alias, columns.join(QLatin1String(", ")), call.function,
                              arguments.join(QLatin1String(", "))));
    }
    return QStringLiteral("select count(*) from (") + parts.join(QLatin1String(" union all ")) + QStringLiteral(") as calls");
}

void ServerConnection::runProcedureCalls(const QList<ProcedureCall>& calls)
{
    runCalls(calls, false);
}

bool ServerConnection::runProcedureCallsAtOnce(const QList<ProcedureCall>& calls)
{
    return runCalls(calls, true);
}

bool ServerConnection::runCalls(const QList<ProcedureCall>& calls, bool atOnce)
{
    if (atOnce && (calls.isEmpty() || calls.size() > kCallsPerStatement))
        return false;
    // Every call is checked before anything is sent.
    std::vector<BoundCall> all;
    all.reserve(size_t(calls.size()));
    for (const ProcedureCall& call : calls) {
        all.push_back(bindCall(call.procedureName, call.params));
        if (atOnce && all.back().names.isEmpty())
            return false;   // a call without values has no VALUES row
    }

    size_t first = 0;
    while (first < all.size()) {
        if (all[first].names.isEmpty()) {
            run(callText(all[first].function, {}), {});
            ++first;
            continue;
        }
        // One statement: runs of calls of one procedure giving the same parameters, up to
        // kCallsPerStatement calls in all. Its text depends only on that shape.
        std::vector<CallRun> runs;
        QString shape;
        QVariantList values;
        size_t end = first;
        while (end < all.size() && end - first < size_t(kCallsPerStatement) && !all[end].names.isEmpty()) {
            CallRun r{end, 0};
            do {
                values += all[end].values;
                ++r.count;
                ++end;
            } while (end < all.size() && end - first < size_t(kCallsPerStatement) && all[end].function == all[r.first].function
                     && all[end].given == all[r.first].given);
            runs.push_back(r);
            shape += all[r.first].function + QLatin1Char('(') + all[r.first].given + QLatin1Char(')')
                + QString::number(r.count) + QLatin1Char(';');
        }

        auto text = m_callTexts.constFind(shape);
        if (text == m_callTexts.constEnd()) {
            if (m_callTexts.size() >= kMaxPrepared)
                m_callTexts.clear();
            text = m_callTexts.insert(shape, callsText(all, runs));
        }
        run(*text, values);
        first = end;
    }
    return true;
}

} // namespace qpos
