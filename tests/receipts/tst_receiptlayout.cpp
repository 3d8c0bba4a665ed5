// The receipt's bytes per printer model, checked by the strict decoder against golden files
// (QPOS_UPDATE_GOLDEN=1 rewrites them after a deliberate change), and the rules of its figures.
#include "Money.h"
#include "PrinterProfile.h"
#include "ReceiptLayout.h"
#include "StrictSlipDecoder.h"
#include "untGlobal.h"

#include <QtTest>

#include <functional>

using qpos::test::compareGolden;
using qpos::test::decodeSlip;

namespace {

// The time is fixed because headers and exchange slips are built from it and compared byte for
// byte.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 26, 53));

// Every optional head line is switched on here, and tests that need less copy this station and
// turn things off. A change to any text alters the golden files of many tests at once.
ReceiptStation shopStation()
{
    ReceiptStation s;
    s.PrnTitle = QStringLiteral("鲜果超市");
    s.PrnAddr = QStringLiteral("和平路12号");
    s.PrnTel = QStringLiteral("0571-88886666");
    s.PrnFooter = QStringLiteral("谢谢惠顾");
    // An empty message stands between the second and the last, and the last says of itself that it
    // is not printed, so it would be easy to spot in a slip.
    s.PrnMessage = {QStringLiteral("请保留小票"), QStringLiteral("七日内凭票退换"), QString(), QStringLiteral("not printed")};
    s.PrintAddr = true;
    s.PrintTel = true;
    s.PrintStationInfo = true;
    s.PosNo = QStringLiteral("01");
    s.CashierID = QStringLiteral("0007");
    return s;
}

ReceiptSale shopSale()
{
    ReceiptSale s;
    s._SaleMode = QStringLiteral("销 售");
    s._SheetNo = QStringLiteral("0126031400012");
    s.lines = {
        {QStringLiteral("苹果"), QStringLiteral("A01"), 2, 3.5, 7},
        {QStringLiteral("  进口香蕉  "), QStringLiteral("B02"), 1.256, 6.8, 8.54},
        {QStringLiteral("可口可乐330ml"), QStringLiteral("C03"), 12, 2.5, 30},
    };
    s._count = 15.256;
    s._Sum = 45.54;
    s._accept = 50;
    s._currency = QStringLiteral("RMB");
    s._Change = 4.46;
    return s;
}

// Two bottles returned at 3.5, one bigger bottle taken at 8: the difference is -1.
const ExchangeSlipFields kExchange{QStringLiteral("6901234567890"), QStringLiteral("3.5"), QStringLiteral("2"),
                                   QStringLiteral("7"), QStringLiteral("6909"), QStringLiteral("8"), QStringLiteral("1"),
                                   QStringLiteral("8"), QStringLiteral("差价为：-1")};

// A slip that cannot be decoded yields the decoder's error in place of the text, so a check for
// some content fails and its message shows why.
QString slipText(const QByteArray& bytes, PrinterModel model)
{
    const auto decoded = decodeSlip(bytes, model);
    return decoded.error.isEmpty() ? decoded.text : decoded.error;
}

} // namespace

// The tests work on ReceiptLayout directly, with no session, clock or output between, and a row or
// loop over the models repeats the same rule for each profile.
class TestReceiptLayout : public QObject {
    Q_OBJECT

private slots:
    void figures_data();
    void figures();
    void changeRoundsToEvenTenths_data();
    void changeRoundsToEvenTenths();
    void headingsFillTheirProfiles();
    void receiptPerModel_data();
    void receiptPerModel();
    void returnReceipt();
    void giftLines();
    void memberPoints();
    void longChineseNamesAreCutAtTheColumns();
    void titleLongerThanTheLine();
    void lineLayoutRules();
    void decoderRefusesUnknownSequences();
    void exchangeSlipPerModel_data();
    void exchangeSlipPerModel();
    void exchangeSlipHeadFollowsTheStation();
    void dataTextsNeverDriveThePrinter_data();
    void dataTextsNeverDriveThePrinter();
};

// A width of 0 selects F2, any other value F2w with that width.
void TestReceiptLayout::figures_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << 1.0 << 0 << "1.00";
    // The nearest double to 2.675 lies slightly below it, so rounding the binary value would give
    // 2.67. The expected 2.68 holds the function to the decimal value as written; 1.005 is the
    // same case.
    QTest::newRow("half up on the decimal value") << 2.675 << 0 << "2.68";
    QTest::newRow("half away below zero") << -2.675 << 0 << "-2.68";
    QTest::newRow("1.005 is a half") << 1.005 << 0 << "1.01";
    // Rounding -0.004 to two places leaves a negative zero, whose sign must not appear on the
    // receipt.
    QTest::newRow("no minus zero") << -0.004 << 0 << "0.00";
    QTest::newRow("minus zero itself") << -0.0 << 0 << "0.00";
    QTest::newRow("no grouping") << 1234567.891 << 0 << "1234567.89";
    QTest::newRow("filled") << 7.5 << 8 << "    7.50";
    // The width is a minimum: the nine characters of 123456.00 stay whole in a field of 5, since a
    // cut figure would be a wrong amount.
    QTest::newRow("never cut") << 123456.0 << 5 << "123456.00";
}

void TestReceiptLayout::figures()
{
    QFETCH(double, value);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(width == 0 ? slip::F2(value) : slip::F2w(value, width), expected);
}

// A tie goes to the even tenth: 3.45 is 34.5 tenths and becomes 34, 3.55 is 35.5 and becomes 36,
// -0.25 is -2.5 and becomes -2. The smallest excess over the half, as in 3.4500001, rounds up as
// usual. This differs from the printed figures above, where a half goes away from zero.
void TestReceiptLayout::changeRoundsToEvenTenths_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("3.47") << 3.47 << 3.5;
    QTest::newRow("half to even down") << 3.45 << 3.4;
    QTest::newRow("half to even up") << 3.55 << 3.6;
    QTest::newRow("negative half") << -0.25 << -0.2;
    QTest::newRow("above half") << 3.4500001 << 3.5;
}

void TestReceiptLayout::changeRoundsToEvenTenths()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    // QCOMPARE allows doubles a tiny relative difference, so the last binary digit of the result
    // does not matter.
    QCOMPARE(money::roundHalfEven(value, 1), expected);
}

void TestReceiptLayout::headingsFillTheirProfiles()
{
    for (const QString& model : PrinterModelNames()) {
        const PrinterProfile p = InitPrinterProfile(model);
        // The three columns must fill the line exactly, so whoever changes one width in a profile
        // has to take it from another.
        QCOMPARE(p.len_Name + p.len_Price + p.len_Sum, p.lWidth);
        // The heading is measured in printed columns, not characters. On a 32-column line it stops
        // two columns short; on other widths it fills the line.
        QCOMPARE(slip::width(p.sTitle), p.lWidth == 32 ? 30 : p.lWidth);
    }
}

// One row per printer model, its golden folder named `prefix` + the model's short name.
static void addModelRows(const QString& prefix)
{
    // The receipt and exchange tests share these rows and differ in the prefix, which keeps their
    // golden folders apart. A new model needs its row here to get golden files, while the rules
    // looping over PrinterModelNames() pick it up from that list.
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("folder");
    QTest::newRow("generic") << "通用" << prefix + "generic";
    QTest::newRow("TP-POS58") << "TP-POS58" << prefix + "tp-pos58";
    QTest::newRow("AB-58K") << "中崎 AB-58K" << prefix + "ab-58k";
    QTest::newRow("TM-U210A") << "EPSON TM-U210A" << prefix + "tm-u210a";
    QTest::newRow("TM-U210D") << "EPSON TM-U210D" << prefix + "tm-u210d";
    QTest::newRow("LQ-300K") << "EPSON LQ-300K" << prefix + "lq-300k";
    QTest::newRow("TYSSO") << "TYSSO PRP-058P" << prefix + "tysso";
    QTest::newRow("DIY-POS") << "DIY-POS RP-POS58NL" << prefix + "diy-pos";
}

void TestReceiptLayout::receiptPerModel_data()
{
    addModelRows(QStringLiteral("receipt-"));
}

// The complete receipt is compared as one slip, so a single golden entry covers preset, head,
// lines, closing and cut of a model.
void TestReceiptLayout::receiptPerModel()
{
    QFETCH(QString, model);
    QFETCH(QString, folder);
    const PrinterProfile profile = InitPrinterProfile(model);
    const ReceiptLayout layout(profile, shopStation());
    const QByteArray whole = layout.wholeReceipt(shopSale(), kNow).bytes();
    const QString diff = compareGolden(folder, {whole}, profile.kind);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    // The cut ends exactly the receipts of the model with a cutter.
    QCOMPARE(whole.endsWith(QByteArray("\x0A\x1B\x69", 3)), profile.hasPaperKnife);
    // The header goes out on its own while scanning, so a cut in it would separate it from the
    // lines that follow.
    QCOMPARE(layout.header(shopSale(), kNow).bytes().contains(QByteArray("\x1B\x69", 2)), false);
}

// In a return the quantity, sum and amount paid are all negative, -2 x 4.8 = -9.6, and the change
// is 0. The comparison therefore covers how minus signs sit in the columns.
void TestReceiptLayout::returnReceipt()
{
    ReceiptSale sale = shopSale();
    sale._SaleMode = QStringLiteral("退 货");
    sale.lines = {{QStringLiteral("酸奶"), QStringLiteral("Y1"), -2, 4.8, -9.6}};
    sale._count = -2;
    sale._Sum = -9.6;
    sale._accept = -9.6;
    sale._Change = 0;
    const PrinterProfile profile = InitPrinterProfile(QStringLiteral("通用"));
    const QByteArray receipt = ReceiptLayout(profile, shopStation()).wholeReceipt(sale, kNow).bytes();
    const QString diff = compareGolden(QStringLiteral("return-receipt"), {receipt}, profile.kind);
    // The banner is 16 columns wide, four signs and six double-width characters, so centring it on
    // 32 leaves (32 - 16) / 2 = 8 blanks.
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // the banner right after the title, eight blanks in front on 32 columns
    QVERIFY(decodeSlip(receipt, profile.kind).text.contains(QStringLiteral("鲜果超市\n        !!本单是退货单!!\n")));
}

void TestReceiptLayout::giftLines()
{
    ReceiptSale sale = shopSale();
    // One short gift name and one of 28 columns, so that both a name that needs little room and
    // one that needs much are laid out.
    sale.gifts = {{QStringLiteral("环保购物袋"), QStringLiteral("G9"), 1},
                  {QStringLiteral("赠品：冰箱贴一套（随机款式）"), QStringLiteral("G10"), 2}};
    for (const QString& model : {QStringLiteral("通用"), QStringLiteral("EPSON TM-U210D")}) {
        const PrinterProfile profile = InitPrinterProfile(model);
        const ReceiptLayout layout(profile, shopStation());
        // The whole receipt and the checkout tail go into the same golden folder, because a sale
        // can end through either slip, depending on the print mode, and gifts belong in both.
        const QString diff = compareGolden(model == QStringLiteral("通用") ? QStringLiteral("gift-lines-generic")
                                                                          : QStringLiteral("gift-lines-tm-u210d"),
                                           {layout.wholeReceipt(sale, kNow).bytes(), layout.checkoutTail(sale).bytes()},
                                           profile.kind);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
}

void TestReceiptLayout::memberPoints()
{
    ReceiptSale sale = shopSale();
    sale._VIPCard = QStringLiteral("88001234");
    // The points are rounded to tenths with ties to even, then printed with two decimals: 1234.45
    // is 12344.5 tenths, becomes 12344 and prints as 1234.40.
    sale.memberPoints = 1234.45;
    const PrinterProfile profile = InitPrinterProfile(QStringLiteral("EPSON LQ-300K"));
    const ReceiptLayout layout(profile, shopStation());
    const QByteArray withPoints = layout.closing(sale).bytes();
    const QString diff = compareGolden(QStringLiteral("member-points"), {withPoints}, profile.kind);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QVERIFY(decodeSlip(withPoints, profile.kind).text.contains(QStringLiteral("上次积分：   1234.40\n")));

    // a card without a points row (or a server that did not answer): no member lines at all
    sale.memberPoints.reset();
    // The card number is still set in the sale, so it is the missing points value alone that
    // removes the member lines. The footer has to stay.
    const QString without = decodeSlip(layout.closing(sale).bytes(), profile.kind).text;
    QVERIFY(!without.contains(QStringLiteral("会员卡号")));
    QVERIFY(without.contains(QStringLiteral("谢谢惠顾")));
}

// The first two names sit on either side of the limit of the generic model's 10-column name field,
// counting the line number and its blank: 10 columns share the line with the price, 11 do not. The
// other two are far past it or come with figures too wide for their fields.
void TestReceiptLayout::longChineseNamesAreCutAtTheColumns()
{
    ReceiptStation station = shopStation();
    ReceiptSale sale = shopSale();
    sale.lines = {
        {QStringLiteral("一二三四"), QString(), 1, 1, 1},                              // "1 " + 8 = 10: fits
        {QStringLiteral("一二三四A"), QString(), 1, 1, 1},                             // 11: own line
        {QStringLiteral("特级东北五常稻花香大米十公斤装礼盒版本"), QString(), 1, 99.9, 99.9}, // cut at lWidth
        {QStringLiteral("价格数量太宽"), QString(), 12345.678, 8888.88, 109739.48},    // price alone
    };
    QList<QByteArray> slips;
    const PrinterProfile narrow = InitPrinterProfile(QStringLiteral("通用"));
    const ReceiptLayout layout(narrow, station);
    for (int i = 0; i < int(sale.lines.size()); ++i)
        slips << layout.saleLine(i + 1, sale.lines[size_t(i)]).bytes();
    slips << layout.checkoutTail(sale).bytes();
    station.IsPrintCode = true;
    // A code of 19 columns, set on the line whose name is already too long. Printing codes is
    // switched on for this one slip, so the slips before it show the same line without a code.
    sale.lines[2].g_SelDefCode = QStringLiteral("超长的自编码ABCDEFG");
    slips << ReceiptLayout(narrow, station).saleLine(3, sale.lines[2]).bytes();
    const QString diff = compareGolden(QStringLiteral("long-names-generic"), slips, narrow.kind);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    // The same names on the 40-column TM-U210 with its carriage returns.
    station.IsPrintCode = false;
    const PrinterProfile wide = InitPrinterProfile(QStringLiteral("EPSON TM-U210A"));
    const ReceiptLayout wideLayout(wide, station);
    QList<QByteArray> wideSlips;
    for (int i = 0; i < int(sale.lines.size()); ++i)
        wideSlips << wideLayout.saleLine(i + 1, sale.lines[size_t(i)]).bytes();
    const QString wideDiff = compareGolden(QStringLiteral("long-names-tm-u210a"), wideSlips, wide.kind);
    QVERIFY2(wideDiff.isEmpty(), qPrintable(wideDiff));
}

// The golden part takes three titles on one model: 32 columns, which must be cut; 16, exactly half
// the line; and 14, just under it.
void TestReceiptLayout::titleLongerThanTheLine()
{
    ReceiptStation station = shopStation();
    station.PrnTitle = QStringLiteral("一二三四五六七八九十超市连锁总店");
    QList<QByteArray> slips;
    for (const QString& model : {QStringLiteral("TYSSO PRP-058P")}) {
        const ReceiptLayout layout(InitPrinterProfile(model), station);
        slips << layout.header(shopSale(), kNow).bytes();
        ReceiptStation exact = station;
        exact.PrnTitle = QStringLiteral("一二三四五六七八"); // 16 columns: lWidth div 2
        slips << ReceiptLayout(InitPrinterProfile(model), exact).header(shopSale(), kNow).bytes();
        exact.PrnTitle = QStringLiteral("一二三四五六七");   // 14 columns: fed by dots
        slips << ReceiptLayout(InitPrinterProfile(model), exact).header(shopSale(), kNow).bytes();
    }
    // The decoder is set to the TYSSO here, so a second model added to the loop above would be
    // read by the wrong rules.
    const QString diff = compareGolden(QStringLiteral("long-title-tysso"), slips, PrinterModel::Tysso);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    // On every model the title keeps its first eight characters (16 columns of a 32 line, 20 of 40).
    for (const QString& model : PrinterModelNames()) {
        const PrinterProfile profile = InitPrinterProfile(model);
        if (profile.noPrinter())
            continue;
        const QString text = decodeSlip(ReceiptLayout(profile, station).header(shopSale(), kNow).bytes(), profile.kind).text;
        // Half the line is lWidth / 2 columns and a Chinese character takes two, hence lWidth / 4
        // characters: 8 on 32 columns, 10 on 40.
        const QString kept = station.PrnTitle.left(profile.lWidth / 4);
        // The second condition shows that the title really was cut. It needs a title longer than
        // the kept part: with a shorter one both prefixes would be the same text and the check
        // would fail.
        QVERIFY2(text.contains(kept) && !text.contains(station.PrnTitle.left(profile.lWidth / 4 + 1)), qPrintable(model));
    }
}

void TestReceiptLayout::lineLayoutRules()
{
    // What the golden files show, stated as rules over every model: a name (with its number)
    // exactly len_Name wide shares the line; one column wider goes on a line of its own and the
    // next begins with len_Name blanks (after 0D in the checkout tail).
    const ReceiptStation station = shopStation();
    for (const QString& model : PrinterModelNames()) {
        const PrinterProfile p = InitPrinterProfile(model);
        if (p.noPrinter())
            continue;
        // With len_Name 10 this takes (10 - 2) / 2 = 4 characters, and "1 " plus 8 columns is 10.
        // The width must be even for an exact fit, and at most 20, since the source text has nine
        // characters.
        const QString name = QStringLiteral("一二三四五六七八九").left((p.len_Name - 2) / 2); // "1 " + name = len_Name
        const ReceiptLine fits{name, QString(), 1, 3.5, 3.5};
        // One Latin letter adds one column, the smallest step over the limit.
        const ReceiptLine wider{name + QLatin1Char('A'), QString(), 1, 3.5, 3.5};
        const ReceiptLayout layout(p, station);
        // The TYSSO ends its lines with a feed in dots, which the decoder writes out by name, so
        // the expected text has to follow the profile.
        const QString lineEnd = p.isTYSSO ? QStringLiteral("<ESC J feed dots 1c>\n") : QStringLiteral("\n");
        const QString blanks(p.len_Name, u' ');

        const QString own = decodeSlip(layout.saleLine(1, wider).bytes(), p.kind).text;
        QVERIFY2(own.startsWith(QStringLiteral("1 ") + wider.g_Name + lineEnd + blanks + QStringLiteral("    3.50*1.00")),
                 qPrintable(model + QLatin1Char(':') + own));
        // The third argument asks for the form used in the checkout tail, where the line after the
        // name starts with a carriage return.
        const QString ownTail = decodeSlip(layout.saleLine(1, wider, true).bytes(), p.kind).text;
        QVERIFY2(ownTail.startsWith(QStringLiteral("1 ") + wider.g_Name + lineEnd + QStringLiteral("<CR>") + blanks + QStringLiteral("    3.50")),
                 qPrintable(model));

        const QString shared = decodeSlip(layout.saleLine(1, fits).bytes(), p.kind).text;
        // On the TM-U210 the carriage return takes the head back to the left edge, and len_Name
        // blanks then move it past the name without printing over it. The price so starts in its
        // column whatever the width of the name.
        const QString tm210Return = p.isEpsonTM210 ? QStringLiteral("<CR>") + blanks : QString();
        QVERIFY2(shared.startsWith(QStringLiteral("1 ") + name + tm210Return + QStringLiteral("    3.50*1.00")),
                 qPrintable(model + QLatin1Char(':') + shared));
    }
}

void TestReceiptLayout::decoderRefusesUnknownSequences()
{
    // The checks above mean something only while the decoder refuses what a model does not know.
    QVERIFY(!decodeSlip(QByteArray("\x1B\x4A\x1C", 3), PrinterModel::Generic).error.isEmpty());
    QVERIFY(!decodeSlip(QByteArray("\x1B\x69", 2), PrinterModel::TpPos58).error.isEmpty());
    // Plain letters in front do not help: one unknown control byte makes the whole slip an error.
    QVERIFY(!decodeSlip(QByteArray("ab\x07", 3), PrinterModel::EpsonTm210).error.isEmpty());
    // The same three bytes the generic model refuses above are accepted here, so the refusal
    // depends on the model and is not a general one.
    QVERIFY(decodeSlip(QByteArray("\x1B\x4A\x1C", 3), PrinterModel::Tysso).error.isEmpty());
}

void TestReceiptLayout::exchangeSlipPerModel_data()
{
    addModelRows(QStringLiteral("exchange-"));
}

void TestReceiptLayout::exchangeSlipPerModel()
{
    QFETCH(QString, model);
    QFETCH(QString, folder);
    const PrinterProfile profile = InitPrinterProfile(model);
    const QByteArray slip = ReceiptLayout(profile, shopStation()).exchangeSlip(kExchange, kNow).bytes();
    const QString diff = compareGolden(folder, {slip}, profile.kind);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    // Feeds and commands differ by model, but the decoded body must not, so one expected text
    // serves every row.
    const QString decoded = slipText(slip, profile.kind);
    // the goods, the difference with both prefixes, the farewell and its six feeds, on every model
    QVERIFY2(decoded.contains(QStringLiteral("原商品\n6901234567890    3.5  2  7\n新商品\n6909    8  1  8\n"
                                             "原商品和新商品差额：差价为：-1\n"
                                             "----------------------------------\n"
                                             "！！欢迎下次光临！！\n\n\n\n\n\n")),
             qPrintable(decoded));
    // The slip ends in plain line feeds even on models that close their receipts with a command of
    // their own.
    QVERIFY(slip.endsWith(QByteArray(6, '\x0A')));
    // no sheet number and no cut, also on the model with a cutter
    QVERIFY(!decoded.contains(QStringLiteral("单号")));
    QVERIFY(!slip.contains(QByteArray("\x1B\x69", 2)));
}

// The switches and the title of the station shape the head of the exchange slip as well. The
// generic model is used because its 32 columns make the blanks easy to count.
void TestReceiptLayout::exchangeSlipHeadFollowsTheStation()
{
    const PrinterProfile generic = InitPrinterProfile(QStringLiteral("通用"));
    ReceiptStation bare = shopStation();
    bare.PrnTitle.clear();
    bare.PrintAddr = false;
    bare.PrintTel = false;
    // With all switches off the till and cashier numbers still print; the expected text has them
    // straight after the banner. The banner is 20 columns wide, so (32 - 20) / 2 = 6 blanks stand
    // before it.
    bare.PrintStationInfo = false;
    const QString plain = slipText(ReceiptLayout(generic, bare).exchangeSlip(kExchange, kNow).bytes(), generic.kind);
    // after the preset the banner comes first; no address, telephone or time
    QVERIFY2(plain.startsWith(QStringLiteral("<ESC @ init>      !!!!本单是换货单!!!!\n台号:01         工号:0007\n")),
             qPrintable(plain));
    QVERIFY(!plain.contains(QStringLiteral("Add:")));
    QVERIFY(!plain.contains(QStringLiteral("Tel:")));
    QVERIFY(!plain.contains(QStringLiteral("时间:")));

    // a title wider than half the line is cut to it, whole characters kept
    ReceiptStation longTitle = shopStation();
    // Thirteen characters are 26 columns. Half of 32 is 16, so eight characters stay, with (32 -
    // 16) / 2 = 8 blanks in front.
    longTitle.PrnTitle = QStringLiteral("鲜果超市和平路旗舰店欢迎您");
    const QString titled = slipText(ReceiptLayout(generic, longTitle).exchangeSlip(kExchange, kNow).bytes(), generic.kind);
    QVERIFY2(titled.contains(QStringLiteral("        鲜果超市和平路旗\n")), qPrintable(titled));
}

void TestReceiptLayout::dataTextsNeverDriveThePrinter_data()
{
    // The folder column is filled but not fetched, as this test compares two sets of slips with
    // each other and not with golden files.
    addModelRows(QString());
}

namespace {

// The texts from the data that a receipt and an exchange slip print.
struct SlipData {
    ReceiptStation station;
    ReceiptSale sale;
    ExchangeSlipFields exchange;

    // Dirtying and cleaning go through this one list, so both sides change the same fields. A text
    // left out of it stays as it was on both sides and is not tested, so a new printed field has
    // to be added here. Only the first message is taken, which requires the station to have at
    // least one.
    void forEachText(const std::function<void(QString&)>& change)
    {
        for (QString* t : {&station.PrnTitle, &station.PrnAddr, &station.PrnTel, &station.PrnFooter,
                           &station.PrnMessage[0], &station.PosNo, &station.CashierID, &sale._SheetNo, &sale._currency,
                           &sale._VIPCard, &exchange.scode, &exchange.chae})
            change(*t);
        for (ReceiptLine& line : sale.lines) {
            change(line.g_Name);
            change(line.g_SelDefCode);
        }
        for (ReceiptGift& gift : sale.gifts) {
            change(gift.g_Name);
            change(gift.g_SelDefCode);
        }
    }
};

} // namespace

void TestReceiptLayout::dataTextsNeverDriveThePrinter()
{
    // Every text of the data carries control characters: ESC i (cut), ESC @ (reset), GS V (cut on
    // ESC/POS), a line feed, a zero, DEL and a C1 character. The slips must be byte for byte those of
    // the same texts with a blank in their place: the same layout, and only the model's own commands.
    QFETCH(QString, model);
    const QString dirt = QStringLiteral("\x1Bi\x1B@\x1DV\n") + QChar(0) + QChar(0x7F) + QChar(0x85);

    SlipData dirty{shopStation(), shopSale(), kExchange};
    // The card alone would print nothing; it takes the points as well to bring the member lines,
    // and with them the card number, onto the slip.
    dirty.sale._VIPCard = QStringLiteral("88001234");
    dirty.sale.memberPoints = 12;
    dirty.sale.gifts = {{QStringLiteral("环保购物袋"), QStringLiteral("G9"), 1}};
    // In the middle of each text, where trimming does not reach.
    dirty.forEachText([&dirt](QString& t) { t = t.trimmed().left(1) + dirt + t.trimmed().mid(1); });
    SlipData clean = dirty;
    // The replacement has ten characters like the dirt: each of the seven control characters turns
    // into one blank, while i, @ and V stay as ordinary letters. Equal length matters because
    // names are cut and padded by width, so dropping a character instead of blanking it would
    // shift the layout and fail.
    clean.forEachText([&dirt](QString& t) { t.replace(dirt, QStringLiteral(" i @ V    ")); });

    // The second pass prints the codes of lines and gifts too, so their texts come under the same
    // check. The layouts are built after the switch is set.
    for (bool printCode : {false, true}) {
        dirty.station.IsPrintCode = clean.station.IsPrintCode = printCode;
        const PrinterProfile profile = InitPrinterProfile(model);
        const ReceiptLayout fromDirty(profile, dirty.station);
        const ReceiptLayout fromClean(profile, clean.station);
        const QByteArray whole = fromDirty.wholeReceipt(dirty.sale, kNow).bytes();
        // The tail, header and exchange slip are compared besides the whole receipt because each
        // can be sent as a job of its own.
        QCOMPARE(whole, fromClean.wholeReceipt(clean.sale, kNow).bytes());
        QCOMPARE(fromDirty.checkoutTail(dirty.sale).bytes(), fromClean.checkoutTail(clean.sale).bytes());
        QCOMPARE(fromDirty.header(dirty.sale, kNow).bytes(), fromClean.header(clean.sale, kNow).bytes());
        QCOMPARE(fromDirty.exchangeSlip(dirty.exchange, kNow).bytes(), fromClean.exchangeSlip(clean.exchange, kNow).bytes());
        // The strict decoder reads it, and the only cut is the model's own at the end.
        QVERIFY2(decodeSlip(whole, profile.kind).error.isEmpty(), qPrintable(decodeSlip(whole, profile.kind).error));
        // ESC i in the data is the same two bytes as the model's cut, so counting them would
        // reveal one that came through from a text: one on the model with a cutter, none
        // elsewhere.
        QCOMPARE(whole.count(QByteArray("\x1B\x69", 2)), profile.hasPaperKnife ? 1 : 0);
        QVERIFY(!whole.contains(QByteArray("\x1D\x56", 2)));
    }
}

QTEST_GUILESS_MAIN(TestReceiptLayout)
#include "tst_receiptlayout.moc"
