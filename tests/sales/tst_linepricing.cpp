// Pricing a line from a goods record, and reading fresh-goods codes and typed prices, without a
// screen or a lookup: the record is filled here as a lookup would fill it.
#include "LinePricing.h"

#include <QTest>

#include <cmath>

namespace {

// Checks how a goods line is priced and how scanned codes and typed prices are read, by calling
// the pricing functions directly. One builder fills a goods record with its retail, special and
// member price, the other fills the rules of a sale; both go to PriceLine together with an
// optional label amount. Table-driven tests keep inputs and expected results in a _data method and
// compare them in the method it feeds, while package and fresh-goods lines are worked through case
// by case. No state is shared between tests, so they can run alone or in another order.
TGoodsInfo goods(double retail, double special, double member)
{
    // Package fields stay as TGoodsInfo leaves them; ordinaryLines relies on this, since it
    // expects such a record not to price as a package.
    TGoodsInfo g;
    g.JvdMercherdiseNo = QStringLiteral("6902");
    g.JvdMercherdiseName = QStringLiteral("雪碧");
    g.JvdSalePrice = retail;
    g.tp_specPrice = special;
    g.tp_cardPrice = member;
    return g;
}

// The defaults describe a plain sale: no card, member factor -1 for unknown, bill factor 1 for
// nothing off, promotions on, one unit. Arguments are positional, so a row that only wants
// quantity 3 still spells out the five before it: rules(false, false, -1, 1, true, 3).
PricingRules rules(bool card = false, bool discountMode = false, double memberDiscount = -1, double billDiscount = 1,
                   bool promotions = true, double qty = 1)
{
    PricingRules r;
    r.memberCard = card;
    r.discountMode = discountMode;
    r.memberDiscount = memberDiscount;
    r.discount = billDiscount;
    r.promotionsApply = promotions;
    r.qty = qty;
    return r;
}

} // namespace

// Qt Test pairs a slot with its _data slot by name alone. Renaming one without the other leaves
// QFETCH without a table to read.
class TstLinePricing : public QObject {
    Q_OBJECT
private slots:
    void ordinaryLines_data();
    void ordinaryLines();
    void packageLine();
    void freshGoodsLines();
    void freshCodes_data();
    void freshCodes();
    void typedPrices_data();
    void typedPrices();
};

void TstLinePricing::ordinaryLines_data()
{
    // A row must stream its values in the order of these columns and with their exact types, which
    // is why whole prices are written 8.0 and not 8.
    QTest::addColumn<TGoodsInfo>("goods");
    QTest::addColumn<PricingRules>("rules");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("discount");
    QTest::addColumn<double>("specPrice");
    QTest::addColumn<double>("sum");

    // Special 8 is below both retail 10 and member 9, so it is charged and the line is type 1.
    QTest::newRow("member price mode: special 8 below member 9") << goods(10, 8, 9) << rules(true) << 1 << 8.0 << 1.0
                                                                << 8.0 << 8.0;
    // A special price equal to retail is no offer. Member 9 is then the lowest and makes the line
    // type 2, while g_SpecPrice still records 10.
    QTest::newRow("member price mode: special 10, member 9") << goods(10, 10, 9) << rules(true) << 2 << 9.0 << 1.0
                                                            << 10.0 << 9.0;
    // The factor works on retail: 10 * 0.9 = 9, although the special price alone would give 8. The
    // special price is still recorded.
    QTest::newRow("member discount 0.9 over a special price") << goods(10, 8, 10) << rules(true, true, 0.9) << 2 << 9.0
                                                             << 0.9 << 8.0 << 9.0;
    // Without a usable factor the choice falls back to comparing prices, so special 8 wins as in
    // the first row and no discount is recorded.
    QTest::newRow("member discount unknown: member price rules") << goods(10, 8, 10) << rules(true, true, -1) << 1 << 8.0
                                                                << 1.0 << 8.0 << 8.0;
    // 95 lies outside 0 to 1 and is not scaled to 0.95; the price stays 10.
    QTest::newRow("member discount 95 counts as none") << goods(10, 10, 10) << rules(true, true, 95) << 0 << 10.0 << 1.0
                                                       << 10.0 << 10.0;
    // Factor 0 is valid and must not be taken for a missing one: 10 * 0 = 0, still type 2.
    QTest::newRow("member discount 0: free for members") << goods(10, 10, 10) << rules(true, true, 0) << 2 << 0.0 << 0.0
                                                         << 10.0 << 0.0;
    QTest::newRow("member discount without a card") << goods(10, 10, 10) << rules(false, true, 0.9) << 0 << 10.0 << 1.0
                                                    << 10.0 << 10.0;
    // The bill discount lowers the price to 10 * 0.9 = 9 but leaves the type at 0 and the recorded
    // special price at 10.
    QTest::newRow("bill discount 0.9") << goods(10, 10, 10) << rules(false, false, -1, 0.9) << 0 << 9.0 << 0.9 << 10.0
                                       << 9.0;
    // The price stays 8, not 7.2, yet g_Discount still carries 0.9.
    QTest::newRow("bill discount with a special price: recorded, not applied")
        << goods(10, 8, 10) << rules(false, false, -1, 0.9) << 1 << 8.0 << 0.9 << 8.0 << 8.0;
    // At 12 against retail 10 the special price is no offer, hence type 0, but it is the amount
    // charged.
    QTest::newRow("special above retail is the base") << goods(10, 12, 10) << rules() << 0 << 12.0 << 1.0 << 12.0 << 12.0;
    QTest::newRow("quantity 3") << goods(10, 10, 10) << rules(false, false, -1, 1, true, 3) << 0 << 10.0 << 1.0 << 10.0
                                << 30.0;
    // The card, special 8 and member 9 are all passed over, and the bill factor 0.9 is recorded
    // without lowering the price of 10.
    QTest::newRow("promotions off: retail everywhere") << goods(10, 8, 9) << rules(true, false, -1, 0.9, false) << 0
                                                       << 10.0 << 0.9 << 10.0 << 10.0;
}

void TstLinePricing::ordinaryLines()
{
    QFETCH(TGoodsInfo, goods);
    QFETCH(PricingRules, rules);
    QFETCH(int, type);
    QFETCH(double, price);
    QFETCH(double, discount);
    QFETCH(double, specPrice);
    QFETCH(double, sum);

    // With no label amount, the quantity comes from the rules.
    const PricedLine priced = PriceLine(goods, rules, std::nullopt);
    QVERIFY(!priced.package);
    QCOMPARE(priced.line.g_PriceType, type);
    // QCOMPARE allows doubles a small relative difference, so 10 * 0.9 passes as 9.0. An expected
    // 0.0 matches nothing but zero.
    QCOMPARE(priced.line.g_Price, price);
    QCOMPARE(priced.line.g_Discount, discount);
    QCOMPARE(priced.line.g_SpecPrice, specPrice);
    QCOMPARE(priced.line.g_Sum, sum);
    QCOMPARE(priced.line.g_BarCode, QStringLiteral("6902"));
    // The retail column keeps the record's price even where a special or member price is charged.
    QCOMPARE(priced.line.g_SalePrice, goods.JvdSalePrice);
    // With promotions off the member column must show retail as well, 10 and not 9 in that row.
    if (!rules.promotionsApply)
        QCOMPARE(priced.line.g_CardPrice, goods.JvdSalePrice);
}

void TstLinePricing::packageLine()
{
    // The package price is spread over its units: 12 / 6 = 2 each, which then fills all four price
    // columns in place of retail 2.5 and member 2.2.
    TGoodsInfo g = goods(2.5, 2, 2.2);
    g.JvdBigMercherdiseNo = QStringLiteral("16904");
    g.JvdBigInvolveQty = 6;
    g.JvdBigParentPrice = 12;
    // Neither a member discount nor the bill discount nor the quantity touches a package.
    const PricedLine priced = PriceLine(g, rules(true, true, 0.5, 0.8, true, 3), std::nullopt);
    QVERIFY(priced.package);
    QCOMPARE(priced.line.g_PriceType, 5);
    // The six units come from the package; the 3 in the rules is ignored.
    QCOMPARE(priced.line.g_Qty, 6.0);
    QCOMPARE(priced.line.g_Price, 2.0);
    QCOMPARE(priced.line.g_SalePrice, 2.0);
    QCOMPARE(priced.line.g_SpecPrice, 2.0);
    QCOMPARE(priced.line.g_CardPrice, 2.0);
    QCOMPARE(priced.line.g_Sum, 12.0);
    QCOMPARE(priced.line.g_Discount, 1.0);
    QCOMPARE(PackageNotice(g), QStringLiteral("雪碧大包装（条码16904,单价12圆）将转换为6小包装（条码6902）."));

    // The notice prints the price without padding: 12 appears as "12" and 12.5 as "12.5".
    g.JvdBigParentPrice = 12.5;
    QVERIFY(PackageNotice(g).contains(QStringLiteral(",单价12.5圆")));

    // A package of no units is priced as the goods itself.
    g.JvdBigInvolveQty = 0;
    // The package code is still set, so the code alone does not make a package. Zero units would
    // also mean dividing 12.5 by 0. Special 2 below retail 2.5 gives type 1.
    const PricedLine single = PriceLine(g, rules(), std::nullopt);
    QVERIFY(!single.package);
    QCOMPARE(single.line.g_PriceType, 1);
    QCOMPARE(single.line.g_Price, 2.0);
}

void TstLinePricing::freshGoodsLines()
{
    // 12.50 of goods at a special price of 25: half a unit, the label's amount.
    PricedLine p = PriceLine(goods(30, 25, 30), rules(false, false, -1, 0.8, true, 3), 12.5);
    // The quantity is derived as 12.5 / 25 = 0.5 and replaces the 3 in the rules.
    QCOMPARE(p.line.g_Qty, 0.5);
    QCOMPARE(p.line.g_Price, 25.0);
    QCOMPARE(p.line.g_Sum, 12.5);
    // The bill factor 0.8 is not even recorded here, unlike on an ordinary line with a special
    // price.
    QCOMPARE(p.line.g_Discount, 1.0);
    QCOMPARE(p.line.g_PriceType, 1);

    // A member price below both: the price changes, the type and the amount stay.
    p = PriceLine(goods(30, 25, 20), rules(true), 12.5);
    QCOMPARE(p.line.g_Price, 20.0);
    QCOMPARE(p.line.g_PriceType, 1);
    // The sum is the label's amount, so the lower member price does not reduce it.
    QCOMPARE(p.line.g_Sum, 12.5);

    // Special price 0: one unit at 0 (the zero-price prompt follows).
    p = PriceLine(goods(0, 0, 0), rules(), 12.5);
    // 12.5 cannot be divided by a special price of 0, so the quantity falls back to one.
    QCOMPARE(p.line.g_Qty, 1.0);
    QCOMPARE(p.line.g_Price, 0.0);

    // Promotions off: the special price is the price of every column, type 0.
    p = PriceLine(goods(30, 25, 20), rules(true, false, -1, 1, false), 12.5);
    QCOMPARE(p.line.g_PriceType, 0);
    // Here the base is special 25, whereas an ordinary line with promotions off falls back to
    // retail.
    QCOMPARE(p.line.g_Price, 25.0);
    QCOMPARE(p.line.g_SalePrice, 25.0);
    QCOMPARE(p.line.g_CardPrice, 25.0);
    QCOMPARE(p.line.g_Qty, 0.5);
}

void TstLinePricing::freshCodes_data()
{
    // A fresh-goods code has 13 characters: the prefix, the lookup code up to the seventh
    // character, five digits of amount in cents, and a last character outside the amount. So 2
    // 001234 01250 8 gives lookup 001234 and 12.50.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<double>("amount");   // -1: not a fresh-goods code
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("prefix 2") << "2001234012508" << "2" << "001234" << 12.5 << false;
    // Any length other than 13 sends the whole code to the lookup unchanged.
    QTest::newRow("12 characters") << "200123401250" << "2" << "200123401250" << -1.0 << false;
    QTest::newRow("14 characters") << "20012340125089" << "2" << "20012340125089" << -1.0 << false;
    QTest::newRow("another prefix") << "6901234012508" << "2" << "6901234012508" << -1.0 << false;
    QTest::newRow("empty prefix: every 13 characters") << "6901234012508" << "" << "6901234" << 12.5 << false;
    // A longer prefix shortens the lookup code to five characters; the amount still starts at the
    // eighth, and 99999 cents are 999.99.
    QTest::newRow("two-character prefix") << "2101234999998" << "21" << "01234" << 999.99 << false;
    QTest::newRow("amount with a letter") << "200123401x508" << "2" << "001234" << -1.0 << true;
    QTest::newRow("amount with a blank") << "2001234 12508" << "2" << "001234" << -1.0 << true;
    // A general number parser would accept "-1250", so the five characters must be checked as
    // digits.
    QTest::newRow("amount with a sign") << "2001234-1250x" << "2" << "001234" << -1.0 << true;
}

void TstLinePricing::freshCodes()
{
    QFETCH(QString, code);
    QFETCH(QString, prefix);
    QFETCH(QString, lookup);
    QFETCH(double, amount);
    QFETCH(bool, unreadable);
    const FreshCode fresh = ReadFreshCode(code, prefix);
    QCOMPARE(fresh.unreadable, unreadable);
    // The lookup column of unreadable rows is therefore not compared.
    if (!unreadable)
        QCOMPARE(fresh.lookupCode, lookup);
    QCOMPARE(fresh.amount.has_value(), amount >= 0);
    if (fresh.amount)
        QCOMPARE(*fresh.amount, amount);
}

void TstLinePricing::typedPrices_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("price");   // 0: asked again
    QTest::newRow("2.5") << "2.5" << 2.5;
    QTest::newRow("blanks around") << " 3 " << 3.0;
    // The text is not rounded to cents before the test against 0.
    QTest::newRow("0.00005 is above 0") << "0.00005" << 0.00005;
    QTest::newRow("zero") << "0" << 0.0;
    QTest::newRow("negative") << "-1" << 0.0;
    QTest::newRow("not a number") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    // The upper limit is exclusive: 10^12 is refused and 999999999999 accepted.
    QTest::newRow("10^12") << "1e12" << 0.0;
    QTest::newRow("just below 10^12") << "999999999999" << 999999999999.0;
    QTest::newRow("overflows") << "1e400" << 0.0;
    // Qt's own conversion reads "inf" as a number, so the range test has to refuse it.
    QTest::newRow("inf") << "inf" << 0.0;
    QTest::newRow("hex") << "0x10" << 0.0;
}

void TstLinePricing::typedPrices()
{
    QFETCH(QString, text);
    QFETCH(double, price);
    const std::optional<double> read = ReadTypedPrice(text);
    // 0 can stand for "no value" in the column because a price of 0 is itself refused.
    QCOMPARE(read.has_value(), price > 0);
    if (read)
        QCOMPARE(*read, price);
}

QTEST_MAIN(TstLinePricing)
#include "tst_linepricing.moc"
