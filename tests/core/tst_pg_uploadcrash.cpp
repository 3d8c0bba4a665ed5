// The back office dies hard (pg_ctl stop -m immediate) in the middle of a deferred upload of many
// sales. After a restart, one more run leaves every sale on the server exactly once and every local
// row marked. This program runs a PostgreSQL cluster of its own: the shared test server is never
// stopped.
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "PgPrivateCluster.h"
#include "PgTestServer.h"
#include "SaleFixtures.h"
#include "SaleRecord.h"
#include "ServerConnection.h"
#include "TestDoubles.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using qpos::LocalDatabase;
using qpos::ServerConnection;

namespace {

const QByteArray LocalKey = "upload-crash-test-key";
constexpr int SaleCount = 300;
constexpr int LinesPerSale = 3;

} // namespace

class TestUploadCrash : public QObject {
    Q_OBJECT

private:
    qpos::test::PgPrivateCluster m_cluster;

    static void storeSales(LocalDatabase& db)
    {
        const QDateTime base(QDate(2026, 2, 9), QTime(9, 0, 0, 0));
        for (int s = 0; s < SaleCount; ++s) {
            const QString flowNo = QStringLiteral("01%1").arg(s, 11, 10, QLatin1Char('0'));
            const QDateTime when = base.addMSecs(qint64(s) * 1237);
            // Every third sale was paid in two ways.
            QList<QPair<QString, double>> payments{{QStringLiteral("RMB"), 10.0 + s}};
            if (s % 3 == 0)
                payments = {{QStringLiteral("RMB"), 4.0 + s}, {QStringLiteral("SAV"), 6.0}};
            for (const auto& p : payments) {
                RetailMRow row;
                FillLocalSaleMaster(row, 99, 99, flowNo, 10.0 + s, QStringLiteral("01"), p.first, QStringLiteral("A"),
                                    qpos::test::fixtureSaveCard(), QString(), QStringLiteral("RMB"), 1, p.second, p.second, when,
                                    QStringLiteral("1001"), QStringLiteral("01"), QString(), QString(),
                                    QStringLiteral(" "), QStringLiteral("0"), QStringLiteral("0"), false);
                RetailMTable(db).append(row);
            }
            for (int l = 0; l < LinesPerSale; ++l) {
                RetailDRow row;
                // Two identical lines in every sale: a resend must not be taken for a new line.
                const QString goods = QStringLiteral("69%1").arg(l == 2 ? 1 : 0, 11, 10, QLatin1Char('0'));
                FillLocalSaleDetail(row, 99, 99, flowNo, QStringLiteral("01"), goods, 1.5, 1.5, 1, 1.5,
                                    QStringLiteral("A"), QStringLiteral("1001"), QString(), QStringLiteral("C01"),
                                    when, QStringLiteral("0"));
                RetailDTable(db).append(row);
            }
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

    void hardStopMidUpload_data()
    {
        QTest::addColumn<int>("stopAtMaster");
        QTest::newRow("early") << 10;
        QTest::newRow("half way") << 150;
    }

    void hardStopMidUpload()
    {
        QFETCH(int, stopAtMaster);
        qpos::test::FakeServices fakes;   // no box may come up
        qpos::test::PgTestServer pg;
        qpos::test::addFixtureSaveCard(pg);

        QTemporaryDir localDir;
        const QString path = localDir.filePath(QStringLiteral("ZelkPos.Dll"));
        createLocalDatabase(path, LocalKey);
        LocalDatabase local(path, LocalKey);
        storeSales(local);
        const int localRows = int(RetailMTable(local).unsent().size());
        const int localLines = int(RetailDTable(local).all().size());
        QCOMPARE(localLines, SaleCount * LinesPerSale);

        {
            ServerConnection server;
            server.open(pg.station());
            TStoredProc master, line;
            BindSaleProcs(master, line, server);

            qpos::test::HardStopper stopper(m_cluster);
            ServerSaleLink real(server);
            qpos::test::TriggerLink link(real, stopAtMaster, [&] { stopper.trigger(); });
            bool interrupted = false;
            try {
                UploadUnsentSales(local, link, master, line, [](const QString&, const QString&) { return false; });
            } catch (const qpos::ServerError&) {
                interrupted = true;
            }
            stopper.wait();
            QCOMPARE(stopper.exitCode(), 0);
            QVERIFY2(interrupted, "the upload ended before the server went down");
            // The sales before the stop went the way the station sends them: one statement each.
            QVERIFY2(link.wholeSales() > 0, "no sale went as one statement");
        }

        try {
            m_cluster.restart();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        ServerConnection admin;
        admin.open(pg.superuser());
        auto count = [&](const QString& sql) {
            QSqlQuery q = admin.exec(sql);
            return q.next() ? q.value(0).toInt() : -1;
        };
        const int storedBefore = count(QStringLiteral("select count(*) from JvdPosFlowMaster"));
        int markedBefore = 0;
        for (const RetailMRow& r : RetailMTable(local).all())
            markedBefore += r.send_success ? 1 : 0;
        // Stopped in the middle: some sales went, not all; nothing is marked that the server lacks.
        QVERIFY2(storedBefore > 0 && storedBefore < localRows, qPrintable(QString::number(storedBefore)));
        QVERIFY2(markedBefore <= storedBefore,
                 qPrintable(QStringLiteral("%1 rows marked, %2 stored").arg(markedBefore).arg(storedBefore)));

        ServerConnection server;
        server.open(pg.station());
        TStoredProc master, line;
        BindSaleProcs(master, line, server);
        const UploadTally tally = UploadUnsentSales(local, server, master, line,
                                                    [](const QString&, const QString&) { return false; });
        QCOMPARE(tally.rowsDone, localRows - markedBefore);
        QCOMPARE(tally.rowsUploaded, tally.rowsDone);

        QCOMPARE(count(QStringLiteral("select count(*) from JvdPosFlowMaster")), localRows);
        QCOMPARE(count(QStringLiteral("select count(*) from JvdPosFlowLine")), localLines);
        QCOMPARE(count(QStringLiteral("select count(distinct JvdFlow_no) from JvdPosFlowMaster")), SaleCount);
        // Every sale has its own lines once: none missing, none doubled.
        QCOMPARE(count(QStringLiteral("select count(*) from (select JvdFlow_no from JvdPosFlowLine "
                                      "group by JvdFlow_no having count(*) <> %1) x").arg(LinesPerSale)),
                 0);
        // All lines of a sale came in one transaction.
        QCOMPARE(count(QStringLiteral("select count(*) from (select JvdFlow_no from JvdPosFlowLine "
                                      "group by JvdFlow_no having count(distinct JvdStoredTx) <> 1) x")),
                 0);
        QVERIFY(RetailMTable(local).unsent().empty());
        QCOMPARE(int(RetailMTable(local).all().size()), localRows);
    }
};

QTEST_MAIN(TestUploadCrash)
#include "tst_pg_uploadcrash.moc"
