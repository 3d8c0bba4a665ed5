// The output to the printer: port names through Station.ini, a capture file, a serial printer
// on a pseudo-terminal, the drawer pulse, and a port that does not take the bytes.
#include "PrinterPort.h"
#include "PseudoTerminal.h"
#include "ReceiptLayout.h"
#include "StationConfig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using qpos::test::PseudoTerminal;

namespace {

StationConfig mapped(const QString& port, const QString& device)
{
    StationConfig config = StationConfig::defaults();
    config.ports.insert(port, device);
    return config;
}

} // namespace

class TestPrinterPort : public QObject {
    Q_OBJECT

private slots:
    void portNames_data();
    void portNames();
    void aPortNeverCreatesAFile();
    void captureFileGetsTheBytesUnchanged();
    void serialPrinterGetsRawBytes();
    void drawerPulseReachesThePort();
    void blockedPortFailsWithinItsTimeout();
};

void TestPrinterPort::portNames_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("target"); // "device:<path>", "queue:<name>" or "error"
    QTest::newRow("lpt1 in lower case") << "lpt1" << "device:/dev/usb/lp0";
    QTest::newRow("LPT2") << "LPT2" << "device:/dev/usb/lp1";
    QTest::newRow("COM4 with blanks") << " com4 " << "device:/dev/ttyS3";
    QTest::newRow("unmapped COM9") << "COM9" << "error";
    QTest::newRow("a path is no port") << "/tmp/receipt.bin" << "error";
    QTest::newRow("a relative path is no port") << "../Station.ini" << "error";
    QTest::newRow("empty") << "" << "error";
    QTest::newRow("shared printer") << "\\\\127.0.0.1\\Receipt_1.a-b" << "queue:Receipt_1.a-b";
    QTest::newRow("shared name with a blank") << "\\\\127.0.0.1\\my printer" << "error";
    QTest::newRow("shared name with a shell word") << "\\\\127.0.0.1\\x;rm" << "error";
    QTest::newRow("shared name with a slash") << "\\\\127.0.0.1\\..\\/etc/passwd" << "error";
    QTest::newRow("empty shared name") << "\\\\127.0.0.1\\" << "error";
    QTest::newRow("127 characters") << "\\\\h\\" + QString(127, u'q') << "queue:" + QString(127, u'q');
    QTest::newRow("128 characters") << "\\\\h\\" + QString(128, u'q') << "error";
}

void TestPrinterPort::portNames()
{
    QFETCH(QString, port);
    QFETCH(QString, target);
    const StationConfig config = StationConfig::defaults();
    if (target == QLatin1String("error")) {
        QVERIFY_THROWS_EXCEPTION(PrinterError, PrinterPort::resolve(port, config));
        return;
    }
    const PrinterPort::Target t = PrinterPort::resolve(port, config);
    const QString got = (t.kind == PrinterPort::Target::Kind::Queue ? QStringLiteral("queue:") : QStringLiteral("device:")) + t.name;
    QCOMPARE(got, target);
}

void TestPrinterPort::aPortNeverCreatesAFile()
{
    QTemporaryDir dir;
    const QString absent = dir.filePath(QStringLiteral("lp0"));
    QVERIFY_THROWS_EXCEPTION(PrinterError, PrinterPort::write(QStringLiteral("LPT1"), "x", mapped(QStringLiteral("LPT1"), absent)));
    QVERIFY(!QFile::exists(absent));
}

void TestPrinterPort::captureFileGetsTheBytesUnchanged()
{
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("printer.bin"));
    QFile(capture).open(QIODevice::WriteOnly);
    const StationConfig config = mapped(QStringLiteral("LPT1"), capture);
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    PrinterPort::write(QStringLiteral("lpt1"), all, config);
    PrinterPort::write(QStringLiteral("LPT1"), "\n\n", config); // the next slip follows on the roll
    QFile f(capture);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), all + "\n\n");
}

void TestPrinterPort::serialPrinterGetsRawBytes()
{
    PseudoTerminal pty;
    QVERIFY2(pty.isOpen(), "openpty failed");
    const StationConfig config = mapped(QStringLiteral("COM2"), pty.devicePath());
    // line feeds, a carriage return, the byte FF and a zero, as a receipt has them
    const QByteArray slip = QByteArray("\x1B\x40 A\n\nB\r\n\x1C\x21\xFF", 13) + QByteArray(1, '\0') + "\n";
    PrinterPort::write(QStringLiteral("com2"), slip, config);
    QCOMPARE(pty.take(), slip);
}

void TestPrinterPort::drawerPulseReachesThePort()
{
    PseudoTerminal pty;
    QVERIFY2(pty.isOpen(), "openpty failed");
    class PortOutput final : public SlipOutput {
    public:
        explicit PortOutput(StationConfig c) : config(std::move(c)) {}
        void send(const QByteArray& slip) override { PrinterPort::write(QStringLiteral("COM1"), slip, config); }
        StationConfig config;
    } out(mapped(QStringLiteral("COM1"), pty.devicePath()));
    OpenCashDrawer(out, QStringLiteral("EPSON TM-U210A"));
    QCOMPARE(pty.take(), QByteArray("\x1B\x70\x00\x3C\xFF", 5));
    OpenCashDrawer(out, QStringLiteral("无"));
    QCOMPARE(pty.take(100), QByteArray());
}

void TestPrinterPort::blockedPortFailsWithinItsTimeout()
{
    // Nobody reads the master: the terminal's buffer fills and the port takes no more.
    PseudoTerminal pty;
    QVERIFY2(pty.isOpen(), "openpty failed");
    const StationConfig config = mapped(QStringLiteral("COM3"), pty.devicePath());
    const QByteArray big(4 * 1024 * 1024, 'x');
    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(PrinterError, PrinterPort::write(QStringLiteral("COM3"), big, config, 300));
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(TestPrinterPort)
#include "tst_printerport.moc"
