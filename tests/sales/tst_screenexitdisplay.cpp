// The sales screen's way out and its customer display, driven through the keys of its entry field:
// Esc on an empty sale asks the question and, confirmed, leads through the exit-choice dialog with the
// reconnect stopped; a scan and the keys after a checkout refresh the pole display on a pseudo-terminal.
#include "SalesFixture.h"
#include "ScreenDriver.h"

#include "CustomerDisplay.h"
#include "ExitPath.h"
#include "ProgramExit.h"
#include "PseudoTerminal.h"
#include "StationConfig.h"
#include "untConstant.h"
#include "untExit.h"
#include "untExitSelect.h"
#include "untMain.h"
#include "ui_untMain.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using namespace qpos;
using namespace qpos::test;

namespace {

struct Screen : ScreenDriver {
    Screen()
    {
        station.addGoods({QStringLiteral("6901"), QString(), QStringLiteral("可口可乐"), 3.5});
        station.addGoods({QStringLiteral("6902"), QString(), QStringLiteral("雪碧"), 10});
        open();
    }
    void scan(const QString& code)
    {
        QTest::keyClicks(edit, code);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

// What the exit-choice dialog showed when it came up, and whether the reconnect was still running then.
struct ChoiceSeen {
    bool opened = false;
    QStringList entries;
    bool reconnectTicking = true;
};

// Waits for the exit-choice dialog, notes what it shows and presses its OK. A dialog still open after
// the watchdog's time is ended, so a fault shows as a failure, not as a hung test.
class ExitChoiceDriver {
public:
    ExitChoiceDriver(TfrmMain& screen, ChoiceSeen& seen)
    {
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, [&screen, &seen, this] {
            auto* dialog = qobject_cast<TfrmExitSelect*>(QApplication::activeModalWidget());
            if (!dialog || seen.opened)
                return;
            seen.opened = true;
            for (int i = 0; i < dialog->CombSelect->count(); ++i)
                seen.entries << dialog->CombSelect->itemText(i);
            seen.reconnectTicking = screen.Timer2().isActive();
            m_poll.stop();
            dialog->BitBtn1->click();
        });
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
                    dialog->done(QDialog::Rejected);
            }
        });
        m_poll.start();
        m_watchdog.start(30000);
    }

private:
    QTimer m_poll;
    QTimer m_watchdog;
};

bool exitRequested()
{
    try {
        throwIfExitRequested();
    } catch (const ProgramExit& exit) {
        return exit.code == 0;
    }
    return false;
}

void mapPort(const QString& name, const QString& device)
{
    StationConfig config = StationConfig::defaults();
    config.ports.insert(name, device);
    setStation(config);
}

} // namespace

class TstScreenExitDisplay : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        clearProgramExit();
        setStation(StationConfig::defaults());
    }
    void escOnAnEmptySaleLeadsOutThroughTheExitChoice();
    void scanAndKeysAfterCheckoutRefreshTheDisplay();
};

void TstScreenExitDisplay::escOnAnEmptySaleLeadsOutThroughTheExitChoice()
{
    Screen s;
    ScriptedPrompter& prompter = s.station.fakes.prompter;
    QVERIFY(s.form->Timer2().isActive());   // offline: the reconnect ticks

    // Cancel goes back to the sale, the reconnect untouched.
    prompter.answer(PromptAnswer::Cancel);
    QTest::keyClick(s.edit, Qt::Key_Escape);
    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("您确实要退出系统吗？")});
    QVERIFY(!exitRequested());
    QVERIFY(s.form->isVisible());
    QVERIFY(s.form->Timer2().isActive());
    s.scan(QStringLiteral("6901"));   // the sale goes on
    QCOMPARE(s.form->sale().lineCount(), 1);
    ClearSaleTemp();
    s.form->sale().reloadLines();

    // OK: the exit choice, reached with the reconnect already stopped; its OK ends the program.
    prompter.answer(PromptAnswer::Ok);
    prompter.setFailOnUnexpected(false);   // the table copies this station never loaded are named
    ChoiceSeen seen;
    {
        ExitChoiceDriver driver(*s.form, seen);
        QTest::keyClick(s.edit, Qt::Key_Escape);
    }
    QVERIFY(seen.opened);
    QCOMPARE(seen.entries, (QStringList{QStringLiteral("退出本程序"), QStringLiteral("重新启动电脑"),
                                        QStringLiteral("关机")}));
    QVERIFY(!seen.reconnectTicking);
    QVERIFY(exitRequested());
    const QStringList texts = prompter.texts();
    QVERIFY(texts.size() >= 2);
    QCOMPARE(texts.at(1), QStringLiteral("您确实要退出系统吗？"));
    for (const QString& text : texts.mid(2))
        QVERIFY2(text.endsWith(QStringLiteral(".DLL")), qPrintable(text));   // no error on the way out
    // The reconnect stays off for good: going offline again starts no tick.
    s.form->set_IsConnect(false);
    QVERIFY(!s.form->Timer2().isActive());
    // The table copies were written back.
    QVERIFY(QFile::exists(AppPath + QStringLiteral("ZelkDLL/JvdBasicMercherdise.DLL")));
}

void TstScreenExitDisplay::scanAndKeysAfterCheckoutRefreshTheDisplay()
{
    const QString model = QStringLiteral("DIY-POS PD-LED8");
    Screen s;
    PseudoTerminal pty;
    QVERIFY(pty.isOpen());
    mapPort(QStringLiteral("COM1"), pty.devicePath());
    CustomerScreenType = model;
    CustomerScreenPort = QStringLiteral("com1");
    const DisplayModel& led = *findDisplayModel(model);

    s.scan(QStringLiteral("6901"));
    QCOMPARE(pty.take().toHex(' '), displayFrames(led, false, 3.5).join().toHex(' '));
    s.scan(QStringLiteral("6902"));
    QCOMPARE(pty.take().toHex(' '), displayFrames(led, false, 13.5).join().toHex(' '));
    s.station.fakes.prompter.answer(PromptAnswer::Ok);
    s.scan(QStringLiteral("9999"));   // not found: the not-found message, no line, no total sent
    QCOMPARE(s.form->sale().lineCount(), 2);
    QCOMPARE(pty.take().toHex(' '), displayFrames(led, false, 13.5).join().toHex(' '));
    QTest::keyClick(s.edit, Qt::Key_Return);   // an empty Enter processes nothing
    QCOMPARE(pty.take(), QByteArray());

    // The sale paid with 20.00, the payment view still up: Enter shows the change, the next key the new total.
    s.form->set_Change(6.5);
    s.form->sale().isCheckOut = true;
    s.form->ui()->pnlTempD->hide();
    QTest::keyClick(s.edit, Qt::Key_Return);
    QCOMPARE(pty.take().toHex(' '), (QByteArray::fromHex("1b73340d0a") + QByteArray("\x1bQA    6.50\r\r\n")).toHex(' '));
    QTest::keyClick(s.edit, Qt::Key_Return);
    QCOMPARE(pty.take().toHex(' '), displayFrames(led, false, 0).join().toHex(' '));
    QCOMPARE(CustomerScreenType, model);
    QVERIFY(s.station.fakes.prompter.errors().isEmpty());
}

int main(int argc, char** argv)
{
    GuardedApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("QuorvelPOS"));
    app.setApplicationDisplayName(QStringLiteral("QuorvelPOS前台"));
    TstScreenExitDisplay test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenexitdisplay.moc"
