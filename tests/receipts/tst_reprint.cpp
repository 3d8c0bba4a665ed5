// The reprint of stored sales: the list and its literal search, the stored sale rebuilt as the
// receipt prints it (two payment ways, a return, a sale of gifts only, a goods no longer in the
// copy), and the reprint from the sales screen's mode 19 onto the printer.
#include "../sales/SalesFixture.h"
#include "../sales/ScreenDriver.h"

#include "ModalDriver.h"
#include "PrinterCapture.h"
#include "PrinterPort.h"
#include "SaleRecord.h"
#include "StoredSaleReprint.h"
#include "untMain.h"
#include "ui_untMain.h"
#include "untPrintBill.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <optional>

using namespace qpos;
using namespace qpos::test;

namespace {

// One goods line for storeSale. A return has a negative quantity, and sell way "C" marks a gift,
// which adds nothing to the sale's total whatever its price says.
struct StoredLine {
    const char* goods;
    double qty;
    double price;
    const char* sellWay;
};

// A stored sale as the checkout leaves it: one RetailM row per payment (way, amount tendered, amount
// booked) and its lines once.
void storeSale(LocalDatabase& db, const QString& flowNo, const QString& sellWay, const QString& cashier,
               const QString& salesman, const QList<std::tuple<QString, double, double>>& payments,
               const QList<StoredLine>& lines, std::optional<double> saleAmount = std::nullopt)
{
    const QDateTime when(QDate(2026, 2, 1), QTime(9, 30));
    // Gifts count as 0. The first sale of stock() comes to 5 x 3.5 + 2 x 5 = 27.5, and its bag
    // adds nothing.
    double total = 0;
    for (const StoredLine& l : lines)
        total += QLatin1String(l.sellWay) == QLatin1String("C") ? 0 : l.qty * l.price;
    // The checkout stores the total it rounded; by default the lines' sum, which rounds to itself.
    total = saleAmount.value_or(total);
    // Every payment row repeats the total of the whole sale and differs in way, tendered and
    // booked amounts. The first sale gets two rows of 27.5: cash 20 tendered and 17.5 booked, card
    // 10 and 10. The booked amounts add up to the total, and tendered less booked is the change.
    for (const auto& [way, tendered, booked] : payments) {
        RetailMRow row;
        FillLocalSaleMaster(row, 1, 1, flowNo, total, QStringLiteral("01"), way, sellWay, QString(), QString(),
                            QStringLiteral("RMB"), 1, tendered, booked, when, cashier, QString(), salesman, QString(),
                            QString(), QStringLiteral("0"), QStringLiteral("0"), true);
        RetailMTable(db).append(row);
    }
    for (const StoredLine& l : lines) {
        const bool gift = QLatin1String(l.sellWay) == QLatin1String("C");
        RetailDRow row;
        // The goods' own price is passed for gifts too; only the price charged and the line amount
        // become 0.
        FillLocalSaleDetail(row, 1, 1, flowNo, QStringLiteral("01"), QString::fromLatin1(l.goods), l.price,
                            gift ? 0 : l.price, l.qty, gift ? 0 : l.qty * l.price, QString::fromLatin1(l.sellWay),
                            cashier, salesman, QString(), when, QStringLiteral("0"));
        RetailDTable(db).append(row);
    }
}

// Fills the station with three goods and four sales, which make five payment rows. The tests rely
// on the listed order: rows 0 and 1 are the first sale, 2 the return, 3 the gifts, 4 the last
// sale. Adding a sale or payment here shifts the row numbers and the expected size of 5.
void stock(SalesStation& s)
{
    s.addGoods({QStringLiteral("6901"), QStringLiteral("KL01"), QStringLiteral("可口可乐"), 3.5});
    s.addGoods({QStringLiteral("6902"), QString(), QStringLiteral("雪碧"), 5});
    s.addGoods({QStringLiteral("9801"), QString(), QStringLiteral("购物袋"), 0});
    // The index on the goods number is built once all goods are in; goods added later would need
    // it built again.
    s.dm.dtGoods.buildIndex(s.dm.dtGoods.columnIndex(u"JvdMercherdiseNo"));
    LocalDatabase& db = *s.dm.ADOCnLocal;
    // Paid 20 in cash and 10 by card for 27.50 of goods, with a gift.
    storeSale(db, QStringLiteral("0126020100001"), QStringLiteral("A"), QStringLiteral("0001"), QStringLiteral("007"),
              {{QStringLiteral("RMB"), 20, 17.5}, {QStringLiteral("CRD"), 10, 10}},
              {{"6901", 5, 3.5, "A"}, {"6902", 2, 5, "A"}, {"9801", 1, 0, "C"}});
    // Two pieces back at 3.5 make -7, and tendered and booked are -7 as well, so there is no
    // change.
    storeSale(db, QStringLiteral("0126020100002"), QStringLiteral("B"), QStringLiteral("0002"), QString(),
              {{QStringLiteral("RMB"), -7, -7}}, {{"6901", -2, 3.5, "B"}});
    // Nothing was paid, yet a payment row of 0 is stored, and through it the sale appears in the
    // list. Goods 6999 is deliberately not among those added above: the reprint has to cope with a
    // line whose goods it cannot look up.
    storeSale(db, QStringLiteral("0126020100003"), QStringLiteral("A"), QStringLiteral("0002"), QStringLiteral("0001"),
              {{QStringLiteral("RMB"), 0, 0}}, {{"9801", 2, 0, "C"}, {"6999", 1, 0, "C"}});
    storeSale(db, QStringLiteral("0126020100004"), QStringLiteral("A"), QStringLiteral("O'Neil"), QString(),
              {{QStringLiteral("RMB"), 5, 5}}, {{"6902", 1, 5, "A"}});
}

// The receipt of a rebuilt sale on the generic printer, at the fake clock's time.
QByteArray receiptBytes(const ReceiptSale& sale)
{
    // The printing time is fixed, so the same sale gives the same bytes on every run and can be
    // compared with a golden file.
    return ReceiptLayout(InitPrinterProfile(QStringLiteral("通用")), ReceiptStation::fromStationState())
        .wholeReceipt(sale, QDateTime(QDate(2026, 2, 9), QTime(10, 0)))
        .bytes();
}

// The dialog with its three callbacks replaced: one counts the resets, one hands out a fresh sale,
// and one keeps the sale that would go to the printer. A test selects a row, queues the prompt
// answers, clicks print and then looks at what was kept.
struct Reprint {
    // Members are initialised in the order of their declaration, so resets and printed do not
    // exist yet while the dialog is constructed. The callbacks may use them only afterwards, when
    // a button is pressed.
    explicit Reprint(SalesStation& s)
        : dialog(*s.dm.ADOCnLocal, s.dm.dtGoods,
                 {[this] { ++resets; }, [] {
                      ReceiptSale fresh;
                      fresh._SaleMode = QStringLiteral("销 售");
                      fresh._currency = QStringLiteral("RMB");
                      return fresh;
                  },
                  [this](const ReceiptSale& sale) { printed.push_back(sale); }})
    {
        // The dialog is a plain member, so nothing may delete it when it closes.
        keepAfterClose(dialog);
        dialog.show();
    }
    void select(int row) { dialog.DBGrdM()->setCurrentIndex(dialog.DBGrdM()->model()->index(row, 0)); }
    // Gives one number per payment row, not per sale, so a sale paid in two ways appears twice.
    QStringList listedNumbers() const
    {
        QStringList out;
        for (const RetailMRow& r : dialog.listed())
            out << r.JvdFlow_no;
        return out;
    }
    TfrmPrintBill dialog;
    int resets = 0;
    std::vector<ReceiptSale> printed;
};

} // namespace

class TstReprint : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { clearProgramExit(); }
    void search_data();
    void search();
    void rebuiltReceipts_data();
    void rebuiltReceipts();
    void eitherPaymentRowReprintsTheSameSale();
    void totalIsTheStoredAmount();
    void answeringNoPrintsNothing();
    void noStoredSalesDisablesSearchAndPrint();
    void failingPrinterCleansUpWithoutSuccess();
    void reprintFromTheScreenReachesThePrinter();
};

void TstReprint::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("listed");
    const QString s1 = QStringLiteral("0126020100001"), s2 = QStringLiteral("0126020100002"),
                  s3 = QStringLiteral("0126020100003"), s4 = QStringLiteral("0126020100004");
    // The first sale is expected twice because both its payment rows are listed. Blanks alone
    // count as no search text.
    QTest::newRow("empty lists all") << QStringLiteral("  ") << QStringList{s1, s1, s2, s3, s4};
    // 0001: in the numbers of the first sale, and the cashier of the first, the salesman of the third.
    QTest::newRow("0001") << QStringLiteral("0001") << QStringList{s1, s1, s3};
    QTest::newRow("sell way, any case") << QStringLiteral("b") << QStringList{s2};
    QTest::newRow("salesman") << QStringLiteral("007") << QStringList{s1, s1};
    // The quote must reach the search as a plain character; pasted into a statement unescaped, it
    // would end the string there.
    QTest::newRow("quote") << QStringLiteral("o'neil") << QStringList{s4};
    QTest::newRow("percent is literal") << QStringLiteral("%") << QStringList{};
    // As a wildcard the underscore would stand for any one character, and 0126_ would then find
    // every stored number; taken literally it finds none. The same goes for the percent sign
    // above.
    QTest::newRow("underscore is literal") << QStringLiteral("0126_") << QStringList{};
}

void TstReprint::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, listed);
    SalesStation station;
    stock(station);
    Reprint reprint(station);
    reprint.dialog.edtNO()->setText(text);
    reprint.dialog.edtNO()->setFocus();
    // The search is started by the Return key, not by the change of text, so setting the text
    // alone would leave the list as it was.
    QTest::keyClick(reprint.dialog.edtNO(), Qt::Key_Return);
    QCOMPARE(reprint.listedNumbers(), listed);
    QVERIFY(station.fakes.prompter.shown().empty());
}

void TstReprint::rebuiltReceipts_data()
{
    // The numbers are rows of the list, not of the sales: the two-way sale takes rows 0 and 1, so
    // the return is at 2 and the gifts are at 3.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("golden");
    QTest::newRow("two payment ways with a gift") << 0 << QStringLiteral("reprint-two-ways");
    QTest::newRow("return") << 2 << QStringLiteral("reprint-return");
    QTest::newRow("gifts only, one no longer stocked") << 3 << QStringLiteral("reprint-gifts-only");
}

void TstReprint::rebuiltReceipts()
{
    QFETCH(int, row);
    QFETCH(QString, golden);
    SalesStation station;
    stock(station);
    PrnTitle = QStringLiteral("测试超市");
    Reprint reprint(station);
    reprint.select(row);
    // Taken from the list before printing, so the prompt and the printed sale are both checked
    // against the row that was selected.
    const QString sheet = reprint.dialog.listed()[size_t(row)].JvdFlow_no;
    // The answers are used in the order queued: Yes to the question, then Ok to the message that
    // follows the print.
    station.fakes.prompter.answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);
    reprint.dialog.btnPrint()->click();
    QCOMPARE(station.fakes.prompter.texts(),
             QStringList({QStringLiteral("您确实要重打单据[") + sheet + QStringLiteral("]的小票吗？"), QStringLiteral("已打印，请检查小票！")}));
    QCOMPARE(reprint.printed.size(), size_t(1));
    QCOMPARE(reprint.printed[0]._SheetNo, sheet);
    QCOMPARE(reprint.resets, 2);   // a fresh sale before the rebuild and after the print
    // Printing leaves the list alone: all five payment rows are still there.
    QCOMPARE(reprint.dialog.listed().size(), size_t(5));
    const QString diff = compareGolden(golden, {receiptBytes(reprint.printed[0])}, PrinterModel::Generic);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// Selecting the cash row or the card row must lead to the whole sale, with both payments in the
// same places, not to a receipt for the selected payment only.
void TstReprint::eitherPaymentRowReprintsTheSameSale()
{
    SalesStation station;
    stock(station);
    Reprint reprint(station);
    for (int row : {0, 1}) {
        reprint.select(row);
        station.fakes.prompter.answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);
        reprint.dialog.btnPrint()->click();
    }
    QCOMPARE(reprint.printed.size(), size_t(2));
    for (const ReceiptSale& sale : reprint.printed) {
        // Expected from the stored rows: 20 in cash and 10 by card against 27.5 leave 2.5 in
        // change. The count of 7 is 5 + 2, without the gift, which is kept in its own list.
        QCOMPARE(sale._accept, 20.0);
        QCOMPARE(sale._accept1, 10.0);
        QCOMPARE(sale._Sum, 27.5);
        QCOMPARE(sale._count, 7.0);
        QCOMPARE(sale._Change, 2.5);
        QCOMPARE(sale.lines.size(), size_t(2));
        QCOMPARE(sale.gifts.size(), size_t(1));
    }
    QCOMPARE(receiptBytes(reprint.printed[0]), receiptBytes(reprint.printed[1]));
}

// Lines of 74.14, rounded to 74.10 at the checkout, paid 100.00: the reprint says what the customer's
// receipt and the back office say, the lines as they were.
void TstReprint::totalIsTheStoredAmount()
{
    // Two at 37.07 make 74.14, while 74.1 is passed to storeSale as the amount the checkout
    // booked. The two differ so that the test can tell which one the reprint uses.
    SalesStation station;
    station.addGoods({QStringLiteral("6905"), QString(), QStringLiteral("花生油"), 37.07});
    station.dm.dtGoods.buildIndex(station.dm.dtGoods.columnIndex(u"JvdMercherdiseNo"));
    storeSale(*station.dm.ADOCnLocal, QStringLiteral("0126020100005"), QStringLiteral("A"), QStringLiteral("0001"),
              QString(), {{QStringLiteral("RMB"), 100, 74.1}}, {{"6905", 2, 37.07, "A"}}, 74.1);
    PrnTitle = QStringLiteral("测试超市");
    Reprint reprint(station);
    reprint.select(0);
    station.fakes.prompter.answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);
    reprint.dialog.btnPrint()->click();
    QCOMPARE(reprint.printed.size(), size_t(1));
    const ReceiptSale& sale = reprint.printed[0];
    QCOMPARE(sale._Sum, 74.1);
    QCOMPARE(sale._accept, 100.0);
    // Change follows the stored total: 100 - 74.1 = 25.9. Summing the lines instead would give
    // 25.86.
    QCOMPARE(sale._Change, 25.9);
    QCOMPARE(sale.lines.size(), size_t(1));
    QCOMPARE(sale.lines[0].g_Sum, 74.14);
    const QString diff = compareGolden(QStringLiteral("reprint-rounded-total"), {receiptBytes(sale)}, PrinterModel::Generic);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// A No ends the work before anything is touched: no reset, no rebuilt sale, and no second prompt
// after the question.
void TstReprint::answeringNoPrintsNothing()
{
    SalesStation station;
    stock(station);
    Reprint reprint(station);
    station.fakes.prompter.answer(PromptAnswer::No);
    reprint.dialog.btnPrint()->click();
    QVERIFY(reprint.printed.empty());
    QCOMPARE(reprint.resets, 0);
    QCOMPARE(station.fakes.prompter.shown().size(), size_t(1));
}

// stock() is left out on purpose, so there is no payment row to list and both controls must be
// disabled.
void TstReprint::noStoredSalesDisablesSearchAndPrint()
{
    SalesStation station;
    Reprint reprint(station);
    QVERIFY(reprint.dialog.listed().empty());
    QVERIFY(!reprint.dialog.edtNO()->isEnabled());
    QVERIFY(!reprint.dialog.btnPrint()->isEnabled());
}

void TstReprint::failingPrinterCleansUpWithoutSuccess()
{
    // The dialog is built directly because the print callback of Reprint never fails; this one
    // throws as a printer port would.
    SalesStation station;
    stock(station);
    int resets = 0;
    TfrmPrintBill dialog(*station.dm.ADOCnLocal, station.dm.dtGoods,
                         {[&resets] { ++resets; }, [] { return ReceiptSale{}; },
                          [](const ReceiptSale&) { throw PrinterError("打印机无法写入"); }});
    keepAfterClose(dialog);
    dialog.show();
    station.fakes.prompter.answer(PromptAnswer::Yes);
    // The handler is called directly, not through click(): Qt does not support exceptions passing
    // through signal and slot delivery, and the test has to see this one arrive.
    QVERIFY_THROWS_EXCEPTION(PrinterError, dialog.btnPrintClick());
    // The second reset has to happen although printing threw, so the half-finished sale does not
    // remain.
    QCOMPARE(resets, 2);
    QCOMPARE(station.fakes.prompter.shown().size(), size_t(1));   // no success message
}

void TstReprint::reprintFromTheScreenReachesThePrinter()
{
    // The captured port has to be the one set in BillPrinterPort below, or the receipt would not
    // arrive here.
    PrinterCapture printer(QStringLiteral("LPT1"));
    ScreenDriver screen;
    stock(screen.station);
    BillPrinterType = QStringLiteral("通用");
    BillPrinterPort = QStringLiteral("LPT1");
    PrintStationInfo = true;
    screen.open();
    // Remembered before the reprint, to show at the end that the screen has moved on to another
    // number.
    const QString sheetBefore = screen.form->_SheetNo();
    screen.station.fakes.prompter.answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);
    // Typing b opens the reprint dialog, which is modal, so the second function works on it while
    // the key press is still being handled. It must close the dialog, or the key press would not
    // return.
    QVERIFY(driveModal<TfrmPrintBill>([&] { QTest::keyClicks(screen.edit, QStringLiteral("b")); },
                                      [](TfrmPrintBill& d) {
                                          d.btnPrint()->click();
                                          d.close();
                                      }));
    const QString paper = printer.paper();
    // No row was selected, so the first one is printed.
    QVERIFY2(paper.contains(QStringLiteral("单号:0126020100001")), qPrintable(paper));
    // The receipt carries the time of the reprint, not the stored 2026-02-01 09:30.
    QVERIFY2(paper.contains(QStringLiteral("时间:2026-02-09 10:00:00")), qPrintable(paper));
    // Likewise the cashier is A01 from the screen, while the stored sale was made by 0001.
    QVERIFY2(paper.contains(QStringLiteral("工号:A01")), qPrintable(paper));
    // The screen is left with a fresh empty sale under a new number.
    QVERIFY(!screen.form->sale().hasLines());
    QVERIFY(screen.form->_SheetNo() != sheetBefore);
    // Rebuilding the old sale must leave no lines or gifts in the working tables, where they would
    // mix with the next sale.
    QCOMPARE(RetailTempTable(*screen.station.dm.ADOCnLocal).count(), 0);
    QCOMPARE(CurPresentTable(*screen.station.dm.ADOCnLocal).count(), 0);
}

QTEST_MAIN(TstReprint)
#include "tst_reprint.moc"
