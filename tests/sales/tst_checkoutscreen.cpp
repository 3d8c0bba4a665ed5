// Checkout on the real sales screen, offline: the drawer and the receipt reach the printer in print
// modes 0 and 1 and nothing does with the "无" printer, the total received is shown, the sale is
// stored unsent; and the first key after a checkout, function keys included, starts a fresh sale
// before it does anything else, while Enter in the payment view first shows the change.
#include "PrinterCapture.h"
#include "ScreenDriver.h"

#include "LocalTables.h"
#include "StationConfig.h"
#include "StrictSlipDecoder.h"
#include "untConstant.h"
#include "ui_untMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

using namespace qpos::test;

namespace {

// Two lines on the screen (3.50 and 10.00), the payment view open, paid 20 in cash with 6.50 change
// and checked out as the payment entry does it.
void sellAndCheckOut(ScreenDriver& s)
{
    for (const char* code : {"6901", "6902"}) {
        QTest::keyClicks(s.edit, QString::fromLatin1(code));
        QTest::keyClick(s.edit, Qt::Key_Return);
    }
    QCOMPARE(s.form->sale().lineCount(), 2);
    QTest::keyClicks(s.edit, QStringLiteral("c"));   // the checkout key: the payment view
    QVERIFY(s.form->ui()->pnlCheck->isVisible());
    s.form->set_accept(20);
    s.form->set_Change(6.5);
    s.form->CheckOut(1);
    s.form->ui()->pnlCheck->setEnabled(false);
    s.form->sale().isCheckOut = true;
    s.form->SetEdit_Mode(0);
}

void stock(SalesStation& s)
{
    s.addGoods({QStringLiteral("6901"), QString(), QStringLiteral("可口可乐"), 3.5});
    s.addGoods({QStringLiteral("6902"), QString(), QStringLiteral("雪碧"), 10});
}

} // namespace

class TstCheckoutScreen : public QObject {
    Q_OBJECT

private slots:
    void receiptAndStoredSale_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<int>("printMode");
        QTest::addColumn<bool>("printed");
        QTest::newRow("print while scanning") << "通用" << int(PrintOnScan) << true;
        QTest::newRow("print at checkout") << "通用" << int(PrintAtCheckout) << true;
        QTest::newRow("无, print at checkout") << "无" << int(PrintAtCheckout) << false;
        QTest::newRow("无, print while scanning") << "无" << int(PrintOnScan) << false;
    }

    void receiptAndStoredSale()
    {
        QFETCH(QString, printer);
        QFETCH(int, printMode);
        QFETCH(bool, printed);
        std::optional<PrinterCapture> capture(std::in_place);

        ScreenDriver s;
        stock(s.station);
        ReceiptPrintMode = printMode;
        BillPrinterType = printer;
        BillPrinterPort = QStringLiteral("LPT1");
        s.open();
        sellAndCheckOut(s);
        const QByteArray bytes = capture->bytes();
        capture.reset();   // Station.ini's ports as they were

        QCOMPARE(s.form->ui()->lblAccept->text(), QStringLiteral("   20.00"));
        const QByteArray drawer = QByteArray::fromHex("1b70003cff");
        if (!printed) {
            QCOMPARE(bytes, QByteArray());
        } else {
            // The drawer first, then the end of the receipt with its totals.
            const DecodedSlip decoded = decodeSlip(bytes, PrinterModel::Generic);
            QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
            const qsizetype pulse = bytes.indexOf(drawer);
            QVERIFY(pulse >= 0);
            QVERIFY(decoded.text.contains(QStringLiteral("2 雪碧")));
            QVERIFY(decoded.text.contains(QStringLiteral("总计 RMB")));
            QVERIFY(bytes.lastIndexOf(drawer) == pulse);
            if (printMode == PrintAtCheckout)
                QCOMPARE(pulse, 0);
        }
        // Offline: stored, unsent, at once.
        qpos::LocalDatabase& db = *s.station.dm.ADOCnLocal;
        const std::vector<RetailMRow> rows = RetailMTable(db).rowsOfSale(s.form->_SheetNo());
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].send_success, false);
        QCOMPARE(rows[0].JvdSaleAmount, 13.5);
        QCOMPARE(rows[0].JvdCustomerAmount, 20.0);
        QCOMPARE(rows[0].JvdPayAmount, 13.5);
        QCOMPARE(RetailDTable(db).linesOfSale(s.form->_SheetNo()).size(), size_t(2));
        QCOMPARE(s.form->F_PayAmount(), 13.5);
        QCOMPARE(LastSaleAmount, 13.5);
    }

    void firstKeyAfterCheckoutStartsAFreshSale_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("dialog");   // the dialog the key opens, if any
        QTest::newRow("F1 help") << int(Qt::Key_F1) << "help";
        QTest::newRow("F2 lock") << int(Qt::Key_F2) << "lock";
        QTest::newRow("F4") << int(Qt::Key_F4) << "";
        QTest::newRow("F5 search") << int(Qt::Key_F5) << "search";
        QTest::newRow("F8 switch cashier") << int(Qt::Key_F8) << "switch";
        QTest::newRow("Up") << int(Qt::Key_Up) << "";
        QTest::newRow("Down") << int(Qt::Key_Down) << "";
        QTest::newRow("F3 (no use)") << int(Qt::Key_F3) << "";
        QTest::newRow("a digit") << int(Qt::Key_1) << "";
    }

    void firstKeyAfterCheckoutStartsAFreshSale()
    {
        QFETCH(int, key);
        QFETCH(QString, dialog);
        ScreenDriver s;
        stock(s.station);
        BillPrinterType = QStringLiteral("无");
        s.open();
        // What the sale looked like when a dialog opened.
        QStringList seen;
        auto record = [&](const QString& name) {
            return [&seen, &s, name] {
                seen << QStringLiteral("%1 %2 %3").arg(name).arg(s.form->sale().lineCount()).arg(s.form->sale().isCheckOut);
            };
        };
        s.form->HelpDialog = record(QStringLiteral("help"));
        s.form->LockDialog = record(QStringLiteral("lock"));
        s.form->GoodsSearchDialog = record(QStringLiteral("search"));
        s.form->SwitchCashierDialog = record(QStringLiteral("switch"));
        sellAndCheckOut(s);
        const QString paidSheet = s.form->_SheetNo();

        QTest::keyClick(s.edit, Qt::Key(key));

        QCOMPARE(seen, dialog.isEmpty() ? QStringList() : QStringList{dialog + QStringLiteral(" 0 0")});
        QVERIFY(!s.form->sale().isCheckOut);
        QCOMPARE(s.form->sale().lineCount(), 0);
        QCOMPARE(RetailTempTable(*s.station.dm.ADOCnLocal).count(), 0);
        QVERIFY(s.form->_SheetNo() != paidSheet);
        QCOMPARE(s.form->_Sum(), 0.0);
        QVERIFY(s.form->ui()->pnlTempD->isVisible());
        QVERIFY(!s.form->ui()->pnlCheck->isVisible());
        // The paid sale stays stored.
        QCOMPARE(RetailMTable(*s.station.dm.ADOCnLocal).rowsOfSale(paidSheet).size(), size_t(1));
    }

    // Print mode 2: the shop's template filled with the sale and printed to the report printer (a PDF
    // here); without the template the cashier is told, and the sale is stored all the same.
    void reportTemplateAtCheckout_data()
    {
        QTest::addColumn<bool>("withTemplate");
        QTest::newRow("template") << true;
        QTest::newRow("template missing") << false;
    }

    void reportTemplateAtCheckout()
    {
        QFETCH(bool, withTemplate);
        ScreenDriver s;
        stock(s.station);
        const QString pdf = AppPath + QStringLiteral("report.pdf");
        const StationConfig saved = Station();
        StationConfig config = saved;
        config.reportPrinter = pdf;
        setStation(config);
        QVERIFY(QDir(AppPath).mkpath(QStringLiteral("ZelkReport")));
        if (withTemplate)
            QVERIFY(QFile::copy(QStringLiteral(QPOS_SOURCE_DIR "/station/ZelkReport/pos.frf"),
                                AppPath + QStringLiteral("ZelkReport/pos.frf")));
        BillPrinterType = QStringLiteral("通用");
        ReceiptPrintMode = 2;
        s.open();
        s.form->set_SaleMode(LoadStr(msgid::ReturnMode));
        if (!withTemplate)
            s.station.fakes.prompter.answer(qpos::PromptAnswer::Ok);
        sellAndCheckOut(s);
        setStation(saved);

        if (withTemplate) {
            QVERIFY(s.station.fakes.prompter.texts().isEmpty());
            QProcess text;
            text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
            QVERIFY(text.waitForFinished(30000));
            const QString printed = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(printed.contains(QStringLiteral("流水号：") + s.form->_SheetNo()), qPrintable(printed));
            QVERIFY2(printed.contains(QStringLiteral("退货")), qPrintable(printed));
        } else {
            QCOMPARE(s.station.fakes.prompter.texts(), QStringList{QStringLiteral("打印文件丢失！")});
            QVERIFY(!QFile::exists(pdf));
        }
        QCOMPARE(RetailMTable(*s.station.dm.ADOCnLocal).rowsOfSale(s.form->_SheetNo()).size(), size_t(1));
        QCOMPARE(LastSaleAmount, 0.0);   // a return arms no value-added gift
    }

    // Enter in the payment view shows the change first; the next Enter starts the fresh sale.
    void enterShowsTheChangeThenStartsTheNextSale()
    {
        ScreenDriver s;
        stock(s.station);
        BillPrinterType = QStringLiteral("无");
        s.open();
        sellAndCheckOut(s);
        const QString paidSheet = s.form->_SheetNo();
        QTest::keyClick(s.edit, Qt::Key_Return);
        QVERIFY(s.form->sale().isCheckOut);
        QCOMPARE(s.form->_SheetNo(), paidSheet);
        QCOMPARE(s.form->ui()->LabelSum->text(), QStringLiteral("找零:"));
        QCOMPARE(s.form->ui()->lblSUM->text(), QStringLiteral("6.50"));
        QTest::keyClick(s.edit, Qt::Key_Return);
        QVERIFY(!s.form->sale().isCheckOut);
        QVERIFY(s.form->_SheetNo() != paidSheet);
        QCOMPARE(s.form->sale().lineCount(), 0);
    }
};

QTEST_MAIN(TstCheckoutScreen)
#include "tst_checkoutscreen.moc"
