// The back office of scripts/backoffice over TCP: a station logs in only with TLS and SCRAM bound to
// the link, checks the server against the shop's CA when told to, and a login without TLS is refused.
#include "PgTestServer.h"
#include "ServerConnection.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>

using qpos::ServerConnection;
using qpos::ServerError;
using qpos::ServerSettings;
using qpos::test::PgTestServer;

namespace {

// A station role's settings over TCP, as a till has them.
ServerSettings overTcp(const ServerSettings& station, const QString& host = QStringLiteral("127.0.0.1"))
{
    ServerSettings settings = station;
    settings.host = host;
    // Only host and port are replaced; the database, role and password stay as the station has
    // them.
    settings.port = PgTestServer::port();
    return settings;
}

// The verifying modes are given the server's own certificate file as their trust root.
QString serverCertificate()
{
    return PgTestServer::serverDir() + QStringLiteral("/server.crt");
}

} // namespace

class TestPgLinkSecurity : public QObject {
    Q_OBJECT
private slots:
    void stationLogsInOverTlsWithTheDefaults_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("withCa");
        QTest::newRow("require") << "127.0.0.1" << "require" << false;
        QTest::newRow("verify-full by address") << "127.0.0.1" << "verify-full" << true;
        QTest::newRow("verify-full by name") << "localhost" << "verify-full" << true;
        QTest::newRow("verify-ca") << "127.0.0.1" << "verify-ca" << true;
    }

    void stationLogsInOverTlsWithTheDefaults()
    {
        QFETCH(QString, host);
        QFETCH(QString, mode);
        QFETCH(bool, withCa);
        PgTestServer db;
        ServerSettings settings = overTcp(db.createRole(QStringLiteral("Tls-Role-Pw-1")), host);
        settings.sslMode = mode;
        if (withCa)
            settings.sslRootCert = serverCertificate();
        ServerConnection server;
        server.open(settings);
        // The server is asked, not the client's settings: pg_stat_ssl has one row per backend, so
        // filtering on this session's pid and on ssl gives 1 over TLS and 0 otherwise.
        QCOMPARE(qpos::test::scalar(server, QStringLiteral("select count(*) from pg_stat_ssl where pid = pg_backend_pid() and ssl")),
                 1);
    }

    // A certificate the shop's CA did not sign: the handshake fails before any password is asked for.
    void verifyFullRefusesAServerOfAnotherCa()
    {
        QTemporaryDir dir;
        const QString other = dir.filePath(QStringLiteral("other-ca.crt"));
        QProcess openssl;
        // A self-signed certificate with a fresh key, unrelated to the server's. -nodes leaves the
        // key without a passphrase, so openssl does not stop to ask for one.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-keyout"), dir.filePath(QStringLiteral("other.key")), QStringLiteral("-out"), other});
        QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);

        PgTestServer db;
        // Same host and mode as the "verify-full by address" row, which connects; the root
        // certificate is what differs here.
        ServerSettings settings = overTcp(db.station());
        settings.sslMode = QStringLiteral("verify-full");
        settings.sslRootCert = other;
        ServerConnection server;
        try {
            server.open(settings);
            QFAIL("connected to a server the CA did not sign");
        } catch (const ServerError& e) {
            // CannotConnect alone does not show that the certificate was the cause, so the message
            // is checked too.
            QCOMPARE(e.kind(), ServerError::Kind::CannotConnect);
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("certificate")), e.what());
        }
    }

    // The back office itself takes no password over TCP without TLS (pg_hba: hostssl only).
    void backOfficeRefusesALoginWithoutTls()
    {
        PgTestServer db;
        const ServerSettings station = db.station();
        const QByteArray port = QByteArray::number(PgTestServer::port());
        // The byte arrays are named locals because the values array keeps bare pointers into them;
        // temporaries would be gone before libpq reads them.
        const QByteArray database = station.database.toUtf8();
        const QByteArray user = station.user.toUtf8();
        const QByteArray password = station.password.toUtf8();
        // Keywords and values pair up by position, and both lists end with a null pointer. libpq
        // is called directly so that sslmode is certain to be "disable".
        const char* const keywords[] = {"host", "port", "dbname", "user", "password", "sslmode", "connect_timeout", nullptr};
        const char* const values[] = {"127.0.0.1", port.constData(), database.constData(), user.constData(),
                                      password.constData(), "disable", "10", nullptr};
        PGconn* plain = PQconnectdbParams(keywords, values, 0);
        // Text and status are taken before PQfinish, which frees the message's memory. The checks
        // come after it, since a failing QCOMPARE returns at once and would leak the connection.
        const QString error = QString::fromUtf8(PQerrorMessage(plain));
        const ConnStatusType status = PQstatus(plain);
        PQfinish(plain);
        QCOMPARE(status, CONNECTION_BAD);
        // A wrong password or a stopped server would give CONNECTION_BAD as well; this wording
        // ties the refusal to the missing TLS.
        QVERIFY2(error.contains(QStringLiteral("no encryption")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestPgLinkSecurity)
#include "tst_pg_linksecurity.moc"
