// The exchange of goods offline, driven through the sales screen's exchange key: the dialog's
// amounts, its checks before anything is written, the four local rows written together and unsent,
// the sale half numbered after the return half, and no second recording.
#include "ExchangeDriver.h"
#include "GoodsExchange.h"
#include "ui_untHuanhuo.h"
#include "ScreenDriver.h"
#include "ui_untMain.h"

#include <QtTest>

using qpos::PromptAnswer;

namespace {

void stock(SalesStation& station)
{
    station.addGoods({QStringLiteral("6901"), QStringLiteral("A1"), QStringLiteral("可乐"), 3.5, 0, {}});
    station.addGoods({QStringLiteral("6909"), QStringLiteral("A9"), QStringLiteral("大瓶可乐"), 8, 0, {}});
}

// Opens the exchange dialog with the screen's key and hands it to `work`.
bool runExchange(ScreenDriver& d, const std::function<void(TfrmHuanhuo&)>& work, bool* stillOpen = nullptr)
{
    ExchangeDriver driver(work);
    QTest::keyClick(d.edit, Qt::Key_X);
    if (stillOpen)
        *stillOpen = driver.stillOpen;
    return driver.opened;
}

void fill(TfrmHuanhuo& dialog, const QString& scode, const QString& snum, const QString& dcode, const QString& dnum)
{
    Ui::TfrmHuanhuo& ui = *dialog.ui();
    ExchangeDriver::type(ui.scode, scode);
    ExchangeDriver::enter(ui.scode);
    ExchangeDriver::type(ui.snum, snum);
    ExchangeDriver::type(ui.dcode, dcode);
    ExchangeDriver::enter(ui.dcode);
    ExchangeDriver::type(ui.dnum, dnum);
}

int storedRows(SalesStation& station)
{
    return int(RetailMTable(*station.dm.ADOCnLocal).all().size() + RetailDTable(*station.dm.ADOCnLocal).all().size());
}

} // namespace

class TstGoodsExchange : public QObject {
    Q_OBJECT
private slots:
    void amounts_data();
    void amounts();
    void offlineExchangeStoresFourUnsentRows();
    void fieldsAreCheckedBeforeAnythingIsWritten();
    void aFailingRowLeavesNoneAndOkTriesAgain();
};

void TstGoodsExchange::amounts_data()
{
    QTest::addColumn<QString>("sprice");
    QTest::addColumn<QString>("snum");
    QTest::addColumn<QString>("dprice");
    QTest::addColumn<QString>("dnum");
    QTest::addColumn<QStringList>("expected");   // ssum, dsum, difference; empty: refused
    QTest::newRow("2 x 3.5") << "3.5" << "2" << "8" << "1" << QStringList{"7", "8", "差价为：-1"};
    QTest::newRow("returned dearer") << "10" << "1" << "8" << "1" << QStringList{"10", "8", "差价为：2"};
    QTest::newRow("decimal amounts") << "0.1" << "3" << "0" << "1" << QStringList{"0.3", "0", "差价为：0.3"};
    QTest::newRow("negative whole quantity") << "2" << "-1" << "2" << "1" << QStringList{"-2", "2", "差价为：-4"};
    QTest::newRow("fractional quantity") << "3.5" << "1.5" << "8" << "1" << QStringList{};
    QTest::newRow("empty quantity") << "3.5" << "1" << "8" << "" << QStringList{};
    QTest::newRow("price not a number") << "abc" << "1" << "8" << "1" << QStringList{};
    QTest::newRow("price inf") << "3" << "1" << "inf" << "1" << QStringList{};
    // The back office keeps numeric(16,4): what it cannot store is refused here.
    QTest::newRow("largest storable amount") << "999999999999" << "1" << "1" << "1"
                                             << QStringList{"999999999999", "1", "差价为：999999999998"};
    QTest::newRow("price beyond the back office") << "1e12" << "1" << "8" << "1" << QStringList{};
    QTest::newRow("quantity beyond the back office") << "1" << "1000000000000" << "8" << "1" << QStringList{};
    QTest::newRow("amount beyond the back office") << "3" << "1" << "999999999999" << "2" << QStringList{};
}

void TstGoodsExchange::amounts()
{
    QFETCH(QString, sprice);
    QFETCH(QString, snum);
    QFETCH(QString, dprice);
    QFETCH(QString, dnum);
    QFETCH(QStringList, expected);
    const ExchangeFields f{QStringLiteral("S"), sprice, snum, QStringLiteral("D"), dprice, dnum};
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(ExchangeInputError, goods_exchange::amounts(f));
        QVERIFY_THROWS_EXCEPTION(ExchangeInputError, GoodsExchange::check(f));
        return;
    }
    const ExchangeAmounts a = goods_exchange::amounts(f);
    QCOMPARE((QStringList{a.ssum, a.dsum, a.chae}), expected);
    QVERIFY(GoodsExchange::check(f));
}

void TstGoodsExchange::offlineExchangeStoresFourUnsentRows()
{
    ScreenDriver d;
    stock(d.station);
    d.open();
    // The clock stands still: both halves are numbered in the same millisecond's reading.
    bool stillOpen = true;
    QString shownDifference;
    QVERIFY(runExchange(d, [&](TfrmHuanhuo& dialog) {
        Ui::TfrmHuanhuo& ui = *dialog.ui();
        // offline the own code is found in the copies; its retail price comes in, the price takes the focus
        ExchangeDriver::type(ui.scode, QStringLiteral("a1"));
        ExchangeDriver::enter(ui.scode);
        QCOMPARE(ui.sprice->text(), QStringLiteral("3.5"));
        QCOMPARE(dialog.focusWidget(), ui.sprice);
        ExchangeDriver::enter(ui.sprice);
        QCOMPARE(dialog.focusWidget(), ui.snum);
        ExchangeDriver::type(ui.snum, QStringLiteral("2"));
        QCOMPARE(ui.ssum->text(), QStringLiteral("7"));
        ExchangeDriver::enter(ui.snum);
        QCOMPARE(dialog.focusWidget(), ui.dcode);
        ExchangeDriver::type(ui.dcode, QStringLiteral("6909"));
        ExchangeDriver::enter(ui.dcode);
        ExchangeDriver::enter(ui.dprice);
        ExchangeDriver::enter(ui.dnum);
        QCOMPARE(dialog.focusWidget(), ui.BitBtn1);
        shownDifference = ui.Label7->text();
        ui.BitBtn1->click();
        QVERIFY(dialog.recorded());
        // recorded once: a second OK adds nothing
        dialog.BitBtn1Click();
    }, &stillOpen));
    QVERIFY(!stillOpen);
    QCOMPARE(shownDifference, QStringLiteral("差价为：-1"));
    QCOMPARE(d.station.fakes.prompter.shown().size(), size_t(0));

    const std::vector<RetailMRow> masters = RetailMTable(*d.station.dm.ADOCnLocal).all();
    const std::vector<RetailDRow> lines = RetailDTable(*d.station.dm.ADOCnLocal).all();
    QCOMPARE(masters.size(), size_t(2));
    QCOMPARE(lines.size(), size_t(2));
    const RetailMRow& ret = masters[0];
    const RetailMRow& sale = masters[1];
    QCOMPARE(ret.JvdFlow_no.size(), 17);
    QVERIFY2(sale.JvdFlow_no > ret.JvdFlow_no, qPrintable(ret.JvdFlow_no + QLatin1Char(' ') + sale.JvdFlow_no));
    QCOMPARE((QStringList{ret.JvdSellWay, sale.JvdSellWay}), (QStringList{"B", "A"}));
    QCOMPARE((QList<double>{ret.JvdSaleAmount, ret.JvdPayAmount, ret.JvdCustomerAmount}), (QList<double>{7, 7, 7}));
    QCOMPARE(sale.JvdSaleAmount, 8.0);
    for (const RetailMRow& m : masters) {
        QVERIFY(!m.send_success);
        QCOMPARE(m.JvdTransNo, 99);
        QCOMPARE(m.JvdFlow_id, 99);
        QCOMPARE(m.JvdPayWay, QStringLiteral("RMB"));
        QCOMPARE(m.JvdCoinNo, QStringLiteral("RMB"));
        QCOMPARE(m.JvdCoinRate, 1.0);
        QCOMPARE(m.JvdBranchNo, BranchNo);
        QCOMPARE(m.JvdUserID, CashierID);
        QCOMPARE(m.JvdShoppeNo, PosNo);
        QCOMPARE(m.JvdRemotFlag, QStringLiteral("0"));
        QCOMPARE(m.JvdExchangeFlage, QStringLiteral("0"));
    }
    // each line under its half's number, with the code as typed
    QCOMPARE(lines[0].JvdFlow_no, ret.JvdFlow_no);
    QCOMPARE(lines[0].JvdMercherdiseNo, QStringLiteral("a1"));
    QCOMPARE((QList<double>{lines[0].JvdSprice, lines[0].JvdSalePrice, lines[0].JvdSaleQty, lines[0].JvdSaleMoney}),
             (QList<double>{3.5, 3.5, 2, 7}));
    QCOMPARE(lines[1].JvdFlow_no, sale.JvdFlow_no);
    QCOMPARE(lines[1].JvdMercherdiseNo, QStringLiteral("6909"));
    QCOMPARE(lines[1].JvdSellWay, QStringLiteral("A"));
    QCOMPARE(lines[1].JvdShoppeNo, PosNo);
    // the sale being rung up was never touched
    QCOMPARE(d.form->sale().lineCount(), 0);
    QCOMPARE(d.form->Edit_Mode(), 0);
}

void TstGoodsExchange::fieldsAreCheckedBeforeAnythingIsWritten()
{
    ScreenDriver d;
    stock(d.station);
    d.open();
    auto& prompter = d.station.fakes.prompter;
    bool stillOpen = false;
    QVERIFY(runExchange(d, [&](TfrmHuanhuo& dialog) {
        Ui::TfrmHuanhuo& ui = *dialog.ui();
        // a code of blanks: OK does nothing at all
        fill(dialog, QStringLiteral("6901"), QStringLiteral("1"), QStringLiteral("6909"), QStringLiteral("1"));
        ExchangeDriver::type(ui.scode, QStringLiteral("   "));
        ui.BitBtn1->click();
        QVERIFY(dialog.isVisible());
        QCOMPARE(prompter.shown().size(), size_t(0));

        // an unknown code: the message, and the code selected for retyping
        prompter.answer(PromptAnswer::Ok);
        ExchangeDriver::type(ui.dcode, QStringLiteral("404"));
        ExchangeDriver::enter(ui.dcode);
        QCOMPARE(prompter.texts().last(), QStringLiteral("没有该商品！请在基本资料中添加。"));
        QCOMPARE(ui.dcode->selectedText(), QStringLiteral("404"));
        QCOMPARE(ui.dprice->text(), QStringLiteral("8"));

        // a fractional quantity is refused as it is typed, and again at OK
        ExchangeDriver::type(ui.scode, QStringLiteral("6901"));
        prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
        ui.snum->setFocus();
        QTest::keyClick(ui.snum, Qt::Key_End);
        QTest::keyClicks(ui.snum, QStringLiteral(".5"));
        QCOMPARE(prompter.texts().mid(1), (QStringList{"“1.”不是有效的整数。", "“1.5”不是有效的整数。"}));
        QCOMPARE(ui.ssum->text(), QStringLiteral("3.5"));   // the amounts keep their last values
        ui.BitBtn1->click();
        QCOMPARE(prompter.texts().last(), QStringLiteral("“1.5”不是有效的整数。"));
        QCOMPARE(prompter.pending(), size_t(0));
    }, &stillOpen));
    QVERIFY(stillOpen);
    QCOMPARE(storedRows(d.station), 0);
}

void TstGoodsExchange::aFailingRowLeavesNoneAndOkTriesAgain()
{
    ScreenDriver d;
    stock(d.station);
    d.open();
    // The sale half's line cannot be written: the return half written before it goes too.
    d.station.dm.ADOCnLocal->execScript(QStringLiteral(
        "create trigger exchange_fails before insert on RetailD when new.JvdSellWay = 'A' "
        "begin select raise(abort, 'disk full'); end;"));
    d.station.fakes.prompter.answer(PromptAnswer::Ok);
    bool stillOpen = true;
    QVERIFY(runExchange(d, [&](TfrmHuanhuo& dialog) {
        fill(dialog, QStringLiteral("6901"), QStringLiteral("1"), QStringLiteral("6909"), QStringLiteral("1"));
        dialog.ui()->BitBtn1->click();
        QVERIFY(!dialog.recorded());
        QVERIFY(dialog.isVisible());
        QCOMPARE(storedRows(d.station), 0);
        d.station.dm.ADOCnLocal->execScript(QStringLiteral("drop trigger exchange_fails;"));
        dialog.ui()->BitBtn1->click();
    }, &stillOpen));
    QVERIFY(!stillOpen);
    QVERIFY(d.station.fakes.prompter.texts().first().contains(QStringLiteral("disk full")));
    // In the words of the station's other store-failure box.
    QVERIFY(d.station.fakes.prompter.texts().first().contains(QStringLiteral("刚才的操作没有完成。")));
    // Closed only on purpose, as the station's other store-failure box: never by a scanner's Enter.
    QVERIFY(d.station.fakes.prompter.shown().front().alarm);
    QCOMPARE(storedRows(d.station), 4);
}

QTEST_MAIN(TstGoodsExchange)
#include "tst_goodsexchange.moc"
