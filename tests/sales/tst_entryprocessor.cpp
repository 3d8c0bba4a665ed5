// What Enter does in the modes that act on the sale, without widgets: the frame around every mode's
// work (also one registered later), quantity with its limit and whole-unit rule, price, the two
// discounts, cancelling a line by every kind of code, the void, the drawer, and a failing printer.
#include "SalesFixture.h"

#include "CurrentSale.h"
#include "EntryProcessor.h"
#include "InputModeMachine.h"
#include "InputModes.h"
#include "untConstant.h"

#include <QTest>

using namespace qpos;
using namespace qpos::test;

namespace {

// Lets an InputModeMachine be built without widgets. The overrides do nothing, and the two that
// return text return an empty string, so what a test observes comes from the sale, the prompter
// and RecordingHost.
struct NoScreen final : InputModeHost {
    QString entryText() const override { return {}; }
    void clearEntry() override {}
    void showMode(int) override {}
    void keyAfterCheckout(bool) override {}
    void openPayment() override {}
    void focusLines() override {}
    QString requestApproval(int) override { return {}; }
    void exitStation() override {}
    void showHelp() override {}
    void lockStation() override {}
    void searchGoods() override {}
    void switchCashier() override {}
};

// Records what the processing asked of the screen; the display call notes the total it showed.
struct RecordingHost final : EntryHost {
    // The host keeps a reference, not a copy, so the sale must outlive it; startNew() and sum()
    // below then act on the very sale under test.
    explicit RecordingHost(CurrentSale& sale) : sale(sale) {}
    // Only the request is noted; no line joins the sale. A scan of 6901 therefore leaves the total
    // at 0.00 in the display call that follows it.
    void AddAGood(const QString& s, const QString& by_what) override { calls << QStringLiteral("add:%1:%2").arg(s, by_what); }
    void clearEntry() override { calls << QStringLiteral("clear"); }
    // Unlike the other overrides this one really changes the sale, so that the void tests can look
    // for a new sheet number and an empty table afterwards.
    void IniMyFlag() override
    {
        calls << QStringLiteral("new");
        sale.startNew();
    }
    void OpenCashDrawer() override { calls << QStringLiteral("drawer"); }
    // The total is read at the moment of the call. A display refresh that came before the recount
    // would be recorded with the old sum and fail the comparison.
    void ShowOnCustomerDisplay() override { calls << QStringLiteral("display:") + QString::number(sale.sum(), 'f', 2); }
    // The four receipt calls go through receipt(), so printerFails makes them throw; the drawer,
    // display and clear calls are recorded and never throw.
    void receiptLineChanged(int row) override { receipt(QStringLiteral("changed:%1").arg(row)); }
    void receiptWholeSaleDiscount() override { receipt(QStringLiteral("discount")); }
    void receiptLineCancelled() override { receipt(QStringLiteral("cancelled")); }
    void receiptSaleVoided() override { receipt(QStringLiteral("voided")); }

    // The call is noted before the throw, so the list also holds the slip that failed.
    void receipt(const QString& what)
    {
        calls << what;
        if (printerFails)
            throw std::runtime_error("printer off line");
    }

    CurrentSale& sale;
    QStringList calls;
    bool printerFails = false;
};

// Builds a line as if freshly scanned, in memory only: the three prices are equal, the discount
// factor is 1 and the sum is quantity times price, so 5 at 2 gives 10. The row reaches the sale
// and its table through Entry::add(). In these tests the discounts change price type 0 and leave
// type 1 alone.
RetailTempRow line(const QString& code, double qty, double price, int priceType = 0, const QString& unit = QStringLiteral("个"),
                   const QString& ownCode = QString())
{
    RetailTempRow l;
    l.g_BarCode = code;
    l.g_SelDefCode = ownCode;
    l.g_Name = QStringLiteral("商品") + code;
    l.g_Qty = qty;
    l.g_SalePrice = price;
    l.g_SpecPrice = price;
    l.g_Price = price;
    l.g_Sum = qty * price;
    l.g_Discount = 1;
    l.g_PriceType = priceType;
    l.g_Unit = unit;
    return l;
}

// The whole arrangement for one test: a station with its local database, a sale on it, the mode
// machine, and the processor that does the work. enter() plays the Enter key, the station's
// prompter answers the boxes, and host.calls shows what was asked of the screen.
struct Entry {
    Entry()
    {
        // MaxNumber is a global, so each new Entry sets it back to a high limit. A test that wants
        // another limit must set it after building its Entry, or it is overwritten here.
        MaxNumber = 9999;
        entry.registerWith(machine);
    }
    // Enter in `mode` with `text` in the field.
    void enter(int mode, const QString& text)
    {
        // ProcessEntry gets only the text, so the mode has to be set first: it decides which
        // processor runs.
        machine.setMode(mode);
        machine.ProcessEntry(text);
    }
    void add(const RetailTempRow& l) { sale.appendLine(l); }
    const RetailTempRow& at(int row) const { return sale.lines()[size_t(row)]; }
    // Reads the stored table rather than the lines in memory, as position and barcode, for example
    // "1 6901". A comparison therefore checks the stored rows, their order and their numbering at
    // once.
    QStringList codes() const
    {
        QStringList out;
        for (const RetailTempRow& l : RetailTempTable(*station.dm.ADOCnLocal).all())
            out << QStringLiteral("%1 %2").arg(l.NO).arg(l.g_BarCode);
        return out;
    }
    ScriptedPrompter& prompter() { return station.fakes.prompter; }

    // The order of these members matters. They are built from top to bottom, and the later ones
    // take references to the earlier ones: the sale needs the station's database, the machine
    // needs screen and sale, the processor needs host, sale and giftRules. Destruction runs the
    // other way round.
    SalesStation station;
    CurrentSale sale{*station.dm.ADOCnLocal};
    NoScreen screen;
    InputModeMachine machine{screen, sale};
    RecordingHost host{sale};
    RetailPresentTable giftRules{*station.dm.ADOCnLocal};
    EntryProcessor entry{host, sale, station.dm.dtMulticode, giftRules};
};

} // namespace

// Qt Test runs the private slots one after another; a slot ending in _data only supplies the rows
// for the slot of the same name. Each test builds its own Entry, but MaxNumber, ForbidPack and
// IsLinked are globals outside it.
class TstEntryProcessor : public QObject {
    Q_OBJECT
private slots:
    void frameRunsAroundEveryProcessor();
    void quantity_data();
    void quantity();
    void quantityInAnEmptySaleHoldsForTheSale();
    void valueModesChangeTheHighlightedLine_data();
    void valueModesChangeTheHighlightedLine();
    void price();
    void discountFactors_data();
    void discountFactors();
    void saleDiscountLeavesOtherPriceTypes();
    void lineDiscountOfAnotherPriceType();
    void cancelLine_data();
    void cancelLine();
    void cancelBySecondBarcodeWhileTheLinkFails();
    void voidStartsANewSale();
    void drawerOnlyInAnEmptySale();
    void failingPrinterStillRecounts();
};

void TstEntryProcessor::frameRunsAroundEveryProcessor()
{
    Entry e;
    e.enter(0, QString());
    QVERIFY(e.host.calls.isEmpty());   // an empty code: nothing at all
    e.enter(0, QStringLiteral("6901"));
    QCOMPARE(e.host.calls, (QStringList{QStringLiteral("add:6901:barcode"), QStringLiteral("display:0.00")}));

    // A mode registered later, as another part of the counter does it: the same frame wraps it.
    e.add(line(QStringLiteral("A"), 1, 2));
    e.add(line(QStringLiteral("B"), 1, 3));
    // Makes A the current line, so the bookmark expected below is A's ID and not that of B, the
    // line added last.
    e.sale.moveFirst();
    // Starts at -1 so that a processor that never ran cannot pass for one that saw an empty
    // bookmark, which is 0.
    qint64 bookMarkSeen = -1;
    e.machine.setProcessor(input_mode::HangUp, [&](const QString&) {
        bookMarkSeen = e.entry._BookMark;
        // A copy of line B is changed and written to the table only. The 32.00 expected below, 2
        // for A plus 30 for B, can then come only from a recount that reads the table.
        RetailTempRow changed = e.at(1);
        changed.g_Sum = 30;
        RetailTempTable(*e.station.dm.ADOCnLocal).update(changed);
        e.sale.shouldCountQtySum = 2;
    });
    e.host.calls.clear();
    e.enter(input_mode::HangUp, QString());
    // The bookmark holds the ID of the current line while the processor runs, and is 0 again once
    // the frame has finished.
    QCOMPARE(bookMarkSeen, e.at(0).ID);
    QCOMPARE(e.entry._BookMark, qint64(0));
    QCOMPARE(e.sale.sum(), 32.0);   // recounted from the table
    QCOMPARE(e.host.calls, QStringList{QStringLiteral("display:32.00")});

    // A processor that stops: no finishing steps, and a stale recount wish is not honoured.
    e.machine.setProcessor(input_mode::Salesman, [&](const QString&) { e.machine.stopEntry(); });
    e.host.calls.clear();
    e.enter(input_mode::Salesman, QString());
    QVERIFY(e.host.calls.isEmpty());
    // The next entry starts with no recount wish of its own.
    e.machine.setProcessor(input_mode::Salesman, [](const QString&) {});
    // Left over on purpose, as if from an earlier entry. The processor above asks for no recount,
    // so the 0 afterwards is the frame's doing.
    e.sale.shouldCountQtySum = 1;
    e.enter(input_mode::Salesman, QString());
    QCOMPARE(e.sale.shouldCountQtySum, 0);
}

// Each row types a quantity for a line that stands at 5. An accepted entry has no message; a
// refused one names its message and keeps the 5.
void TstEntryProcessor::quantity_data()
{
    QTest::addColumn<double>("maxNumber");
    QTest::addColumn<QString>("forbidPack");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("qty");   // of the changed line; 5 is the quantity before
    QTest::addColumn<QString>("message");

    const QString none;
    const QString overLimit = QStringLiteral("数量超出限制,请到大宗购物");
    QTest::newRow("a number") << 9999.0 << none << "个" << "3" << 3.0 << none;
    QTest::newRow("zero gives one") << 9999.0 << none << "个" << "0" << 1.0 << none;
    QTest::newRow("below a thousandth gives one") << 9999.0 << none << "个" << "0.0004" << 1.0 << none;
    QTest::newRow("empty gives one") << 9999.0 << none << "个" << "" << 1.0 << none;
    QTest::newRow("no number gives one") << 9999.0 << none << "个" << "2#" << 1.0 << none;
    QTest::newRow("exponent") << 9999.0 << none << "个" << "1e2" << 100.0 << none;
    // ForbidPack is a comma-separated list of units sold whole. 瓶 is in it, so 2.5 is refused;
    // further down the list holds only 箱 and the same 2.5 is accepted for 瓶.
    QTest::newRow("fraction of a whole unit") << 9999.0 << "箱,瓶" << "瓶" << "2.5" << 5.0 << "瓶-这个单位的数量不能是小数";
    QTest::newRow("whole number of a whole unit") << 9999.0 << "箱,瓶" << "瓶" << "2" << 2.0 << none;
    QTest::newRow("fraction of another unit") << 9999.0 << "箱" << "瓶" << "2.5" << 2.5 << none;
    QTest::newRow("above the limit") << 10.0 << none << "个" << "11" << 5.0 << overLimit;
    QTest::newRow("at the limit") << 10.0 << none << "个" << "10" << 10.0 << none;
    QTest::newRow("limit zero refuses one") << 0.0 << none << "个" << "1" << 5.0 << overLimit;
    // A typed 0 becomes 1 even though a typed 1 is refused at this limit: the limit is held
    // against what was typed, not against the quantity it turns into.
    QTest::newRow("limit zero, zero gives one") << 0.0 << none << "个" << "0" << 1.0 << none;
}

void TstEntryProcessor::quantity()
{
    QFETCH(double, maxNumber);
    QFETCH(QString, forbidPack);
    QFETCH(QString, unit);
    QFETCH(QString, typed);
    QFETCH(double, qty);
    QFETCH(QString, message);

    Entry e;
    // Set after the Entry is built, because its constructor puts MaxNumber back to 9999.
    MaxNumber = maxNumber;
    ForbidPack = forbidPack;
    e.add(line(QStringLiteral("A"), 5, 2, 0, unit));
    e.add(line(QStringLiteral("B"), 1, 3));
    e.sale.moveFirst();
    // The answer has to be waiting before enter(), since the box comes up while the entry is being
    // processed.
    if (!message.isEmpty())
        e.prompter().answer(PromptAnswer::Ok);
    e.enter(input_mode::Quantity, typed);

    QCOMPARE(e.at(0).g_Qty, qty);
    QCOMPARE(e.at(0).g_Sum, qty * 2);
    QCOMPARE(RetailTempTable(*e.station.dm.ADOCnLocal).all().front().g_Qty, qty);   // stored too
    if (message.isEmpty()) {
        QVERIFY(e.prompter().shown().empty());
        QCOMPARE(e.sale.sum(), qty * 2 + 3);
        // The first line is on paper already: the receipt is corrected, the last line current again.
        QCOMPARE(e.host.calls, (QStringList{QStringLiteral("changed:0"), QStringLiteral("display:%1").arg(qty * 2 + 3, 0, 'f', 2)}));
        QCOMPARE(e.sale.currentLine(), 1);
    } else {
        QCOMPARE(e.prompter().texts(), QStringList{message});
        // Of the two messages in the table only the whole-unit one contains 单位, so this tells
        // which icon to expect.
        const bool wholeUnit = message.contains(QStringLiteral("单位"));
        QCOMPARE(e.prompter().shown().front().icon, wholeUnit ? PromptIcon::Stop : PromptIcon::Information);
        QVERIFY(e.host.calls.isEmpty());   // nothing printed, nothing shown
        // A refused entry leaves the cursor on the line being changed, whereas an accepted one
        // moves it back to the last line.
        QCOMPARE(e.sale.currentLine(), 0);
    }
}

// Without a line to change, the number is kept in sale.qty. Zero gives 1 here too, and an entry
// over the limit leaves the value as it was: with a limit of 2, typing 3 keeps the 1.
void TstEntryProcessor::quantityInAnEmptySaleHoldsForTheSale()
{
    Entry e;
    e.enter(input_mode::Quantity, QStringLiteral("3"));
    QCOMPARE(e.sale.qty, 3.0);
    QCOMPARE(e.host.calls, QStringList{QStringLiteral("clear")});   // no recount, no display
    e.enter(input_mode::Quantity, QStringLiteral("0"));
    QCOMPARE(e.sale.qty, 1.0);
    MaxNumber = 2;
    e.prompter().answer(PromptAnswer::Ok);
    e.enter(input_mode::Quantity, QStringLiteral("3"));
    QCOMPARE(e.sale.qty, 1.0);
}

void TstEntryProcessor::valueModesChangeTheHighlightedLine_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("cursor");   // key presses after the scan of three lines
    QTest::addColumn<int>("row");          // the line that changes

    // Three modes with four cursor positions each give twelve rows. The mode number starts the
    // row's name to keep the names apart.
    for (const auto& [mode, typed] : {std::pair{input_mode::Quantity, "4"}, std::pair{input_mode::Price, "7"},
                                      std::pair{input_mode::LineDiscount, "50"}}) {
        const QByteArray name = QByteArray::number(mode);
        QTest::newRow(name + " last line") << mode << typed << "" << 2;
        QTest::newRow(name + " middle line") << mode << typed << "u" << 1;
        QTest::newRow(name + " at-beginning marker") << mode << typed << "uuu" << 0;
        QTest::newRow(name + " at-end marker") << mode << typed << "d" << 2;
    }
}

void TstEntryProcessor::valueModesChangeTheHighlightedLine()
{
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, cursor);
    QFETCH(int, row);

    Entry e;
    for (const char* code : {"A", "B", "C"})
        e.add(line(QString::fromLatin1(code), 1, 10));
    for (QChar key : cursor)
        e.machine.keyDown(key == QLatin1Char('u') ? Qt::Key_Up : Qt::Key_Down, 0);
    e.enter(mode, typed);

    // Each line starts as 1 at 10. Quantity 4 makes the sum 40, price 7 makes it 7, and a discount
    // of 50 halves it to 5; the other two lines keep their 10 each.
    const double changedSum = mode == input_mode::Quantity ? 40 : mode == input_mode::Price ? 7 : 5;
    for (int r = 0; r < 3; ++r)
        QCOMPARE(e.at(r).g_Sum, r == row ? changedSum : 10.0);
    QCOMPARE(e.sale.sum(), 20 + changedSum);
    // Only a line already on paper needs the receipt corrected.
    QCOMPARE(e.host.calls.contains(QStringLiteral("changed:%1").arg(row)), row != 2);
    QCOMPARE(e.sale.currentLine(), 2);
}

void TstEntryProcessor::price()
{
    Entry e;
    e.prompter().answer(PromptAnswer::Ok);
    e.enter(input_mode::Price, QStringLiteral("5"));   // no lines
    QCOMPARE(e.prompter().texts(), QStringList{LoadStr(64912)});
    QCOMPARE(e.prompter().shown().front().icon, PromptIcon::Stop);
    QCOMPARE(e.host.calls, QStringList{QStringLiteral("clear")});

    // Price type 1 is used because the discounts leave such a line alone; a typed price changes it
    // all the same.
    e.add(line(QStringLiteral("A"), 2, 10, 1));
    e.host.calls.clear();
    // An empty price is no error and no change: no box, no recount and no display call.
    e.enter(input_mode::Price, QString());
    QVERIFY(e.host.calls.isEmpty());
    // A pass-through character makes the text no number: an error, the line as it was.
    QVERIFY_THROWS_EXCEPTION(EntryValueError, e.enter(input_mode::Price, QStringLiteral("8#")));
    QCOMPARE(e.at(0).g_Price, 10.0);
    e.enter(input_mode::Price, QStringLiteral("8.5"));
    QCOMPARE(e.at(0).g_Price, 8.5);
    QCOMPARE(e.at(0).g_PriceType, 1);   // price type and discount stay
    QCOMPARE(e.sale.sum(), 17.0);
}

// A number above 1 is taken as a percentage, so 90 gives 0.9 and 9 gives 0.09. From 1 downwards it
// is the factor itself, so 1 means full price and not one percent.
void TstEntryProcessor::discountFactors_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("factor");
    QTest::newRow("percentage") << "90" << 0.9;
    QTest::newRow("small percentage") << "9" << 0.09;
    QTest::newRow("factor") << "0.9" << 0.9;
    QTest::newRow("one") << "1" << 1.0;
    QTest::newRow("empty") << "" << 1.0;
}

void TstEntryProcessor::discountFactors()
{
    QFETCH(QString, typed);
    QFETCH(double, factor);
    // Both discount modes must read the typed text alike. A fresh Entry for each keeps the first
    // mode's factor out of the second one's result.
    for (int mode : {input_mode::SaleDiscount, input_mode::LineDiscount}) {
        Entry e;
        e.add(line(QStringLiteral("A"), 2, 10));
        e.enter(mode, typed);
        QCOMPARE(e.sale.discount, factor);
        QCOMPARE(e.at(0).g_Discount, factor);
        QCOMPARE(e.at(0).g_Price, 10 * factor);
        QCOMPARE(e.sale.sum(), 20 * factor);
    }
}

void TstEntryProcessor::saleDiscountLeavesOtherPriceTypes()
{
    Entry e;
    e.add(line(QStringLiteral("A"), 1, 10, 0));
    e.add(line(QStringLiteral("B"), 2, 8, 1));
    e.add(line(QStringLiteral("C"), 3, 20, 0));
    e.enter(input_mode::SaleDiscount, QStringLiteral("90"));
    QCOMPARE(e.at(0).g_Price, 9.0);
    QCOMPARE(e.at(1).g_Price, 8.0);
    QCOMPARE(e.at(1).g_Discount, 1.0);
    QCOMPARE(e.at(2).g_Price, 18.0);
    QCOMPARE(e.at(2).g_Sum, 54.0);
    // A falls from 10 to 9 and C from 20 to 18, which is 54 for three, while B with price type 1
    // stays at 2 times 8. Together that is 79.
    QCOMPARE(e.sale.sum(), 9.0 + 16 + 54);
    QCOMPARE(e.host.calls, (QStringList{QStringLiteral("discount"), QStringLiteral("display:79.00")}));
    QCOMPARE(e.sale.discount, 0.9);   // lines added later get it

    // With one line nothing is on paper to correct.
    Entry single;
    single.add(line(QStringLiteral("A"), 1, 10));
    single.enter(input_mode::SaleDiscount, QStringLiteral("50"));
    QCOMPARE(single.host.calls, QStringList{QStringLiteral("display:5.00")});
}

void TstEntryProcessor::lineDiscountOfAnotherPriceType()
{
    Entry e;
    e.enter(input_mode::LineDiscount, QStringLiteral("80"));   // empty sale: only the factor
    QCOMPARE(e.sale.discount, 0.8);
    QVERIFY(e.host.calls.isEmpty());

    e.add(line(QStringLiteral("A"), 1, 8, 1));
    e.enter(input_mode::LineDiscount, QStringLiteral("70"));
    QCOMPARE(e.at(0).g_Price, 8.0);
    QCOMPARE(e.at(0).g_Discount, 1.0);
    // The new factor replaces the 0.8 entered before and is not multiplied with it, and it is kept
    // for the sale although line A itself was left unchanged.
    QCOMPARE(e.sale.discount, 0.7);
}

// The sale holds 6901, 6902, 6901 and AB7, with the second line highlighted. Each row lists what
// must be left, already renumbered, or the message when nothing is cancelled.
void TstEntryProcessor::cancelLine_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("message");

    const QString none;
    QTest::newRow("the highlighted line") << "" << QStringList{"1 6901", "2 6901", "3 AB7"} << none;
    QTest::newRow("first line of a goods number") << "6901" << QStringList{"1 6902", "2 6901", "3 AB7"} << none;
    QTest::newRow("goods number in another case") << "ab7" << QStringList{"1 6901", "2 6902", "3 6901"} << none;
    QTest::newRow("own code in another case") << "kl01" << QStringList{"1 6902", "2 6901", "3 AB7"} << none;
    QTest::newRow("second barcode") << "8802" << QStringList{"1 6901", "2 6901", "3 AB7"} << none;
    QTest::newRow("unknown code") << "1234" << QStringList{"1 6901", "2 6902", "3 6901", "4 AB7"} << "没有条码为1234的商品！";
    // The second barcode 8899 is first turned into its goods number 7777, and the search for that
    // finds no line. The message therefore names 7777 and not what was typed.
    QTest::newRow("second barcode of goods not sold")
        << "8899" << QStringList{"1 6901", "2 6902", "3 6901", "4 AB7"} << "没有条码为7777的商品！";
}

void TstEntryProcessor::cancelLine()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, left);
    QFETCH(QString, message);

    Entry e;
    e.station.addSecondBarcode(QStringLiteral("8802"), QStringLiteral("6902"));
    e.station.addSecondBarcode(QStringLiteral("8899"), QStringLiteral("7777"));
    e.add(line(QStringLiteral("6901"), 1, 3.5, 0, QStringLiteral("个"), QStringLiteral("KL01")));
    e.add(line(QStringLiteral("6902"), 1, 10));
    e.add(line(QStringLiteral("6901"), 1, 3.5, 0, QStringLiteral("个"), QStringLiteral("KL01")));
    e.add(line(QStringLiteral("AB7"), 1, 1));
    e.machine.keyDown(Qt::Key_Up, 0);
    e.machine.keyDown(Qt::Key_Up, 0);   // the second line is highlighted
    if (!message.isEmpty())
        e.prompter().answer(PromptAnswer::Ok);
    e.enter(input_mode::CancelLine, typed);

    QCOMPARE(e.codes(), left);   // renumbered after a cancel
    if (message.isEmpty()) {
        QCOMPARE(e.host.calls.first(), QStringLiteral("cancelled"));
        // Exactly two calls: the slip for the cancelled line, then the display refresh from the
        // frame.
        QCOMPARE(e.host.calls.size(), 2);
        QCOMPARE(e.sale.currentLine(), e.sale.lineCount() - 1);
    } else {
        QCOMPARE(e.prompter().texts(), QStringList{message});
        QCOMPARE(e.prompter().shown().front().icon, PromptIcon::Stop);
        QVERIFY(e.host.calls.isEmpty());
    }
}

void TstEntryProcessor::cancelBySecondBarcodeWhileTheLinkFails()
{
    // Online the back office answers, not the copy; a failing query names the typed code and leaves
    // the station online.
    Entry e;
    // Offline this entry would be enough to find 6902 and cancel the line. That the cancel fails
    // below shows the local copy is not used as a fallback while linked.
    e.station.addSecondBarcode(QStringLiteral("8802"), QStringLiteral("6902"));
    e.add(line(QStringLiteral("6902"), 1, 10));
    IsLinked = true;
    e.prompter().answer(PromptAnswer::Ok);
    e.enter(input_mode::CancelLine, QStringLiteral("8802"));
    QCOMPARE(e.prompter().texts(), QStringList{QStringLiteral("没有条码为8802的商品！")});
    QVERIFY(IsLinked);
    QCOMPARE(e.sale.lineCount(), 1);
    // IsLinked is a global, so it is put back for the tests that run after this one.
    IsLinked = false;
}

void TstEntryProcessor::voidStartsANewSale()
{
    Entry e;
    e.add(line(QStringLiteral("A"), 1, 10));
    e.add(line(QStringLiteral("B"), 2, 10));
    const QString sheet = e.sale.sheetNo();
    e.enter(input_mode::VoidSale, QString());
    QCOMPARE(RetailTempTable(*e.station.dm.ADOCnLocal).count(), 0);
    // The order is part of the check: the void slip goes out while the old sale still exists, then
    // the new sale starts, and only then is the display refreshed, showing zero.
    QCOMPARE(e.host.calls, (QStringList{QStringLiteral("voided"), QStringLiteral("new"), QStringLiteral("display:0.00")}));
    QCOMPARE(e.sale.count, 0.0);
    QVERIFY(e.sale.sheetNo() != sheet);
}

void TstEntryProcessor::drawerOnlyInAnEmptySale()
{
    Entry e;
    // Mode 16 is the drawer mode: in an empty sale it asks the host for OpenCashDrawer, and with a
    // line in the sale it shows a box instead.
    e.enter(16, QString());
    QCOMPARE(e.host.calls, QStringList{QStringLiteral("drawer")});   // no display refresh after it

    e.add(line(QStringLiteral("A"), 1, 10));
    e.host.calls.clear();
    e.prompter().answer(PromptAnswer::Ok);
    e.enter(16, QString());
    QCOMPARE(e.prompter().texts(), QStringList{LoadStr(64913)});
    QCOMPARE(e.prompter().shown().front().icon, PromptIcon::Stop);
    QVERIFY(e.host.calls.isEmpty());
}

void TstEntryProcessor::failingPrinterStillRecounts()
{
    // The correction's printer fails: the error is reported, but the total follows the change.
    Entry e;
    e.add(line(QStringLiteral("A"), 1, 10));
    e.add(line(QStringLiteral("B"), 1, 10));
    e.sale.moveFirst();
    e.host.printerFails = true;
    // The exception comes out of ProcessEntry to the caller, yet the finishing steps have run: 3
    // times 10 plus 10 gives the 40 expected next, and the display call comes after the failed
    // correction.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, e.enter(input_mode::Quantity, QStringLiteral("3")));
    QCOMPARE(e.sale.sum(), 40.0);
    QCOMPARE(e.host.calls.last(), QStringLiteral("display:40.00"));

    // A void whose slip fails still starts the new sale.
    const QString sheet = e.sale.sheetNo();
    // printerFails is still set, so the void slip throws as well; the new sheet number shows that
    // IniMyFlag was reached in spite of it.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, e.enter(input_mode::VoidSale, QString()));
    QVERIFY(e.sale.sheetNo() != sheet);
    QCOMPARE(e.sale.sum(), 0.0);
}

// Supplies main(). The Q_OBJECT class is defined in this .cpp and not in a header, so its
// generated moc code has to be included after it.
QTEST_MAIN(TstEntryProcessor)
#include "tst_entryprocessor.moc"
