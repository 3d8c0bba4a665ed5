// The link to the back office: what the station's settings make of it, and that a server, or a man in
// the middle, that refuses TLS or asks for the password in a form not bound to the link never gets
// the password, whatever Station.ini says; the start-up then takes its usual way (the connection
// error and the stand-alone offer).
#include "ui_untConServer.h"
#include "StartupTestHelpers.h"
#include "TestDoubles.h"

#include "FakePgServer.h"
#include "LinkSecurity.h"
#include "ServerConnection.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QFile>
#include <QTest>

using qpos::PromptAnswer;
using qpos::test::FakePgServer;
using startup_test::StationFolder;

Q_DECLARE_METATYPE(FakePgServer::Tls)
Q_DECLARE_METATYPE(FakePgServer::Asks)

namespace {

const QString StationPassword = QStringLiteral("Till-Pw-7f3a9c");

void writeStationIni(const QString& folder, const QByteArray& text)
{
    QFile file(folder + QLatin1String(StationConfig::FileName));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

} // namespace

class TestLinkSecurity : public QObject {
    Q_OBJECT
private slots:
    void init() { ResetStationState(); }
    void cleanup() { setStation(StationConfig::defaults()); }

    void driverOptions_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("options");
        const QString bound = QStringLiteral("sslmode=require;channel_binding=require");
        QTest::newRow("the default") << "db.shop.lan" << "require" << "" << bound;
        QTest::newRow("an address") << "10.0.0.5" << "require" << "" << bound;
        QTest::newRow("verify-full with the shop's CA")
            << "db.shop.lan" << "verify-full" << "/etc/qpos/shop-ca.crt"
            << "sslmode=verify-full;channel_binding=require;sslrootcert=/etc/qpos/shop-ca.crt";
        QTest::newRow("a CA file with require") << "db" << "require" << "/ca.pem"
                                                << "sslmode=require;channel_binding=require;sslrootcert=/ca.pem";
        // No network: TLS cannot be had there, and no environment setting may turn it into TCP.
        QTest::newRow("a socket folder") << "/run/qpos" << "require" << "" << "hostaddr='';channel_binding=prefer";
        // libpq reads a comma as a list of hosts: a socket among them gets no exception.
        QTest::newRow("a socket folder and a host") << "/run/qpos,db" << "require" << "" << bound;
        QTest::newRow("an abstract socket") << "@qpos" << "require" << "" << bound;
        QTest::newRow("an empty host") << "" << "require" << "" << bound;
        for (const char* mode : {"prefer", "allow", "disable", "Require", "require host=evil", ""})
            QTest::newRow(qPrintable(QStringLiteral("mode '%1'").arg(QLatin1String(mode))))
                << "db" << mode << "" << "";
        QTest::newRow("a plain-text mode on a socket") << "/run/qpos" << "disable" << "" << "";
        for (const char* ca : {"ca.crt", "/a b.crt", "/a'.crt", "/a;sslmode=disable", "/a\\b", "/ca.crt\n"})
            QTest::newRow(qPrintable(QStringLiteral("CA file '%1'").arg(QLatin1String(ca))))
                << "db" << "verify-full" << ca << "";
    }

    void driverOptions()
    {
        QFETCH(QString, host);
        QFETCH(QString, mode);
        QFETCH(QString, caFile);
        QFETCH(QString, options);
        QCOMPARE(qpos::link_security::connectOptions(host, mode, caFile), options);
        if (options.isEmpty()) {
            qpos::ServerSettings settings;
            settings.host = host;
            settings.sslMode = mode;
            settings.sslRootCert = caFile;
            qpos::ServerConnection server;
            QVERIFY_THROWS_EXCEPTION(qpos::ServerError, server.open(settings));
        }
    }

    // A station set up when prefer was the default (or one that chose plain text) still starts, and
    // its link is encrypted all the same.
    void plainTextModesOfAnOldStationIniReadAsRequire_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QString>("mode");
        QTest::newRow("no setting") << QByteArray() << "require";
        QTest::newRow("prefer") << QByteArray("SslMode=prefer\n") << "require";
        QTest::newRow("Allow") << QByteArray("SslMode=Allow\n") << "require";
        QTest::newRow("disable") << QByteArray("SslMode=disable\n") << "require";
        QTest::newRow("verify-ca") << QByteArray("SslMode=verify-ca\nSslRootCert=/etc/ca.crt\n") << "verify-ca";
    }

    void plainTextModesOfAnOldStationIniReadAsRequire()
    {
        QFETCH(QByteArray, server);
        QFETCH(QString, mode);
        QTemporaryDir dir;
        writeStationIni(dir.path() + QLatin1Char('/'), "[Server]\n" + server);
        setStation(StationConfig::load(dir.path()));
        QCOMPARE(Station().sslMode, mode);
        const qpos::ServerSettings settings = MakeServerSettings(QStringLiteral("db,5433"), QStringLiteral("shop"),
                                                                 QStringLiteral("station01"), StationPassword);
        QCOMPARE(settings.sslMode, mode);
        QCOMPARE(settings.sslRootCert, mode == QLatin1String("require") ? QString() : QStringLiteral("/etc/ca.crt"));
    }

    // The station's own settings against each unsafe server: the connection fails as a server that is
    // not there does, and not a byte of the password, in any form, reaches it.
    void passwordNeverReachesAnUnsafeServer_data()
    {
        QTest::addColumn<FakePgServer::Tls>("tls");
        QTest::addColumn<FakePgServer::Asks>("asks");
        QTest::addColumn<QByteArray>("server");
        QTest::newRow("no TLS, clear text") << FakePgServer::Tls::Refused << FakePgServer::Asks::ClearText << QByteArray();
        QTest::newRow("no TLS, clear text, old prefer")
            << FakePgServer::Tls::Refused << FakePgServer::Asks::ClearText << QByteArray("SslMode=prefer\n");
        QTest::newRow("no TLS, clear text, old disable")
            << FakePgServer::Tls::Refused << FakePgServer::Asks::ClearText << QByteArray("SslMode=disable\n");
        QTest::newRow("TLS, clear text") << FakePgServer::Tls::Offered << FakePgServer::Asks::ClearText << QByteArray();
        QTest::newRow("TLS, MD5") << FakePgServer::Tls::Offered << FakePgServer::Asks::Md5 << QByteArray();
        QTest::newRow("TLS, SCRAM without channel binding")
            << FakePgServer::Tls::Offered << FakePgServer::Asks::ScramWithoutBinding << QByteArray();
        QTest::newRow("TLS, clear text, old prefer")
            << FakePgServer::Tls::Offered << FakePgServer::Asks::ClearText << QByteArray("SslMode=prefer\n");
    }

    void passwordNeverReachesAnUnsafeServer()
    {
        QFETCH(FakePgServer::Tls, tls);
        QFETCH(FakePgServer::Asks, asks);
        QFETCH(QByteArray, server);
        QTemporaryDir dir;
        writeStationIni(dir.path() + QLatin1Char('/'), "[Server]\n" + server);
        setStation(StationConfig::load(dir.path()));
        FakePgServer fake(tls, asks);
        qpos::ServerSettings settings = MakeServerSettings(QStringLiteral("127.0.0.1,%1").arg(fake.port()),
                                                           QStringLiteral("qpos_demo"), QStringLiteral("station01"),
                                                           StationPassword);
        settings.connectTimeoutSeconds = 5;

        qpos::ServerConnection connection;
        try {
            connection.open(settings);
            QFAIL("the connection was made");
        } catch (const qpos::ServerError& e) {
            QCOMPARE(e.kind(), qpos::ServerError::Kind::CannotConnect);
            QVERIFY2(!QString::fromUtf8(e.what()).contains(StationPassword), e.what());
        }
        QVERIFY(!connection.isOpen());
        QVERIFY(fake.connections() >= 1);
        QVERIFY(!fake.received().contains(StationPassword.toUtf8()));
        QCOMPARE(fake.passwordMessages(), 0);
        // With TLS the handshake went through and the refusal came at the password request.
        QCOMPARE(fake.startupMessages() > 0, tls == FakePgServer::Tls::Offered);
    }

    // The start-up against a server that refuses TLS and asks for the password in clear: the usual
    // connection error and the stand-alone offer, nothing sent.
    void startUpAgainstAServerWithoutTls()
    {
        StationFolder folder;
        FakePgServer fake(FakePgServer::Tls::Refused, FakePgServer::Asks::ClearText);
        WriteDbIni(folder.dbIni(), DbIniValues{QStringLiteral("127.0.0.1,%1").arg(fake.port()), QStringLiteral("station01"),
                                               StationPassword, QStringLiteral("qpos_demo")});
        qpos::test::FakeServices services;
        services.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Yes);
        {
            TMainDM dm;
            dm.DataModuleCreate(folder.path());
            QCOMPARE(services.prompter.texts(),
                     QStringList({QStringLiteral("数据库连结错误！"),
                                  QStringLiteral("Server数据库连结错误！\r现在可以转入单机状态,\r您是否需要现在转入单机状态？"
                                                 "\r是则转入单机，否则重新连接。")}));
            QVERIFY(!IsLinked);
            QVERIFY(!dm.ADOCnServer.isOpen());
        }
        QVERIFY(fake.connections() >= 1);
        QVERIFY(!fake.received().contains(StationPassword.toUtf8()));
        QCOMPARE(fake.startupMessages(), 0);
    }
};

QTEST_MAIN(TestLinkSecurity)
#include "tst_linksecurity.moc"
