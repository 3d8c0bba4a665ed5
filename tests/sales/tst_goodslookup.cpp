// The local goods lookup over small copies: the four kinds of code, the special price and gift rule
// in force, and the second-barcode lookup of the cancel-line mode.
#include "GoodsLookup.h"
#include "MemTable.h"
#include "SaleRecord.h"
#include "TestDoubles.h"

#include <QtTest>

using qpos::FieldType;
using qpos::MemColumn;
using qpos::MemTable;

namespace {

MemColumn col(const char* name, FieldType type = FieldType::String)
{
    MemColumn c;
    c.name = QString::fromLatin1(name);
    c.type = type;
    return c;
}

// Six goods whose codes collide on purpose, so row order and code values are both part of the
// tests. Some texts carry blanks at the ends to show that the lookup trims what it returns. A new
// row must not reuse a code that a kindsOfCode case expects to be unknown, such as 123 or 7901 for
// a second goods.
MemTable goodsCopy()
{
    MemTable t({col("JvdMercherdiseNo"), col("JvdMercherdiseSecondNo"), col("JvdMercherdiseName"),
                col("JvdMercherdiseClassNo"), col("JvdUnit_no"), col("JvdMercherdiseSize"),
                col("JvdPrice", FieldType::Float), col("JvdSalePrice", FieldType::Float), col("JvdBigMercherdiseNo"),
                col("JvdBigInvolveQty", FieldType::Float), col("JvdBigParentPrice", FieldType::Float),
                col("JvdMercherdiseCounter"), col("JvdVipPrice", FieldType::Float), col("JvdMajorSup")});
    // Class, unit, size, purchase side price 2.0, counter and supplier are the same for every
    // goods. Leaving out the last three arguments gives a null package barcode with quantity and
    // price 0.
    auto add = [&](const char* no, const char* own, const char* name, double sale, double vip, QVariant bigNo = {},
                   double bigQty = 0, double bigPrice = 0) {
        t.appendRow({QString::fromUtf8(no), QString::fromUtf8(own), QString::fromUtf8(name), QStringLiteral(" 01 "),
                     QStringLiteral("瓶"), QStringLiteral("500ml "), 2.0, sale, bigNo, bigQty, bigPrice,
                     QStringLiteral(" G01 "), vip, QStringLiteral("S1 ")});
    };
    // The only goods with a package barcode, and the only one with a member price, 3.2 against a
    // retail price of 3.5. The others pass 0 there, which the lookup turns into the retail price.
    add("6901", "A01", " 可口可乐 ", 3.5, 3.2, QStringLiteral("7901"), 12, 40);
    add("6902", "B02", "雪碧", 4.0, 0);
    add("ABC1", "C03", "散装糖", 9.9, 0);
    add("6904", "X4", "矿泉水", 1.5, 0);
    add("6905", "6902", "雪碧二号", 4.5, 0);    // own code equal to another goods' number
    add("6906", "X4", "矿泉水二号", 1.6, 0);    // the same own code again: the first in the copy wins
    return t;
}

// Maps a second barcode to a goods number. The last two rows lead nowhere, so a hit in this copy
// alone is not enough for a goods to be found.
MemTable multiCodeCopy()
{
    MemTable t({col("JvdSecondNo"), col("JvdMercherdiseNo")});
    t.appendRow({QStringLiteral("6899"), QStringLiteral("6904")});
    t.appendRow({QStringLiteral("6904"), QStringLiteral("6901")});   // a second barcode equal to a goods number
    t.appendRow({QStringLiteral("6898"), QStringLiteral("9999")});   // its goods is not in the copy
    t.appendRow({QStringLiteral("6897"), QStringLiteral("  ")});     // no goods number at all
    return t;
}

// One row of the special-price copy; empty texts and dates are nulls.
struct SpRow {
    // The defaults name the branch and goods that Fixture::find and the price tests ask for, so a
    // case sets only the fields it is about. Designated initializers must follow the order of
    // these members; moving one breaks the rows below.
    const char* branch = "01";
    const char* goods = "6901";
    const char* type = "0";
    double price = 0;
    const char* begin = "";
    const char* end = "";
    const char* startTime = "";
    const char* endTime = "";
    const char* memo = "";
    const char* giftBegin = "";
    const char* giftEnd = "";
    const char* giftItem = "";
    const char* giftQty = "";
    double saleQty = 0;
};

// Reads the first character, so s must point to a text, if only an empty one.
QVariant textOrNull(const char* s)
{
    return *s ? QVariant(QString::fromUtf8(s)) : QVariant();
}

QVariant dateOrNull(const char* s)
{
    return *s ? QVariant(QDateTime::fromString(QString::fromLatin1(s), Qt::ISODate)) : QVariant();
}

// Builds the copy from the rows in the order given. That order matters: among price rows in force
// the later one wins, among gift rules the first.
MemTable specialPriceCopy(const QList<SpRow>& rows)
{
    MemTable t({col("JvdSPID", FieldType::BigInt), col("JvdBranchNo"), col("JvdMercherdiseNo"), col("JvdSPtype"),
                col("JvdSPprice", FieldType::Float), col("JvdBeginDate", FieldType::DateTime),
                col("JvdEndDate", FieldType::DateTime), col("JvdStartTime"), col("JvdEndTime"), col("JvdJvdMemo3"),
                col("JvdPresentStdDate", FieldType::DateTime), col("JvdPresentEndDate", FieldType::DateTime),
                col("JvdPresentMercherdise"), col("JvdPresentQty"), col("JvdPresentAmt"),
                col("JvdSaleQQty", FieldType::Float)});
    // Ids count up from 1 with the list, so id order and row order always agree in these tests.
    qint64 id = 1;
    for (const SpRow& r : rows)
        t.appendRow({id++, textOrNull(r.branch), textOrNull(r.goods), textOrNull(r.type), r.price,
                     dateOrNull(r.begin), dateOrNull(r.end), textOrNull(r.startTime), textOrNull(r.endTime),
                     textOrNull(r.memo), dateOrNull(r.giftBegin), dateOrNull(r.giftEnd), textOrNull(r.giftItem),
                     textOrNull(r.giftQty), QStringLiteral("0"), r.saleQty});
    // Built after the last append so that it covers all rows. The goods and second-barcode copies
    // are handed over without an index.
    t.buildIndex(t.requireColumn(u"JvdMercherdiseNo"));
    return t;
}

// An ISO text without an offset is read as local time. Row dates are parsed the same way, so the
// clock and the date windows compare in one time zone.
QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// A lookup over the three copies with its own clock.
struct Fixture {
    MemTable goods = goodsCopy();
    MemTable multi = multiCodeCopy();
    MemTable special;
    TStoredProc unusedProc;
    // Noon on 9 February 2026 unless a test sets it otherwise; unreadableDailyWindowStopsTheLookup
    // relies on this date lying inside its row's window.
    qpos::test::FakeClock clock{at("2026-02-09T12:00:00")};

    explicit Fixture(const QList<SpRow>& rows = {}) : special(specialPriceCopy(rows)) {}

    // Makes a new lookup for each call over the fixture's copies and clock, so a test may move the
    // clock between two calls.
    TGoodsInfo find(const QString& code, const QString& branch = QStringLiteral("01"),
                    const QString& mode = QStringLiteral("barcode"))
    {
        TGoodsLookup lookup(goods, multi, special, unusedProc, nullptr, &clock);
        TGoodsInfo gg;
        // A stale value put in on purpose: kindsOfCode compares a failed lookup with an empty
        // record, which holds only if the lookup clears what it was given.
        gg.JvdMercherdiseName = QStringLiteral("left over from the last scan");
        lookup.FindGoodsLocal(branch, code, mode, 1, gg);
        return gg;
    }
};

} // namespace

// Lets addColumn and QFETCH carry a list of rows. The macro specializes a Qt template, so it has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<SpRow>)

class TstGoodsLookup : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in this order, but not those ending in _data: they supply the
    // rows for the slot of the same name, so the two must be renamed together.
    void kindsOfCode_data();
    void kindsOfCode();
    void foundRecordIsTrimmedAndDefaulted();
    void specialPrice_data();
    void specialPrice();
    void giftRule_data();
    void giftRule();
    void unreadableDailyWindowStopsTheLookup();
    void multiCodeFromCopy();
    void serverLookupWithoutConnectionFails();
};

void TstGoodsLookup::kindsOfCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("goodsNo");   // empty: not found
    QTest::addColumn<QString>("bigNo");

    // This goods has package barcode 7901, yet bigNo is expected empty: the package fields are
    // filled only when the package barcode itself was scanned.
    QTest::newRow("goods number") << "6901" << "barcode" << "6901" << "";
    // Both the code and the mode match regardless of case, and the result carries the number as
    // the copy spells it.
    QTest::newRow("goods number in another case") << "abc1" << "BarCode" << "ABC1" << "";
    // 6904 is also a second barcode leading to 6901; getting 6904 back shows that goods numbers
    // are tried first.
    QTest::newRow("goods number before second barcode") << "6904" << "barcode" << "6904" << "";
    // 6902 is also the own code of 6905, which must not win.
    QTest::newRow("goods number before own code") << "6902" << "barcode" << "6902" << "";
    QTest::newRow("second barcode") << "6899" << "barcode" << "6904" << "";
    QTest::newRow("package barcode") << "7901" << "barcode" << "6901" << "7901";
    QTest::newRow("own code, first in the copy") << "x4" << "barcode" << "6904" << "";
    QTest::newRow("second barcode of missing goods") << "6898" << "barcode" << "" << "";
    QTest::newRow("second barcode without goods number") << "6897" << "barcode" << "" << "";
    QTest::newRow("unknown") << "123" << "barcode" << "" << "";
    // Codes match as a whole: 690 begins five goods numbers and finds none of them.
    QTest::newRow("part of a code") << "690" << "barcode" << "" << "";
    // A known goods number is still not found when the mode is not barcode.
    QTest::newRow("other kind of code") << "6901" << "plu" << "" << "";
}

void TstGoodsLookup::kindsOfCode()
{
    QFETCH(QString, code);
    QFETCH(QString, mode);
    QFETCH(QString, goodsNo);
    QFETCH(QString, bigNo);
    Fixture f;
    const TGoodsInfo gg = f.find(code, QStringLiteral("01"), mode);
    QCOMPARE(gg.JvdMercherdiseNo, goodsNo);
    QCOMPARE(gg.JvdBigMercherdiseNo, bigNo);
    if (goodsNo.isEmpty()) {
        QVERIFY(gg == TGoodsInfo{});   // cleared, nothing of the previous goods left
    } else if (bigNo.isEmpty()) {
        QCOMPARE(gg.JvdBigInvolveQty, 0.0);
        QCOMPARE(gg.JvdBigParentPrice, 0.0);
    } else {
        // The values of the 6901 row, the one goods reached through a package barcode.
        QCOMPARE(gg.JvdBigInvolveQty, 12.0);
        QCOMPARE(gg.JvdBigParentPrice, 40.0);
    }
}

void TstGoodsLookup::foundRecordIsTrimmedAndDefaulted()
{
    Fixture f;
    // Fields not set below, such as the package barcode and the gift fields, are expected at their
    // defaults.
    TGoodsInfo expected;
    expected.JvdMercherdiseNo = QStringLiteral("6901");
    expected.JvdMercherdiseSecondNo = QStringLiteral("A01");
    expected.JvdMercherdiseName = QStringLiteral("可口可乐");
    expected.JvdMercherdiseClassNo = QStringLiteral("01");
    expected.JvdUnit_no = QStringLiteral("瓶");
    expected.JvdMercherdiseSize = QStringLiteral("500ml");
    expected.JvdPrice = 2.0;
    expected.JvdSalePrice = 3.5;
    expected.JvdMercherdiseCounter = QStringLiteral("G01");
    expected.JvdMajorSup = QStringLiteral("S1");
    expected.tp_specPrice = 3.5;    // no special price: the retail price
    expected.tp_cardPrice = 3.2;
    QVERIFY(f.find(QStringLiteral("6901")) == expected);

    // No member price: the retail price.
    QCOMPARE(f.find(QStringLiteral("6902")).tp_cardPrice, Extended(4.0));
}

void TstGoodsLookup::specialPrice_data()
{
    QTest::addColumn<QList<SpRow>>("rows");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<double>("specPrice");

    const SpRow a{.price = 3.0, .begin = "2026-02-01T00:00:00", .end = "2026-02-28T00:00:00"};
    // Begins at 15:30 and ends at midnight opening 9 February, but only the dates count: it is in
    // force from 00:00:00 on the 1st to 23:59:59 on the 9th.
    const SpRow b{.price = 2.9, .begin = "2026-02-01T15:30:00", .end = "2026-02-09T00:00:00"};
    // The memo makes this a daily-window row: it starts with pe once leading blanks and case are
    // ignored. Both ends of the window belong to it, so 12:00:00 still gives 2.5 and 12:00:01 does
    // not.
    const SpRow daily{.price = 2.5, .begin = "2026-02-01T00:00:00", .end = "2026-02-28T00:00:00",
                      .startTime = "08:00:00", .endTime = "12:00:00", .memo = "  Pe 时段特价"};
    // The daily row stands first, where the later-row rule alone would let b beat it; its 2.5
    // therefore shows that the window takes precedence.
    const QList<SpRow> three{daily, a, b};

    QTest::newRow("none") << QList<SpRow>{} << "2026-02-09T12:00:00" << "01" << 3.5;
    QTest::newRow("later of two wins") << QList<SpRow>{a, b} << "2026-02-09T23:59:59" << "01" << 2.9;
    QTest::newRow("last day counts whole, first day too") << QList<SpRow>{b} << "2026-02-01T00:00:00" << "01" << 2.9;
    // b ended on the 9th, so the lookup falls back to a, which runs to the 28th, and gives 3.0
    // instead of the retail 3.5.
    QTest::newRow("day after the last") << QList<SpRow>{a, b} << "2026-02-10T00:00:00" << "01" << 3.0;
    QTest::newRow("before the first day") << QList<SpRow>{a} << "2026-01-31T23:59:59" << "01" << 3.5;
    QTest::newRow("daily window wins wherever it stands") << three << "2026-02-09T12:00:00" << "01" << 2.5;
    QTest::newRow("daily window at its start") << three << "2026-02-09T08:00:00" << "01" << 2.5;
    QTest::newRow("after the daily window") << three << "2026-02-09T12:00:01" << "01" << 2.9;
    QTest::newRow("before the daily window") << three << "2026-02-09T07:59:59" << "01" << 2.9;
    QTest::newRow("branch is the first two characters") << three << "2026-02-09T10:00:00" << "0105" << 2.5;
    QTest::newRow("other branch") << three << "2026-02-09T10:00:00" << "02" << 3.5;

    // At 10:00 the row would apply if its two times were swapped into order. They are not, so the
    // retail price 3.5 stays.
    SpRow reversed = daily;
    reversed.startTime = "12:00:00";
    reversed.endTime = "08:00:00";
    QTest::newRow("daily window ending before it starts") << QList<SpRow>{reversed} << "2026-02-09T10:00:00" << "01"
                                                          << 3.5;
    SpRow notPe = daily;
    notPe.memo = "p e";   // no daily window: in force all day
    QTest::newRow("memo not starting with pe") << QList<SpRow>{notPe} << "2026-02-09T20:00:00" << "01" << 2.5;
    SpRow zero = a;
    zero.price = 0;
    // The zero row is the later one and still wins over a; its 0 then means no special price, so
    // the result is the retail 3.5, not a's 3.0.
    QTest::newRow("special price 0 is none") << QList<SpRow>{a, zero} << "2026-02-09T10:00:00" << "01" << 3.5;
    SpRow noEnd = a;
    noEnd.end = "";
    QTest::newRow("no last date: never in force") << QList<SpRow>{noEnd} << "2026-02-09T10:00:00" << "01" << 3.5;
    SpRow otherGoods = a;
    otherGoods.goods = "6902";
    QTest::newRow("other goods") << QList<SpRow>{otherGoods} << "2026-02-09T10:00:00" << "01" << 3.5;
    SpRow gift = a;
    gift.type = "3";
    QTest::newRow("a gift row is no price") << QList<SpRow>{gift} << "2026-02-09T10:00:00" << "01" << 3.5;
}

void TstGoodsLookup::specialPrice()
{
    QFETCH(QList<SpRow>, rows);
    QFETCH(QString, now);
    QFETCH(QString, branch);
    QFETCH(double, specPrice);
    Fixture f(rows);
    f.clock.set(QDateTime::fromString(now, Qt::ISODate));
    const TGoodsInfo gg = f.find(QStringLiteral("6901"), branch);
    // Checked first because 3.5 is expected in many cases: it must come from a goods that was
    // found.
    QCOMPARE(gg.JvdMercherdiseNo, QStringLiteral("6901"));
    QCOMPARE(double(gg.tp_specPrice), specPrice);
}

void TstGoodsLookup::giftRule_data()
{
    QTest::addColumn<QList<SpRow>>("rows");
    QTest::addColumn<QString>("giftItem");
    QTest::addColumn<double>("saleQty");

    // Ends on the 9th and is still in force at 23:59 that day, the time giftRule sets. The item
    // text is trimmed but not split at the slash.
    const SpRow first{.type = "3", .giftBegin = "2026-02-01T00:00:00", .giftEnd = "2026-02-09T00:00:00",
                      .giftItem = " 9001/9002 ", .giftQty = "1/2", .saleQty = 3};
    const SpRow second{.type = "3", .giftBegin = "2026-02-01T00:00:00", .giftEnd = "2026-03-01T00:00:00",
                       .giftItem = "9003", .giftQty = "1", .saleQty = 2};
    // Ends the day before the time giftRule sets.
    SpRow ended = first;
    ended.giftEnd = "2026-02-08T00:00:00";
    SpRow priceDates = second;   // the special-price dates play no part in a gift rule
    priceDates.giftBegin = "";
    priceDates.giftEnd = "";
    priceDates.begin = "2026-02-01T00:00:00";
    priceDates.end = "2026-03-01T00:00:00";

    // Unlike special prices, where the later row wins, the first gift rule in force is taken.
    QTest::newRow("first of two in force") << QList<SpRow>{first, second} << "9001/9002" << 3.0;
    QTest::newRow("ended rule gives none") << QList<SpRow>{ended} << "" << 0.0;
    QTest::newRow("ended rule skipped") << QList<SpRow>{ended, second} << "9003" << 2.0;
    QTest::newRow("gift dates, not price dates") << QList<SpRow>{priceDates} << "" << 0.0;
}

void TstGoodsLookup::giftRule()
{
    QFETCH(QList<SpRow>, rows);
    QFETCH(QString, giftItem);
    QFETCH(double, saleQty);
    Fixture f(rows);
    f.clock.set(at("2026-02-09T23:59:00"));
    const TGoodsInfo gg = f.find(QStringLiteral("6901"));
    QCOMPARE(gg.tp_giftitem, giftItem);
    QCOMPARE(double(gg.tp_saleQty), saleQty);
    // The gift quantity is filled exactly when a gift item is.
    QCOMPARE(gg.tp_giftqty.isEmpty(), giftItem.isEmpty());
    QCOMPARE(double(gg.tp_specPrice), 3.5);   // a gift rule leaves the price alone
}

void TstGoodsLookup::unreadableDailyWindowStopsTheLookup()
{
    // Within its dates the row's window has to be read, and the end time cannot be. The lookup
    // then throws instead of skipping the row or charging the retail price.
    const SpRow bad{.price = 2.5, .begin = "2026-02-01T00:00:00", .end = "2026-02-28T00:00:00",
                    .startTime = "08:00:00", .endTime = "8 Uhr", .memo = "pe"};
    Fixture f({bad});
    TGoodsLookup lookup(f.goods, f.multi, f.special, f.unusedProc, nullptr, &f.clock);
    TGoodsInfo gg;
    QVERIFY_THROWS_EXCEPTION(GoodsLookupError,
                             lookup.FindGoodsLocal(QStringLiteral("01"), QStringLiteral("6901"),
                                                   QStringLiteral("barcode"), 1, gg));

    // Out of its date window the row is passed over, times unread.
    f.clock.set(at("2026-03-01T10:00:00"));
    QCOMPARE(f.find(QStringLiteral("6901")).JvdMercherdiseNo, QStringLiteral("6901"));
}

// The outcome comes back in the text itself: a goods number, or one of two marker words that a
// caller must tell apart from a number.
void TstGoodsLookup::multiCodeFromCopy()
{
    const MemTable multi = multiCodeCopy();
    // Shared by the three calls, so each has to overwrite the answer before it.
    QString goodsNo;
    GetGoodsNoByMultiCode(QStringLiteral("6899"), multi, goodsNo);
    QCOMPARE(goodsNo, QStringLiteral("6904"));
    GetGoodsNoByMultiCode(QStringLiteral("6901"), multi, goodsNo);   // a goods number is no second barcode
    QCOMPARE(goodsNo, QStringLiteral("NotThisBarcode"));
    // A table without columns counts as not loaded, which is a different answer from a loaded copy
    // that lacks the code.
    const MemTable notLoaded;
    GetGoodsNoByMultiCode(QStringLiteral("6899"), notLoaded, goodsNo);
    QCOMPARE(goodsNo, QStringLiteral("Disconnect"));
}

void TstGoodsLookup::serverLookupWithoutConnectionFails()
{
    Fixture f;
    TGoodsLookup lookup(f.goods, f.multi, f.special, f.unusedProc, nullptr, &f.clock);
    TGoodsInfo gg;
    // Filled beforehand so that the last check proves a failed server lookup empties the record
    // too.
    gg.JvdMercherdiseNo = QStringLiteral("6901");
    QCOMPARE(lookup.FindGoodsOnServer(QStringLiteral("01"), QStringLiteral("6901"), 1, gg),
             TGoodsLookup::ServerAnswer::Failed);
    QVERIFY(gg == TGoodsInfo{});
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TstGoodsLookup)
#include "tst_goodslookup.moc"
