// The exchange of goods against a real back office, driven through the sales screen's exchange
// key: online both sales reach the server together and the slip prints; a failure at the third
// call leaves nothing there and the station goes offline; offline the four rows wait unsent until
// the deferred upload sends them, once.
#include "ExchangeDriver.h"
#include "PgTestServer.h"
#include "ui_untHuanhuo.h"
#include "SaleFixtures.h"
#include "SaleRecord.h"
#include "ScreenDriver.h"
#include "ui_untMain.h"
#include "PrinterCapture.h"

#include <QtTest>

using qpos::PromptAnswer;

namespace {

// A station online on a back office of its own, with two goods on the server and in the copies.
struct OnlineStation {
    OnlineStation()
    {
        pg.exec(QStringLiteral(
            "insert into JvdBasicMercherdise (JvdMercherdiseNo, JvdMercherdiseSecondNo, JvdMercherdiseName, JvdSalePrice) "
            "values ('6901', 'A1', '可乐', 3.5), ('6909', 'A9', '大瓶可乐', 8)"));
        d.station.addGoods({QStringLiteral("6901"), QStringLiteral("A1"), QStringLiteral("可乐"), 3.5, 0, {}});
        d.station.addGoods({QStringLiteral("6909"), QStringLiteral("A9"), QStringLiteral("大瓶可乐"), 8, 0, {}});
        d.station.dm.p_ConnectionString = pg.station();
        d.station.dm.ADOCnServer.open(d.station.dm.p_ConnectionString);
        IsLinked = true;
    }

    qlonglong onServer(const QString& sql) const { return pg.scalar(sql); }
    int localRows() const
    {
        return int(RetailMTable(*d.station.dm.ADOCnLocal).all().size() + RetailDTable(*d.station.dm.ADOCnLocal).all().size());
    }

    qpos::test::PgTestServer pg;
    ScreenDriver d;
};

// Returns 2 x 6901 for 1 x 6909 in the open dialog and presses OK.
void exchangeTwoForOne(TfrmHuanhuo& dialog)
{
    Ui::TfrmHuanhuo& ui = *dialog.ui();
    ExchangeDriver::type(ui.scode, QStringLiteral("6901"));
    ExchangeDriver::enter(ui.scode);
    ExchangeDriver::type(ui.snum, QStringLiteral("2"));
    ExchangeDriver::type(ui.dcode, QStringLiteral("6909"));
    ExchangeDriver::enter(ui.dcode);
    ui.BitBtn1->click();
}

} // namespace

class TstPgExchange : public QObject {
    Q_OBJECT
private slots:
    void onlineExchangeReachesTheServerWholeAndPrintsItsSlip();
    void failureAtTheThirdCallLeavesNothingAndGoesOffline();
    void offlineExchangeIsSentOnceByTheUpload();
};

void TstPgExchange::onlineExchangeReachesTheServerWholeAndPrintsItsSlip()
{
    qpos::test::PrinterCapture printer;
    OnlineStation s;
    BillPrinterType = QStringLiteral("通用");
    BillPrinterPort = QStringLiteral("lpt1");
    ReceiptPrintMode = PrintOnScan;   // the slip prints whatever the mode
    s.d.open();

    auto& prompter = s.d.station.fakes.prompter;
    ExchangeDriver driver([&](TfrmHuanhuo& dialog) {
        Ui::TfrmHuanhuo& ui = *dialog.ui();
        // online only the goods number is searched: the own code is not found
        prompter.answer(PromptAnswer::Ok);
        ExchangeDriver::type(ui.scode, QStringLiteral("A1"));
        ExchangeDriver::enter(ui.scode);
        QCOMPARE(prompter.texts().value(0), QStringLiteral("没有这个商品请重新输入！"));
        QCOMPARE(ui.scode->selectedText(), QStringLiteral("A1"));
        exchangeTwoForOne(dialog);
    });
    QTest::keyClick(s.d.edit, Qt::Key_X);
    QVERIFY(driver.opened);
    QVERIFY(!driver.stillOpen);
    QVERIFY(IsLinked);
    QCOMPARE(prompter.shown().size(), size_t(1));

    // two sales on the server, the return numbered before the sale; nothing stored locally
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 2);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 2);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster m join JvdPosFlowMaster a "
                                       "on a.JvdFlow_no > m.JvdFlow_no where m.JvdSellWay = 'B' and a.JvdSellWay = 'A' "
                                       "and m.JvdSaleAmount = 7 and a.JvdSaleAmount = 8")), 1);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowLine l join JvdPosFlowMaster m using (JvdFlow_no) "
                                       "where l.JvdSellWay = m.JvdSellWay and l.JvdFlow_id = 99 "
                                       "and ((l.JvdMercherdiseNo = '6901' and l.JvdSaleQty = 2 and l.JvdSaleMoney = 7) "
                                       "  or (l.JvdMercherdiseNo = '6909' and l.JvdSaleQty = 1 and l.JvdSaleMoney = 8))")), 2);
    QCOMPARE(s.localRows(), 0);

    // the slip fields as the dialog showed them, and the slip on paper
    QCOMPARE(s.d.form->huanhuo_chae, QStringLiteral("差价为：-1"));
    const QString paper = printer.paper(PrinterModel::Generic);
    QVERIFY2(paper.contains(QStringLiteral("!!!!本单是换货单!!!!")), qPrintable(paper));
    QVERIFY2(paper.contains(QStringLiteral("6901    3.5  2  7\n新商品\n6909    8  1  8\n"
                                           "原商品和新商品差额：差价为：-1\n")),
             qPrintable(paper));
}

void TstPgExchange::failureAtTheThirdCallLeavesNothingAndGoesOffline()
{
    OnlineStation s;
    // The third call, the sale half's master row, fails on the server.
    s.pg.exec(QStringLiteral(
        "create function pg_temp_fail_sale() returns trigger language plpgsql as $$ begin "
        "if new.JvdSellWay = 'A' then raise exception 'injected failure'; end if; return new; end $$;"
        "create trigger fail_sale before insert on JvdPosFlowMaster for each row execute function pg_temp_fail_sale();"));
    s.d.open();
    auto& prompter = s.d.station.fakes.prompter;
    prompter.answer(PromptAnswer::Ok);
    bool recordedOnline = true;
    ExchangeDriver driver([&](TfrmHuanhuo& dialog) {
        exchangeTwoForOne(dialog);
        recordedOnline = dialog.recorded();
        QVERIFY(dialog.isVisible());
        // offline now, a second OK keeps the exchange locally
        s.pg.exec(QStringLiteral("drop trigger fail_sale on JvdPosFlowMaster;"));
        dialog.ui()->BitBtn1->click();
    });
    QTest::keyClick(s.d.edit, Qt::Key_X);
    QVERIFY(driver.opened);
    QVERIFY(!recordedOnline);
    QVERIFY(prompter.texts().value(0).contains(QStringLiteral("injected failure")));
    QVERIFY(!IsLinked);
    QCOMPARE(s.d.form->ui()->lblIsConnect->text(), QStringLiteral("连通状况：断开"));
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 0);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 0);
    QCOMPARE(s.localRows(), 4);
    QCOMPARE(qpos::test::unsentRowCount(*s.d.station.dm.ADOCnLocal), 2);
}

void TstPgExchange::offlineExchangeIsSentOnceByTheUpload()
{
    OnlineStation s;
    IsLinked = false;
    s.d.open();
    ExchangeDriver driver(exchangeTwoForOne);
    QTest::keyClick(s.d.edit, Qt::Key_X);
    QVERIFY(driver.opened);
    QCOMPARE(s.localRows(), 4);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 0);

    TMainDM& dm = s.d.station.dm;
    BindSaleProcs(dm.spInsertM, dm.spInsertD, dm.ADOCnServer);
    const auto noFalse = [](const QString& flowNo, const QString&) {
        qWarning("upload answered False for %s", qPrintable(flowNo));
        return true;
    };
    UploadTally tally = UploadUnsentSales(*dm.ADOCnLocal, dm.ADOCnServer, dm.spInsertM, dm.spInsertD, noFalse);
    QCOMPARE(tally.rowsUploaded, 2);
    QCOMPARE(qpos::test::unsentRowCount(*dm.ADOCnLocal), 0);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster where JvdFlow_id = 99")), 2);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_id = 99")), 2);

    tally = UploadUnsentSales(*dm.ADOCnLocal, dm.ADOCnServer, dm.spInsertM, dm.spInsertD, noFalse);
    QCOMPARE(tally.rowsUploaded, 0);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 2);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 2);
}

QTEST_MAIN(TstPgExchange)
#include "tst_pg_exchange.moc"
