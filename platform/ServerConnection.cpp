#include "ServerConnection.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QTimeZone>

#include <atomic>
#include <utility>

namespace qpos {

ServerError::ServerError(const QString& message, QString sqlState)
    : std::runtime_error(message.toStdString()), m_sqlState(std::move(sqlState))
{
}

namespace {

std::atomic<quint64> g_connectionCount{0};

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

[[noreturn]] void fail(const QString& what, const QSqlError& error)
{
    throw ServerError(what + QLatin1String(": ") + describe(error), error.nativeErrorCode());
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

bool validSslMode(const QString& mode)
{
    static const QStringList modes{QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                   QStringLiteral("require"), QStringLiteral("verify-ca"),
                                   QStringLiteral("verify-full")};
    return modes.contains(mode);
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

} // namespace

ServerConnection::ServerConnection() = default;

ServerConnection::~ServerConnection()
{
    close();
    if (!m_name.isEmpty()) {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

void ServerConnection::open(const ServerSettings& settings)
{
    close();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw ServerError(QStringLiteral("the PostgreSQL driver (QPSQL) is not installed"));
    // Only validated values go into the driver's option text; everything typed goes through setters.
    if (!validSslMode(settings.sslMode))
        throw ServerError(QStringLiteral("invalid sslmode setting"));
    if (settings.connectTimeoutSeconds <= 0 || settings.statementTimeoutMs < 0)
        throw ServerError(QStringLiteral("invalid time-out setting"));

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
                                          "keepalives_count=2;tcp_user_timeout=10000;sslmode=%2")
                               .arg(settings.connectTimeoutSeconds)
                               .arg(settings.sslMode));
    const bool opened = m_db.open();
    // The driver needs the password only to log in; do not keep it around.
    m_db.setPassword(QString());
    if (!opened) {
        const QSqlError error = m_db.lastError();
        m_db.close();
        fail(QStringLiteral("cannot connect to the server"), error);
    }

    try {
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

void ServerConnection::close()
{
    m_failedInTransaction.clear();
    m_inTransaction = false;
    m_procedures.clear();
    m_optionalParameters.clear();
    if (m_db.isValid() && m_db.isOpen())
        m_db.close();
}

bool ServerConnection::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

QSqlQuery ServerConnection::exec(const QString& sql, const QVariantList& params)
{
    if (!isOpen())
        throw ServerError(QStringLiteral("not connected to the server"));
    QSqlQuery query(m_db);
    bool ok;
    if (params.isEmpty()) {
        ok = query.exec(sql);
    } else {
        ok = query.prepare(sql);
        if (ok) {
            for (const QVariant& value : params)
                query.addBindValue(value);
            ok = query.exec();
        }
    }
    if (!ok) {
        const QSqlError error = query.lastError();
        if (m_inTransaction)
            m_failedInTransaction.append(query);
        fail(QStringLiteral("statement failed"), error);
    }
    return query;
}

void ServerConnection::execScript(const QString& sql)
{
    if (!isOpen())
        throw ServerError(QStringLiteral("not connected to the server"));
    QSqlQuery query(m_db);
    bool ok = query.exec(sql);
    // The driver reports the first statement's result; the others' come one by one.
    while (ok && query.nextResult()) {
    }
    if (!ok || query.lastError().type() != QSqlError::NoError) {
        const QSqlError error = query.lastError();
        if (m_inTransaction)
            m_failedInTransaction.append(query);
        fail(QStringLiteral("script failed"), error);
    }
}

MemTable ServerConnection::queryTable(const QString& sql, const QVariantList& params)
{
    if (!isOpen())
        throw ServerError(QStringLiteral("not connected to the server"));
    QSqlQuery query(m_db);
    query.setForwardOnly(true);   // a big table streams instead of being held twice
    bool ok;
    if (params.isEmpty()) {
        ok = query.exec(sql);
    } else {
        ok = query.prepare(sql);
        if (ok) {
            for (const QVariant& value : params)
                query.addBindValue(value);
            ok = query.exec();
        }
    }
    if (!ok) {
        const QSqlError error = query.lastError();
        if (m_inTransaction)
            m_failedInTransaction.append(query);
        fail(QStringLiteral("query failed"), error);
    }

    const QSqlRecord record = query.record();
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

    MemTable table(columns);
    if (query.size() > 0)
        table.reserve(query.size());
    QVariantList row;
    row.resize(columns.size());
    while (query.next()) {
        for (int i = 0; i < row.size(); ++i) {
            const QVariant value = query.value(i);
            row[i] = value.isNull() ? QVariant() : value;
        }
        table.appendRow(row);
    }
    // A streamed result can fail half way (the link drops, the statement times out).
    if (query.lastError().type() != QSqlError::NoError) {
        const QSqlError error = query.lastError();
        if (m_inTransaction)
            m_failedInTransaction.append(query);
        fail(QStringLiteral("query failed"), error);
    }
    return table;
}

void ServerConnection::begin()
{
    if (!isOpen())
        throw ServerError(QStringLiteral("not connected to the server"));
    if (!m_db.transaction())
        fail(QStringLiteral("cannot begin a transaction"), m_db.lastError());
    m_inTransaction = true;
}

void ServerConnection::commit()
{
    if (!isOpen())
        throw ServerError(QStringLiteral("not connected to the server"));
    // The driver also reports a COMMIT that the server turned into a ROLLBACK (the transaction had
    // failed earlier) as a failure: nothing of it was stored.
    const bool committed = m_db.commit();
    const QSqlError error = m_db.lastError();
    m_inTransaction = false;
    m_failedInTransaction.clear();
    if (!committed)
        fail(QStringLiteral("commit failed, nothing was stored"), error);
}

void ServerConnection::rollback()
{
    if (m_inTransaction && isOpen())
        m_db.rollback();
    m_inTransaction = false;
    m_failedInTransaction.clear();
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
    static const QRegularExpression suffix(QStringLiteral(";[0-9]+$"));
    name.remove(suffix);
    return name.toLower();
}

QStringList ServerConnection::refreshProcedure(const QString& procedureName)
{
    const QString function = functionName(procedureName);
    if (!isPlainIdentifier(function))
        throw ServerError(QStringLiteral("invalid stored procedure name: %1").arg(procedureName), QStringLiteral("42602"));

    // One row per parameter (a function without parameters gives one row with nulls). The number of
    // trailing parameters with a default comes from pg_proc: information_schema shows defaults only
    // to the function's owner.
    QSqlQuery query = exec(QStringLiteral(
        "select r.specific_name, p.parameter_name, p.parameter_mode, "
        "       (select pp.pronargdefaults from pg_catalog.pg_proc pp "
        "         where pp.oid = (regexp_match(r.specific_name, '_([0-9]+)$'))[1]::oid) "
        "  from information_schema.routines r "
        "  left join information_schema.parameters p "
        "         on p.specific_catalog = r.specific_catalog and p.specific_schema = r.specific_schema "
        "        and p.specific_name = r.specific_name "
        " where r.routine_schema = current_schema() and r.routine_name = ? and r.routine_type = 'FUNCTION' "
        " order by r.specific_name, p.ordinal_position"),
        {function});

    QString specific;
    QStringList inputs;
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
        if (query.value(1).isNull() && query.value(2).isNull())
            continue;   // no parameters at all
        const QString mode = query.value(2).toString();
        if (mode != QLatin1String("IN") && mode != QLatin1String("INOUT"))
            continue;   // result columns
        const QString name = query.value(1).toString();
        if (name.isEmpty())
            throw ServerError(QStringLiteral("stored procedure %1 has a parameter without a name").arg(procedureName));
        inputs.append(name.toLower());
    }
    if (specific.isEmpty())
        throw ServerError(QStringLiteral("stored procedure %1 does not exist").arg(procedureName), QStringLiteral("42883"));

    QSet<QString> optional;
    for (int i = qMax(0, int(inputs.size()) - defaults); i < inputs.size(); ++i)
        optional.insert(inputs.at(i));
    m_procedures.insert(function, inputs);
    m_optionalParameters.insert(function, optional);
    return inputs;
}

QSqlQuery ServerConnection::callProcedure(const QString& procedureName, const QVariantHash& params)
{
    const QString function = functionName(procedureName);
    if (!m_procedures.contains(function))
        refreshProcedure(procedureName);
    const QStringList names = m_procedures.value(function);
    const QSet<QString> optional = m_optionalParameters.value(function);

    QHash<QString, QVariant> values;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QString key = parameterKey(it.key());
        if (values.contains(key))
            throw ServerError(QStringLiteral("parameter %1 of %2 is given twice").arg(key, procedureName));
        if (!names.contains(key))
            throw ServerError(QStringLiteral("%1 has no parameter %2").arg(procedureName, it.key()), QStringLiteral("42703"));
        values.insert(key, it.value());
    }

    QStringList arguments;
    QVariantList bound;
    for (const QString& name : names) {
        const auto it = values.constFind(name);
        if (it == values.constEnd()) {
            if (optional.contains(name))
                continue;
            throw ServerError(QStringLiteral("no value for parameter %1 of %2").arg(name, procedureName));
        }
        arguments.append(quoteIdentifier(name) + QLatin1String(" => ?"));
        bound.append(it.value());
    }
    return exec(QStringLiteral("select * from %1(%2)").arg(function, arguments.join(QLatin1String(", "))), bound);
}

} // namespace qpos
