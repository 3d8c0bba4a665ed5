// The output to the printer: port names through Station.ini, a capture file, a serial printer
// on a pseudo-terminal, the drawer pulse, and a port that does not take the bytes.
#include "PrinterPort.h"
#include "ReceiptLayout.h"
#include "StationConfig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal pair: the station writes to the slave as to /dev/ttyS0, the test reads the
// master as the printer would.
class PtyPair {
public:
    PtyPair()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
            m_path = QString::fromLocal8Bit(name);
    }
    ~PtyPair()
    {
        if (m_master >= 0) ::close(m_master);
        if (m_slave >= 0) ::close(m_slave);
    }
    bool ok() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }
    // Everything the master can read within `ms` of quiet.
    QByteArray readAll(int ms = 200)
    {
        QByteArray out;
        for (;;) {
            pollfd p {m_master, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0)
                return out;
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                return out;
            out.append(buffer, n);
        }
    }

private:
    int m_master = -1;
    int m_slave = -1; // kept open so the terminal's settings persist between opens
    QString m_path;
};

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
    PtyPair pty;
    QVERIFY2(pty.ok(), "openpty failed");
    const StationConfig config = mapped(QStringLiteral("COM2"), pty.path());
    // line feeds, a carriage return, the byte FF and a zero, as a receipt has them
    const QByteArray slip = QByteArray("\x1B\x40 A\n\nB\r\n\x1C\x21\xFF", 13) + QByteArray(1, '\0') + "\n";
    PrinterPort::write(QStringLiteral("com2"), slip, config);
    QCOMPARE(pty.readAll(), slip);
}

void TestPrinterPort::drawerPulseReachesThePort()
{
    PtyPair pty;
    QVERIFY2(pty.ok(), "openpty failed");
    class PortOutput final : public SlipOutput {
    public:
        explicit PortOutput(StationConfig c) : config(std::move(c)) {}
        void send(const QByteArray& slip) override { PrinterPort::write(QStringLiteral("COM1"), slip, config); }
        StationConfig config;
    } out(mapped(QStringLiteral("COM1"), pty.path()));
    OpenCashDrawer(out, QStringLiteral("EPSON TM-U210A"));
    QCOMPARE(pty.readAll(), QByteArray("\x1B\x70\x00\x3C\xFF", 5));
    OpenCashDrawer(out, QStringLiteral("无"));
    QCOMPARE(pty.readAll(100), QByteArray());
}

void TestPrinterPort::blockedPortFailsWithinItsTimeout()
{
    // Nobody reads the master: the terminal's buffer fills and the port takes no more.
    PtyPair pty;
    QVERIFY2(pty.ok(), "openpty failed");
    const StationConfig config = mapped(QStringLiteral("COM3"), pty.path());
    const QByteArray big(4 * 1024 * 1024, 'x');
    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(PrinterError, PrinterPort::write(QStringLiteral("COM3"), big, config, 300));
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(TestPrinterPort)
#include "tst_printerport.moc"
