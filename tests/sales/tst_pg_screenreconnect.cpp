// The sales screen losing and finding its back office: a lookup that fails on a dead server turns the
// link label to "断开" and starts the reconnect tick; once the server is back, the next tick sends the
// unsent sales once, the label says "连通" and the tick stops. The program runs a PostgreSQL cluster
// of its own, since the server is stopped hard.
#include "SalesFixture.h"

#include "PgPrivateCluster.h"
#include "PgTestServer.h"
#include "SaleFixtures.h"
#include "untMain.h"
#include "ui_untMain.h"

#include <QApplication>

#include <memory>

namespace {

constexpr int kTickMs = 100;

} // namespace

class TstPgScreenReconnect : public QObject {
    Q_OBJECT

    qpos::test::PgPrivateCluster m_cluster;

    qlonglong onServer(const qpos::test::PgTestServer& pg, const QString& sql)
    {
        qpos::ServerConnection admin;
        admin.open(pg.superuser());
        return qpos::test::scalar(admin, sql);
    }

private slots:
    void initTestCase()
    {
        try {
            m_cluster.start();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void lookupFailureGoesOfflineAndTheTickBringsTheStationBack()
    {
        SalesStation station;
        station.addGoods({QStringLiteral("6901"), QString(), QStringLiteral("可口可乐"), 3.5});
        qpos::test::PgTestServer pg;
        qpos::test::addFixtureSaveCard(pg);
        TMainDM& dm = station.dm;
        dm.p_ConnectionString = pg.station();
        dm.p_ConnectionString.connectTimeoutSeconds = 2;
        dm.ADOCnServer.open(dm.p_ConnectionString);
        IsLinked = true;
        const QString earlier = QStringLiteral("0126020910001");
        qpos::test::storeUnsentSale(*dm.ADOCnLocal, earlier, {QStringLiteral("RMB"), QStringLiteral("SAV")}, 2);
        qpos::test::storeUnsentSale(*dm.ADOCnLocal, QStringLiteral("0126020910002"), {QStringLiteral("RMB")}, 1);

        TfrmMain screen(nullptr, kTickMs);
        screen.show();
        QApplication::setActiveWindow(&screen);
        QLabel* label = screen.ui()->lblIsConnect;
        QCOMPARE(label->text(), QStringLiteral("连通状况：连通"));
        QVERIFY(!screen.Timer2().isActive());

        // The server dies; the next scan's lookup fails on it, and the line comes from the local copy.
        QCOMPARE(m_cluster.stopHard(), 0);
        QTest::keyClicks(screen.ui()->edtEnter, QStringLiteral("6901"));
        QTest::keyClick(screen.ui()->edtEnter, Qt::Key_Return);
        QCOMPARE(screen.sale().lineCount(), 1);
        QVERIFY(!IsLinked);
        QCOMPARE(label->text(), QStringLiteral("连通状况：断开"));
        QVERIFY(screen.Timer2().isActive());
        QCOMPARE(screen.Timer2().interval(), kTickMs);

        // Ticks that find no server change nothing and show nothing.
        QTest::qWait(kTickMs * 8);
        QCOMPARE(label->text(), QStringLiteral("连通状况：断开"));
        QVERIFY(screen.Timer2().isActive());
        QCOMPARE(qpos::test::unsentRowCount(*dm.ADOCnLocal), 3);

        try {
            m_cluster.restart();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("连通状况：连通"), 20000);
        QVERIFY(IsLinked);
        QVERIFY(screen._IsConnect());
        QVERIFY(!screen.Timer2().isActive());
        QVERIFY(!screen.IsLinking());
        QCOMPARE(qpos::test::unsentRowCount(*dm.ADOCnLocal), 0);
        QTest::qWait(kTickMs * 4);   // no further tick sends them again
        QCOMPARE(onServer(pg, QStringLiteral("select count(*) from JvdPosFlowMaster")), 3);
        QCOMPARE(onServer(pg, QStringLiteral("select count(*) from JvdPosFlowLine")), 3);
        QCOMPARE(onServer(pg, QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = '%1'").arg(earlier)),
                 2);
        QVERIFY(station.fakes.prompter.shown().empty());
        ClearSaleTemp();
        screen.sale().reloadLines();
    }
};

QTEST_MAIN(TstPgScreenReconnect)
#include "tst_pg_screenreconnect.moc"
