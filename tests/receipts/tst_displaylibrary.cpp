// The library display model: the station's calls in their order, and the built ZelkDLL/api_com.dll
// bound with dlopen driving a display on a pseudo-terminal.
#include "CustomerDisplay.h"
#include "DisplayLibrary.h"
#include "PseudoTerminal.h"
#include "TestDoubles.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qpos;
using qpos::test::PseudoTerminal;

namespace {

const QString kBuiltLibrary = QStringLiteral(QPOS_BINARY_DIR "/ZelkDLL/api_com.dll");

// Records the calls; the send with the given number (1-based) fails, 0: none does.
class RecordingLibrary final : public DisplayLibrary {
public:
    bool com_init(int port, int baudRate) override
    {
        calls << QStringLiteral("init %1 %2").arg(port).arg(baudRate);
        return initSucceeds;
    }
    bool com_send(const QString& text) override
    {
        calls << QStringLiteral("send ") + QString::fromLatin1(text.toLatin1().toHex(' '));
        return ++sends != failingSend;
    }
    bool com_rest() override
    {
        calls << QStringLiteral("rest");
        return true;
    }

    QStringList calls;
    bool initSucceeds = true;
    int failingSend = 0;
    int sends = 0;
};

// A station folder holding a copy of the built library and a Station.ini that maps COM3 to a
// pseudo-terminal (and leaves COM5 unmapped).
struct LibraryStation {
    PseudoTerminal pty;
    QTemporaryDir dir;
    QString libraryPath;

    LibraryStation()
    {
        QDir(dir.path()).mkpath(QStringLiteral("ZelkDLL"));
        libraryPath = dir.filePath(QStringLiteral("ZelkDLL/api_com.dll"));
        QFile::copy(kBuiltLibrary, libraryPath);
        QFile ini(dir.filePath(QStringLiteral("Station.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Ports]\nCOM3=" + pty.devicePath().toUtf8() + "\nCOM5=\n");
    }
    bool ready() const { return pty.isOpen() && dir.isValid() && QFile::exists(libraryPath); }
};

const QString kLibraryModel = QString::fromLatin1(LibraryDisplayModel);

} // namespace

class TestDisplayLibrary : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        ResetStationState();
        CustomerScreenType = kLibraryModel;
        CustomerScreenPort = QStringLiteral("com3");
    }

    void callsGoToTheLibraryInOrder()
    {
        RecordingLibrary library;
        CustomerDisplay display(library);
        test::FakeServices fakes;

        display.start(false, 0, 12.5);
        display.show(true, 7.5, 12.5);
        display.finish();

        QCOMPARE(library.calls, QStringList({
            "init 3 9600",
            "send 1b 0c", "send 1b 73 02 01", "send 1b 51 41 20 20 20 20 20 20 20 31 32 2e 35 30 0d",
            "send 1b 0c", "send 1b 73 05 01", "send 1b 51 41 20 20 20 20 37 2e 35 30 0d",
            "rest",
        }));
        QVERIFY(fakes.prompter.shown().empty());
    }

    void aFailedSendResetsTheLibraryOnceAndSwitchesOff_data()
    {
        QTest::addColumn<int>("failingSend");
        QTest::newRow("a command frame") << 2;
        QTest::newRow("the amount frame") << 3;
    }

    void aFailedSendResetsTheLibraryOnceAndSwitchesOff()
    {
        QFETCH(int, failingSend);
        RecordingLibrary library;
        library.failingSend = failingSend;
        CustomerDisplay display(library);
        test::FakeServices fakes;

        display.start(false, 0, 12.5);

        QCOMPARE(library.calls.size(), 1 + failingSend + 1);
        QCOMPARE(library.calls.last(), QStringLiteral("rest"));
        QCOMPARE(CustomerScreenType, LoadStr(msgid::NoDevice));
        // Off for the run: nothing more reaches the library, not even the reset at the end.
        display.show(false, 0, 20);
        display.show(true, 1, 20);
        display.finish();
        QCOMPARE(library.calls.size(), 1 + failingSend + 1);
        QVERIFY(fakes.prompter.shown().empty());
    }

    void aFailedStartSwitchesOffSilently_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("initSucceeds");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("init fails") << "COM3" << false << QStringList{"init 3 9600"};
        QTest::newRow("port without a digit at its end") << "com" << true << QStringList();
        QTest::newRow("empty port") << "" << true << QStringList();
    }

    void aFailedStartSwitchesOffSilently()
    {
        QFETCH(QString, port);
        QFETCH(bool, initSucceeds);
        QFETCH(QStringList, calls);
        RecordingLibrary library;
        library.initSucceeds = initSucceeds;
        CustomerScreenPort = port;
        CustomerDisplay display(library);
        test::FakeServices fakes;

        display.start(false, 0, 12.5);
        display.finish();

        QCOMPARE(library.calls, calls);
        QCOMPARE(CustomerScreenType, LoadStr(msgid::NoDevice));
        QVERIFY(fakes.prompter.shown().empty());
    }

    void theBuiltLibraryDrivesTheDisplay()
    {
        LibraryStation station;
        QVERIFY(station.ready());
        PseudoTerminal& pty = station.pty;
        SharedDisplayLibrary library(station.libraryPath);
        CustomerDisplay display(library);
        test::FakeServices fakes;

        display.start(false, 0, 12.5);
        QCOMPARE(CustomerScreenType, kLibraryModel);
        QVERIFY2(library.loadError().isEmpty(), qPrintable(library.loadError()));
        QCOMPARE(pty.take().toHex(' '),
                 QByteArray("1b 0c 1b 73 02 01 1b 51 41 20 20 20 20 20 20 20 31 32 2e 35 30 0d"));
        // The library keeps the port open between calls, with its line set.
        QCOMPARE(pty.baudRate(), 9600);
        const termios line = pty.settings();
        QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
        QVERIFY(!(line.c_cflag & (PARENB | CSTOPB | CRTSCTS)));

        display.show(true, 0.5, 12.5);
        QCOMPARE(pty.take().toHex(' '), QByteArray("1b 0c 1b 73 05 01 1b 51 41 20 20 20 20 30 2e 35 30 0d"));

        display.finish();
        QVERIFY2(!library.com_send(QStringLiteral("x")), "the library sent after its reset");
        QCOMPARE(pty.take(), QByteArray());
        QVERIFY(fakes.prompter.shown().empty());
    }

    void theBuiltLibraryRefusesWhatItCannotSend()
    {
        LibraryStation station;
        QVERIFY(station.ready());
        PseudoTerminal& pty = station.pty;
        SharedDisplayLibrary library(station.libraryPath);

        QVERIFY2(!library.com_send(QStringLiteral("A")), "sent before com_init");
        QVERIFY2(!library.com_init(5, 9600), "COM5 is unmapped in this station");
        QVERIFY2(!library.com_init(0, 9600), "port 0");
        QVERIFY(library.com_init(3, 9600));
        QVERIFY2(!library.com_send(QStringLiteral("\u00e9")), "a character above U+007F");
        QVERIFY(library.com_send(QStringLiteral("AB")));
        QCOMPARE(pty.take(), QByteArray("AB"));
        QVERIFY(library.com_rest());
    }

    void aDisplayThatStopsAnsweringSwitchesOff()
    {
        LibraryStation station;
        QVERIFY(station.ready());
        PseudoTerminal& pty = station.pty;
        SharedDisplayLibrary library(station.libraryPath);
        CustomerDisplay display(library);
        test::FakeServices fakes;

        display.start(false, 0, 1);
        QVERIFY(!pty.take().isEmpty());
        pty.closeReader();
        display.show(false, 0, 2);

        QCOMPARE(CustomerScreenType, LoadStr(msgid::NoDevice));
        QVERIFY(fakes.prompter.shown().empty());
    }

    void aLibraryThatDoesNotLoadSwitchesOff_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a shared object") << QByteArray("MZ not an ELF file");
    }

    void aLibraryThatDoesNotLoadSwitchesOff()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("api_com.dll"));
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        SharedDisplayLibrary library(path);
        CustomerDisplay display(library);
        test::FakeServices fakes;

        display.start(false, 0, 12.5);
        display.show(false, 0, 13);
        display.finish();

        QCOMPARE(CustomerScreenType, LoadStr(msgid::NoDevice));
        QVERIFY(!library.loadError().isEmpty());
        QVERIFY(fakes.prompter.shown().empty());
    }
};

QTEST_GUILESS_MAIN(TestDisplayLibrary)
#include "tst_displaylibrary.moc"
