// The sales screen over a local database whose disk runs full, driven by keys: whichever write fails,
// the lines on the screen, in RetailTemp and in the stored sale stay the same lines, the total is
// theirs, and the cashier gets a box that the scanner's next Enter does not close. The next sale
// starts whole or leaves the finished one as it was; a sale that cannot be stored never reaches the
// drawer, the receipt or the change, and is stored once when there is room again.
#include "FullDisk.h"
#include "PrinterCapture.h"
#include "ScreenDriver.h"

#include "LocalTables.h"
#include "ProgramExit.h"
#include "untConstant.h"
#include "ui_untMain.h"

#include <QLabel>

using namespace qpos::test;

namespace {

// A sales screen whose local database writes through a disk that a test fills. Room is made again
// before the screen closes: closing empties the current sale.
struct FullScreen {
    FullScreen()
    {
        for (const char* code : {"6901", "6902", "6903"})
            s.station.addGoods({QString::fromLatin1(code), QString(), QStringLiteral("商品") + QLatin1String(code), 2.5});
        BillPrinterType = QStringLiteral("通用");
        BillPrinterPort = QStringLiteral("LPT1");
        ReceiptPrintMode = PrintAtCheckout;
        MaxNumber = 1000;
        s.open();
    }
    ~FullScreen() { disk.makeRoom(); }

    void keys(const QString& typed) { QTest::keyClicks(s.edit, typed); }
    void enter() { QTest::keyClick(s.edit, Qt::Key_Return); }
    void scan(const QString& code)
    {
        keys(code);
        enter();
    }
    // The checkout key: the payment view, the total offered in the amount field.
    void openPayment() { keys(QStringLiteral("c")); }
    // Enter on the amount offered: paid in full, in cash.
    void confirmAmount() { QTest::keyClick(s.form->ui()->edtAccept, Qt::Key_Return); }
    void payInFull()
    {
        openPayment();
        confirmAmount();
    }
    // The payment view opened with room, the amount confirmed on a full disk.
    void payOnAFullDisk()
    {
        openPayment();
        disk.fill();
        expectAlarm();
        confirmAmount();
    }

    qpos::LocalDatabase& db() { return *s.station.dm.ADOCnLocal; }
    qpos::test::ScriptedPrompter& prompter() { return s.station.fakes.prompter; }
    // Answers the next box (counted by alarms() when it is the full disk's).
    void expectAlarm() { prompter().answer(qpos::PromptAnswer::Ok); }
    int alarms() const
    {
        int n = 0;
        for (const Prompt& p : s.station.fakes.prompter.shown())
            n += p.alarm && p.text.contains(QStringLiteral("database or disk is full")) ? 1 : 0;
        return n;
    }

    qpos::FullDisk disk;   // before the station: its database is opened through the disk
    ScreenDriver s;
    PrinterCapture printer;
};

QString lineText(const RetailTempRow& l)
{
    return QStringLiteral("%1:%2 %3x%4=%5").arg(l.NO).arg(l.g_BarCode).arg(l.g_Qty).arg(l.g_Price).arg(l.g_Sum);
}

QStringList linesText(const std::vector<RetailTempRow>& lines)
{
    QStringList out;
    for (const RetailTempRow& l : lines)
        out << QString::number(l.ID) + QLatin1Char('#') + lineText(l);
    return out;
}

// The lines on the screen are those of RetailTemp, and the total on the screen is theirs.
void checkScreenAndTableAgree(FullScreen& f)
{
    const std::vector<RetailTempRow>& shown = f.s.form->sale().lines();
    QCOMPARE(linesText(shown), linesText(RetailTempTable(f.db()).all()));
    double total = 0;
    for (const RetailTempRow& l : shown)
        total += l.g_Sum;
    QCOMPARE(f.s.form->_Sum(), total);
}

// The stored sale `flowNo`: its payment rows and lines, "rows/lines".
QString stored(FullScreen& f, const QString& flowNo)
{
    return QStringLiteral("%1/%2")
        .arg(RetailMTable(f.db()).rowsOfSale(flowNo).size())
        .arg(RetailDTable(f.db()).linesOfSale(flowNo).size());
}

} // namespace

class TstStoreFailure : public QObject {
    Q_OBJECT
private slots:
    void cutAtEveryWriteKeepsScreenAndTableTogether_data();
    void cutAtEveryWriteKeepsScreenAndTableTogether();
    void nextSaleStartsWholeOrLeavesTheFinishedOne();
    void checkoutThatCannotStoreReachesNoDevice();
    void failedCheckoutCanBeVoided();
};

void TstStoreFailure::cutAtEveryWriteKeepsScreenAndTableTogether_data()
{
    QTest::addColumn<QString>("typed");   // after the sale's three lines; "\r" is Enter
    QTest::addColumn<int>("linesAfter");  // when it went through
    QTest::newRow("scan") << "6902\r" << 4;
    QTest::newRow("quantity of the last line") << "q3\r" << 3;
    QTest::newRow("whole-sale discount") << "z90\r" << 3;
    QTest::newRow("cancel a line (renumbered)") << "u6901\r" << 2;
    QTest::newRow("void") << "v" << 0;
}

// The disk runs full after 0, 1, 2, ... writes of the step, on a fresh sale each time, until the step
// goes through whole. Every cut is told, clears the field for the next scan and leaves the screen,
// RetailTemp and the total in agreement.
void TstStoreFailure::cutAtEveryWriteKeepsScreenAndTableTogether()
{
    QFETCH(QString, typed);
    QFETCH(int, linesAfter);
    int cuts = 0;
    for (int writesLeft = 0;; ++writesLeft) {
        QVERIFY2(writesLeft < 60, "the step never went through");
        FullScreen f;
        for (const char* code : {"6901", "6902", "6903"})
            f.scan(QString::fromLatin1(code));
        const QStringList before = linesText(f.s.form->sale().lines());
        QCOMPARE(before.size(), 3);

        f.disk.fill(writesLeft);
        f.expectAlarm();
        for (QChar c : typed) {
            if (c == QLatin1Char('\r'))
                f.enter();
            else
                f.keys(QString(c));
        }
        const bool cut = f.alarms() == 1;
        QVERIFY(f.prompter().errors().isEmpty());
        if (!cut)
            f.prompter().setFailOnUnexpected(false);   // the answer queued for a box that never came
        checkScreenAndTableAgree(f);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(f.s.edit->text().isEmpty());
        QCOMPARE(f.s.form->Edit_Mode(), 0);
        if (cut) {
            ++cuts;
            continue;
        }
        QCOMPARE(f.s.form->sale().lineCount(), linesAfter);
        break;
    }
    QVERIFY2(cuts > 0, "no write of the step was ever refused");
}

// Item: the first key after a checkout, on a full disk. The finished sale stays as it was (lines,
// number, stored once); once there is room the next sale starts with no line of the last one, and
// is stored with its own lines only.
void TstStoreFailure::nextSaleStartsWholeOrLeavesTheFinishedOne()
{
    FullScreen f;
    f.scan(QStringLiteral("6901"));
    f.scan(QStringLiteral("6902"));
    f.payInFull();
    QVERIFY(f.s.form->sale().isCheckOut);
    const QString first = f.s.form->_SheetNo();
    QCOMPARE(stored(f, first), QStringLiteral("1/2"));
    const QStringList finished = linesText(RetailTempTable(f.db()).all());

    int cuts = 0;
    for (int writesLeft = 0;; ++writesLeft) {
        QVERIFY2(writesLeft < 60, "the next sale never started");
        f.disk.fill(writesLeft);
        const int alarmsBefore = f.alarms();
        f.expectAlarm();
        f.keys(QStringLiteral("6"));   // the scanner's first digit of the next code
        f.disk.makeRoom();
        if (f.alarms() == alarmsBefore) {
            QVERIFY(f.prompter().errors().isEmpty());
            f.prompter().setFailOnUnexpected(false);   // the answer queued for a box that never came
            break;
        }
        ++cuts;
        // Nothing of the next sale: the finished one as it was, the key not taken.
        QVERIFY(f.s.form->sale().isCheckOut);
        QCOMPARE(f.s.form->_SheetNo(), first);
        QCOMPARE(linesText(RetailTempTable(f.db()).all()), finished);
        QCOMPARE(linesText(f.s.form->sale().lines()), finished);
        QVERIFY(f.s.edit->text().isEmpty());
    }
    QVERIFY(cuts > 0);
    // The next sale: a number of its own, no line of the last one.
    QVERIFY(!f.s.form->sale().isCheckOut);
    QVERIFY(f.s.form->_SheetNo() != first);
    QCOMPARE(f.s.form->sale().lineCount(), 0);
    QVERIFY(RetailTempTable(f.db()).all().empty());
    QCOMPARE(f.s.form->_Sum(), 0.0);

    f.keys(QStringLiteral("903"));
    f.enter();
    f.payInFull();
    const QString second = f.s.form->_SheetNo();
    QCOMPARE(stored(f, first), QStringLiteral("1/2"));
    QCOMPARE(stored(f, second), QStringLiteral("1/1"));
    QCOMPARE(RetailDTable(f.db()).linesOfSale(second).front().JvdMercherdiseNo, QStringLiteral("6903"));
    QCOMPARE(RetailMTable(f.db()).rowsOfSale(second).front().JvdSaleAmount, 2.5);
}

// Item: the checkout on a full disk. No drawer, no receipt, no change view, no value-added gift for
// it; every Enter tries again and is told again; with room the sale is stored and printed once.
void TstStoreFailure::checkoutThatCannotStoreReachesNoDevice()
{
    FullScreen f;
    LastSaleAmount = 0;
    f.scan(QStringLiteral("6901"));
    f.scan(QStringLiteral("6902"));
    const QString sale = f.s.form->_SheetNo();
    f.payOnAFullDisk();
    f.expectAlarm();
    f.confirmAmount();   // the cashier, or the scanner, again
    QCOMPARE(f.alarms(), 2);

    QCOMPARE(stored(f, sale), QStringLiteral("0/0"));
    QVERIFY(!f.s.form->sale().isCheckOut);
    QVERIFY(f.s.form->ui()->pnlCheck->isVisible());
    QVERIFY(f.s.form->ui()->pnlCheck->isEnabled());
    QCOMPARE(f.printer.bytes(), QByteArray());   // neither the drawer's pulse nor a receipt
    QCOMPARE(LastSaleAmount, 0.0);
    checkScreenAndTableAgree(f);

    f.disk.makeRoom();
    f.confirmAmount();
    QVERIFY(f.s.form->sale().isCheckOut);
    QCOMPARE(stored(f, sale), QStringLiteral("1/2"));
    QCOMPARE(LastSaleAmount, 5.0);
    QVERIFY2(f.printer.paper().contains(QStringLiteral("总计 RMB")), qPrintable(f.printer.paper()));
    // Enter shows the change; the sale is not stored a second time.
    f.enter();
    QCOMPARE(f.s.form->ui()->LabelSum->text(), QStringLiteral("找零:"));
    QCOMPARE(stored(f, sale), QStringLiteral("1/2"));
}

// Item: a sale that could not be stored is taken back to the sale view and voided once there is room.
void TstStoreFailure::failedCheckoutCanBeVoided()
{
    FullScreen f;
    f.scan(QStringLiteral("6901"));
    const QString sale = f.s.form->_SheetNo();
    f.payOnAFullDisk();
    QTest::keyClick(f.s.form->ui()->edtAccept, Qt::Key_Escape);
    QVERIFY(!f.s.form->ui()->pnlCheck->isVisible());
    f.expectAlarm();
    f.keys(QStringLiteral("v"));   // still full: the void is refused, the line stays
    QCOMPARE(f.alarms(), 2);
    QCOMPARE(f.s.form->sale().lineCount(), 1);
    checkScreenAndTableAgree(f);

    f.disk.makeRoom();
    f.keys(QStringLiteral("v"));
    QCOMPARE(f.s.form->sale().lineCount(), 0);
    checkScreenAndTableAgree(f);
    QCOMPARE(stored(f, sale), QStringLiteral("0/0"));
    QVERIFY(RetailMTable(f.db()).all().empty());
}

int main(int argc, char** argv)
{
    qpos::GuardedApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("QuorvelPOS"));
    app.setApplicationDisplayName(QStringLiteral("QuorvelPOS前台"));
    TstStoreFailure test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storefailure.moc"
