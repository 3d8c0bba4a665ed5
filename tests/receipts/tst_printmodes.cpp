// When each slip of the current sale reaches the printer, in every print mode: the slips are
// captured and compared with the layout's pieces, and one scanning session with corrections and a
// void against golden files.
#include "GbkText.h"
#include "PrinterPort.h"
#include "ReceiptPrinterSession.h"
#include "SalePrinting.h"
#include "StrictSlipDecoder.h"
#include "TestDoubles.h"
#include "untGlobal.h"

#include <QtTest>

using qpos::test::FakeClock;
using qpos::test::FakePause;

namespace {

// Each send adds one entry in call order, so an index into slips is the position of a print job
// and the size is the number of jobs. A session that joined two pieces into one send, or split
// one, would show up as a wrong count.
class CaptureOutput final : public SlipOutput {
public:
    void send(const QByteArray& slip) override { slips.append(slip); }
    QList<QByteArray> slips;
};

ReceiptStation station()
{
    ReceiptStation s;
    s.PrnTitle = QStringLiteral("鲜果超市");
    s.PrnFooter = QStringLiteral("谢谢惠顾");
    s.PosNo = QStringLiteral("03");
    s.CashierID = QStringLiteral("0001");
    s.PrintStationInfo = true;
    return s;
}

// Line i, counted from 0, gets quantity i + 1 and price 2.5 + i, and the totals grow with it.
// saleOf(3) gives 1 x 2.5 + 2 x 3.5 + 3 x 4.5 = 23, a count of 6 and a change of 77; saleOf(0) has
// no lines, a sum of 0 and a change of 100. Prices in halves are exact in a double, so the sums
// carry no rounding. A longer sale begins with the same lines as a shorter one, which is why
// passing saleOf(1), saleOf(2), saleOf(3) in turn imitates scanning.
ReceiptSale saleOf(int lines)
{
    ReceiptSale sale;
    sale._SaleMode = QStringLiteral("销 售");
    sale._SheetNo = QStringLiteral("0326031400001");
    const QStringList names = {QStringLiteral("牛奶"), QStringLiteral("面包"), QStringLiteral("鸡蛋一盒（十枚装）"),
                               QStringLiteral("矿泉水")};
    for (int i = 0; i < lines; ++i) {
        const double qty = i + 1;
        const double price = 2.5 + i;
        // The index wraps after four names, so a longer sale repeats names but not quantities or
        // prices.
        sale.lines.push_back({names[i % names.size()], QString(), qty, price, qty * price});
        sale._count += qty;
        sale._Sum += qty * price;
    }
    sale._accept = 100;
    sale._currency = QStringLiteral("RMB");
    sale._Change = sale._accept - sale._Sum;
    return sale;
}

// The length is passed because the third byte is zero: read as a C string, the pulse would end
// after two bytes.
const QByteArray kPulse("\x1B\x70\x00\x3C\xFF", 5);

} // namespace

// Qt Test calls the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. The class has no fields, so the tests share no state
// and each builds its own clock, pause, output and session.
class TestPrintModes : public QObject {
    Q_OBJECT

private slots:
    void printWhileScanningWithCorrectionsAndVoid();
    void correctingTheNewestLinePrintsNothing();
    void reprintsAfterCorrections_data();
    void reprintsAfterCorrections();
    void printAtCheckoutPrintsNothingBefore();
    void noPrinterSendsNothingButKeepsThePauses();
    void voidSlipAndTailFeedsPerModel_data();
    void voidSlipAndTailFeedsPerModel();
    void aFailingPrinterReachesTheCaller();
    void aSaleStopsPrintingAtItsFirstFailure();
};

void TestPrintModes::printWhileScanningWithCorrectionsAndVoid()
{
    const PrinterProfile profile = InitPrinterProfile(QStringLiteral("EPSON TM-U210A"));
    // A set date and time keeps the bytes of the header equal from run to run, which the golden
    // comparison needs.
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(18, 5, 0)));
    FakePause pause(clock);
    CaptureOutput out;
    ReceiptPrinterSession session(profile, station(), PrintOnScan, out, clock, pause);

    // three lines scanned: the header, then each line when the next one comes
    for (int n = 1; n <= 3; ++n)
        session.lineAdded(saleOf(n));
    ReceiptSale sale = saleOf(3);
    sale.lines[0].g_Qty = 4; // the first line corrected: void, header, lines 1 and 2 again
    // The line's sum is set along with its quantity, 4 x 2.5 = 10, as nothing in the test works it
    // out again.
    sale.lines[0].g_Sum = 10;
    session.lineChanged(sale, 0);
    session.checkout(sale);
    // the next sale: two lines, then voided
    session.lineAdded(saleOf(1));
    session.lineAdded(saleOf(2));
    session.saleVoided();

    // The golden files fix the bytes themselves. Most comparisons further down take their expected
    // bytes from the session's own layout, so they prove which piece goes out at which position
    // but would follow a change in the layout without failing.
    const QString diff = qpos::test::compareGolden(QStringLiteral("scan-corrections-void"), out.slips, profile.kind);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    const ReceiptLayout& layout = session.layout();
    // QCOMPARE leaves the function when it fails, so the indexes up to 11 used below cannot run
    // past the list.
    QCOMPARE(out.slips.size(), 12);
    QCOMPARE(out.slips[1], layout.saleLine(1, saleOf(3).lines[0]).bytes());
    QCOMPARE(out.slips[3], layout.voidSlip(1).bytes());
    QCOMPARE(out.slips[5], layout.saleLine(1, sale.lines[0]).bytes()); // with its new quantity
    QCOMPARE(out.slips[7], kPulse);                                     // the drawer before the tail
    QCOMPARE(out.slips[8], layout.checkoutTail(sale).bytes());
    QCOMPARE(out.slips[11], layout.voidSlip(5).bytes());
    // Six of the seven line feeds close the void slip; the seventh is the first byte of the cut,
    // which is 0A 1B 69.
    QVERIFY(out.slips[11].endsWith(QByteArray("\n\n\n\n\n\n\n\x1B\x69")));
    // the single lines never carry the cut, the tail does
    QVERIFY(!out.slips[1].contains(QByteArray("\x1B\x69")));
    QVERIFY(out.slips[8].endsWith(QByteArray("\x0A\x1B\x69")));
}

// The newest line is still waiting to be printed, so a change to it has nothing on paper to void.
// Index 2 of three lines and index 0 of one line are both the newest, and a discount or member
// card on a one-line sale touches no printed line either. No slip also means no pause.
void TestPrintModes::correctingTheNewestLinePrintsNothing()
{
    FakeClock clock;
    FakePause pause(clock);
    CaptureOutput out;
    ReceiptPrinterSession session(InitPrinterProfile(QStringLiteral("通用")), station(), PrintOnScan, out, clock, pause);
    session.lineChanged(saleOf(3), 2);
    session.lineChanged(saleOf(1), 0);
    session.wholeSaleDiscount(saleOf(1));
    session.memberCardChanged(saleOf(1));
    QCOMPARE(out.slips.size(), 0);
    QVERIFY(pause.pauses().empty());
}

void TestPrintModes::reprintsAfterCorrections_data()
{
    // operation, lines after it; expected: the slips as letters (V void 1, W void 5, H header,
    // 1..9 a sale line) and the pauses taken
    QTest::addColumn<QString>("operation");
    // The number of lines the sale has once the operation is done, not before it: "cancel" with 2
    // stands for a sale that had three.
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("slips");
    QTest::addColumn<QList<int>>("pauses");
    QTest::newRow("earlier line changed") << "change0" << 4 << "VH123" << QList<int>{50, 50, 20, 20, 20};
    QTest::newRow("whole-sale discount") << "discount" << 2 << "VH1" << QList<int>{50, 50, 20};
    QTest::newRow("member card") << "member" << 3 << "VH12" << QList<int>{50, 50, 20, 20};
    // Cancelling takes one pause of 50 where a changed line takes two, although both send a void
    // and a header. The rows keep this difference on purpose of the comparison, so the two paths
    // cannot be merged without a failure here.
    QTest::newRow("line cancelled, two left") << "cancel" << 2 << "VH1" << QList<int>{50, 20};
    QTest::newRow("line cancelled, one left") << "cancel" << 1 << "VH" << QList<int>{50};
    // With no lines left there is no header to reprint, so the void stands alone and no pause
    // follows.
    QTest::newRow("last line cancelled") << "cancel" << 0 << "V" << QList<int>{};
    QTest::newRow("hung up") << "hang" << 3 << "V" << QList<int>{50};
    // A recalled sale has nothing on paper to cancel, so it starts with the header and goes on to
    // all lines but the newest.
    QTest::newRow("recalled") << "recall" << 3 << "H12" << QList<int>{50, 20, 20};
    QTest::newRow("voided") << "void" << 3 << "W" << QList<int>{};
}

// Each row runs one call on a new session in which nothing was scanned, so the call has to work
// from the sale it is given and not from slips sent before. Hanging up and voiding take no sale at
// all; for them the sale only serves the expected side.
void TestPrintModes::reprintsAfterCorrections()
{
    QFETCH(QString, operation);
    QFETCH(int, lines);
    QFETCH(QString, slips);
    QFETCH(QList<int>, pauses);
    FakeClock clock;
    FakePause pause(clock);
    CaptureOutput out;
    ReceiptPrinterSession session(InitPrinterProfile(QStringLiteral("通用")), station(), PrintOnScan, out, clock, pause);
    const ReceiptSale sale = saleOf(lines);
    // An operation name that matches none of these calls nothing, and the row then fails because
    // every row expects at least one slip.
    if (operation == QLatin1String("change0")) session.lineChanged(sale, 0);
    else if (operation == QLatin1String("discount")) session.wholeSaleDiscount(sale);
    else if (operation == QLatin1String("member")) session.memberCardChanged(sale);
    else if (operation == QLatin1String("cancel")) session.lineCancelled(sale);
    else if (operation == QLatin1String("hang")) session.saleHungUp();
    else if (operation == QLatin1String("recall")) session.saleRecalled(sale);
    else if (operation == QLatin1String("void")) session.saleVoided();

    const ReceiptLayout& layout = session.layout();
    QList<QByteArray> expected;
    // A digit is the printed line number, counted from 1, while the vector counts from 0: '2'
    // becomes saleLine(2, lines[1]).
    for (QChar c : slips) {
        if (c == u'V') expected << layout.voidSlip(1).bytes();
        else if (c == u'W') expected << layout.voidSlip(5).bytes();
        else if (c == u'H') expected << layout.header(sale, clock.now()).bytes();
        else expected << layout.saleLine(c.digitValue(), sale.lines[size_t(c.digitValue() - 1)]).bytes();
    }
    // Comparing whole lists checks number, order and content together. The pauses are checked as a
    // separate list, so their place between the slips is not part of the comparison.
    QCOMPARE(out.slips, expected);
    QCOMPARE(QList<int>(pause.pauses().begin(), pause.pauses().end()), pauses);
}

// In this mode the corrections and the void need no slips, because nothing of the sale is on paper
// yet. Checkout then sends two jobs, the drawer pulse first and the complete receipt second.
void TestPrintModes::printAtCheckoutPrintsNothingBefore()
{
    FakeClock clock;
    FakePause pause(clock);
    CaptureOutput out;
    ReceiptPrinterSession session(InitPrinterProfile(QStringLiteral("通用")), station(), PrintAtCheckout, out, clock, pause);
    session.lineAdded(saleOf(1));
    session.lineAdded(saleOf(2));
    session.lineChanged(saleOf(2), 0);
    session.lineCancelled(saleOf(1));
    session.saleVoided();
    QCOMPARE(out.slips.size(), 0);
    session.checkout(saleOf(2));
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as a
    // separator of macro arguments.
    QCOMPARE(out.slips, (QList<QByteArray>{kPulse, session.layout().wholeReceipt(saleOf(2), clock.now()).bytes()}));

    // the report mode pulses the drawer only; the report template is printed by its own routine
    CaptureOutput report;
    ReceiptPrinterSession reportSession(InitPrinterProfile(QStringLiteral("通用")), station(), 2, report, clock, pause);
    reportSession.lineAdded(saleOf(1));
    reportSession.checkout(saleOf(1));
    QCOMPARE(report.slips, QList<QByteArray>{kPulse});
}

void TestPrintModes::noPrinterSendsNothingButKeepsThePauses()
{
    FakeClock clock;
    FakePause pause(clock);
    CaptureOutput out;
    ReceiptPrinterSession session(InitPrinterProfile(QStringLiteral("无")), station(), PrintOnScan, out, clock, pause);
    session.lineAdded(saleOf(1));
    session.lineAdded(saleOf(2));
    session.lineChanged(saleOf(3), 0);
    session.saleVoided();
    session.checkout(saleOf(3));
    session.PrintBill(saleOf(3));
    session.OpenCashDrawer();
    QVERIFY(!session.printARecord(saleOf(2), 0));
    QCOMPARE(out.slips.size(), 0);
    QCOMPARE(QList<int>(pause.pauses().begin(), pause.pauses().end()), (QList<int>{50, 50, 20, 20}));
}

void TestPrintModes::voidSlipAndTailFeedsPerModel_data()
{
    // line feeds at the end of the checkout tail, after the footer text (its own 0A included)
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("tailFeeds");
    QTest::newRow("generic") << "通用" << 5;
    QTest::newRow("LQ-300K") << "EPSON LQ-300K" << 16;
    QTest::newRow("DIY-POS") << "DIY-POS RP-POS58NL" << 4;
    // The zero is not compared: the test checks the TYSSO tail by its closing ESC J commands
    // instead of counting line feeds.
    QTest::newRow("TYSSO") << "TYSSO PRP-058P" << 0;
    QTest::newRow("TM-U210D") << "EPSON TM-U210D" << 4; // its footer ends with its framing
    QTest::newRow("TM-U210A") << "EPSON TM-U210A" << 4;
}

void TestPrintModes::voidSlipAndTailFeedsPerModel()
{
    QFETCH(QString, model);
    QFETCH(int, tailFeeds);
    const PrinterProfile profile = InitPrinterProfile(model);
    const ReceiptLayout layout(profile, station());
    const QByteArray cut("\x0A\x1B\x69", 3);

    // The cut is taken off before the feeds are counted, as it begins with a line feed of its own.
    // On the TM-U210A the tail would otherwise fail to end in line feeds at all.
    QByteArray tail = layout.checkoutTail(saleOf(1)).bytes();
    QCOMPARE(tail.endsWith(cut), profile.hasPaperKnife);
    if (profile.hasPaperKnife)
        tail.chop(cut.size());
    if (profile.isTYSSO) {
        // The length of 6 keeps the final zero byte in the pattern.
        QVERIFY(tail.endsWith(QByteArray("\x1B\x4A\x1C\x1B\x4A\x00", 6)));
    } else {
        const QByteArray feeds(tailFeeds, '\n');
        // Ending in the expected number of feeds and not in one more makes the count exact: for 5,
        // five must match and six must not.
        QVERIFY2(tail.endsWith(feeds) && !tail.endsWith('\n' + feeds), qPrintable(model));
    }

    // the void slip has no preset and no framing on any model
    QByteArray expected = QByteArray("\n") + qpos::gbk::encode(QStringLiteral("  以上打印作废！")) + QByteArray(6, '\n');
    if (profile.hasPaperKnife)
        expected += cut;
    // An argument of 5 leaves six line feeds after the text, before any cut.
    QCOMPARE(layout.voidSlip(5).bytes(), expected);
    // A negative count is treated like zero and does not reach the feed count as it is.
    QCOMPARE(layout.voidSlip(0).bytes(), layout.voidSlip(-3).bytes());
}

// The session lets the error through and does not fall silent after it: the second call on the
// same session throws again. Holding back the rest of a sale is the work of SalePrinting, tested
// next.
void TestPrintModes::aFailingPrinterReachesTheCaller()
{
    class FailingOutput final : public SlipOutput {
    public:
        void send(const QByteArray&) override { throw PrinterError("offline"); }
    } out;
    FakeClock clock;
    FakePause pause(clock);
    ReceiptPrinterSession session(InitPrinterProfile(QStringLiteral("通用")), station(), PrintOnScan, out, clock, pause);
    QVERIFY_THROWS_EXCEPTION(PrinterError, session.lineAdded(saleOf(1)));
    QVERIFY_THROWS_EXCEPTION(PrinterError, session.checkout(saleOf(1)));
}

void TestPrintModes::aSaleStopsPrintingAtItsFirstFailure()
{
    // A printer that fails while `failing` is set; every attempt counted.
    class FlakyOutput final : public SlipOutput {
    public:
        void send(const QByteArray& slip) override
        {
            // Counted before the throw, so attempts includes failed sends, while slips holds only
            // what got through.
            ++attempts;
            if (failing)
                throw PrinterError("打印机 /dev/usb/lp0 已断开");
            slips.append(slip);
        }
        bool failing = true;
        int attempts = 0;
        QList<QByteArray> slips;
    } out;
    FakeClock clock;
    FakePause pause(clock);
    ReceiptPrinterSession session(InitPrinterProfile(QStringLiteral("通用")), station(), PrintOnScan, out, clock, pause);
    SalePrinting printing;

    // The header fails: the failure passes, with the printer's own words.
    try {
        // The skip is caught ahead of the general printer error, so the two outcomes stay apart:
        // the first failure must arrive as the error itself and not as a skip.
        printing.run([&] { session.lineAdded(saleOf(1)); });
        QFAIL("the failure did not reach the caller");
    } catch (const PrinterSkipped&) {
        QFAIL("the first failure is no skip");
    } catch (const PrinterError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("打印机 /dev/usb/lp0 已断开"));
    }
    QCOMPARE(out.attempts, 1);

    // The printer is back, but the rest of this sale is not tried: the drawer and the receipt fail
    // at once with the first failure's words, and a correction's slips are not sent either.
    out.failing = false;
    // The output would accept slips again here, so attempts staying at 1 shows that run() held the
    // work back and that it was not the printer refusing it.
    for (const auto& slips : std::vector<std::function<void()>>{[&] { session.lineAdded(saleOf(2)); },
                                                                [&] { session.lineChanged(saleOf(3), 0); },
                                                                [&] { session.checkout(saleOf(3)); }}) {
        try {
            printing.run(slips);
            QFAIL("a slip went out after the sale's printing ended");
        } catch (const PrinterSkipped& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("打印机 /dev/usb/lp0 已断开"));
        }
    }
    QCOMPARE(out.attempts, 1);
    QVERIFY(printing.ended());

    // The next sale tries again.
    printing.startSale();
    printing.run([&] { session.lineAdded(saleOf(1)); });
    QCOMPARE(out.slips.size(), 1);

    // An error that is not the printer's ends nothing.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, printing.run([] { throw std::runtime_error("disk full"); }));
    // Only a printer's error ends the printing of a sale; the runtime_error passes through run()
    // and the next call still prints.
    QVERIFY(!printing.ended());
    printing.run([&] { session.checkout(saleOf(1)); });
    // The header was the first slip, and checkout adds two.
    QCOMPARE(out.slips.size(), 3);   // the drawer and the tail
}

// The test needs an event loop but no display, hence the guiless main. The class is declared in a
// .cpp, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestPrintModes)
#include "tst_printmodes.moc"
