// Gift promotions: the gift lines a sale's lines earn under the rules it met, and the checkout key
// of the real sales screen building them into curPresent, the gift grid and the receipt.
#include "PrinterCapture.h"
#include "GiftLinesModel.h"
#include "GiftPromotions.h"
#include "Money.h"
#include "ScreenDriver.h"
#include "untConstant.h"
#include "ui_untMain.h"

#include <QtTest>

namespace {

// Fills only the number, goods and quantity; the other fields keep the defaults of RetailTempRow.
// In the table below, numbers must run 1, 2, 3 in list order, because giftLines() finds the
// earning line at AboutID - 1.
RetailTempRow line(int no, const QString& goods, double qty)
{
    RetailTempRow row;
    row.NO = no;
    row.g_BarCode = goods;
    row.g_Qty = qty;
    return row;
}

// One gift line as a table row states it: aboutId is the NO of the sale line that earned it. Its
// own running number is left out, because describe() derives that from the position in the list.
struct ExpectedGift {
    int aboutId;
    QString goods;
    double qty;
};

// "goods x qty @line" for comparing whole lists in one message.
QStringList describe(const std::vector<CurPresentRow>& rows)
{
    QStringList out;
    for (const CurPresentRow& r : rows)
        out << QStringLiteral("%1:%2x%3@%4").arg(r.NO).arg(r.g_BarCode).arg(r.g_Qty).arg(r.AboutID);
    return out;
}

QStringList describe(const QList<ExpectedGift>& gifts)
{
    QStringList out;
    int no = 0;
    for (const ExpectedGift& g : gifts)
        out << QStringLiteral("%1:%2x%3@%4").arg(++no).arg(g.goods).arg(g.qty).arg(g.aboutId);
    return out;
}

} // namespace

using Lines = QList<RetailTempRow>;
using Rules = QList<RetailPresentRow>;
using Gifts = QList<ExpectedGift>;
// The data table holds its cells by meta type, so the three list types are declared for
// addColumn() and QFETCH.
Q_DECLARE_METATYPE(Lines)
Q_DECLARE_METATYPE(Rules)
Q_DECLARE_METATYPE(Gifts)

class TstGiftPromotions : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with its _data slot by name and runs it once for each row filled there.
    void giftLines_data();
    void giftLines();
    void giftTakesItsDataFromTheGoodsCopy();
    void checkoutKeyBuildsTheGiftLines();
    void giftLinesTooBigForTheBackOfficeRefuseTheEntry_data();
    void giftLinesTooBigForTheBackOfficeRefuseTheEntry();
};

// A rule reads: goods, quantity that makes one set, gift codes split by slashes, gift quantities
// per set split the same way. The sets are the whole times the rule's quantity goes into the
// line's, and each gift quantity is multiplied by them.
void TstGiftPromotions::giftLines_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<Rules>("rules");
    QTest::addColumn<Gifts>("expected");
    const QString P = QStringLiteral("P1");
    // 5 pieces at 2 a set make 2 sets, the odd piece earning nothing: 2*1 of G1 and 2*3 of G2.
    QTest::newRow("two sets of two gifts") << Lines{line(1, P, 5)} << Rules{{P, 2, "G1/G2", "1/3"}}
                                           << Gifts{{1, "G1", 2}, {1, "G2", 6}};
    // 2 sets give 2*2 of G1; G2 has no quantity of its own and falls back to 1 a set, so 2.
    QTest::newRow("quantity missing for the second gift") << Lines{line(1, P, 4)} << Rules{{P, 2, "G1/G2", "2"}}
                                                          << Gifts{{1, "G1", 4}, {1, "G2", 2}};
    QTest::newRow("zero and unreadable quantities count one") << Lines{line(1, P, 1)} << Rules{{P, 1, "G1/G2", "0/x"}}
                                                              << Gifts{{1, "G1", 1}, {1, "G2", 1}};
    QTest::newRow("empty quantity text") << Lines{line(1, P, 1)} << Rules{{P, 1, "G1/G2", ""}}
                                         << Gifts{{1, "G1", 1}, {1, "G2", 1}};
    // Unlike zero, a negative quantity is not replaced by 1: 1 set times -2 gives -2.
    QTest::newRow("negative quantity stands") << Lines{line(1, P, 1)} << Rules{{P, 1, "G1", "-2"}}
                                              << Gifts{{1, "G1", -2}};
    QTest::newRow("surplus quantities ignored") << Lines{line(1, P, 1)} << Rules{{P, 1, "G1", "2/7/9"}}
                                                << Gifts{{1, "G1", 2}};
    // Without dropping the last slash, "G1/" would yield a second gift with an empty code.
    QTest::newRow("one trailing slash dropped") << Lines{line(1, P, 1)} << Rules{{P, 1, "G1/", "3/"}}
                                                << Gifts{{1, "G1", 3}};
    // Only the end of the list is trimmed. A gap in the middle still takes a number, so G3 becomes
    // gift 3.
    QTest::newRow("empty piece between slashes is a gift") << Lines{line(1, P, 1)} << Rules{{P, 1, "G1//G3", ""}}
                                                           << Gifts{{1, "G1", 1}, {1, "", 1}, {1, "G3", 1}};
    QTest::newRow("below one set") << Lines{line(1, P, 1.9)} << Rules{{P, 2, "G1", "1"}} << Gifts{};
    QTest::newRow("return line earns nothing") << Lines{line(1, P, -4)} << Rules{{P, 2, "G1", "1"}} << Gifts{};
    // The set count is cut down, not rounded: 2.9 would round to 3.
    QTest::newRow("2.9 of 1 is two sets") << Lines{line(1, P, 2.9)} << Rules{{P, 1, "G1", "1"}} << Gifts{{1, "G1", 2}};
    // In binary floating point 0.3 / 0.1 comes out just below 3, so plainly cutting off the
    // fraction would lose a set. The next row has the same trap, with 0.7 / 0.1 just below 7.
    QTest::newRow("0.3 of 0.1 is three sets") << Lines{line(1, P, 0.3)} << Rules{{P, 0.1, "G1", "1"}}
                                              << Gifts{{1, "G1", 3}};
    QTest::newRow("0.7 of 0.1 is seven sets") << Lines{line(1, P, 0.7)} << Rules{{P, 0.1, "G1", "1"}}
                                              << Gifts{{1, "G1", 7}};
    // A set size of zero must be caught before the division, or the set count would be infinite.
    QTest::newRow("rule of zero earns nothing") << Lines{line(1, P, 5)} << Rules{{P, 0, "G1", "1"}} << Gifts{};
    // Together the lines hold 4 pieces, enough for one set of 3, but quantities of the same goods
    // are not added up across lines.
    QTest::newRow("each line judged alone") << Lines{line(1, P, 2), line(2, P, 2)} << Rules{{P, 3, "G1", "1"}} << Gifts{};
    QTest::newRow("every line adds its own gifts, numbered across the sale")
        << Lines{line(1, P, 3), line(2, QStringLiteral("X9"), 1), line(3, QStringLiteral("p1"), 6)}
        << Rules{{P, 3, "G1/G2", "1/1"}} << Gifts{{1, "G1", 1}, {1, "G2", 1}, {3, "G1", 2}, {3, "G2", 2}};
    // The second rule would add 4*5 of G9 if it were applied too.
    QTest::newRow("first rule of the goods counts") << Lines{line(1, P, 4)}
                                                    << Rules{{P, 2, "G1", "1"}, {P, 1, "G9", "5"}} << Gifts{{1, "G1", 2}};
    QTest::newRow("rule of a cancelled line matches nothing") << Lines{line(1, QStringLiteral("X9"), 4)}
                                                              << Rules{{P, 1, "G1", "1"}} << Gifts{};
}

void TstGiftPromotions::giftLines()
{
    QFETCH(Lines, lines);
    QFETCH(Rules, rules);
    QFETCH(Gifts, expected);
    // With an empty goods table no gift finds goods data, so these rows test only the sets,
    // quantities and numbering.
    const qpos::MemTable noGoods;
    const std::vector<CurPresentRow> gifts = GiftPromotions(noGoods).compute(
        std::vector<RetailTempRow>(lines.begin(), lines.end()), std::vector<RetailPresentRow>(rules.begin(), rules.end()));
    QCOMPARE(describe(gifts), describe(expected));
    for (const CurPresentRow& g : gifts) {
        QCOMPARE(g.AboutItem, lines.at(g.AboutID - 1).g_BarCode);
        QCOMPARE(g.g_Price + g.g_Sum + g.g_SpecPrice + g.g_CardPrice, 0.0);
        QCOMPARE(g.g_Discount, 1.0);
    }
}

void TstGiftPromotions::giftTakesItsDataFromTheGoodsCopy()
{
    SalesStation station;
    station.addGoods({QStringLiteral("G1"), QStringLiteral("OWN1"), QStringLiteral("购物袋"), 2.5});
    // The quantity text is empty, so each gift counts one. G404 was never added to the goods,
    // which makes it the gift without data.
    const std::vector<CurPresentRow> gifts = GiftPromotions(station.dm.dtGoods).compute(
        {line(1, QStringLiteral("P1"), 1)}, {{QStringLiteral("P1"), 1, QStringLiteral("g1/G404"), QString()}});
    QCOMPARE(gifts.size(), size_t(2));
    // found without regard to case
    const CurPresentRow& bag = gifts[0];
    // The gift keeps the code as the rule writes it, although its data come from the goods stored
    // as "G1".
    QCOMPARE(bag.g_BarCode, QStringLiteral("g1"));
    QCOMPARE(bag.g_Name, QStringLiteral("购物袋"));
    QCOMPARE(bag.g_ClassNO, QStringLiteral("01"));
    QCOMPARE(bag.g_SalePrice, 2.5);
    QCOMPARE(bag.g_InPrice, 2.5 * 0.7);
    QCOMPARE(bag.g_Counter, QStringLiteral("C1"));
    QCOMPARE(bag.g_MainSupcust, QStringLiteral("S1"));
    QCOMPARE(bag.g_SelDefCode, QStringLiteral("OWN1"));
    // missing from the copy
    const CurPresentRow& unknown = gifts[1];
    // A gift unknown to the goods is still given, with a stock name and zero prices. Class,
    // counter and supplier are a single space, not an empty text.
    QCOMPARE(unknown.g_Name, QStringLiteral("赠品"));
    QCOMPARE(unknown.g_ClassNO, QStringLiteral(" "));
    QCOMPARE(unknown.g_Counter, QStringLiteral(" "));
    QCOMPARE(unknown.g_MainSupcust, QStringLiteral(" "));
    QCOMPARE(unknown.g_SalePrice, 0.0);
    QCOMPARE(unknown.g_InPrice, 0.0);
    QCOMPARE(unknown.g_SelDefCode, QStringLiteral("0"));
}

void TstGiftPromotions::checkoutKeyBuildsTheGiftLines()
{
    ScreenDriver d;
    d.station.addGoods({QStringLiteral("6901"), QStringLiteral("A1"), QStringLiteral("散装花生"), 12});
    d.station.addGoods({QStringLiteral("6903"), QStringLiteral("A3"), QStringLiteral("矿泉水"), 2});
    d.station.addGoods({QStringLiteral("G1"), QStringLiteral("GB"), QStringLiteral("环保购物袋"), 1});
    // One gift for each 0.1 sold, so that 0.3 must earn 3 through the real screen as well.
    d.station.addGiftRule(QStringLiteral("6901"), QStringLiteral("G1"), 0.1);
    qpos::test::PrinterCapture printer;
    BillPrinterType = QStringLiteral("通用");
    BillPrinterPort = QStringLiteral("lpt1");
    d.open();
    CurPresentTable gifts(*d.station.dm.ADOCnLocal);
    // left over from an earlier sale: the checkout key replaces it
    CurPresentRow stale;
    stale.g_BarCode = QStringLiteral("OLD");
    gifts.append(stale);

    const auto enter = [&](const QString& text) {
        QTest::keyClicks(d.edit, text);
        QTest::keyClick(d.edit, Qt::Key_Return);
    };
    // the promoted goods, weighed at 0.3, then a line without a rule
    enter(QStringLiteral("6901"));
    enter(QStringLiteral("6903"));
    QCOMPARE(d.form->sale().lineCount(), 2);
    // Scanning 6901 recorded its rule for this sale; 6903 has none, so the count stays at one.
    QCOMPARE(RetailPresentTable(*d.station.dm.ADOCnLocal).count(), 1);
    RetailTempTable temp(*d.station.dm.ADOCnLocal);
    RetailTempRow weighed = temp.all().front();
    weighed.g_Qty = 0.3;
    // The quantity is written to the table directly, past the screen, so the sale has to reload
    // its lines before the checkout key works on them.
    temp.update(weighed);
    d.form->sale().reloadLines();
    QTest::keyClick(d.edit, Qt::Key_C);

    const std::vector<CurPresentRow> rows = gifts.all();
    // The leftover row is gone and the numbering starts at 1 again.
    QCOMPARE(describe(rows), QStringList{QStringLiteral("1:G1x3@1")});
    QCOMPARE(rows[0].AboutItem, QStringLiteral("6901"));
    QCOMPARE(rows[0].g_Name, QStringLiteral("环保购物袋"));
    QVERIFY(d.form->ui()->grpPresent->isVisible());
    QAbstractItemModel* grid = d.form->ui()->dbgPresent->model();
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->headerData(GiftLinesModel::AboutItem, Qt::Horizontal).toString(), QStringLiteral("相关商品"));
    QCOMPARE(grid->index(0, GiftLinesModel::Name).data().toString(), QStringLiteral("环保购物袋"));
    QCOMPARE(grid->index(0, GiftLinesModel::Qty).data().toString(), QStringLiteral("3.00"));
    QCOMPARE(d.form->ui()->dbgPresent->columnWidth(GiftLinesModel::Name), 100);
    // paid and checked out: the receipt prints them under the sale lines, the sale stores them at no charge
    d.form->set_accept(d.form->_Sum());
    // The payment is set on the form instead of typed: the exact sum and no change.
    d.form->set_Change(0);
    d.form->CheckOut(1);
    const std::vector<RetailDRow> stored = RetailDTable(*d.station.dm.ADOCnLocal).all();
    // Two sale lines and then the gift, which is why the gift is looked for at index 2.
    QCOMPARE(stored.size(), size_t(3));
    QCOMPARE(stored[2].JvdSellWay, QStringLiteral("C"));
    QCOMPARE(stored[2].JvdMercherdiseNo, QStringLiteral("G1"));
    QCOMPARE(stored[2].JvdSaleQty, 3.0);
    QCOMPARE(stored[2].JvdSaleMoney, 0.0);
    const QString paper = printer.paper(PrinterModel::Generic);
    QVERIFY2(paper.contains(QStringLiteral("该单附带以下赠品：--------------\n1 环保购物袋\n              0.00*3.00     0.00\n")), qPrintable(paper));

    // without rules a rebuild leaves no gift line
    RetailPresentTable(*d.station.dm.ADOCnLocal).deleteAll();
    // The rebuild must clear the gifts of the previous one, in the table and in the grid alike.
    d.form->ComputePresents();
    QCOMPARE(gifts.count(), 0);
    QCOMPARE(d.form->ui()->dbgPresent->model()->rowCount(), 0);
}

void TstGiftPromotions::giftLinesTooBigForTheBackOfficeRefuseTheEntry_data()
{
    QTest::addColumn<QString>("giftQty");        // gifts per piece sold
    QTest::addColumn<QStringList>("entries");    // typed on the sales screen, each ended with Enter
    QTest::addColumn<double>("pieces");          // the quantities of the lines taken, added up
    QTest::addColumn<int>("rules");              // gift rules the sale has met
    QTest::addColumn<QStringList>("boxes");
    // The two texts differ, so the expected boxes also show which mode refused the entry.
    const QString scanError = LoadStr(64862);    // the barcode mode's input error
    const QString qtyError = LoadStr(64863);     // the quantity mode's
    const QString tooMany = QStringLiteral("9999999999999");
    QTest::newRow("too many gifts per piece") << tooMany << QStringList{"6901"} << 0.0 << 0 << QStringList{scanError};
    // A refused scan leaves nothing behind, so the second one meets the same refusal.
    QTest::newRow("sold twice") << tooMany << QStringList{"6901", "6901"} << 0.0 << 0
                                << QStringList{scanError, scanError};
    // Twelve digits are the most that fits; the rows with 13 are refused. The sign does not count
    // as a digit, as the negative rows show.
    QTest::newRow("the most the back office stores") << QStringLiteral("999999999999") << QStringList{"6901"} << 1.0
                                                     << 1 << QStringList{};
    QTest::newRow("negative, just as far") << QStringLiteral("-999999999999") << QStringList{"6901"} << 1.0 << 1
                                           << QStringList{};
    QTest::newRow("negative, too many") << QStringLiteral("-1000000000000") << QStringList{"6901"} << 0.0 << 0
                                        << QStringList{scanError};
    // 1,000 pieces earn 10^12 gifts, one more digit than the back office keeps.
    QTest::newRow("quantity before the scan") << QStringLiteral("1000000000") << QStringList{"q1000", "6901"} << 0.0
                                              << 0 << QStringList{scanError};
    // The scan alone earns 10^9 gifts and is taken. Raising it to 1,000 pieces would make 10^12,
    // so the line stays at 1 and keeps its rule.
    QTest::newRow("quantity of the line") << QStringLiteral("1000000000") << QStringList{"6901", "q1000"} << 1.0 << 1
                                          << QStringList{qtyError};
    // 999 * 10^9 is 999,000,000,000, still twelve digits.
    QTest::newRow("quantity within") << QStringLiteral("1000000000") << QStringList{"6901", "q999"} << 999.0 << 1
                                     << QStringList{};
    // Goods without a rule still sell after one refused.
    QTest::newRow("another goods after") << tooMany << QStringList{"6901", "6903"} << 1.0 << 0
                                         << QStringList{scanError};
}

// A gift line is stored as the sale's lines are: a scan or a quantity that would give one the back
// office cannot store is refused with the mode's input error, and leaves neither a line nor the rule.
void TstGiftPromotions::giftLinesTooBigForTheBackOfficeRefuseTheEntry()
{
    QFETCH(QString, giftQty);
    QFETCH(QStringList, entries);
    QFETCH(double, pieces);
    QFETCH(int, rules);
    QFETCH(QStringList, boxes);
    ScreenDriver d;
    d.station.addGoods({QStringLiteral("6901"), QStringLiteral("A1"), QStringLiteral("散装花生"), 12});
    d.station.addGoods({QStringLiteral("6903"), QStringLiteral("A3"), QStringLiteral("矿泉水"), 2});
    d.station.addGoods({QStringLiteral("G1"), QStringLiteral("GB"), QStringLiteral("环保购物袋"), 1});
    d.station.addGiftRule(QStringLiteral("6901"), QStringLiteral("G1"), 1, giftQty);
    // It has to lie above 1,000, or q1000 would be stopped by this bound and the gift check never
    // reached.
    MaxNumber = 9999;   // the station's own bound of a typed quantity
    d.open();
    // Answers are queued before any key is typed, one for each box the row expects.
    for (qsizetype i = 0; i < boxes.size(); ++i)
        d.station.fakes.prompter.answer(qpos::PromptAnswer::Ok);
    for (const QString& entry : entries) {
        QTest::keyClicks(d.edit, entry);
        QTest::keyClick(d.edit, Qt::Key_Return);
    }
    // Comparing the whole list catches a missing box, an extra one and a wrong order.
    QCOMPARE(d.station.fakes.prompter.texts(), boxes);
    double taken = 0;
    for (const RetailTempRow& line : RetailTempTable(*d.station.dm.ADOCnLocal).all())
        taken += line.g_Qty;
    QCOMPARE(taken, pieces);
    QCOMPARE(RetailPresentTable(*d.station.dm.ADOCnLocal).count(), rules);
    // With every entry refused there is no sale to check out.
    if (taken == 0)
        return;
    // What was taken checks out with gift lines the back office can store.
    QTest::keyClick(d.edit, Qt::Key_C);
    // The rule names one gift and one piece makes a set, so each recorded rule gives exactly one
    // gift line. The row selling only 6903 reaches this point with no rule and expects no gift.
    QCOMPARE(CurPresentTable(*d.station.dm.ADOCnLocal).count(), rules);
    for (const CurPresentRow& gift : CurPresentTable(*d.station.dm.ADOCnLocal).all())
        QVERIFY2(fitsStoredColumn(gift.g_Qty), qPrintable(money::general(gift.g_Qty)));
}

// The moc output is included below because the Q_OBJECT class is defined in this source file, not
// in a header.
QTEST_MAIN(TstGiftPromotions)
#include "tst_giftpromotions.moc"
