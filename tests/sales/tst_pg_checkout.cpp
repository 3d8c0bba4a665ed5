// Checkout against a real back office: the stored rows and the server rows carry the sale's values
// (one way, two ways, a return, gift lines), practice mode stores and sends nothing, a missing or
// failing printer never stops a sale, offline sales wait unsent, a sale is finished once, a sale the
// back office refuses waits unsent with the station online (one the reconnect set aside is told at the
// next checkout), and a dead server or a frozen link leaves
// the sale stored unsent with nothing of it on the server.
#include "CheckoutFixture.h"

#include "PgPrivateCluster.h"
#include "PgTestServer.h"
#include "SaleFixtures.h"
#include "SaleRecord.h"
#include "TcpProxy.h"
#include "untConstant.h"

#include <QElapsedTimer>

#include <memory>

namespace {

const QDateTime kStamp(QDate(2026, 3, 1), QTime(12, 34, 56, 789));

// A station online against a database of its own, with a sale of two lines rung up.
struct OnlineCheckout {
    explicit OnlineCheckout(const qpos::ServerSettings* settings = nullptr)
    {
        station.dm.ADOCnServer.open(settings ? *settings : pg.station());
        IsLinked = true;
        BillPrinterType = QStringLiteral("通用");
        sale.startNew();
        ringTwoLines(sale);
        // The clock moves on each time it is read: every row must still carry the one stamp.
        station.fakes.clock.set(kStamp);
        station.fakes.clock.setAutoStepMs(7);
        admin.open(pg.superuser());
    }
    QString flowNo() const { return sale.sheetNo(); }
    qlonglong serverCount(const QString& table)
    {
        return qpos::test::scalar(admin, QStringLiteral("select count(*) from %1 where JvdFlow_no = ?").arg(table),
                                  {flowNo()});
    }

    qpos::test::PgTestServer pg;   // outlives the connections to its database
    SalesStation station;
    qpos::ServerConnection admin;
    CurrentSale sale{*station.dm.ADOCnLocal};
    RecordingDevices devices;
    SaleCheckout checkout{sale, *station.dm.ADOCnLocal, station.dm.ADOCnServer, station.dm.spInsertM,
                          station.dm.spInsertD, devices};
};

} // namespace

class TstPgCheckout : public QObject {
    Q_OBJECT

    qpos::test::PgPrivateCluster m_cluster;

private slots:
    void initTestCase()
    {
        try {
            m_cluster.start();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void storedAndSentRowsCarryTheSaleValues_data()
    {
        QTest::addColumn<bool>("twoWays");
        QTest::addColumn<bool>("isReturn");
        QTest::addColumn<bool>("gift");
        QTest::addColumn<QStringList>("masters");   // after the flow number
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<double>("lastSaleAmount");
        QTest::addColumn<QString>("accepted");

        const QString head = QStringLiteral("0101|");
        const QString tail = QStringLiteral("|2026-03-01 12:34:56.789|A01|01|S07|%1| |0|0");
        const QString line1 = QStringLiteral("0101|6901|3.5|3.5|2|7|%1|A01|S07|C1|2026-03-01 12:34:56.789|0");
        const QString line2 = QStringLiteral("0101|6902|10|8.8|1.5|13.2|%1|A01|S07|C2|2026-03-01 12:34:56.789|0");
        const QString giftLine = QStringLiteral("0101|6903|2|0|1|0|C|A01|S07|C3|2026-03-01 12:34:56.789|0");

        QTest::newRow("one way") << false << false << false
                                 << QStringList{QStringLiteral("20.2|") + head + QStringLiteral("RMB|A|SV1|VIP9|RMB|1|50|20.2")
                                                + tail.arg(QString())}
                                 << QStringList{line1.arg('A'), line2.arg('A')} << 20.2 << QStringLiteral("accepted 50");
        QTest::newRow("two ways") << true << false << false
                                  << QStringList{QStringLiteral("20.2|") + head + QStringLiteral("RMB|A|SV1|VIP9|RMB|1|5|5")
                                                     + tail.arg(QString()),
                                                 QStringLiteral("20.2|") + head + QStringLiteral("CRD|A|SV1|VIP9|RMB|1|16|15.2")
                                                     + tail.arg(QString())}
                                  << QStringList{line1.arg('A'), line2.arg('A')} << 20.2 << QStringLiteral("accepted 21");
        QTest::newRow("return") << false << true << false
                                << QStringList{QStringLiteral("20.2|") + head + QStringLiteral("RMB|B|SV1|VIP9|RMB|1|50|20.2")
                                               + tail.arg(QStringLiteral("B02"))}
                                << QStringList{line1.arg('B'), line2.arg('B')} << 0.0 << QStringLiteral("accepted 50");
        QTest::newRow("gift line") << false << false << true
                                   << QStringList{QStringLiteral("20.2|") + head + QStringLiteral("RMB|A|SV1|VIP9|RMB|1|50|20.2")
                                                  + tail.arg(QString())}
                                   << QStringList{line1.arg('A'), line2.arg('A'), giftLine} << 20.2
                                   << QStringLiteral("accepted 50");
    }

    void storedAndSentRowsCarryTheSaleValues()
    {
        QFETCH(bool, twoWays);
        QFETCH(bool, isReturn);
        QFETCH(bool, gift);
        QFETCH(QStringList, masters);
        QFETCH(QStringList, lines);
        QFETCH(double, lastSaleAmount);
        QFETCH(QString, accepted);

        OnlineCheckout c;
        CurrentSale& sale = c.sale;
        if (isReturn) {
            sale.setSaleMode(LoadStr(msgid::ReturnMode));
            sale.returnAwarder = QStringLiteral("B02");
        }
        QCOMPARE(sale.sale_way, isReturn ? QStringLiteral("B") : QStringLiteral("A"));
        if (gift)
            addGiftLine(*c.station.dm.ADOCnLocal);
        sale.saveCard = QStringLiteral("SV1");
        sale.setVipCard(QStringLiteral("VIP9"));
        sale.setSaleMan(QStringLiteral("S07"), QStringLiteral("钱七"));
        sale.setAccept(twoWays ? 5 : 50);
        sale.setAccept1(twoWays ? 16 : 0);
        sale.paymentForm1 = twoWays ? QStringLiteral("CRD") : QString();
        sale.setChange(twoWays ? 0.8 : 29.8);

        c.checkout.CheckOut(twoWays ? 2 : 1);

        QStringList expected;
        for (const QString& m : masters)
            expected << QStringLiteral("99|") + c.flowNo() + QLatin1Char('|') + m;
        QStringList expectedLines;
        for (const QString& l : lines)
            expectedLines << QStringLiteral("99|") + c.flowNo() + QLatin1Char('|') + l;
        QList<bool> sent;
        QCOMPARE(localMasters(*c.station.dm.ADOCnLocal, c.flowNo(), &sent), expected);
        QCOMPARE(sent, QList<bool>(expected.size(), true));
        QCOMPARE(localLines(*c.station.dm.ADOCnLocal, c.flowNo()), expectedLines);
        QCOMPARE(serverMasters(c.admin, c.flowNo()), expected);
        QCOMPARE(serverLines(c.admin, c.flowNo()), expectedLines);
        for (const RetailMRow& r : RetailMTable(*c.station.dm.ADOCnLocal).all())
            QCOMPARE(r.JvdTransNo, 99);

        QCOMPARE(LastSaleAmount, lastSaleAmount);
        QCOMPARE(sale.payAmount, twoWays ? 5.0 : 20.2);
        QCOMPARE(sale.payAmount1, twoWays ? 20.2 - 5 : 0.0);
        // A stored-value card empties the entry field after the sale.
        QCOMPARE(c.devices.calls,
                 (QStringList{accepted, QStringLiteral("drawer"), QStringLiteral("bill"), QStringLiteral("clear entry")}));
        QVERIFY(IsLinked);
    }

    // Practice: printed as usual, nothing stored or sent, the last amount still kept.
    void practiceModePrintsButNeitherStoresNorSends()
    {
        OnlineCheckout c;
        WorkMode = LoadStr(msgid::PracticeWorkMode);
        c.sale.setAccept(30);
        c.checkout.CheckOut(1);
        QCOMPARE(c.devices.calls, (QStringList{QStringLiteral("accepted 30"), QStringLiteral("drawer"),
                                               QStringLiteral("bill")}));
        QVERIFY(RetailMTable(*c.station.dm.ADOCnLocal).all().empty());
        QVERIFY(RetailDTable(*c.station.dm.ADOCnLocal).all().empty());
        QCOMPARE(c.serverCount(QStringLiteral("JvdPosFlowMaster")), 0);
        QCOMPARE(LastSaleAmount, 20.2);
    }

    // The printer per print mode; "无" prints nothing and pulses no drawer; a failing printer stops nothing.
    void printModesAndPrinters_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<int>("printMode");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QStringList>("printed");
        QTest::newRow("mode 0") << "通用" << 0 << false << QStringList{"drawer", "tail"};
        QTest::newRow("mode 1") << "通用" << 1 << false << QStringList{"drawer", "bill"};
        QTest::newRow("mode 2") << "通用" << 2 << false << QStringList{"drawer", "report"};
        QTest::newRow("other mode") << "通用" << 7 << false << QStringList{"drawer"};
        QTest::newRow("无 mode 0") << "无" << 0 << false << QStringList{};
        QTest::newRow("无 mode 1") << "无" << 1 << false << QStringList{};
        QTest::newRow("无 mode 2") << "无" << 2 << false << QStringList{};
        QTest::newRow("failing printer") << "通用" << 1 << true << QStringList{"drawer", "bill"};
    }

    void printModesAndPrinters()
    {
        QFETCH(QString, printer);
        QFETCH(int, printMode);
        QFETCH(bool, failing);
        QFETCH(QStringList, printed);
        OnlineCheckout c;
        BillPrinterType = printer;
        ReceiptPrintMode = printMode;
        c.devices.failingPrinter = failing;
        c.sale.setAccept(30);
        c.checkout.CheckOut(1);
        QStringList calls = c.devices.calls;
        if (failing) {
            // Told once, last, with the printer's reason; the sale is stored and sent all the same.
            QVERIFY2(calls.last().startsWith(QStringLiteral("told: 钱箱没有打开，小票也没有打印：paper out")),
                     qPrintable(calls.last()));
            calls.removeLast();
        }
        QCOMPARE(calls, QStringList{QStringLiteral("accepted 30")} + printed);
        QCOMPARE(unsentCount(c), 0);
        QCOMPARE(c.serverCount(QStringLiteral("JvdPosFlowMaster")), 1);
        QCOMPARE(c.serverCount(QStringLiteral("JvdPosFlowLine")), 2);
        if (printMode == 2 && printer != QStringLiteral("无")) {
            QCOMPARE(c.devices.report.sheetNo, QStringLiteral("流水号：") + c.flowNo());
            QCOMPARE(c.devices.report.sum, 20.2);
            QCOMPARE(c.devices.report.accept, 30.0);
            QCOMPARE(c.devices.report.accept1, 0.0);
            QCOMPARE(c.devices.report.userId, QStringLiteral("A01"));
        }
    }

    // Offline: stored unsent, no server call at all (the server is closed: a call would throw).
    void offlineSaleIsStoredUnsent()
    {
        OnlineCheckout c;
        c.station.dm.ADOCnServer.close();
        IsLinked = false;
        c.sale.setAccept(30);
        c.checkout.CheckOut(1);
        QList<bool> sent;
        QCOMPARE(localMasters(*c.station.dm.ADOCnLocal, c.flowNo(), &sent).size(), 1);
        QCOMPARE(sent, QList<bool>{false});
        QCOMPARE(localLines(*c.station.dm.ADOCnLocal, c.flowNo()).size(), 2);
        QVERIFY(!c.devices.calls.contains(QStringLiteral("offline")));
        QCOMPARE(c.serverCount(QStringLiteral("JvdPosFlowMaster")), 0);
    }

    // Enter pressed again, or the payment asking twice: one sale stored and sent once.
    void aSaleIsFinishedOnce()
    {
        OnlineCheckout c;
        c.sale.setAccept(30);
        c.checkout.CheckOut(1);
        c.checkout.CheckOut(1);
        c.sale.isCheckOut = true;
        c.checkout.CheckOut(1);
        QCOMPARE(RetailMTable(*c.station.dm.ADOCnLocal).all().size(), size_t(1));
        QCOMPARE(RetailDTable(*c.station.dm.ADOCnLocal).all().size(), size_t(2));
        QCOMPARE(c.serverCount(QStringLiteral("JvdPosFlowMaster")), 1);
        QCOMPARE(c.devices.calls.count(QStringLiteral("bill")), 1);
        // The next sale is a sale of its own.
        c.sale.startNew();
        ringTwoLines(c.sale);
        c.sale.setAccept(30);
        c.checkout.CheckOut(1);
        QCOMPARE(RetailMTable(*c.station.dm.ADOCnLocal).all().size(), size_t(2));
    }

    // The server dies while the sale is being sent (at its second payment row): the sale is stored
    // unsent, the station offline, and nothing of it is on the server once it is back.
    void serverStoppedDuringTheSend()
    {
        OnlineCheckout c;
        qpos::test::HardStopper stopper(m_cluster);
        ServerSaleLink real(c.station.dm.ADOCnServer);
        qpos::test::TriggerLink link(real, 2, [&] { stopper.trigger(); }, std::chrono::milliseconds(500));
        c.checkout.setUploadLink(&link);
        c.sale.setAccept(5);
        c.sale.setAccept1(16);
        c.sale.paymentForm1 = QStringLiteral("CRD");
        c.checkout.CheckOut(2);
        stopper.wait();
        QCOMPARE(stopper.exitCode(), 0);

        QVERIFY(c.devices.calls.contains(QStringLiteral("offline")));
        QVERIFY(!IsLinked);
        QList<bool> sent;
        QCOMPARE(localMasters(*c.station.dm.ADOCnLocal, c.flowNo(), &sent).size(), 2);
        QCOMPARE(sent, (QList<bool>{false, false}));
        QCOMPARE(localLines(*c.station.dm.ADOCnLocal, c.flowNo()).size(), 2);
        try {
            m_cluster.restart();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        qpos::ServerConnection admin;
        admin.open(c.pg.superuser());
        QCOMPARE(serverMasters(admin, c.flowNo()), QStringList());
        QCOMPARE(serverLines(admin, c.flowNo()), QStringList());
    }

    // A sale the back office refuses for its values (one taken before the till bounded its amounts):
    // stored unsent, its number told, nothing of it on the server, and the station stays online.
    void refusedSaleStaysUnsentAndOnline()
    {
        OnlineCheckout c;
        RetailTempRow huge = c.sale.lines().at(1);
        huge.g_Qty = 2;
        huge.g_Price = 999999999999;
        huge.g_Sum = 1999999999998;
        c.sale.saveLine(1, huge);
        c.sale.CountQtySum(false);
        c.sale.setAccept(30);
        c.station.fakes.prompter.answer(qpos::PromptAnswer::Ok);
        c.checkout.CheckOut(1);

        const QStringList told = c.station.fakes.prompter.texts();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.front().startsWith(QStringLiteral("服务器拒收单号%1的数据").arg(c.flowNo())), qPrintable(told.front()));
        QVERIFY(!c.devices.calls.contains(QStringLiteral("offline")));
        QVERIFY(IsLinked);
        QList<bool> sent;
        QCOMPARE(localMasters(*c.station.dm.ADOCnLocal, c.flowNo(), &sent).size(), 1);
        QCOMPARE(sent, QList<bool>{false});
        QCOMPARE(localLines(*c.station.dm.ADOCnLocal, c.flowNo()).size(), 2);
        QCOMPARE(c.serverCount(QStringLiteral("JvdPosFlowMaster")), 0);
        QCOMPARE(c.serverCount(QStringLiteral("JvdPosFlowLine")), 0);
    }

    // A sale the reconnect set aside in the meantime (without a box, the cashier scanning) is told at
    // the next checkout, offline too, and once only.
    void saleSetAsideMeanwhileIsToldAtTheCheckout()
    {
        OnlineCheckout c;
        c.station.dm.ADOCnServer.close();
        IsLinked = false;
        const QString setAside = QStringLiteral("0126020910002");
        NoteSetAsideSales({SetAsideSale{setAside, SaleUploadResult::Refused}});
        QVERIFY(c.station.fakes.prompter.texts().isEmpty());
        c.station.fakes.prompter.answer(qpos::PromptAnswer::Ok);
        c.sale.setAccept(30);
        c.checkout.CheckOut(1);
        QStringList told = c.station.fakes.prompter.texts();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.front().startsWith(QStringLiteral("服务器拒收单号%1的数据").arg(setAside)), qPrintable(told.front()));

        NoteSetAsideSales({SetAsideSale{setAside, SaleUploadResult::Refused}});
        c.sale.startNew();
        ringTwoLines(c.sale);
        c.sale.setAccept(30);
        c.checkout.CheckOut(1);
        QCOMPARE(c.station.fakes.prompter.texts().size(), 1);
        QCOMPARE(RetailMTable(*c.station.dm.ADOCnLocal).unsent().size(), size_t(2));
    }

    // A link that stops answering: the till is back within the statement time-out and its margin,
    // the sale stored unsent, the station offline.
    void frozenLinkDuringTheSend()
    {
        qpos::test::TcpProxy proxy(qpos::test::PgTestServer::port());
        qpos::test::PgTestServer pg;
        qpos::ServerSettings settings = pg.station();
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = proxy.port();
        settings.statementTimeoutMs = 1000;
        settings.clientMarginMs = 1000;
        OnlineCheckout c(&settings);
        // Bound and refreshed before the link freezes, as the start of the shift leaves them.
        BindSaleProcs(c.station.dm.spInsertM, c.station.dm.spInsertD, c.station.dm.ADOCnServer);
        c.sale.setAccept(30);
        proxy.freeze(true);
        QElapsedTimer waited;
        waited.start();
        c.checkout.CheckOut(1);
        // 1 s on the server, 1 s margin, with room for a loaded machine: far below the 15 s default.
        QVERIFY2(waited.elapsed() < 8000, qPrintable(QString::number(waited.elapsed())));
        QVERIFY(c.devices.calls.contains(QStringLiteral("offline")));
        QList<bool> sent;
        QCOMPARE(localMasters(*c.station.dm.ADOCnLocal, c.flowNo(), &sent).size(), 1);
        QCOMPARE(sent, QList<bool>{false});
        proxy.freeze(false);
    }

private:
    static int unsentCount(OnlineCheckout& c) { return qpos::test::unsentRowCount(*c.station.dm.ADOCnLocal); }
};

QTEST_MAIN(TstPgCheckout)
#include "tst_pg_checkout.moc"
