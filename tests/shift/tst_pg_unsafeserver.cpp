// The real station program, set up as a shop's first set-up makes it, pointed at a back office that
// refuses TLS and asks for the password in clear, or at a man in the middle with TLS of its own that
// asks for it in clear or as MD5: the station shows its usual connection error and offers to go on
// stand-alone, and the server never gets the password. Then, pointed at the demo back office (TLS,
// SCRAM bound to the link), the same station logs in. Driven only through its keys, on an X server
// without a screen.
#include "DemoStation.h"
#include "FakePgServer.h"

#include <QTest>

using namespace std::chrono_literals;
using qpos::test::FakePgServer;
using qpos::test::StepTimeout;

Q_DECLARE_METATYPE(FakePgServer::Tls)
Q_DECLARE_METATYPE(FakePgServer::Asks)

namespace {

constexpr auto DialogSettle = 1500ms;

} // namespace

class TestPgUnsafeServer : public QObject {
    Q_OBJECT

    qpos::test::DemoStation m_station;
    QByteArray m_password;

    qpos::test::XSession& x() { return m_station.x(); }

    void stopProgram()
    {
        if (m_station.program().state() != QProcess::NotRunning) {
            m_station.program().kill();
            m_station.program().waitForFinished(10000);
        }
    }

private slots:
    void initTestCase()
    {
        try {
            m_station.prepare();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        m_password = m_station.stationRolePassword();
        QVERIFY(m_password.size() >= 16);
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_station.reportFailure(QStringLiteral("unsafe-server-failure"));
        stopProgram();
    }

    void passwordNeverReachesTheServer_data()
    {
        QTest::addColumn<FakePgServer::Tls>("tls");
        QTest::addColumn<FakePgServer::Asks>("asks");
        QTest::newRow("no TLS, clear text") << FakePgServer::Tls::Refused << FakePgServer::Asks::ClearText;
        QTest::newRow("TLS, clear text") << FakePgServer::Tls::Offered << FakePgServer::Asks::ClearText;
        QTest::newRow("TLS, MD5") << FakePgServer::Tls::Offered << FakePgServer::Asks::Md5;
    }

    // The connection error ("数据库连结错误！", OK), then the stand-alone offer, whose 否 opens the
    // connection dialog.
    void passwordNeverReachesTheServer()
    {
        QFETCH(FakePgServer::Tls, tls);
        QFETCH(FakePgServer::Asks, asks);
        FakePgServer fake(tls, asks);
        try {
            m_station.useServerPort(fake.port());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(m_station.launch());
        // Both boxes are titled "提示": the second is a window of its own once the first is gone.
        QVERIFY2(m_station.waitForDialog(QStringLiteral("提示"), 60s, DialogSettle), "no connection error");
        const QString error = x().focusedWindowId();
        x().key(QStringLiteral("Return"));
        QVERIFY2(x().waitForFocusToLeave(error, StepTimeout), "the connection error stayed");
        QVERIFY2(m_station.waitForDialog(QStringLiteral("提示"), StepTimeout, DialogSettle), "no stand-alone offer");
        QVERIFY(x().focusedWindowId() != error);
        // 否: the connection dialog, where the shop would correct the settings.
        x().key(QStringLiteral("alt+n"));
        QVERIFY2(m_station.waitForDialog(QStringLiteral("连接服务器"), StepTimeout, DialogSettle),
                 "no connection dialog after the stand-alone offer");

        QVERIFY(fake.connections() >= 1);
        QVERIFY2(!fake.received().contains(m_password), "the password reached the server");
        QCOMPARE(fake.passwordMessages(), 0);
        QCOMPARE(fake.startupMessages() > 0, tls == FakePgServer::Tls::Offered);
    }

    // The same station against the demo back office: it logs in online, over TLS.
    void theDemoBackOfficeTakesTheStation()
    {
        try {
            m_station.useServerPort(m_station.cluster().port());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(m_station.launch());
        QVERIFY2(m_station.logInToSalesScreen(2000ms), "the sales screen never had the focus");
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*) from pg_stat_ssl s join pg_stat_activity a using (pid)"
                                                   " where a.usename = 'station01' and s.ssl")) > 0,
                 true);
    }
};

QTEST_GUILESS_MAIN(TestPgUnsafeServer)
#include "tst_pg_unsafeserver.moc"
