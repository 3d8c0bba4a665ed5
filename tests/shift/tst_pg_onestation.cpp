// One station per folder, on the real program: a second copy started in a running station's folder
// (as a second `scripts/demo station` starts it) says so in a box and ends, before it touches anything
// there; the first sells on, its open sale whole. A station killed in the middle leaves nothing that
// blocks its next start. Driven only through the keys, on an X server without a screen.
#include "DemoStation.h"
#include "FolderState.h"
#include "LockHolder.h"
#include "StationFolderLock.h"

#include <QTest>

using namespace std::chrono_literals;
using qpos::test::StepTimeout;
using qpos::test::waitUntil;

namespace {

const QString& Soda = qpos::test::DemoSoda;
const QString& Tissues = qpos::test::DemoTissues;
const QString Refusal = QStringLiteral("前台POS已经在运行！");
constexpr auto DialogSettle = 2000ms;

} // namespace

class TestPgOneStation : public QObject {
    Q_OBJECT

    qpos::test::DemoStation m_station;
    qpos::test::StepChain m_steps;

    qpos::test::XSession& x() { return m_station.x(); }
    void endStep() { m_steps.end(); }

    // Another copy of the program in the station's folder, on the same X server.
    void startCopy(QProcess& copy)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x().display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        copy.setProcessEnvironment(env);
        copy.setWorkingDirectory(m_station.folder());
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(m_station.folder() + QStringLiteral("QuorvelPOS"), {});
        QVERIFY(copy.waitForStarted(10000));
    }

    // The copy's one box says the station runs; Enter closes it and the copy ends.
    void copyIsRefused(QProcess& copy)
    {
        QVERIFY2(m_station.waitForDialog(QStringLiteral("提示"), StepTimeout, DialogSettle),
                 qPrintable(x().windowNames().join(QStringLiteral(" | "))));
        const QString text = x().selectTextOf(x().focusedWindowId());
        QVERIFY2(text.contains(Refusal), qPrintable(text));
        x().key(QStringLiteral("Return"));
        QVERIFY(copy.waitForFinished(30000));
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 1);
    }

private slots:
    void initTestCase()
    {
        try {
            m_station.prepare();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void cleanup()
    {
        if (m_steps.failureToReport())
            m_station.reportFailure(QStringLiteral("one-station-failure"));
    }

    // Another process holds the folder: the program's start is refused with nothing in the folder
    // changed (no file written, none made, not the local database's log either).
    void aStartMeetingAHeldFolderTouchesNothing()
    {
        BEGIN_STEP(m_steps);
        qpos::test::LockHolder holder(m_station.folder() + QLatin1String(StationFolderLockFile));
        const QStringList before = qpos::test::folderState(m_station.folder());
        QProcess copy;
        startCopy(copy);
        copyIsRefused(copy);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(qpos::test::folderState(m_station.folder()), before);
        endStep();
    }

    // The station sells; a second copy is refused meanwhile; the sale on the first goes on whole.
    void aSecondCopyIsRefusedAndTheFirstSellsOn()
    {
        BEGIN_STEP(m_steps);
        QVERIFY(m_station.launch());
        QVERIFY2(m_station.logInToSalesScreen(), "no sales screen");
        m_station.scan(Soda);
        QVERIFY(waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout));

        QProcess copy;
        startCopy(copy);
        copyIsRefused(copy);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(x().focusWindow(QStringLiteral("前台POS")));
        QVERIFY2(x().waitForFocus(QStringLiteral("前台POS"), StepTimeout), qPrintable(x().focusedWindowName()));
        QCOMPARE(m_station.linesOnScreen(), 1);
        m_station.scan(Tissues);
        QVERIFY(waitUntil([&] { return m_station.linesOnScreen() == 2; }, StepTimeout));
        m_station.payInCash(QStringLiteral("20"));
        QVERIFY(waitUntil([&] { return m_station.salesOnServer() == 1; }, StepTimeout));
        const QString lines = m_station.linesOnServer(m_station.lastSaleOnServer());
        QVERIFY2(lines.contains(Soda) && lines.contains(Tissues), qPrintable(lines));
        endStep();
    }

    // The station is killed (as a crash ends it): the next start comes up to the login.
    void aKilledStationDoesNotBlockTheNextStart()
    {
        BEGIN_STEP(m_steps);
        m_station.program().kill();
        QVERIFY(m_station.program().waitForFinished(30000));
        QVERIFY(m_station.launch());
        QVERIFY2(m_station.waitForDialog(QStringLiteral("登陆"), StepTimeout, 0ms),
                 qPrintable(x().windowNames().join(QStringLiteral(" | "))));
        endStep();
    }
};

QTEST_MAIN(TestPgOneStation)
#include "tst_pg_onestation.moc"
