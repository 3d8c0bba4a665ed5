// The station's reconnect against a back office that goes away and comes back: the unsent sales go
// once at the first tick that finds the server, and a server killed in the middle of that upload
// leaves nothing doubled for the next attempt to finish. The program runs a PostgreSQL cluster of its
// own, since the server is stopped hard.
#include "CallThread.h"
#include "LinkServerTrd.h"
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "PgPrivateCluster.h"
#include "PgTestServer.h"
#include "SaleFixtures.h"
#include "TestDoubles.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray LocalKey = "reconnect-test-key";
constexpr int kTickMs = 50;

} // namespace

class TestPgReconnect : public QObject {
    Q_OBJECT

    qpos::test::PgPrivateCluster m_cluster;
    std::unique_ptr<qpos::test::FakeServices> m_fakes;
    std::unique_ptr<qpos::test::PgTestServer> m_pg;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<qpos::CallThread> m_serverThread;   // outlives m_dm's connection
    std::unique_ptr<TMainDM> m_dm;

    qpos::LocalDatabase& local() { return *m_dm->ADOCnLocal; }

    qlonglong onServer(const QString& sql)
    {
        qpos::ServerConnection admin;
        admin.open(m_pg->superuser());
        return qpos::test::scalar(admin, sql);
    }

    void restartServer()
    {
        try {
            m_cluster.restart();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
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

    void init()
    {
        ResetStationState();
        m_fakes = std::make_unique<qpos::test::FakeServices>();
        m_pg = std::make_unique<qpos::test::PgTestServer>();
        qpos::test::addFixtureSaveCard(*m_pg);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        AppPath = m_dir->path() + QLatin1Char('/');
        QVERIFY(QDir().mkpath(AppPath + QStringLiteral("ZelkDLL")));
        createLocalDatabase(LocalDatabasePath(AppPath), LocalKey);
        m_dm = std::make_unique<TMainDM>();
        m_dm->ADOCnLocal = std::make_unique<qpos::LocalDatabase>(LocalDatabasePath(AppPath), LocalKey);
        m_dm->p_ConnectionString = m_pg->station();
        m_dm->p_ConnectionString.connectTimeoutSeconds = 2;
        IsLinked = false;
    }

    void cleanup()
    {
        m_dm.reset();
        m_serverThread.reset();
        m_pg.reset();
        m_dir.reset();
        m_fakes.reset();
        ResetStationState();
    }

    void serverBackAtTheNextTickUploadsOnce_data()
    {
        QTest::addColumn<bool>("ownThread");
        QTest::newRow("connection on the caller's thread") << false;
        // As the program runs it: the reopen and every server step of the upload on the connection's
        // own thread, the screen waiting; the local reads and marks stay here.
        QTest::newRow("connection on a thread of its own") << true;
    }

    void serverBackAtTheNextTickUploadsOnce()
    {
        QFETCH(bool, ownThread);
        if (ownThread) {
            m_serverThread = std::make_unique<qpos::CallThread>("server calls");
            m_dm->ADOCnServer.setCallThread(m_serverThread.get());
        }
        const QString twoWay = QStringLiteral("0126020910001");
        qpos::test::storeUnsentSale(local(), twoWay, {QStringLiteral("RMB"), QStringLiteral("SAV")}, 2);
        qpos::test::storeUnsentSale(local(), QStringLiteral("0126020910002"), {QStringLiteral("RMB")}, 1);

        QCOMPARE(m_cluster.stopHard(), 0);
        const std::unique_ptr<ServerReconnect> reconnect = MakeStationReconnect(*m_dm, kTickMs);
        QSignalSpy online(reconnect.get(), &ServerReconnect::Reconnected);
        reconnect->SetConnected(false);
        QTest::qWait(kTickMs * 8);   // ticks that find no server
        QCOMPARE(online.count(), 0);
        QVERIFY(!IsLinked);
        QVERIFY(reconnect->Timer2().isActive());

        restartServer();
        QTRY_COMPARE_WITH_TIMEOUT(online.count(), 1, 20000);
        QVERIFY(IsLinked);
        QVERIFY(!reconnect->Timer2().isActive());
        QVERIFY(!reconnect->IsLinking());
        QCOMPARE(qpos::test::unsentRowCount(local()), 0);
        QTest::qWait(kTickMs * 4);
        QCOMPARE(online.count(), 1);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 3);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 3);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = '%1'").arg(twoWay)), 2);
    }

    // A sale the back office refuses for its values, between two others: the reconnect sends the two
    // others once, keeps it unsent and goes online without a box (the cashier may be scanning); the
    // next report (a checkout, the exit) tells of it by its number, once. The next reconnect of the
    // same run tries it again and nothing more is told.
    void refusedSaleIsSetAside()
    {
        const QString refused = QStringLiteral("0126020910002");
        qpos::test::storeUnsentSale(local(), QStringLiteral("0126020910001"), {QStringLiteral("RMB")}, 1);
        qpos::test::storeUnsentSale(local(), refused, {QStringLiteral("RMB"), QStringLiteral("SAV")}, 2);
        qpos::test::makeSaleUnstorable(local(), refused);
        qpos::test::storeUnsentSale(local(), QStringLiteral("0126020910003"), {QStringLiteral("RMB")}, 1);

        m_fakes->prompter.answer(qpos::PromptAnswer::Ok);
        const std::unique_ptr<ServerReconnect> reconnect = MakeStationReconnect(*m_dm, kTickMs);
        QSignalSpy online(reconnect.get(), &ServerReconnect::Reconnected);
        reconnect->SetConnected(false);
        QTRY_COMPARE_WITH_TIMEOUT(online.count(), 1, 20000);
        QVERIFY(IsLinked);
        QVERIFY(m_fakes->prompter.shown().empty());
        QCOMPARE(qpos::test::unsentRowCount(local()), 2);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 2);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 2);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowMaster where JvdFlow_no = '%1'").arg(refused)),
                 0);

        ReportSetAsideSales({});
        QCOMPARE(m_fakes->prompter.shown().size(), size_t(1));
        const QString told = m_fakes->prompter.shown().front().text;
        QVERIFY2(told.startsWith(QStringLiteral("服务器拒收单号%1的数据").arg(refused)), qPrintable(told));

        // A failing call took the station offline again: the next attempt sets it aside again, and
        // it is not told twice in one run.
        IsLinked = false;
        reconnect->SetConnected(false);
        QTRY_COMPARE_WITH_TIMEOUT(online.count(), 2, 20000);
        ReportSetAsideSales({});
        QCOMPARE(m_fakes->prompter.shown().size(), size_t(1));
        QCOMPARE(qpos::test::unsentRowCount(local()), 2);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 2);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 2);
    }

    void serverKilledMidUploadNextAttemptFinishes()
    {
        constexpr int Sales = 40;
        for (int s = 0; s < Sales; ++s)
            qpos::test::storeUnsentSale(local(), QStringLiteral("01260209%1").arg(s, 5, 10, QLatin1Char('0')),
                                        s % 4 == 0 ? QStringList{QStringLiteral("RMB"), QStringLiteral("SAV")}
                                                   : QStringList{QStringLiteral("RMB")},
                                        2);
        const int localRows = qpos::test::unsentRowCount(local());

        qpos::test::HardStopper stopper(m_cluster);
        ServerSaleLink real(m_dm->ADOCnServer);
        qpos::test::TriggerLink link(real, 10, [&] { stopper.trigger(); }, std::chrono::milliseconds(50));
        const qpos::ServerSettings settings = m_dm->p_ConnectionString;
        ServerReconnect reconnect(
            [settings] { return ProbeServer(settings); },
            [&] { return UploadOnReconnect(m_dm->ADOCnServer, settings, local(), link).has_value(); }, kTickMs);
        QSignalSpy online(&reconnect, &ServerReconnect::Reconnected);
        reconnect.SetConnected(false);

        // The server dies under the upload: nothing is shown and the station goes online all the same.
        QTRY_COMPARE_WITH_TIMEOUT(online.count(), 1, 20000);
        stopper.wait();
        QCOMPARE(stopper.exitCode(), 0);
        QVERIFY(m_fakes->prompter.shown().empty());
        const int unsentAfterCrash = qpos::test::unsentRowCount(local());
        QVERIFY2(unsentAfterCrash > 0 && unsentAfterCrash < localRows, qPrintable(QString::number(unsentAfterCrash)));

        restartServer();
        // Nothing is marked sent that the server lacks.
        QVERIFY(onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")) >= localRows - unsentAfterCrash);

        // The next server call fails and takes the station offline; the next tick finishes the job.
        IsLinked = false;
        reconnect.SetConnected(false);
        QTRY_COMPARE_WITH_TIMEOUT(online.count(), 2, 20000);
        QCOMPARE(qpos::test::unsentRowCount(local()), 0);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), localRows);
        QCOMPARE(onServer(QStringLiteral("select count(distinct JvdFlow_no) from JvdPosFlowMaster")), Sales);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), Sales * 2);
    }
};

QTEST_MAIN(TestPgReconnect)
#include "tst_pg_reconnect.moc"
