// A shared receipt printer: the slip goes to a CUPS queue as a raw job. The test starts a CUPS
// scheduler of its own (private configuration and socket) with a raw queue whose device is a
// file, and compares what arrives there with the slip, byte for byte.
#include "PrinterPort.h"
#include "ReceiptLayout.h"
#include "StationConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
// Serves both as the name given to lpadmin and as the last part of the printer path in the test.
const QString kQueue = QStringLiteral("qpos_receipt");

// CUPS writes to a file device only through a filter, so the test queue's description names
// the pass-through filter (gziptoany copies data that is not compressed as it is).
const char* kPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "RECEIPT.PPD"
*Manufacturer: "QuorvelPOS"
*Product: "(Receipt capture)"
*ModelName: "Receipt capture"
*ShortNickName: "Receipt capture"
*NickName: "Receipt capture"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Roll
*PageSize Roll/Roll: ""
*CloseUI: *PageSize
*OpenUI *PageRegion/Page Region: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Roll
*PageRegion Roll/Roll: ""
*CloseUI: *PageRegion
*DefaultImageableArea: Roll
*ImageableArea Roll/Roll: "0 0 164 800"
*DefaultPaperDimension: Roll
*PaperDimension Roll/Roll: "164 800"
)ppd";

// True only if the file opened and took every byte. Opening truncates, so an empty text creates an
// empty file.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

// initTestCase() starts the scheduler, points CUPS_SERVER at it and adds the queue; the tests then
// print through PrinterPort, and printed() collects what reached the file. If the setup fails, Qt
// Test runs none of the tests, so they can rely on a working queue.
class TestCupsPrint : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rawJobArrivesByteForByte();
    void unknownQueueIsAnError();

private:
    QByteArray printed(qsizetype expectedSize);
    // Declared before m_cupsd, so the folder is removed after the process object is gone. The
    // short path also keeps the socket name within the system's limit of roughly 100 bytes.
    QTemporaryDir m_dir{QStringLiteral("/tmp/qpos-cups-XXXXXX")};
    QProcess m_cupsd;
    QString m_output;
};

void TestCupsPrint::initTestCase()
{
    QVERIFY2(QFileInfo(kCupsd).isExecutable(), "cupsd is missing: scripts/deps installs cups-daemon");
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path();
    // The scheduler runs filters as its own user: the folders must be readable by it.
    QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                 | QFileDevice::ExeOther);
    // These names must match the paths in the two configuration files and in m_output.
    for (const char* sub : {"spool", "cache", "state", "log", "tmp", "out"})
        QVERIFY(QDir(d).mkpath(QString::fromLatin1(sub)));
    const QByteArray root = d.toLocal8Bit();
    // The socket is the only Listen line, so no TCP port is taken that another scheduler might
    // hold.
    QVERIFY(writeText(d + "/cupsd.conf", "Listen " + root + "/cups.sock\nLogLevel warn\nErrorLog " + root
                                             + "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog " + root
                                             + "/log/page_log\nBrowsing No\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                               "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"));
    // CUPS refuses file: devices unless FileDevice is on. Everything the scheduler writes goes to
    // the test folder, while filters and data come from the installed CUPS.
    QVERIFY(writeText(d + "/cups-files.conf", "FileDevice Yes\nServerRoot " + root + "\nRequestRoot " + root
                                                  + "/spool\nCacheDir " + root + "/cache\nStateDir " + root
                                                  + "/state\nTempDir " + root + "/tmp\nErrorLog " + root
                                                  + "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog "
                                                  + root + "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"));
    QVERIFY(writeText(d + "/receipt.ppd", kPpd));
    m_output = d + "/out/printed";
    QVERIFY(writeText(m_output, {}));
    // The file must be writable by others too, as the job may be written under another user than
    // the one running the test.
    QFile::setPermissions(m_output, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                        | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);

    m_cupsd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -f the scheduler stays in the foreground, so m_cupsd holds the real process and can
    // stop it later.
    m_cupsd.start(kCupsd, {QStringLiteral("-f"), QStringLiteral("-c"), d + "/cupsd.conf", QStringLiteral("-s"),
                           d + "/cups-files.conf"});
    QVERIFY2(m_cupsd.waitForStarted(5000), qPrintable(m_cupsd.errorString()));
    const QString socket = d + "/cups.sock";
    qputenv("CUPS_SERVER", socket.toLocal8Bit()); // lp and lpadmin of this test talk to it alone
    bool up = false;
    // A started process is not yet listening. This sleeps for up to 100 times 100 ms, 10 s in all,
    // and runs lpstat only once the socket exists.
    for (int i = 0; i < 100 && !up; ++i) {
        QThread::msleep(100);
        up = QFileInfo::exists(socket) && QProcess::execute(QStringLiteral("lpstat"), {QStringLiteral("-r")}) == 0;
    }
    QVERIFY2(up, "the private CUPS scheduler did not start; see its log in the test folder");
    QProcess lpadmin;
    // After -p, the -E option enables the queue and lets it accept jobs; placed before it, the
    // option would ask for encryption.
    lpadmin.start(QStringLiteral("lpadmin"), {QStringLiteral("-p"), kQueue, QStringLiteral("-v"),
                                              QStringLiteral("file://") + m_output, QStringLiteral("-P"),
                                              d + "/receipt.ppd", QStringLiteral("-E")});
    QVERIFY(lpadmin.waitForFinished(20000));
    QVERIFY2(lpadmin.exitCode() == 0, lpadmin.readAllStandardError().constData());
}

void TestCupsPrint::cleanupTestCase()
{
    // This runs even when initTestCase() failed before the start, hence the check of the state.
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000))
            m_cupsd.kill();
        m_cupsd.waitForFinished(2000);
    }
}

// CUPS prints on its own time, so the file is polled for up to 150 times 100 ms, about 15 s. A
// longer file also ends the wait, so surplus bytes show up in the comparison. After the timeout
// the partial content is returned, and the caller's comparison fails on it.
QByteArray TestCupsPrint::printed(qsizetype expectedSize)
{
    for (int i = 0; i < 150; ++i) {
        QFile f(m_output);
        if (f.open(QIODevice::ReadOnly) && f.size() >= expectedSize)
            return f.readAll();
        QThread::msleep(100);
    }
    QFile f(m_output);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void TestCupsPrint::rawJobArrivesByteForByte()
{
    // A TM-U210A receipt: GBK text, 00 and FF in its framing, and line feeds that stay 0A.
    ReceiptStation station;
    station.PrnTitle = QStringLiteral("鲜果超市");
    station.PrnFooter = QStringLiteral("谢谢惠顾");
    ReceiptSale sale;
    sale._SheetNo = QStringLiteral("0126031400099");
    sale.lines = {{QStringLiteral("苹果"), QString(), 2, 3.5, 7}};
    sale._Sum = 7;
    // The slip is built once and kept: a second build could carry another time and differ from the
    // printed one.
    const QByteArray slip =
        ReceiptLayout(InitPrinterProfile(QStringLiteral("EPSON TM-U210A")), station).wholeReceipt(sale, QDateTime::currentDateTime()).bytes();
    // Makes sure the slip really holds the bytes that text handling tends to damage; without them
    // the comparison would prove less.
    QVERIFY(slip.contains('\0') && slip.contains('\xFF'));

    PrinterPort::write(QStringLiteral("\\\\127.0.0.1\\") + kQueue, slip, StationConfig::defaults(), 20000);
    // The file started empty and this is the only job sent to the queue, so the whole content is
    // compared.
    QCOMPARE(printed(slip.size()), slip);
}

void TestCupsPrint::unknownQueueIsAnError()
{
    // The scheduler is running here, so the error comes from the queue name and not from a missing
    // server.
    QVERIFY_THROWS_EXCEPTION(PrinterError, PrinterPort::write(QStringLiteral("\\\\127.0.0.1\\no_such_queue"), "x",
                                                               StationConfig::defaults(), 20000));
}

// Needs no display, as only a core application is created.
QTEST_GUILESS_MAIN(TestCupsPrint)
#include "tst_cupsprint.moc"
