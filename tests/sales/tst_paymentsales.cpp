// Whole sales rung up, paid and checked out through the sales screen's keys, offline: one payment
// way with change and two ways, a return, print while scanning, at checkout and through the report
// template (read back from its PDF with pdftotext), the "无" printer and the practice mode; then
// the change view and the next sale.
#include "PrinterCapture.h"
#include "ScreenDriver.h"

#include "LocalTables.h"
#include "Money.h"
#include "StationConfig.h"
#include "StrictSlipDecoder.h"
#include "untConstant.h"
#include "ui_untMain.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace qpos;
using namespace qpos::test;

namespace {

// Runs pdftotext with "-" as the output, so the text comes back on standard output, and with
// -layout, which keeps a caption and its value on one line as the row checks need. A failure comes
// back as a marker text, which the caller's QVERIFY2 then shows.
QString pdfText(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // waitForFinished also returns false when the program could not be started, so a machine
    // without pdftotext gets the marker too.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A till whose receipt printer writes to a file and whose report printer is a PDF file.
struct Till : ScreenDriver {
    // Goods, payment ways, template, printer and modes are all set before open(), so the screen
    // starts with them in place. pdfPath() can be used here because the members exist before the
    // constructor's body runs.
    Till(const QString& printer, int printMode, bool practice)
    {
        StationConfig config = Station();   // the capture puts the earlier set-up back
        config.reportPrinter = pdfPath();
        setStation(config);

        station.addGoods({QStringLiteral("6901"), QString(), QStringLiteral("可口可乐"), 3.5});
        station.addGoods({QStringLiteral("6902"), QString(), QStringLiteral("雪碧"), 10});
        // Cash is not a row here, yet the sales below are booked under RMB. The card comes first,
        // and the two-way sale relies on that order.
        station.dm.dtPaymentForm = MemTable({{QStringLiteral("JvdPayWay")}, {QStringLiteral("JvdPayName")}});
        station.dm.dtPaymentForm.appendRow({QStringLiteral("CRD"), QStringLiteral("银行卡")});
        station.dm.dtPaymentForm.appendRow({QStringLiteral("CHK"), QStringLiteral("支票")});
        // QFile::copy creates no folders, so the folder must exist first. It does not overwrite
        // either: a template already there stays.
        QDir(AppPath).mkpath(QStringLiteral("ZelkReport"));
        QFile::copy(QStringLiteral(QPOS_SOURCE_DIR "/station/ZelkReport/pos.frf"), AppPath + QStringLiteral("ZelkReport/pos.frf"));
        BillPrinterType = printer;
        BillPrinterPort = QStringLiteral("LPT1");
        ReceiptPrintMode = printMode;
        if (practice)
            WorkMode = LoadStr(msgid::PracticeWorkMode);
        AllowMultiPay = true;
        open();
    }
    Ui::TfrmMain& ui() { return *form->ui(); }
    void type(QWidget* w, const QString& text) { QTest::keyClicks(w, text); }
    void key(QWidget* w, Qt::Key k) { QTest::keyClick(w, k); }
    void scan(const QString& code)
    {
        type(edit, code);
        key(edit, Qt::Key_Return);
    }
    QString pdfPath() const { return dir.filePath(QStringLiteral("slip.pdf")); }
    std::vector<RetailMRow> masters(const QString& sheet) { return RetailMTable(*station.dm.ADOCnLocal).rowsOfSale(sheet); }
    std::vector<RetailDRow> lines(const QString& sheet) { return RetailDTable(*station.dm.ADOCnLocal).linesOfSale(sheet); }

    // The PDF lies in this temporary folder, which is deleted with the Till, so it has to be read
    // while the Till is alive.
    PrinterCapture printer;
    QTemporaryDir dir;
};

} // namespace

class TstPaymentSales : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each data row, a failed one included.
    void cleanup() { clearProgramExit(); }
    void wholeSale_data();
    void wholeSale();
};

// Print mode 0 prints while scanning, 1 at checkout and 2 through the report template. No row
// combines practice, a return and two ways, so the expected values below treat them separately.
void TstPaymentSales::wholeSale_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<int>("printMode");
    QTest::addColumn<bool>("practice");
    QTest::addColumn<bool>("giveBack");   // a return
    QTest::addColumn<bool>("twoWays");    // 10 in cash, the rest by card

    QTest::newRow("cash, print while scanning") << "通用" << 0 << false << false << false;
    QTest::newRow("cash, print at checkout") << "通用" << 1 << false << false << false;
    QTest::newRow("cash, report template") << "通用" << 2 << false << false << false;
    QTest::newRow("无 printer") << "无" << 1 << false << false << false;
    QTest::newRow("无 printer, report template") << "无" << 2 << false << false << false;
    QTest::newRow("practice mode") << "通用" << 1 << true << false << false;
    QTest::newRow("a return") << "通用" << 1 << false << true << false;
    QTest::newRow("a return, report template") << "通用" << 2 << false << true << false;
    QTest::newRow("two ways") << "通用" << 1 << false << false << true;
    QTest::newRow("two ways, print while scanning") << "通用" << 0 << false << false << true;
    QTest::newRow("two ways, report template") << "通用" << 2 << false << false << true;
}

// Each row rings up 3.50 + 10.00 = 13.50. Paid one way, 20 leaves 6.50 change; paid two ways, 10 +
// 5 = 15 leaves 1.50.
void TstPaymentSales::wholeSale()
{
    QFETCH(QString, printer);
    QFETCH(int, printMode);
    QFETCH(bool, practice);
    QFETCH(bool, giveBack);
    QFETCH(bool, twoWays);
    Till t(printer, printMode, practice);
    Ui::TfrmMain& ui = t.ui();

    // The return is switched on before the first scan; the payment row and both lines must then be
    // stored with sell way B.
    if (giveBack) {
        t.type(t.edit, QStringLiteral("r"));
        QCOMPARE(ui.lblSaleMode->text(), QStringLiteral("退 货"));
    }
    t.scan(QStringLiteral("6901"));
    t.scan(QStringLiteral("6902"));
    t.type(t.edit, QStringLiteral("c"));
    QVERIFY(ui.pnlCheck->isVisible());
    // The amount due must come selected, so that typing 20 replaces it instead of adding to 13.50.
    QCOMPARE(ui.edtAccept->selectedText(), QStringLiteral("13.50"));
    // Kept now because the next sale takes another number; the stored rows and the printed slip
    // are looked up by this one.
    const QString sheet = t.form->_SheetNo();

    if (!twoWays) {
        t.type(ui.edtAccept, QStringLiteral("20"));
        t.key(ui.edtAccept, Qt::Key_Return);
    } else {
        t.type(ui.edtAccept, QStringLiteral("10"));
        // 10 is less than 13.50, so Enter does not finish the sale but offers the missing 3.50 for
        // the second way.
        t.key(ui.edtAccept, Qt::Key_Return);
        QVERIFY(!t.form->sale().isCheckOut);
        QCOMPARE(ui.edtAccept1->text(), QStringLiteral("3.50"));
        // Closes the drop-down if it is open, so that Enter acts on the list's current entry and
        // moves on to the second amount.
        ui.cmbPaymentForm1->hidePopup();
        t.key(ui.cmbPaymentForm1, Qt::Key_Return);   // the card, the first entry
        QCOMPARE(ui.edtAccept1->selectedText(), QStringLiteral("3.50"));
        t.type(ui.edtAccept1, QStringLiteral("5"));
        t.key(ui.edtAccept1, Qt::Key_Return);
    }
    const QString change = twoWays ? QStringLiteral("1.50") : QStringLiteral("6.50");
    const double received = twoWays ? 15 : 20;

    // The payment view after the checkout: the panel disabled, the change and the total received.
    QVERIFY(t.form->sale().isCheckOut);
    QVERIFY(ui.pnlCheck->isVisible());
    QVERIFY(!ui.pnlCheck->isEnabled());
    QCOMPARE(ui.lblChange->text(), change);
    QCOMPARE(ui.lblAccept->text().trimmed(), money::fixed2(received));
    QCOMPARE(t.form->Edit_Mode(), 0);
    QVERIFY(ui.edtEnter->isEnabled());
    QCOMPARE(t.form->_SheetNo(), sheet);

    // Stored, unsent (offline), with the payment ways booked; nothing in the practice mode.
    const std::vector<RetailMRow> masters = t.masters(sheet);
    const QString sellWay = giveBack ? QStringLiteral("B") : QStringLiteral("A");
    if (practice) {
        QVERIFY(masters.empty());
        QVERIFY(t.lines(sheet).empty());
    } else {
        // There is one master row per payment way. A wrong count ends the test here, before
        // masters[0] or masters[1] is read.
        QCOMPARE(masters.size(), size_t(twoWays ? 2 : 1));
        QCOMPARE(masters[0].JvdPayWay, QStringLiteral("RMB"));
        QCOMPARE(masters[0].JvdSellWay, sellWay);
        // The amount stays positive for a return too; only the sell way tells the two apart.
        QCOMPARE(masters[0].JvdSaleAmount, 13.5);
        QCOMPARE(masters[0].JvdCustomerAmount, twoWays ? 10.0 : 20.0);
        // The customer amount is what was handed over, the pay amount what is booked after change:
        // 20 becomes 13.5, and with two ways 10 + 3.5 again make 13.5.
        QCOMPARE(masters[0].JvdPayAmount, twoWays ? 10.0 : 13.5);
        QVERIFY(!masters[0].send_success);
        if (twoWays) {
            QCOMPARE(masters[1].JvdPayWay, QStringLiteral("CRD"));
            QCOMPARE(masters[1].JvdCustomerAmount, 5.0);
            QCOMPARE(masters[1].JvdPayAmount, 3.5);
        }
        const std::vector<RetailDRow> lines = t.lines(sheet);
        QCOMPARE(lines.size(), size_t(2));
        for (const RetailDRow& line : lines)
            QCOMPARE(line.JvdSellWay, sellWay);
    }

    // The receipt printer: nothing with "无"; the drawer and the receipt's totals otherwise; the
    // report template prints on the report printer.
    const QByteArray bytes = t.printer.bytes();
    if (printer == QStringLiteral("无")) {
        QCOMPARE(bytes, QByteArray());
    } else {
        // Checked in print mode 2 as well: the drawer is still opened through the receipt printer
        // when the slip itself goes to the report printer.
        QVERIFY(bytes.contains(QByteArray::fromHex("1b70003cff")));
        const DecodedSlip slip = decodeSlip(bytes, PrinterModel::Generic);
        QVERIFY2(slip.error.isEmpty(), qPrintable(slip.error));
        if (printMode != 2) {
            QVERIFY(slip.text.contains(QStringLiteral("雪碧")));
            QVERIFY2(slip.text.contains(change), qPrintable(slip.text));
            QVERIFY2(slip.text.contains(money::fixed2(received)), qPrintable(slip.text));
        }
    }
    if (printMode == 2 && printer != QStringLiteral("无")) {
        const QString text = pdfText(t.pdfPath());
        QVERIFY2(text.contains(QStringLiteral("流水号：") + sheet), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("收银台：01")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("收银员：A01")), qPrintable(text));
        // Caption and value must stand alone between line breaks, so 实收 does not match the row of
        // the second way, and 1 would not pass for 10. Escaping keeps the point in 13.5 from
        // matching any character.
        const auto row = [&](const QString& caption, const QString& value) {
            const QRegularExpression line(QStringLiteral("(^|\\n)\\s*") + QRegularExpression::escape(caption)
                                          + QStringLiteral("\\s+") + QRegularExpression::escape(value) + QStringLiteral("\\s*(\\n|$)"));
            return text.contains(line);
        };
        // The template prints amounts without trailing zeros, 13.5 where the screen shows 13.50,
        // and 0 for a second way that was not used.
        QVERIFY2(row(QStringLiteral("合计"), QStringLiteral("13.5")), qPrintable(text));
        QVERIFY2(row(QStringLiteral("实收"), twoWays ? QStringLiteral("10") : QStringLiteral("20")), qPrintable(text));
        QVERIFY2(row(QStringLiteral("实收（第二种付款方式）"), twoWays ? QStringLiteral("5") : QStringLiteral("0")), qPrintable(text));
        QVERIFY2(row(QStringLiteral("找零"), twoWays ? QStringLiteral("1.5") : QStringLiteral("6.5")), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("退货")), giveBack);
    } else {
        // No PDF may appear in modes 0 and 1, nor in mode 2 when the printer is "无".
        QVERIFY(!QFile::exists(t.pdfPath()));
    }

    // Enter shows the change over the lines; the next key starts a fresh sale.
    t.key(t.edit, Qt::Key_Return);
    QCOMPARE(ui.LabelSum->text(), QStringLiteral("找零:"));
    QCOMPARE(ui.lblSUM->text(), change);
    t.scan(QStringLiteral("6901"));
    QVERIFY(!t.form->sale().isCheckOut);
    QVERIFY(t.form->_SheetNo() != sheet);
    // One line means the two lines of the finished sale are gone.
    QCOMPARE(t.form->sale().lineCount(), 1);
    QCOMPARE(t.form->_PaymentForm(), QStringLiteral("RMB"));
    // After a two-way sale the card code must not carry over into the next one.
    QCOMPARE(t.form->_PaymentForm1(), QString());
    // No message box may have come up during the whole run, from the first key to the new sale.
    QVERIFY(t.station.fakes.prompter.shown().empty());
}

// QTEST_MAIN also creates the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstPaymentSales)
#include "tst_paymentsales.moc"
