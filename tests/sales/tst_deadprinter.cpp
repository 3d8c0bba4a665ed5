// A receipt printer that takes no bytes, or fails, under the real sales screen: the first failing
// slip of a sale costs the printer's deadline once; the rest of that sale's printing is not tried;
// the scanned line's entry ends as after any scan (the next code is not glued to it, and no box
// takes it); the checkout stores the sale and tells the cashier once; the next sale tries again.
#include "ScreenDriver.h"

#include "LocalTables.h"
#include "StationConfig.h"
#include "StrictSlipDecoder.h"
#include "StuckFifo.h"
#include "untConstant.h"
#include "ui_untMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace qpos;
using namespace qpos::test;

namespace {

// Station.ini's LPT1 mapped to a StuckFifo: the port takes no bytes. Every open of the port is
// counted.
class StuckPrinter {
public:
    StuckPrinter() : m_saved(Station()), m_fifo(m_dir.filePath(QStringLiteral("lpt1")))
    {
        if (!m_fifo.ready())
            return;
        const QByteArray path = QFile::encodeName(m_fifo.path());
        m_opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Closes watched too: two opens in a row would be one event.
        if (m_opens < 0 || ::inotify_add_watch(m_opens, path.constData(), IN_OPEN | IN_CLOSE) < 0)
            return;
        StationConfig config = m_saved;
        config.ports.insert(QStringLiteral("LPT1"), m_fifo.path());
        setStation(config);
        m_ready = true;
    }
    ~StuckPrinter()
    {
        setStation(m_saved);
        if (m_opens >= 0)
            ::close(m_opens);
    }
    StuckPrinter(const StuckPrinter&) = delete;
    StuckPrinter& operator=(const StuckPrinter&) = delete;

    bool ready() const { return m_ready; }
    // How often the port was opened since the last call.
    int opens()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_opens, buffer, sizeof buffer);
            if (n <= 0)
                return count;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }
    QByteArray drain() { return m_fifo.drain(); }

private:
    QTemporaryDir m_dir;
    StationConfig m_saved;
    StuckFifo m_fifo;
    int m_opens = -1;
    bool m_ready = false;
};

// Station.ini's LPT1 mapped to a file that is not there: every slip fails at once. comeBack() makes
// it (empty), and what the printer takes from then on can be read; goAway() removes it again.
class MissingPrinter {
public:
    MissingPrinter() : m_saved(Station())
    {
        StationConfig config = m_saved;
        config.ports.insert(QStringLiteral("LPT1"), path());
        setStation(config);
    }
    ~MissingPrinter() { setStation(m_saved); }
    MissingPrinter(const MissingPrinter&) = delete;
    MissingPrinter& operator=(const MissingPrinter&) = delete;

    QString path() const { return m_dir.filePath(QStringLiteral("lpt1")); }
    void comeBack() { QFile(path()).open(QIODevice::WriteOnly); }
    void goAway() { QFile::remove(path()); }
    QByteArray bytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    StationConfig m_saved;
};

struct Screen : ScreenDriver {
    explicit Screen(int printMode)
    {
        station.addGoods({QStringLiteral("6901"), QString(), QStringLiteral("可口可乐"), 3.5});
        station.addGoods({QStringLiteral("6903"), QString(), QStringLiteral("矿泉水"), 2});
        station.addGoods({QStringLiteral("6905"), QString(), QStringLiteral("洗发水"), 20});
        ReceiptPrintMode = printMode;
        BillPrinterType = QStringLiteral("通用");
        BillPrinterPort = QStringLiteral("lpt1");
        MaxNumber = 9999;
        KeyDepartment = QStringLiteral("b");
        open();
        form->InitPrinterProfile();
    }
    void scan(const QString& code)
    {
        QTest::keyClicks(edit, code);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The checkout key and Enter on the amount the payment view offers (the total): paid in cash.
    void checkOut()
    {
        QTest::keyClicks(edit, QStringLiteral("c"));
        QVERIFY(form->ui()->pnlCheck->isVisible());
        QTest::keyClick(form->ui()->edtAccept, Qt::Key_Return);
        QTRY_VERIFY(form->sale().isCheckOut);
    }
    QStringList lineCodes() const
    {
        QStringList codes;
        for (const RetailTempRow& row : RetailTempTable(*station.dm.ADOCnLocal).all())
            codes << row.g_BarCode;
        return codes;
    }
    int storedSales(const QString& sheetNo) const
    {
        return int(RetailMTable(*station.dm.ADOCnLocal).rowsOfSale(sheetNo).size());
    }
    ScriptedPrompter& prompter() { return station.fakes.prompter; }
    // The boxes shown once the screen has done with what it was at.
    QStringList notices()
    {
        QCoreApplication::processEvents();
        return prompter().texts();
    }
};

bool isCheckoutNotice(const QString& text)
{
    return text.startsWith(QStringLiteral("钱箱没有打开，小票也没有打印：")) && text.contains(QStringLiteral("本单已结算"))
           && text.contains(QStringLiteral("补打小票键[b]"));
}

} // namespace

class TstDeadPrinter : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { clearProgramExit(); }
    void blockedWhileScanning();
    void blockedAtCheckout();
    void failingWhileScanningThenBack();
    void drawerKeyWithAFailingPrinter();
};

void TstDeadPrinter::blockedWhileScanning()
{
    StuckPrinter printer;
    QVERIFY2(printer.ready(), "no FIFO for the printer");
    Screen s(PrintOnScan);

    // The scanner types the next code while the first line's header waits for the printer.
    QTest::keyClicks(s.edit, QStringLiteral("6901"));
    for (QChar c : QStringLiteral("6903\r")) {
        const int key = c == QLatin1Char('\r') ? int(Qt::Key_Return) : int(Qt::Key_0) + (c.unicode() - '0');
        QCoreApplication::postEvent(s.edit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
    }
    QTest::keyClick(s.edit, Qt::Key_Return);
    // Two lines, not one glued code; the field empty, the barcode mode, the printer tried once.
    QTRY_COMPARE(s.form->sale().lineCount(), 2);
    QCOMPARE(s.lineCodes(), (QStringList{QStringLiteral("6901"), QStringLiteral("6903")}));
    QCOMPARE(s.edit->text(), QString());
    QCOMPARE(s.form->Edit_Mode(), 0);
    QCOMPARE(printer.opens(), 1);
    QCOMPARE(s.notices(), QStringList());

    // The printer takes bytes again, but this sale's printing has ended: nothing more is tried,
    // not the next line, not a correction, not the drawer and the tail at checkout.
    printer.drain();
    s.scan(QStringLiteral("6905"));
    QTest::keyClick(s.edit, Qt::Key_Up);
    QTest::keyClicks(s.edit, QStringLiteral("q"));
    s.scan(QStringLiteral("2"));
    QCOMPARE(s.form->sale().lineCount(), 3);
    s.prompter().answer(PromptAnswer::Ok);
    s.checkOut();
    const QString paid = s.form->_SheetNo();
    QCOMPARE(s.storedSales(paid), 1);
    QCOMPARE(printer.opens(), 0);
    QCOMPARE(printer.drain(), QByteArray());
    // Told once, with the printer's own reason, now that the sale is stored.
    const QStringList told = s.notices();
    QCOMPARE(told.size(), 1);
    QVERIFY2(isCheckoutNotice(told[0]) && told[0].contains(QStringLiteral("没有接收数据")), qPrintable(told[0]));

    // The next sale tries the printer again: its header is on the paper.
    QTest::keyClick(s.edit, Qt::Key_F3);   // a key of no use: it starts the next sale
    QVERIFY(!s.form->sale().isCheckOut);
    s.scan(QStringLiteral("6901"));
    QCOMPARE(printer.opens(), 1);
    const DecodedSlip header = decodeSlip(printer.drain(), PrinterModel::Generic);
    QVERIFY2(header.error.isEmpty() && header.text.contains(QStringLiteral("单号:") + s.form->_SheetNo()),
             qPrintable(header.text + header.error));
    QCOMPARE(s.notices().size(), 1);
}

void TstDeadPrinter::blockedAtCheckout()
{
    StuckPrinter printer;
    QVERIFY2(printer.ready(), "no FIFO for the printer");
    Screen s(PrintAtCheckout);
    s.scan(QStringLiteral("6901"));
    s.scan(QStringLiteral("6903"));
    QCOMPARE(printer.opens(), 0);

    // The drawer waits for the printer and fails; the receipt is not tried; the sale is stored and
    // done, and the cashier is told once. The screen's thread goes on meanwhile: its timers tick
    // through the printer's deadline (a thread held by the write would tick once, afterwards).
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(100);
    s.prompter().answer(PromptAnswer::Ok);
    s.checkOut();
    clock.stop();
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    QCOMPARE(printer.opens(), 1);
    QCOMPARE(s.storedSales(s.form->_SheetNo()), 1);
    const QStringList told = s.notices();
    QCOMPARE(told.size(), 1);
    QVERIFY2(isCheckoutNotice(told[0]), qPrintable(told[0]));

    // Back on line: the next sale gets its drawer and its whole receipt.
    printer.drain();
    QTest::keyClick(s.edit, Qt::Key_F3);
    s.scan(QStringLiteral("6905"));
    s.checkOut();
    QCOMPARE(printer.opens(), 2);
    const QByteArray paper = printer.drain();
    QVERIFY(paper.startsWith(QByteArray::fromHex("1b70003cff")));
    const DecodedSlip receipt = decodeSlip(paper, PrinterModel::Generic);
    QVERIFY2(receipt.error.isEmpty() && receipt.text.contains(QStringLiteral("1 洗发水")), qPrintable(receipt.text + receipt.error));
    QCOMPARE(s.notices().size(), 1);
}

void TstDeadPrinter::failingWhileScanningThenBack()
{
    MissingPrinter printer;
    Screen s(PrintOnScan);
    s.scan(QStringLiteral("6901"));
    QCOMPARE(s.edit->text(), QString());
    QCOMPARE(s.form->sale().lineCount(), 1);
    QCOMPARE(s.notices(), QStringList());

    // Back, but not for this sale; a void ends it and the next sale prints again.
    printer.comeBack();
    s.scan(QStringLiteral("6903"));
    QTest::keyClicks(s.edit, QStringLiteral("v"));
    QCOMPARE(s.form->sale().lineCount(), 0);
    QCOMPARE(printer.bytes(), QByteArray());
    s.scan(QStringLiteral("6905"));
    const DecodedSlip header = decodeSlip(printer.bytes(), PrinterModel::Generic);
    QVERIFY2(header.error.isEmpty() && header.text.contains(QStringLiteral("单号:") + s.form->_SheetNo()),
             qPrintable(header.text + header.error));
    QCOMPARE(s.notices(), QStringList());

    // Gone again at the second line; the sale is put aside, and the next customer's sale prints.
    printer.goAway();
    s.scan(QStringLiteral("6901"));
    s.prompter().answer(PromptAnswer::Ok);   // 挂单成功！
    QTest::keyClicks(s.edit, QStringLiteral("h"));
    QCOMPARE(s.form->sale().lineCount(), 0);
    printer.comeBack();
    s.scan(QStringLiteral("6903"));
    const DecodedSlip next = decodeSlip(printer.bytes(), PrinterModel::Generic);
    QVERIFY2(next.error.isEmpty() && next.text.contains(QStringLiteral("单号:")), qPrintable(next.text + next.error));
    QCOMPARE(s.notices(), QStringList{LoadStr(64966)});
}

void TstDeadPrinter::drawerKeyWithAFailingPrinter()
{
    // The drawer key tries the printer whatever happened before, and says why the drawer stayed shut;
    // the station is back in the barcode mode.
    MissingPrinter printer;
    Screen s(PrintAtCheckout);
    s.prompter().answer(PromptAnswer::Ok);
    QTest::keyClicks(s.edit, QStringLiteral("o"));
    const QStringList told = s.notices();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].startsWith(QStringLiteral("钱箱没有打开：")) && told[0].contains(printer.path()), qPrintable(told[0]));
    QCOMPARE(s.form->Edit_Mode(), 0);
    printer.comeBack();
    QTest::keyClicks(s.edit, QStringLiteral("o"));
    QCOMPARE(printer.bytes(), QByteArray::fromHex("1b70003cff"));
}

QTEST_MAIN(TstDeadPrinter)
#include "tst_deadprinter.moc"
