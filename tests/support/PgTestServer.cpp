/*
 * Gives a test a database of its own: the constructor copies a template under a unique name, and
 * the destructor drops the copy along with the roles createRole() made. The server is found
 * through QPOS_PGDIR, read anew on each call, so changing the variable sends later connections to
 * another server. superuser(), station() and createRole() return settings for the test to connect
 * with, while scalar() and exec() open a superuser connection per call, so no session state passes
 * from one to the next.
 */
#include "PgTestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <atomic>
#include <stdexcept>

namespace qpos::test {

namespace {

std::atomic<int> g_count{0};

// The process id separates programs running side by side, the counter separates names within one,
// and the random number makes a clash with leftovers of an earlier process of the same id
// unlikely. A result looks like qpos_t_4711_1_80213.
QString uniqueName(const char* prefix)
{
    return QStringLiteral("%1_%2_%3_%4")
        .arg(QLatin1String(prefix))
        .arg(QCoreApplication::applicationPid())
        .arg(++g_count)
        .arg(QRandomGenerator::global()->bounded(100000));
}

} // namespace

QString PgTestServer::serverDir()
{
    return qEnvironmentVariable("QPOS_PGDIR");
}

QString PgTestServer::socketDir()
{
    return serverDir() + QStringLiteral("/socket");
}

// The port recorded in the server's folder wins over the environment variable; the fixed number
// serves only when neither gives a valid integer.
int PgTestServer::port()
{
    QFile recorded(serverDir() + QStringLiteral("/port"));
    if (recorded.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int value = QString::fromLatin1(recorded.readAll()).trimmed().toInt(&ok);
        if (ok)
            return value;
    }
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("QPOS_PG_PORT", &ok);
    return ok ? value : 55432;
}

ServerSettings PgTestServer::settingsFor(const QString& database) const
{
    ServerSettings settings;
    settings.host = socketDir();
    settings.port = port();
    settings.database = database;
    settings.user = QStringLiteral("postgres");
    return settings;
}

PgTestServer::PgTestServer(Content content)
{
    if (serverDir().isEmpty())
        throw std::runtime_error("QPOS_PGDIR is not set: run the PostgreSQL tests through ctest");
    ServerConnection admin;
    try {
        admin.open(settingsFor(QStringLiteral("postgres")));
    } catch (const ServerError& e) {
        throw std::runtime_error(std::string("no test PostgreSQL in ") + serverDir().toStdString()
                                 + " (ctest starts it; by hand: scripts/backoffice start \"$QPOS_PGDIR\"): " + e.what());
    }
    m_database = uniqueName("qpos_t");
    const QString source = content == Content::Demo ? QStringLiteral("qpos_template_demo")
                                                    : QStringLiteral("qpos_template");
    // A database name cannot be a bound parameter, so it goes into the text; uniqueName() builds
    // it from lower-case letters, digits and underscores, which need no quoting.
    admin.exec(QStringLiteral("create database %1 template %2").arg(m_database, source));
}

PgTestServer::~PgTestServer()
{
    // An exception leaving a destructor would end the test program, so a failed clean-up only
    // warns.
    try {
        ServerConnection admin;
        admin.open(settingsFor(QStringLiteral("postgres")));
        // FORCE ends connections a test left open.
        admin.exec(QStringLiteral("drop database if exists %1 with (force)").arg(m_database));
        // The roles go after the database, because PostgreSQL refuses to drop a role that still
        // owns something or holds privileges in one.
        for (const QString& role : std::as_const(m_roles))
            admin.exec(QStringLiteral("drop role if exists %1").arg(role));
    } catch (const std::exception& e) {
        qWarning("PgTestServer: could not drop %s: %s", qPrintable(m_database), e.what());
    }
}

ServerSettings PgTestServer::superuser() const
{
    return settingsFor(m_database);
}

ServerSettings PgTestServer::station() const
{
    ServerSettings settings = settingsFor(m_database);
    settings.user = QStringLiteral("station");
    // A variable that is set but empty counts as set and gives an empty password.
    settings.password = qEnvironmentVariableIsSet("QPOS_PG_STATION_PASSWORD")
                            ? qEnvironmentVariable("QPOS_PG_STATION_PASSWORD")
                            : QStringLiteral("station-demo");
    return settings;
}

// Works on two connections: a role belongs to the whole cluster and is made from the postgres
// database, while the row tying it to posNo belongs in this test's own database.
ServerSettings PgTestServer::createRole(const QString& password, const QString& posNo)
{
    const QString role = uniqueName("qpos_r");
    ServerConnection admin;
    admin.open(settingsFor(QStringLiteral("postgres")));
    // The server quotes the password literal itself; the statement text never holds it unquoted.
    QSqlQuery statement = admin.exec(
        QStringLiteral("select format('create role %I login password %L in role qpos_station', ?::text, ?::text)"),
        {role, password});
    statement.next();
    admin.exec(statement.value(0).toString());
    // Noted before the insert below, so that the destructor drops the role even when the insert
    // throws.
    m_roles.append(role);
    ServerConnection here;
    here.open(superuser());
    here.exec(QStringLiteral("insert into qpos_station_login (login, pos_no) values (?, ?)"), {role, posNo});

    ServerSettings settings = settingsFor(m_database);
    settings.user = role;
    settings.password = password;
    return settings;
}

qlonglong PgTestServer::scalar(const QString& sql, const QVariantList& params) const
{
    ServerConnection connection;
    connection.open(superuser());
    // The qualified name reaches the free function; a plain scalar would find this member instead.
    return qpos::test::scalar(connection, sql, params);
}

void PgTestServer::exec(const QString& sql) const
{
    ServerConnection connection;
    connection.open(superuser());
    connection.execScript(sql);
}

void PgTestServer::execFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    exec(QString::fromUtf8(file.readAll()));
}

// Turns a call into a word to compare: ok, the SQLSTATE of the server's error, or failed when the
// error carries none. Exceptions of other types pass through to the caller.
QString outcome(const std::function<void()>& call)
{
    try {
        call();
        return QStringLiteral("ok");
    } catch (const ServerError& e) {
        return e.sqlState().isEmpty() ? QStringLiteral("failed") : e.sqlState();
    }
}

qlonglong scalar(ServerConnection& server, const QString& sql, const QVariantList& params)
{
    QSqlQuery q = server.exec(sql, params);
    // No row gives -1, while a null in the first column converts to 0.
    return q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace qpos::test
