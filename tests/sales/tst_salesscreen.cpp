// The sales screen driven through the keys of its entry field, offline against the local copies:
// scanning every kind of code, the pricing cases, the mode switches with and without rights, the
// 20-character limit, Up/Down over the markers, the checkout rounding, the entry field's refusal of
// text that does not come through its keys, the keyboard filter, closing, and what the screen shows.
#include "SalesFixture.h"
#include "PrinterCapture.h"
#include "ScreenDriver.h"

#include "KeyboardHook.h"
#include "Money.h"
#include "SaleLinesModel.h"
#include "ScreenText.h"
#include "StationConfig.h"
#include "StrictSlipDecoder.h"
#include "untConstant.h"
#include "untMain.h"
#include "ui_untMain.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace qpos;
using namespace qpos::test;

namespace {

// The demo goods of these tests.
void stockShelves(SalesStation& s)
{
    // The tests lean on the exact figures of this stock. This entry can be reached by its number,
    // by its own code KL01 and by the second barcode 8801.
    s.addGoods({QStringLiteral("6901"), QStringLiteral("KL01"), QStringLiteral("可口可乐"), 3.5});
    s.addSecondBarcode(QStringLiteral("8801"), QStringLiteral("6901"));
    s.addGoods({QStringLiteral("6902"), QString(), QStringLiteral("雪碧"), 10, 9});
    // The special price 8 lies below both the retail price 10 and the member price 9, so it shows
    // which of the three wins.
    s.addSpecialPrice(QStringLiteral("6902"), 8);
    // Same prices as 6902 but without a special one, so the member price and the discounts can be
    // seen by themselves.
    s.addGoods({QStringLiteral("6903"), QString(), QStringLiteral("矿泉水"), 10, 9});
    // Single at 2.5, or as package 16904 with 6 for 12, which makes 2.00 apiece.
    s.addGoods({QStringLiteral("6904"), QString(), QStringLiteral("纸巾"), 2.5, 0, QStringLiteral("16904"), 6, 12});
    s.addGoods({QStringLiteral("001234"), QString(), QStringLiteral("猪肉"), 30});
    // A scale label for this number is divided by the special price 25, not by the retail price
    // 30.
    s.addSpecialPrice(QStringLiteral("001234"), 25);
    s.addGoods({QStringLiteral("6905"), QString(), QStringLiteral("洗发水"), 20});
    s.addGiftRule(QStringLiteral("6905"), QStringLiteral("6901"), 1);
    // A price of zero makes the screen ask for one at the scan.
    s.addGoods({QStringLiteral("6906"), QString(), QStringLiteral("散装糖果"), 0});
    // These three prices exist for the checkout rounding: two that end in half a tenth and one
    // that carries over into the next whole unit.
    s.addGoods({QStringLiteral("1235"), QString(), QStringLiteral("饼干"), 12.35});
    s.addGoods({QStringLiteral("1225"), QString(), QStringLiteral("面包"), 12.25});
    s.addGoods({QStringLiteral("0996"), QString(), QStringLiteral("牛奶"), 9.96});
}

// The base class brings the station and is constructed first. The shelves are stocked before the
// screen opens on it.
struct Screen : ScreenDriver {
    Screen()
    {
        stockShelves(station);
        open();
    }

    // Sends no Enter. Mode keys act as soon as they are typed, so the tests use this for "c", "r"
    // or "h" alone.
    void type(const QString& text) { QTest::keyClicks(edit, text); }
    // A leading tab stands for F4 (the next character is a plain one).
    void scan(QString code)
    {
        // The tab is removed and F4 pressed in its place. Without it the first letter of "kl01"
        // could be taken as a mode key.
        if (code.startsWith(QLatin1Char('\t'))) {
            QTest::keyClick(edit, Qt::Key_F4);
            code.remove(0, 1);
        }
        type(code);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Reads the table afresh at each call, so the checks see what was stored and not the sale held
    // in memory.
    std::vector<RetailTempRow> stored() const { return RetailTempTable(*station.dm.ADOCnLocal).all(); }
    QString text(QLabel* label) const { return label->text(); }
};

} // namespace

// Most tests build a Screen, queue the answers for the boxes they expect, type into the entry
// field, and then compare the stored lines, the labels and the box texts. Station settings are
// globals; tests that change them for an open screen do so after building it, and those that print
// on scan do so before.
class TstSalesScreen : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { clearProgramExit(); }
    void creationShowsTheStationAndAnEmptySale();
    void scanningCodes_data();
    void scanningCodes();
    void unknownAndUnreadableCodesAddNothing();
    void pricing_data();
    void pricing();
    void zeroPriceAsksUntilAPriceIsGiven();
    void amountsTheBackOfficeCannotStore_data();
    void amountsTheBackOfficeCannotStore();
    void giftRuleRegisteredOncePerSale();
    void printWhileScanning();
    void scannedLinesReachThePrinter();
    void modeSwitchesThroughTheKeys();
    void twentyCharacterLimit();
    void upDownWrapAroundOverTheMarkers();
    void checkoutRounding_data();
    void checkoutRounding();
    void entryTakesTextOnlyThroughItsKeys();
    void keyboardFilter();
    void closingIsRefusedWhileTheSaleHasLines();
    void linkLabelAndReconnectTimer();
    void screenFormats();
    void fillsTheAvailableScreen();
};

void TstSalesScreen::creationShowsTheStationAndAnEmptySale()
{
    // Lines left from an earlier run are emptied.
    SalesStation leftover;
    {
        // Left over in the local table as if from an earlier run. The count of 0 after the form is
        // built shows that its constructor clears it.
        RetailTempRow old;
        old.g_BarCode = QStringLiteral("OLD");
        RetailTempTable(*leftover.dm.ADOCnLocal).append(old);
    }
    // Has to be set before the form is built, because the welcome text made there names the work
    // mode.
    WorkMode = LoadStr(msgid::PracticeWorkMode);
    TfrmMain form;
    form.show();
    Ui::TfrmMain& ui = *form.ui();
    QCOMPARE(RetailTempTable(*leftover.dm.ADOCnLocal).count(), 0);
    QCOMPARE(form.fs, QStringLiteral("测试超市  欢迎你(练习模式)"));
    QCOMPARE(ui.marqu->text(), form.fs);
    QCOMPARE(ui.lblSaleMode->text(), QStringLiteral("销 售"));
    QCOMPARE(ui.lblCashier->text(), QStringLiteral("收银员：赵敏(A01)"));
    QCOMPARE(ui.lblStorage->text(), QStringLiteral("仓库号：0101"));
    QCOMPARE(ui.lblIsConnect->text(), QStringLiteral("连通状况：断开"));
    QVERIFY(ui.lblSheetNo->text().startsWith(QStringLiteral("流水号：01")));
    // Four characters of caption, colon included, and a sheet number of 13 characters.
    QCOMPARE(ui.lblSheetNo->text().size(), 4 + 13);
    QCOMPARE(ui.lblHint->text(), QStringLiteral("提示 :(条码    ,请输入条码)"));
    QCOMPARE(ui.lblSUM->text(), QStringLiteral("    0.00"));
    QVERIFY(OfflinePromotions);
    QVERIFY(ui.pnlTempD->isVisible());
    QVERIFY(!ui.pnlCheck->isVisible());
    QVERIFY(!ui.pnlSumAndCharge->isVisible());
    // The texts are gathered into a list and searched, so the order of the panels does not matter.
    const QStringList panels = [&] {
        QStringList texts;
        for (QLabel* label : ui.StatusBar1->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }();
    QVERIFY(panels.contains(QStringLiteral("  收银台 : 01")));
    QVERIFY(panels.contains(QStringLiteral("数量[q]挂单[h]结算[c]作废[v]取消[u]会员[m]")));
    QCOMPARE(form.Timer1.interval(), 3000);
    QVERIFY(form.Timer1.isActive());
    QCOMPARE(frmMain, &form);
    // A second model over the same sale is enough here, as the headings do not depend on the grid.
    QCOMPARE(SaleLinesModel(form.sale()).headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("商品名称"));
}

void TstSalesScreen::scanningCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("goods");
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("sum");
    QTest::addColumn<int>("priceType");
    QTest::addColumn<QStringList>("messages");
    const QStringList none;
    QTest::newRow("goods number") << "6901" << "6901" << 1.0 << 3.5 << 3.5 << 0 << none;
    // The tab becomes F4 in scan(). The code is stocked as "KL01", so the match must ignore case.
    QTest::newRow("own code, in another case, after F4") << "\tkl01" << "6901" << 1.0 << 3.5 << 3.5 << 0 << none;
    QTest::newRow("second barcode") << "8801" << "6901" << 1.0 << 3.5 << 3.5 << 0 << none;
    QTest::newRow("special price") << "6902" << "6902" << 1.0 << 8.0 << 8.0 << 1 << none;
    // The label reads 2, then 001234 for the goods, then 01250 for 12.50, then a final 8 that
    // belongs to neither. The quantity follows from the amount: 12.50 / 25.00 = 0.5.
    QTest::newRow("fresh-goods code: 12.50 at 25.00 a unit") << "2001234012508" << "001234" << 0.5 << 25.0 << 12.5 << 1
                                                            << none;
    // The package turns into single units: quantity 6, price 12 / 6 = 2.00, amount 12.00, under
    // price type 5. The message tells the cashier about the conversion.
    QTest::newRow("package of 6 for 12.00")
        << "16904" << "6904" << 6.0 << 2.0 << 12.0 << 5
        << QStringList{QStringLiteral("纸巾大包装（条码16904,单价12圆）将转换为6小包装（条码6904）.")};
}

void TstSalesScreen::scanningCodes()
{
    QFETCH(QString, code);
    QFETCH(QString, goods);
    QFETCH(double, qty);
    QFETCH(double, price);
    QFETCH(double, sum);
    QFETCH(int, priceType);
    QFETCH(QStringList, messages);

    Screen s;
    // One Ok for each message expected, queued before the scan that opens the box.
    for (int i = 0; i < messages.size(); ++i)
        s.station.fakes.prompter.answer(PromptAnswer::Ok);
    s.scan(QStringLiteral("6901"));   // a line before, so the new one is the second
    s.scan(code);

    QCOMPARE(s.station.fakes.prompter.texts(), messages);
    const std::vector<RetailTempRow> lines = s.stored();
    QCOMPARE(lines.size(), size_t(2));
    const RetailTempRow& line = lines[1];
    // Numbering goes on from the line scanned before, so a line that replaced it or merged with it
    // would be noticed.
    QCOMPARE(line.NO, 2);
    QCOMPARE(line.g_BarCode, goods);
    QCOMPARE(line.g_Qty, qty);
    QCOMPARE(line.g_Price, price);
    QCOMPARE(line.g_Sum, sum);
    QCOMPARE(line.g_PriceType, priceType);
    QCOMPARE(line.g_Counter, QStringLiteral("C1"));
    QCOMPARE(line.g_MainSupcust, QStringLiteral("S1"));
    QVERIFY(!line.g_Name.isEmpty());

    // Totals, the labels and the grid follow; the field is empty again, in the barcode mode.
    TfrmMain& f = *s.form;
    // The count adds quantities, not lines: 1.5 after the scale label, 7 after the package.
    QCOMPARE(f.sale().count, 1 + qty);
    QCOMPARE(f._Sum(), 3.5 + sum);
    QCOMPARE(f.ui()->lblSUM->text(), screen_text::bigAmount(3.5 + sum));
    QCOMPARE(f.ui()->lblGoodName->text(), line.g_Name);
    QCOMPARE(f.ui()->lblGoodPrice->text(), screen_text::bigAmount(price));
    QCOMPARE(f.ui()->DBGrid1->model()->rowCount(), 2);
    QCOMPARE(f.ui()->DBGrid1->model()->index(1, SaleLinesModel::Name).data().toString(), line.g_Name);
    QCOMPARE(s.edit->text(), QString());
    QCOMPARE(f.Edit_Mode(), 0);
}

// Three different ways to fail end in the same message, and none may leave a stored line, an
// amount or a grid row.
void TstSalesScreen::unknownAndUnreadableCodesAddNothing()
{
    Screen s;
    s.station.fakes.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
    s.scan(QStringLiteral("999999"));
    // Has the 13 characters of a scale label, but the x makes its amount unreadable.
    s.scan(QStringLiteral("200123401x508"));   // a fresh-goods code whose amount is not digits
    s.scan(QStringLiteral("20012340125"));     // 11 characters: looked up as it is, not found
    QCOMPARE(s.station.fakes.prompter.texts(), QStringList(3, LoadStr(64936)));
    QCOMPARE(s.station.fakes.prompter.shown().front().caption, QStringLiteral("提示"));
    QVERIFY(s.stored().empty());
    QCOMPARE(s.form->_Sum(), 0.0);
    QCOMPARE(s.form->ui()->DBGrid1->model()->rowCount(), 0);
}

// A member discount of -1 means unknown, and a whole-sale discount of 1 means none. Price type 0
// is the retail price, 1 the special price, 2 a member's price.
void TstSalesScreen::pricing_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("memberCard");
    QTest::addColumn<QString>("vipMode");
    QTest::addColumn<double>("memberDiscount");
    QTest::addColumn<double>("billDiscount");
    QTest::addColumn<bool>("offlinePromotions");
    QTest::addColumn<int>("priceType");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("discount");
    QTest::addColumn<double>("specPrice");

    const QString memberPrice = QStringLiteral("使用会员价");
    const QString memberDiscount = QStringLiteral("使用折扣");
    // code: 6901 retail 3.5; 6902 retail 10, special 8, member 9; 6903 retail 10, member 9.
    QTest::newRow("retail") << "6901" << false << memberPrice << -1.0 << 1.0 << true << 0 << 3.5 << 1.0 << 3.5;
    QTest::newRow("special below retail") << "6902" << false << memberPrice << -1.0 << 1.0 << true << 1 << 8.0 << 1.0 << 8.0;
    // The member price 9 would beat the retail price 10, but the special price 8 beats both, so
    // the line is of type 1 although a card is present.
    QTest::newRow("member price, special lower still") << "6902" << true << memberPrice << -1.0 << 1.0 << true << 1 << 8.0
                                                        << 1.0 << 8.0;
    // Without a special price the member price applies, while specPrice keeps the 10 that was
    // valid before it.
    QTest::newRow("member price") << "6903" << true << memberPrice << -1.0 << 1.0 << true << 2 << 9.0 << 1.0 << 10.0;
    // The member discount gives type 2 and 9.0 even though the special price 8 is lower. That 8
    // stays visible in specPrice.
    QTest::newRow("member discount 0.9") << "6902" << true << memberDiscount << 0.9 << 1.0 << true << 2 << 9.0 << 0.9
                                         << 8.0;
    // With -1 there is no discount to apply, so the line is priced as it would be by member price:
    // the special price 8 wins.
    QTest::newRow("member discount unknown") << "6902" << true << memberDiscount << -1.0 << 1.0 << true << 1 << 8.0
                                             << 1.0 << 8.0;
    // 95 is no fraction of a price. It is dropped, the line falls back to the member price 9, and
    // its discount stays 1.0.
    QTest::newRow("member discount out of range counts as none") << "6903" << true << memberDiscount << 95.0 << 1.0
                                                                 << true << 2 << 9.0 << 1.0 << 10.0;
    // 10 x 0.9 = 9.0. The figure equals the member price, but type 0 shows that it came from the
    // retail price.
    QTest::newRow("whole-sale discount 0.9") << "6903" << false << memberPrice << -1.0 << 0.9 << true << 0 << 9.0 << 0.9
                                             << 10.0;
    // A special price is not reduced further: 8.0 stays 8.0, although the line records the
    // discount 0.9.
    QTest::newRow("whole-sale discount, special price") << "6902" << false << memberPrice << -1.0 << 0.9 << true << 1
                                                        << 8.0 << 0.9 << 8.0;
    // With the promotions off, card, special price and discount all leave the price at 10. The 0.9
    // is still recorded on the line.
    QTest::newRow("offline, promotions off") << "6902" << true << memberPrice << -1.0 << 0.9 << false << 0 << 10.0 << 0.9
                                             << 10.0;
}

void TstSalesScreen::pricing()
{
    QFETCH(QString, code);
    QFETCH(bool, memberCard);
    QFETCH(QString, vipMode);
    QFETCH(double, memberDiscount);
    QFETCH(double, billDiscount);
    QFETCH(bool, offlinePromotions);
    QFETCH(int, priceType);
    QFETCH(double, price);
    QFETCH(double, discount);
    QFETCH(double, specPrice);

    Screen s;
    // Set once the screen exists, so nothing done while the station is built can replace the row's
    // value.
    VipSaleMode = vipMode;
    if (memberCard)
        s.form->set_VIPCard(QStringLiteral("V0001"));
    // Written after the card is set, so the row's own discount is the one in force at the scan.
    s.form->sale().vipCardDiscount = memberDiscount;
    s.form->sale().discount = billDiscount;
    // Ctrl+Alt+T switches the offline promotions over. They are on when a screen opens, so one
    // press turns them off.
    if (!offlinePromotions)
        QTest::keyClick(s.edit, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(OfflinePromotions, offlinePromotions);
    s.scan(code);

    const std::vector<RetailTempRow> lines = s.stored();
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lines[0].g_PriceType, priceType);
    QCOMPARE(lines[0].g_Price, price);
    QCOMPARE(lines[0].g_Discount, discount);
    QCOMPARE(lines[0].g_SpecPrice, specPrice);
    // One unit was scanned, so amount and price are the same.
    QCOMPARE(lines[0].g_Sum, price);
}

// The prompt has to be repeated until it gets a usable price, since a line at zero must not be
// stored.
void TstSalesScreen::zeroPriceAsksUntilAPriceIsGiven()
{
    Screen s;
    ScriptedPrompter& p = s.station.fakes.prompter;
    // In order: not a number, a Cancel, a price too big for the back office, zero, and finally a
    // price that is accepted.
    p.answerInput(QStringLiteral("abc")).answerInput(std::nullopt).answerInput(QStringLiteral("1e12"))
        .answerInput(QStringLiteral("0")).answerInput(QStringLiteral("2.5"));
    s.scan(QStringLiteral("6906"));
    const std::vector<Prompt>& shown = p.shown();
    // Five input boxes and no message between them: an unusable price is answered just by asking
    // again.
    QCOMPARE(shown.size(), size_t(5));
    QCOMPARE(shown[0].kind, Prompt::Kind::Input);
    QCOMPARE(shown[0].caption, QStringLiteral("请注意：当前商品售价为零"));
    QCOMPARE(shown[0].text, QStringLiteral("请输入新单价：      "));
    QCOMPARE(shown[0].initialText, QString());
    QCOMPARE(shown[1].initialText, QStringLiteral("abc"));   // the last text confirmed stays in the box
    QCOMPARE(shown[2].initialText, QStringLiteral("abc"));   // after a Cancel
    QCOMPARE(shown[4].initialText, QStringLiteral("0"));
    const std::vector<RetailTempRow> lines = s.stored();
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lines[0].g_Price, 2.5);
    QCOMPARE(lines[0].g_Sum, 2.5);
    QCOMPARE(lines[0].g_Discount, 1.0);
    QCOMPARE(s.form->ui()->lblGoodPrice->text(), QStringLiteral("    2.50"));
}

void TstSalesScreen::amountsTheBackOfficeCannotStore_data()
{
    // Each step typed and ended with Enter: a code, or a mode key (q quantity, p price, z whole-sale
    // discount, d line discount) and its value. The back office keeps numeric(16,4): below 10^12.
    QTest::addColumn<QStringList>("steps");
    // Prices for the prompt are kept apart from the steps because they answer a box instead of
    // going through the entry field.
    QTest::addColumn<QStringList>("prices");     // typed into the zero-price prompt, in order
    QTest::addColumn<QList<int>>("refusals");    // the input errors shown, in order
    QTest::addColumn<QStringList>("lines");      // quantity, price and amount of each line at the end

    const QString cola = QStringLiteral("1 3.5 3.5");
    // 300,000,000,000 x 3.5 = 1.05 x 10^12, which is over the limit. The quantity is refused and
    // the line stays at one unit.
    QTest::newRow("quantity of a line, amount beyond") << QStringList{"6901", "q300000000000"} << QStringList{}
                                                       << QList<int>{64863} << QStringList{cola};
    // 200,000,000,000 x 3.5 = 7 x 10^11 still fits, so the change goes through without a box.
    QTest::newRow("quantity of a line, amount within")
        << QStringList{"6901", "q200000000000"} << QStringList{} << QList<int>{}
        << QStringList{"200000000000 3.5 700000000000"};
    // The quantity alone reaches 10^12 and is refused at once, so the next scan sells one unit as
    // usual.
    QTest::newRow("quantity of an empty sale beyond a column") << QStringList{"q1e12", "6901"} << QStringList{}
                                                               << QList<int>{64863} << QStringList{cola};
    // Here the quantity fits and is accepted. It is the scan that makes 1.75 x 10^12, so the line
    // itself is refused, with another message, and nothing is stored.
    QTest::newRow("quantity of an empty sale, the line beyond") << QStringList{"q500000000000", "6901"} << QStringList{}
                                                                << QList<int>{64862} << QStringList{};
    QTest::newRow("price beyond a column") << QStringList{"6901", "p1e12"} << QStringList{} << QList<int>{64863}
                                           << QStringList{cola};
    // The largest whole amount below 10^12, accepted for price, line and total alike.
    QTest::newRow("price at the last storable unit")
        << QStringList{"6901", "p999999999999"} << QStringList{} << QList<int>{}
        << QStringList{"1 999999999999 999999999999"};
    // The price fits its column, but two units come to nearly 2 x 10^12. The line keeps its former
    // price: 2 x 3.5 = 7.
    QTest::newRow("2 x 999,999,999,999") << QStringList{"q2", "6901", "p999999999999"} << QStringList{}
                                         << QList<int>{64863} << QStringList{"2 3.5 7"};
    // Each line would fit by itself, yet 600,000,000,000 twice makes 1.2 x 10^12. So the sale's
    // total is checked too, and the second line keeps 3.5.
    QTest::newRow("two lines, the total beyond")
        << QStringList{"6901", "p600000000000", "6901", "p600000000000"} << QStringList{} << QList<int>{64863}
        << QStringList{"1 600000000000 600000000000", cola};
    // The total is below the limit as typed, but the checkout rounds to a tenth and would make it
    // 10^12.
    QTest::newRow("a total the checkout rounds beyond") << QStringList{"6901", "p999999999999.96"} << QStringList{}
                                                        << QList<int>{64863} << QStringList{cola};
    // 3.5 x 0.01 = 0.035 a unit, and 300,000,000,000 of these come to 10,500,000,000.
    const QString discounted = QStringLiteral("300000000000 0.035 10500000000");
    // The small discount is what lets so large a quantity in. Raising it again would take the line
    // past 10^12, since even at the plain 3.5 it comes to 1.05 x 10^12, so the old discount stays.
    QTest::newRow("whole-sale discount lifting a line beyond")
        << QStringList{"z0.01", "q300000000000", "6901", "z100"} << QStringList{} << QList<int>{64860}
        << QStringList{discounted};
    // The same limit reached by the other route: the discount of the line instead of that of the
    // whole sale.
    QTest::newRow("line discount lifting a line beyond")
        << QStringList{"d0.01", "q300000000000", "6901", "d100"} << QStringList{} << QList<int>{64860}
        << QStringList{discounted};
    // The label's 12.50 is small, but on top of 999,999,999,999 it passes the limit, so the label
    // adds no line.
    QTest::newRow("scale label beyond the total")
        << QStringList{"6901", "p999999999999", "2001234012508"} << QStringList{} << QList<int>{64862}
        << QStringList{"1 999999999999 999999999999"};
    // 2 x 999,999,999,999 does not fit, so the prompt comes back without a message. The 5 then
    // gives 2 x 5 = 10.
    QTest::newRow("zero-price prompt asks again for a price the line cannot take")
        << QStringList{"q2", "6906"} << QStringList{"999999999999", "5"} << QList<int>{} << QStringList{"2 5 10"};
    // One unit of the smallest price would make the checkout round the total to 10^12: the prompt
    // could never be left, so the line is refused before it.
    QTest::newRow("zero price with no room left")
        << QStringList{"6901", "p999999999999.94897", "6906"} << QStringList{} << QList<int>{64862}
        << QStringList{"1 999999999999.949 999999999999.949"};
}

void TstSalesScreen::amountsTheBackOfficeCannotStore()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, prices);
    QFETCH(QList<int>, refusals);
    QFETCH(QStringList, lines);
    Screen s;
    // Without this the shop's limit could refuse the large quantities first, and the storage limit
    // would not be reached.
    MaxNumber = 1e15;   // the shop's own quantity limit stays out of the way
    ScriptedPrompter& p = s.station.fakes.prompter;
    for (const QString& price : prices)
        p.answerInput(price);
    for (qsizetype i = 0; i < refusals.size(); ++i)
        p.answer(PromptAnswer::Ok);
    for (const QString& step : steps)
        s.scan(step);

    // No answer may be left over: an unused one would mean that an expected box did not open.
    QCOMPARE(p.pending(), std::size_t(0));
    QStringList shown;
    for (const Prompt& box : p.shown()) {
        // Price prompts are recorded in the same list, so they are passed over and only message
        // boxes count as refusals.
        if (box.kind == Prompt::Kind::Message) {
            QCOMPARE(box.icon, PromptIcon::Stop);
            shown << box.text;
        }
    }
    QStringList expected;
    for (int id : refusals)
        expected << LoadStr(id);
    QCOMPARE(shown, expected);
    QStringList stored;
    // Lines are compared as short text without trailing zeros, which is why the rows write "3.5"
    // and not "3.50".
    for (const RetailTempRow& l : s.stored())
        stored << QStringLiteral("%1 %2 %3").arg(money::general(l.g_Qty), money::general(l.g_Price),
                                                 money::general(l.g_Sum));
    QCOMPARE(stored, lines);
}

// Two scans of the same goods must leave one rule, as a second copy would promise the gift twice.
void TstSalesScreen::giftRuleRegisteredOncePerSale()
{
    Screen s;
    s.scan(QStringLiteral("6905"));
    s.scan(QStringLiteral("6905"));
    std::vector<RetailPresentRow> rules = RetailPresentTable(*s.station.dm.ADOCnLocal).all();
    QCOMPARE(rules.size(), size_t(1));
    QCOMPARE(rules[0].item_no, QStringLiteral("6905"));
    QCOMPARE(rules[0].gift_item, QStringLiteral("6901"));
    QCOMPARE(rules[0].sale_qty, 1.0);

    // Offline with the promotions off: none.
    ClearSaleTemp();
    QTest::keyClick(s.edit, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    s.scan(QStringLiteral("6905"));
    // Zero needs both: the clearing must have removed the earlier rule, and the new scan must not
    // have registered another.
    QCOMPARE(RetailPresentTable(*s.station.dm.ADOCnLocal).count(), 0);
}

namespace {
// Notes the printing calls in a list instead of sending them to a printer, so their order can be
// compared.
class RecordingScreen : public TfrmMain {
public:
    void PrintHeader() override { printed << QStringLiteral("header"); }
    void printARecord(int kind) override
    {
        // A line is printed when the one after it has been added, so the line meant is the last
        // but one. The index requires at least two lines in the sale.
        printed << QStringLiteral("line %1 kind %2").arg(sale().lines()[size_t(sale().lineCount() - 2)].NO).arg(kind);
    }
    QStringList printed;
};
} // namespace

void TstSalesScreen::printWhileScanning()
{
    SalesStation station;
    stockShelves(station);
    // Chosen before the screen is built, so it holds from the first scan.
    ReceiptPrintMode = PrintOnScan;
    RecordingScreen form;
    for (const char* code : {"6901", "6903", "6901"}) {
        QTest::keyClicks(form.ui()->edtEnter, QString::fromLatin1(code));
        QTest::keyClick(form.ui()->edtEnter, Qt::Key_Return);
    }
    QCOMPARE(form.printed, (QStringList{QStringLiteral("header"), QStringLiteral("line 1 kind 3"),
                                        QStringLiteral("line 2 kind 3")}));
    // Clearing touches the stored rows; reloadLines then makes the sale in memory agree with them.
    // Both are needed to leave an empty sale.
    ClearSaleTemp();
    form.sale().reloadLines();
}

void TstSalesScreen::scannedLinesReachThePrinter()
{
    // The printer of Station.ini's LPT1 is a file here; the slips go to it as the lines come.
    const PrinterCapture capture;
    SalesStation station;
    stockShelves(station);
    ReceiptPrintMode = PrintOnScan;
    BillPrinterType = QStringLiteral("通用");
    BillPrinterPort = QStringLiteral("lpt1");
    TfrmMain form;
    // Called after printer type and port are set, since the profile depends on them.
    form.InitPrinterProfile();
    for (const char* code : {"6901", "6903", "6901"}) {
        QTest::keyClicks(form.ui()->edtEnter, QString::fromLatin1(code));
        QTest::keyClick(form.ui()->edtEnter, Qt::Key_Return);
    }
    QString text = capture.paper();
    QVERIFY2(text.startsWith(QStringLiteral("<ESC @ init>")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\n1 可口可乐    3.50*1.00     3.50\n2 矿泉水")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("3 可口可乐"))); // the newest line waits for the next one
    // Ends the slip: the line held back so far is printed first, then the totals.
    form.PrintLastAndFooter();
    // The text read earlier does not grow with the paper, so it has to be fetched again.
    text = capture.paper();
    QVERIFY2(text.contains(QStringLiteral("\n3 可口可乐    3.50*1.00     3.50\n")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("总计 RMB")));
    ClearSaleTemp();
    form.sale().reloadLines();
}

void TstSalesScreen::modeSwitchesThroughTheKeys()
{
    Screen s;
    ScriptedPrompter& p = s.station.fakes.prompter;
    // The checkout key of an empty sale.
    p.answer(PromptAnswer::Ok);
    // No Enter follows: the key itself asks for the checkout, and an empty sale refuses it with a
    // box.
    s.type(QStringLiteral("c"));
    QCOMPARE(p.texts().last(), QStringLiteral("当前不允许从模式 <条码> 切入模式 <结算> !"));

    // The return key: in an empty sale it shows the return mode, again the sale mode.
    s.type(QStringLiteral("r"));
    QCOMPARE(s.form->ui()->lblSaleMode->text(), QStringLiteral("退 货"));
    // "B" is the sell way of a return. The same key pressed again leads back to the sale.
    QCOMPARE(s.form->sale().sale_way, QStringLiteral("B"));
    s.type(QStringLiteral("R"));   // Caps Lock: the same key
    QCOMPARE(s.form->ui()->lblSaleMode->text(), QStringLiteral("销 售"));

    // Without the right the approval is asked for; with no approver the mode stays refused (the
    // approval dialog itself has tests of its own: here nobody approves).
    CashierRights[7] = QLatin1Char('0');
    // An empty string stands for nobody having approved. The replacement also keeps a real dialog
    // from blocking the test.
    s.form->ApprovalDialog = [](int) { return QString(); };
    // Yes asks for the approval, and the Ok closes the refusal that follows when it is not given.
    p.answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);
    s.type(QStringLiteral("r"));
    QCOMPARE(p.texts().mid(p.texts().size() - 2),
             (QStringList{QStringLiteral("对不起，你没有[退货]权限，你需要[退货]授权吗？"),
                          QStringLiteral("对不起，你没有[退货]权限，不能使用[退货]功能！")}));
    QCOMPARE(s.form->ui()->lblSaleMode->text(), QStringLiteral("销 售"));
    QCOMPARE(s.form->sale().returnAwarder, QString());

    // Checkout without the right: refused before anything else.
    s.scan(QStringLiteral("6901"));
    CashierRights[9] = QLatin1Char('0');
    p.answer(PromptAnswer::Ok);
    s.type(QStringLiteral("c"));
    QCOMPARE(p.texts().last(), QStringLiteral("对不起，您没有[结算]权限！"));
    QCOMPARE(s.form->Edit_Mode(), 0);
    // The field is switched off in the payment view, so an enabled field shows that the view was
    // not entered.
    QVERIFY(s.form->ui()->edtEnter->isEnabled());

    // A mode without its processing is not selectable; the hint keeps the barcode mode.
    s.form->machine().setProcessor(7, nullptr);
    p.answer(PromptAnswer::Ok);
    s.type(QStringLiteral("h"));
    QCOMPARE(p.texts().last(), QStringLiteral("当前不允许从模式 <条码> 切入模式 <挂单> !"));
    QCOMPARE(s.form->ui()->lblHint->text(), QStringLiteral("提示 :(条码    ,请输入条码)"));
    // The refused mode key must not stay behind as the first character of the next code.
    QCOMPARE(s.edit->text(), QString());
}

void TstSalesScreen::twentyCharacterLimit()
{
    Screen s;
    // One answer for the box about the length, one for the code that is not found later.
    s.station.fakes.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
    s.type(QStringLiteral("12345678901234567890"));
    // Exactly 20 characters are accepted without a box; the limit is broken by the next one.
    QCOMPARE(s.edit->text().size(), 20);
    // The 21st character refuses the code as a whole: one box, the field emptied for the next scan,
    // and the rest of the code up to its Enter goes with it.
    s.type(QStringLiteral("12345"));
    // If the rest were not swallowed, "2345" and this Enter would be looked up as a code of its
    // own and open a second box.
    QTest::keyClick(s.edit, Qt::Key_Return);
    QCOMPARE(s.edit->text(), QString());
    QCOMPARE(s.station.fakes.prompter.texts(), QStringList{LoadStr(64832)});
    // Shows that the swallowing ended with the Enter: this code gets in whole and is looked up.
    s.type(QStringLiteral("1234567890123456789"));
    QTest::keyClick(s.edit, Qt::Key_Return);   // 19 characters: looked up (not found)
    QCOMPARE(s.station.fakes.prompter.texts().last(), LoadStr(64936));
    QCOMPARE(s.station.fakes.prompter.texts().size(), 2);
    QCOMPARE(s.edit->text(), QString());
}

void TstSalesScreen::upDownWrapAroundOverTheMarkers()
{
    Screen s;
    for (const char* code : {"6901", "6902", "6903"})
        s.scan(QString::fromLatin1(code));
    QTableView* grid = s.form->ui()->DBGrid1;
    QList<int> rows;
    // The keys go to the entry field even after the grid has taken the focus, because keyClick
    // addresses a widget directly.
    auto press = [&](Qt::Key key, int times) {
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(s.edit, key);
            rows << grid->currentIndex().row();
        }
    };
    press(Qt::Key_Up, 5);
    // The start is row 2, the newest line. Up gives 1, then 0; the next press stops on the marker
    // before the first line, where the grid still shows 0; one more wraps round to 2.
    QCOMPARE(rows, (QList<int>{1, 0, 0, 2, 1}));
    rows.clear();
    press(Qt::Key_Down, 4);
    // From row 1 down to 2, then the marker after the last line with 2 still shown, then round to
    // 0 and on to 1.
    QCOMPARE(rows, (QList<int>{2, 2, 0, 1}));

    // The grid has the focus now; a key typed there goes on in the entry field.
    QVERIFY(grid->hasFocus() || !QApplication::focusWidget());
    QTest::keyClick(grid, Qt::Key_6);
    QTest::keyClick(grid, Qt::Key_9);
    // Waited for instead of checked at once, as the characters may reach the field only through
    // the event loop.
    QTRY_COMPARE(s.edit->text(), QStringLiteral("69"));
}

void TstSalesScreen::checkoutRounding_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("total");
    QTest::newRow("12.35") << "1235" << "12.40";
    // Half a tenth goes up. Rounding to the even digit would give 12.20 here, though it would give
    // 12.40 in the row above.
    QTest::newRow("12.25") << "1225" << "12.30";
    // The carry runs through to the whole units.
    QTest::newRow("9.96") << "0996" << "10.00";
}

void TstSalesScreen::checkoutRounding()
{
    QFETCH(QString, code);
    QFETCH(QString, total);
    Screen s;
    s.scan(code);
    // Needs a line in the sale, which the scan before it supplies.
    s.type(QStringLiteral("c"));
    Ui::TfrmMain& ui = *s.form->ui();
    QCOMPARE(s.form->Edit_Mode(), 10);
    QCOMPARE(ui.lblSUM1->text().trimmed(), total);
    QCOMPARE(ui.edtAccept->text(), total);
    // The amount field starts out filled with the rounded total, so payment and total agree before
    // the cashier types anything.
    QCOMPARE(s.form->_Payment(), s.form->_Sum());
    // The payment view: the big total instead of the lines, the entry field off.
    QVERIFY(ui.pnlCheck->isVisible());
    QVERIFY(ui.pnlSumAndCharge->isVisible());
    QVERIFY(!ui.pnlTempD->isVisible());
    QVERIFY(!ui.edtEnter->isEnabled());
    QVERIFY(!ui.edtAccept1->isVisible());
}

void TstSalesScreen::entryTakesTextOnlyThroughItsKeys()
{
    Screen s;
    s.type(QStringLiteral("69"));
    // An input-method commit (Chinese text, or digits past the limit) does not get in.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("可乐"));
    QApplication::sendEvent(s.edit, &commit);
    QInputMethodEvent digits;
    // 25 digits, more than the field's limit of 20. They must be refused because of the way they
    // come in, and without the box about the length.
    digits.setCommitString(QStringLiteral("0123456789012345678901234"));
    QApplication::sendEvent(s.edit, &digits);
    QCOMPARE(s.edit->text(), QStringLiteral("69"));
    // The events above were sent directly, so they test the field's own refusal. This attribute
    // additionally keeps an input method from being offered there.
    QVERIFY(!s.edit->testAttribute(Qt::WA_InputMethodEnabled));

    // Nor does the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("01234567890123456789012345"));
    QTest::keyClick(s.edit, Qt::Key_V, Qt::ControlModifier);
    // Shift+Insert is the other usual paste shortcut and needs the same refusal as Ctrl+V.
    QTest::keyClick(s.edit, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(s.edit->text(), QStringLiteral("69"));
    // Dropping text and the context menu's Paste would be further ways past the key handling, so
    // both are closed.
    QVERIFY(!s.edit->acceptDrops());
    QCOMPARE(s.edit->contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(s.station.fakes.prompter.shown().empty());
}

void TstSalesScreen::keyboardFilter()
{
    Screen s;
    // The filter is in place as long as the screen exists; the closing test checks that it goes
    // with it.
    QVERIFY(KeyboardHook);
    QTest::keyClick(s.edit, Qt::Key_6);
    QTest::keyClick(s.edit, Qt::Key_A, Qt::ShiftModifier);   // no capital from Shift
    QTest::keyClick(s.edit, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(s.edit, Qt::Key_7, Qt::MetaModifier);
    QTest::keyClick(s.edit, 'A');   // Caps Lock still gives capitals
    // Of the five keys two get through: the plain 6, and the capital that came without a modifier.
    QCOMPARE(s.edit->text(), QStringLiteral("6A"));

    // Over other windows of the program too, while the screen exists.
    QLineEdit other;
    // This field belongs to no screen, yet Shift+X is dropped there and the plain x below passes.
    QTest::keyClick(&other, Qt::Key_X, Qt::ShiftModifier);
    QTest::keyClick(&other, Qt::Key_X);
    QCOMPARE(other.text(), QStringLiteral("x"));
}

// Closing is refused with a message while lines remain, and works once the sale is empty.
void TstSalesScreen::closingIsRefusedWhileTheSaleHasLines()
{
    Screen s;
    s.scan(QStringLiteral("6901"));
    s.station.fakes.prompter.answer(PromptAnswer::Ok);
    QVERIFY(!s.form->close());
    QCOMPARE(s.station.fakes.prompter.texts(), QStringList{QStringLiteral("还有销售数据,请买单或者取消这份单再退出")});
    QCOMPARE(s.station.fakes.prompter.shown().front().caption, QStringLiteral("QuorvelPOS前台"));
    QCOMPARE(s.stored().size(), size_t(1));
    QVERIFY(s.form);

    ClearSaleTemp();
    // The stored rows are already gone, but the sale in memory is reloaded as well before the
    // second attempt to close.
    s.form->sale().reloadLines();
    QVERIFY(s.form->close());
    // Deletion comes later through the event loop, so the pointer is waited for until it turns
    // null.
    QTRY_VERIFY(!s.form);   // released
    QVERIFY(!KeyboardHook);
}

void TstSalesScreen::linkLabelAndReconnectTimer()
{
    Screen s;
    TfrmMain& f = *s.form;
    QVERIFY(f.Timer2().isActive());   // started offline
    // 300,000 ms, or five minutes between attempts, when the constructor is given no other
    // interval.
    QCOMPARE(f.Timer2().interval(), 300000);
    // One call has to keep four things in step: the global flag, the timer, the linking state and
    // the label.
    f.set_IsConnect(true);
    QVERIFY(IsLinked);
    QVERIFY(!f.Timer2().isActive());
    QVERIFY(!f.IsLinking());
    QCOMPARE(f.ui()->lblIsConnect->text(), QStringLiteral("连通状况：连通"));
    f.set_IsConnect(false);
    QVERIFY(!IsLinked);
    // Losing the link must start the timer again, or the station would stay offline.
    QVERIFY(f.Timer2().isActive());
    QCOMPARE(f.ui()->lblIsConnect->text(), QStringLiteral("连通状况：断开"));
}

void TstSalesScreen::screenFormats()
{
    using namespace screen_text;
    // These are the widths for 1024 scaled by 800/1024 and rounded: 48 gives 37.5 and so 38, 72
    // gives 56.25 and so 56.
    QCOMPARE(gridColumnWidths(800), (std::array<int, 10>{38, 125, 175, 38, 56, 56, 75, 75, 50, 75}));
    QCOMPARE(gridColumnWidths(1024), (std::array<int, 10>{48, 160, 224, 48, 72, 72, 96, 96, 64, 96}));
    QCOMPARE(bigAmount(99999.99), QStringLiteral("99999.99"));
    // Amounts fill eight characters. 99999.99 just fits, but 123456.78 would need nine, so the
    // decimals are rounded away and blanks fill the front.
    QCOMPARE(bigAmount(123456.78), QStringLiteral("  123457"));
    // As a double 2.675 lies slightly below its decimal value, and plain formatting would give
    // 2.67. The half cent has to go up all the same.
    QCOMPARE(bigAmount(2.675), QStringLiteral("    2.68"));
    QCOMPARE(paymentField(0), QString(16, QLatin1Char(' ')) + QStringLiteral("0.00"));
    // One more digit takes away two blanks: 16 before "0.00", 14 before "12.50".
    QCOMPARE(paymentField(12.5), QString(14, QLatin1Char(' ')) + QStringLiteral("12.50"));
    // Points appear only when there is a card and the points are not zero. The card's number is
    // not part of the caption.
    QCOMPARE(vipCardCaption(QStringLiteral("V1"), 0), QStringLiteral("贵宾卡:"));
    QCOMPARE(vipCardCaption(QStringLiteral("V1"), 120), QStringLiteral("贵宾卡:(积分:120.00)"));
    QCOMPARE(vipCardCaption(QString(), 120), QStringLiteral("贵宾卡:"));
}

void TstSalesScreen::fillsTheAvailableScreen()
{
    SalesStation station;
    TfrmMain form;
    form.showOnScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The union equals the frame just when the frame covers the whole available area; a larger
    // frame passes too. It is retried because the window system may set the final size after the
    // window shows.
    QTRY_COMPARE(form.frameGeometry().united(available), form.frameGeometry());
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it, below the main function.
QTEST_MAIN(TstSalesScreen)
#include "tst_salesscreen.moc"
