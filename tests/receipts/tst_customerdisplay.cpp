// The serial pole displays: every model's frames byte for byte on a pseudo-terminal, the line
// settings, and a failing port switching the display off.
#include "CustomerDisplay.h"
#include "DisplayLibrary.h"
#include "PseudoTerminal.h"
#include "SerialLine.h"
#include "StationConfig.h"
#include "TestDoubles.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qpos;
using qpos::test::PseudoTerminal;

namespace {

// Frames written as hex, one write per '|'.
QList<QByteArray> writes(const char* hex)
{
    QList<QByteArray> out;
    for (const QByteArray& part : QByteArray(hex).split('|'))
        out.append(QByteArray::fromHex(part));
    return out;
}

void mapPort(const QString& name, const QString& device)
{
    StationConfig config = StationConfig::defaults();
    config.ports.insert(name, device);
    setStation(config);
}

// A library that must never be called: the serial models do not use it.
class NoLibrary final : public DisplayLibrary {
public:
    bool com_init(int, int) override { return called(); }
    bool com_send(const QString&) override { return called(); }
    bool com_rest() override { return called(); }

private:
    bool called()
    {
        QTest::qFail("the display library was called for a serial model", __FILE__, __LINE__);
        return false;
    }
};

} // namespace

class TestCustomerDisplay : public QObject {
    Q_OBJECT

    NoLibrary m_library;
    CustomerDisplay m_display{m_library};

private slots:
    void init()
    {
        ResetStationState();
        CustomerScreenType = LoadStr(msgid::NoDevice);
        CustomerScreenPort = QStringLiteral("com1");
    }
    void cleanup() { setStation(StationConfig::defaults()); }

    void framesReachTheDevice_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("afterCheckout");
        QTest::addColumn<double>("value");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<int>("baud");

        QTest::newRow("ZQ-8DL total 12.5") << "ZQ-8DL" << false << 12.5
            << writes("1B7332|1B5141 202020 31322E3530 0D") << 2400;
        QTest::newRow("ZQ-8DL change 3") << "ZQ-8DL" << true << 3.0
            << writes("1B7334|1B5141 20202020 332E3030 0D") << 2400;
        QTest::newRow("ZQ-8DL negative total") << "ZQ-8DL" << false << -12.5
            << writes("1B7332|1B5141 2020 2D31322E3530 0D") << 2400;
        QTest::newRow("ZT314 total 12.5 in twelve") << "ZT314" << false << 12.5
            << writes("0C|1B5141 20202020202020 31322E3530 0D") << 9600;
        QTest::newRow("ZT314 change in eight") << "ZT314" << true << 12.5
            << writes("0C|1B5141 202020 31322E3530 0D") << 9600;
        QTest::newRow("PD-LED8 change 0") << "DIY-POS PD-LED8" << true << 0.0
            << writes("1B73340D0A|1B5141 20202020 302E3030 0D 0D0A") << 2400;
        QTest::newRow("PD-LED8 total") << "DIY-POS PD-LED8" << false << 7.25
            << writes("1B73320D0A|1B5141 20202020 372E3235 0D 0D0A") << 2400;
        QTest::newRow("PD-VFD8C change") << "DIY-POS PD-VFD8C" << true << 0.5
            << writes("1B7334|1F7332|1F5F3131|1B5141 20202020 302E3530 0D") << 2400;
        QTest::newRow("PD-VFD8C total wider than eight is not cut") << "DIY-POS PD-VFD8C" << false << 123456.78
            << writes("1B7332|1F5F3231|1B5141 3132333435362E3738 0D") << 2400;
        QTest::newRow("amount rounds half away from zero") << "ZQ-8DL" << false << 0.125
            << writes("1B7332|1B5141 20202020 302E3133 0D") << 2400;
    }

    void framesReachTheDevice()
    {
        QFETCH(QString, model);
        QFETCH(bool, afterCheckout);
        QFETCH(double, value);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(int, baud);

        const DisplayModel* found = findDisplayModel(model);
        QVERIFY(found);
        QCOMPARE(displayFrames(*found, afterCheckout, value), expected);

        PseudoTerminal pty;
        QVERIFY(pty.isOpen());
        mapPort(QStringLiteral("COM1"), pty.devicePath());
        CustomerScreenType = model;
        test::FakeServices fakes;
        // The value not shown in this state must not reach the device.
        m_display.show(afterCheckout, afterCheckout ? value : 999.0, afterCheckout ? 999.0 : value);

        QCOMPARE(pty.take().toHex(' '), expected.join().toHex(' '));
        // The port puts its line back when it closes; the stuck-port test watches it while it is open.
        QCOMPARE(found->baudRate, baud);
        QCOMPARE(CustomerScreenType, model);
        QVERIFY(fakes.prompter.shown().empty());
    }

    void aPortThatCannotBeOpenedSwitchesTheDisplayOff_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("device");
        QTest::newRow("device missing") << "com1" << "/dev/no-such-tty";
        QTest::newRow("port not in the device map") << "com9" << QString();
        // A device path typed as the port name is not opened: only mapped names are.
        QTest::newRow("path as port name") << "/dev/null" << QString();
    }

    void aPortThatCannotBeOpenedSwitchesTheDisplayOff()
    {
        QFETCH(QString, port);
        QFETCH(QString, device);
        StationConfig config = StationConfig::defaults();
        config.ports.remove(QStringLiteral("COM9"));
        if (!device.isEmpty())
            config.ports.insert(QStringLiteral("COM1"), device);
        setStation(config);
        CustomerScreenType = QStringLiteral("DIY-POS PD-VFD8C");
        CustomerScreenPort = port;

        test::FakeServices fakes;
        fakes.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
        m_display.show(false, 0, 12.5);

        QCOMPARE(fakes.prompter.texts(),
                 QStringList({"Error opening com port!", "SetCommState Error!", "WriteFile Error!"}));
        for (const test::Prompt& prompt : fakes.prompter.shown()) {
            QCOMPARE(prompt.caption, QStringLiteral("Notice"));
            QCOMPARE(prompt.icon, PromptIcon::None);
            QCOMPARE(prompt.buttons, PromptButtons::Ok);
        }
        QCOMPARE(CustomerScreenType, LoadStr(msgid::NoDevice));

        // Off for the rest of the run: later refreshes send nothing and show nothing (the
        // prompter fails the test on any further box).
        m_display.show(false, 0, 20);
        m_display.show(true, 1, 20);
        QCOMPARE(fakes.prompter.shown().size(), std::size_t(3));
    }

    void aStuckPortFailsWithinTheDeadline()
    {
        PseudoTerminal pty;
        QVERIFY(pty.fillOutput());
        mapPort(QStringLiteral("COM2"), pty.devicePath());
        CustomerScreenType = QStringLiteral("DIY-POS PD-VFD8C");
        CustomerScreenPort = QStringLiteral("COM2");

        test::FakeServices fakes;
        fakes.prompter.answer(PromptAnswer::Ok);
        // The line settings while the write hangs, watched from beside the port.
        std::atomic<bool> done = false;
        std::atomic<bool> sawLine = false;
        std::thread watcher([&] {
            while (!done) {
                const termios line = pty.settings();
                if (pty.baudRate() == 2400 && (line.c_cflag & CSIZE) == CS8 && !(line.c_cflag & PARENB)
                    && !(line.c_cflag & CSTOPB) && !(line.c_cflag & CRTSCTS))
                    sawLine = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QElapsedTimer elapsed;
        elapsed.start();
        m_display.show(true, 0.5, 12.5);
        const qint64 took = elapsed.elapsed();
        done = true;
        watcher.join();

        QVERIFY2(took < SerialWriteTimeoutMs + 3000, "the refresh waited on a blocked port");
        QVERIFY2(sawLine, "the port was not set to 2400 baud, 8N1, no flow control");
        QCOMPARE(fakes.prompter.texts(), QStringList({"WriteFile Error!"}));
        QCOMPARE(CustomerScreenType, LoadStr(msgid::NoDevice));
    }

    void noDisplayOrAnUnknownModelSendsNothing_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("none") << LoadStr(msgid::NoDevice);
        QTest::newRow("unknown model") << "ZQ-8DL2";
        QTest::newRow("model in another case") << "zq-8dl";
    }

    void noDisplayOrAnUnknownModelSendsNothing()
    {
        QFETCH(QString, model);
        PseudoTerminal pty;
        mapPort(QStringLiteral("COM1"), pty.devicePath());
        CustomerScreenType = model;
        test::FakeServices fakes;

        m_display.start(false, 0, 12.5);
        m_display.show(false, 0, 12.5);
        m_display.finish();

        QCOMPARE(pty.take(), QByteArray());
        QCOMPARE(CustomerScreenType, model);
        QVERIFY(fakes.prompter.shown().empty());
    }
};

QTEST_GUILESS_MAIN(TestCustomerDisplay)
#include "tst_customerdisplay.moc"
