// Enter in the value and action modes through the keys of the real sales screen: the receipt
// corrections on paper while printing on scan, the void slip and the new sale, the cancel with an
// empty field, the drawer, and keys that arrive while a correction waits between two slips.
#include "PrinterCapture.h"
#include "SalesFixture.h"
#include "ScreenDriver.h"

#include "StrictSlipDecoder.h"
#include "untConstant.h"
#include "ui_untMain.h"

using namespace qpos;
using namespace qpos::test;

namespace {

// The screen printing to a capture file as LPT1, in print mode `printMode`.
struct PrintingScreen : ScreenDriver {
    explicit PrintingScreen(int printMode)
    {
        station.addGoods({QStringLiteral("6901"), QStringLiteral("KL01"), QStringLiteral("可口可乐"), 3.5});
        station.addGoods({QStringLiteral("6903"), QString(), QStringLiteral("矿泉水"), 2});
        station.addGoods({QStringLiteral("6905"), QString(), QStringLiteral("洗发水"), 20});
        ReceiptPrintMode = printMode;
        MaxNumber = 9999;
        BillPrinterType = QStringLiteral("通用");
        BillPrinterPort = QStringLiteral("lpt1");
        open();
        form->InitPrinterProfile();
    }

    void type(const QString& text) { QTest::keyClicks(edit, text); }
    void enter(const QString& text)
    {
        type(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QByteArray bytes() const { return printer.bytes(); }
    // What reached the paper since the last call.
    QString paper()
    {
        const QByteArray all = bytes();
        const DecodedSlip decoded = decodeSlip(all.mid(seen), PrinterModel::Generic);
        seen = all.size();
        return decoded.error.isEmpty() ? decoded.text : decoded.error;
    }
    QString shownSum() const { return form->lblSUM()->text().trimmed(); }

    PrinterCapture printer;
    qsizetype seen = 0;
};

const QString VoidLine = QStringLiteral("  以上打印作废！\n");

} // namespace

class TstEntryScreen : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { clearProgramExit(); }
    void quantityCorrectsTheReceiptOfEarlierLines();
    void voidPrintsTheSlipAndStartsANewSale();
    void cancelWithAnEmptyFieldReprintsTheRest();
    void quantityBeforeTheFirstLine();
    void drawerKey();
    void keysTypedDuringACorrectionFollowIt();
};

void TstEntryScreen::quantityCorrectsTheReceiptOfEarlierLines()
{
    PrintingScreen s(PrintOnScan);
    for (const char* code : {"6901", "6903", "6905"})
        s.enter(QString::fromLatin1(code));
    s.paper();

    // The last line is not on paper yet: changing it prints nothing.
    s.enter(QStringLiteral("q3"));
    QCOMPARE(s.paper(), QString());
    QCOMPARE(s.shownSum(), QStringLiteral("65.50"));

    // An earlier line: the receipt so far is voided and printed again with the new quantity.
    QTest::keyClick(s.edit, Qt::Key_Up);
    QTest::keyClick(s.edit, Qt::Key_Up);
    s.enter(QStringLiteral("q2"));
    const QString text = s.paper();
    QVERIFY2(text.startsWith(QStringLiteral("\n") + VoidLine), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\n1 可口可乐    3.50*2.00     7.00\n2 矿泉水")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("洗发水")), qPrintable(text));   // the newest line still waits
    QCOMPARE(s.shownSum(), QStringLiteral("69.00"));
    QCOMPARE(s.form->sale().currentLine(), 2);

    // The whole-sale discount reprints the lines so far too.
    s.enter(QStringLiteral("z50"));
    QVERIFY2(s.paper().contains(QStringLiteral("\n1 可口可乐    1.75*2.00     3.50\n")), "discounted line reprinted");
    QCOMPARE(s.shownSum(), QStringLiteral("34.50"));
}

void TstEntryScreen::voidPrintsTheSlipAndStartsANewSale()
{
    PrintingScreen s(PrintOnScan);
    s.enter(QStringLiteral("6901"));
    s.enter(QStringLiteral("6903"));
    const QString sheet = s.form->_SheetNo();
    s.paper();
    s.type(QStringLiteral("v"));
    const QString text = s.paper();
    QVERIFY2(text.startsWith(QStringLiteral("\n") + VoidLine + QString(5, QLatin1Char('\n'))), qPrintable(text));
    QCOMPARE(RetailTempTable(*s.station.dm.ADOCnLocal).count(), 0);
    QVERIFY(s.form->_SheetNo() != sheet);
    QCOMPARE(s.shownSum(), QStringLiteral("0.00"));
    QCOMPARE(s.form->Edit_Mode(), 0);
    QCOMPARE(s.form->ui()->DBGrid1->model()->rowCount(), 0);
}

void TstEntryScreen::cancelWithAnEmptyFieldReprintsTheRest()
{
    PrintingScreen s(PrintOnScan);
    for (const char* code : {"6901", "6903", "6905"})
        s.enter(QString::fromLatin1(code));
    QTest::keyClick(s.edit, Qt::Key_Up);   // the middle line
    s.paper();
    s.enter(QStringLiteral("u"));
    const QString text = s.paper();
    QVERIFY2(text.startsWith(QStringLiteral("\n") + VoidLine), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\n1 可口可乐    3.50*1.00     3.50\n")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("矿泉水")) && !text.contains(QStringLiteral("洗发水")), qPrintable(text));
    QAbstractItemModel* grid = s.form->ui()->DBGrid1->model();
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->index(1, 0).data().toString(), QStringLiteral("2"));   // renumbered
    QCOMPARE(grid->index(1, 2).data().toString(), QStringLiteral("洗发水"));
    QCOMPARE(s.shownSum(), QStringLiteral("23.50"));

    // An unknown code names exactly what was typed.
    s.station.fakes.prompter.answer(PromptAnswer::Ok);
    s.enter(QStringLiteral("u69x"));
    QCOMPARE(s.station.fakes.prompter.texts().last(), QStringLiteral("没有条码为69x的商品！"));
    QCOMPARE(grid->rowCount(), 2);
}

void TstEntryScreen::quantityBeforeTheFirstLine()
{
    PrintingScreen s(PrintAtCheckout);
    s.enter(QStringLiteral("q3"));
    QCOMPARE(s.shownSum(), QStringLiteral("0.00"));
    s.enter(QStringLiteral("6901"));
    s.enter(QStringLiteral("6903"));
    const std::vector<RetailTempRow> lines = RetailTempTable(*s.station.dm.ADOCnLocal).all();
    QCOMPARE(lines.size(), size_t(2));
    QCOMPARE(lines[0].g_Qty, 3.0);
    QCOMPARE(lines[1].g_Qty, 3.0);
    QCOMPARE(s.shownSum(), QStringLiteral("16.50"));
    QCOMPARE(s.paper(), QString());   // printing at checkout: nothing yet
}

void TstEntryScreen::drawerKey()
{
    PrintingScreen s(PrintAtCheckout);
    s.type(QStringLiteral("o"));
    QCOMPARE(s.bytes(), QByteArray("\x1B\x70\x00\x3C\xFF", 5));

    s.enter(QStringLiteral("6901"));
    s.station.fakes.prompter.answer(PromptAnswer::Ok);
    s.type(QStringLiteral("o"));
    QCOMPARE(s.station.fakes.prompter.texts().last(), LoadStr(64913));
    QCOMPARE(s.bytes().size(), 5);   // the drawer stays shut
    QCOMPARE(s.form->Edit_Mode(), 0);
}

void TstEntryScreen::keysTypedDuringACorrectionFollowIt()
{
    // A scanner goes on typing while the screen waits between the slips of a correction: its keys
    // are handled after the correction, in order, and none is lost.
    PrintingScreen s(PrintOnScan);
    s.enter(QStringLiteral("6901"));
    s.enter(QStringLiteral("6903"));
    QTest::keyClick(s.edit, Qt::Key_Up);
    s.type(QStringLiteral("q2"));
    for (QChar c : QStringLiteral("6905\r")) {
        const int key = c == QLatin1Char('\r') ? int(Qt::Key_Return) : int(Qt::Key_0) + (c.unicode() - '0');
        QCoreApplication::postEvent(s.edit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
    }
    QTest::keyClick(s.edit, Qt::Key_Return);
    QTRY_COMPARE(s.form->sale().lineCount(), 3);
    const std::vector<RetailTempRow> lines = RetailTempTable(*s.station.dm.ADOCnLocal).all();
    QCOMPARE(lines[0].g_Qty, 2.0);
    QCOMPARE(lines[2].g_BarCode, QStringLiteral("6905"));
    QCOMPARE(s.edit->text(), QString());
    QCOMPARE(s.shownSum(), QStringLiteral("29.00"));
}

QTEST_MAIN(TstEntryScreen)
#include "tst_entryscreen.moc"
