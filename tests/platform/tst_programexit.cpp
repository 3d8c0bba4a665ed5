/*
 * Checks what becomes of an exception that leaves an event handler: an ordinary one turns into one
 * recorded message box and events keep flowing, while ProgramExit shows nothing, ends the running
 * loops and is held until throwIfExitRequested throws it again. Most cases put a ScriptedPrompter
 * in place through ServicesOverride, make a handler throw, then look at what the prompter
 * recorded. They need the GuardedApplication built in main, because the exceptions cross Qt's
 * event delivery. The exit request outlives the call that made it, so it is cleared after each
 * case.
 */
#include "ProgramExit.h"
#include "ServerConnection.h"
#include "TestDoubles.h"

#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace qpos;
using namespace qpos::test;

namespace {

// Numbers above QEvent::User do not collide with Qt's own events, and the two differ so that one
// handler can tell them apart.
const QEvent::Type Throw = static_cast<QEvent::Type>(QEvent::User + 1);
const QEvent::Type Count = static_cast<QEvent::Type>(QEvent::User + 2);

// A handler that fails the way station code fails: by throwing.
class Thrower : public QObject {
public:
    // Must be set before a Throw event is delivered; an empty std::function would throw
    // std::bad_function_call instead of the intended error.
    std::function<void()> raise;
    int counted = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == Throw) {
            raise();
            return true;
        }
        if (e->type() == Count) {
            ++counted;
            return true;
        }
        return QObject::event(e);
    }
};

// Only F5 throws. Other keys reach QLineEdit, so the widget that failed can also prove that it
// still takes typing.
class ThrowingEdit : public QLineEdit {
protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_F5)
            throw std::runtime_error("无法连接数据库服务器");
        QLineEdit::keyPressEvent(e);
    }
};

} // namespace

class TstProgramExit : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this after each test function and data row. A request left behind would keep
    // the next case's event loops from running.
    void cleanup() { clearProgramExit(); }
    void errorInHandlerIsShownAndStationGoesOn();
    void unknownErrorGetsGenericText();
    void serverFailureIsToldInTheStationsWords_data();
    void serverFailureIsToldInTheStationsWords();
    void programExitEndsEveryRunningLoop();
    void programExitIsNotShown();
    void requestExitOutsideHandler();
};

void TstProgramExit::errorInHandlerIsShownAndStationGoesOn()
{
    // Declared before the override, so it is destroyed after it and the override never points at a
    // dead prompter.
    ScriptedPrompter prompter;
    ServicesOverride fakes;
    fakes.prompter(&prompter);
    prompter.answer(PromptAnswer::Ok);

    ThrowingEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTest::keyClick(&edit, Qt::Key_F5);

    // A failed QCOMPARE returns from the test, so front() below is not reached with an empty list.
    QCOMPARE(prompter.shown().size(), std::size_t(1));
    const Prompt& box = prompter.shown().front();
    QCOMPARE(box.caption, QStringLiteral("QuorvelPOS前台"));
    QCOMPARE(box.text, QStringLiteral("无法连接数据库服务器"));
    QCOMPARE(box.icon, PromptIcon::Stop);
    QCOMPARE(box.buttons, PromptButtons::Ok);

    // The station goes on: the same widget takes keys, posted events and timers still run.
    QTest::keyClicks(&edit, "12");
    QCOMPARE(edit.text(), QStringLiteral("12"));
    bool fired = false;
    QTimer::singleShot(0, this, [&] { fired = true; });
    QTRY_VERIFY(fired);
}

void TstProgramExit::unknownErrorGetsGenericText()
{
    ScriptedPrompter prompter;
    ServicesOverride fakes;
    fakes.prompter(&prompter);
    prompter.answer(PromptAnswer::Ok);

    Thrower thrower;
    // An int is not a std::exception and has no what(), so the handler has no message to show and
    // the fixed sentence is expected.
    thrower.raise = [] { throw 42; };
    QCoreApplication::postEvent(&thrower, new QEvent(Throw));
    QCoreApplication::postEvent(&thrower, new QEvent(Count));
    QCoreApplication::sendPostedEvents(&thrower);

    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("发生了未知错误。")});
    QCOMPARE(thrower.counted, 1); // the event after the failing one was still delivered
}

void TstProgramExit::serverFailureIsToldInTheStationsWords_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no answer in time") << int(ServerError::Kind::Deadline)
                                       << QStringLiteral("数据库服务器20秒内没有应答，连接已断开。");
    QTest::newRow("cannot connect") << int(ServerError::Kind::CannotConnect) << QStringLiteral("无法连接数据库服务器。");
    QTest::newRow("link broke") << int(ServerError::Kind::LinkLost) << QStringLiteral("与数据库服务器的连接已中断。");
}

// The driver's English text names the host; the cashier reads a sentence of the station's own.
void TstProgramExit::serverFailureIsToldInTheStationsWords()
{
    QFETCH(int, kind);
    QFETCH(QString, shown);
    ScriptedPrompter prompter;
    ServicesOverride fakes;
    fakes.prompter(&prompter);
    prompter.answer(PromptAnswer::Ok);

    Thrower thrower;
    thrower.raise = [kind] {
        ServerError error(QStringLiteral("statement failed: connection to server at \"db.shop.lan\" (10.0.0.5), "
                                         "port 5432 failed: timeout expired"),
                          {}, ServerError::Kind(kind));
        // The waited time appears in the text only for Deadline: 20 here gives the "20秒" of that
        // row. The other two rows pass 0 and expect no number.
        error.setWaitedSeconds(kind == int(ServerError::Kind::Deadline) ? 20 : 0);
        throw error;
    };
    QCoreApplication::postEvent(&thrower, new QEvent(Throw));
    QCoreApplication::sendPostedEvents(&thrower);
    QCOMPARE(prompter.texts(), QStringList{shown});
}

void TstProgramExit::programExitEndsEveryRunningLoop()
{
    ScriptedPrompter prompter; // no box may be shown
    ServicesOverride fakes;
    fakes.prompter(&prompter);

    Thrower thrower;
    thrower.raise = [] { throw ProgramExit{7}; };

    // A modal dialog with a message loop of its own on top, as when a box is up over a dialog.
    QDialog dialog;
    // A value that no loop here returns, so a loop that never ran differs from one ended with 7 or
    // by the watchdog's 0.
    int innerResult = -100;
    bool watchdogFired = false;
    // Runs inside dialog.exec() and starts a second loop there. The Throw event is posted from a
    // timer of that inner loop, so both loops are on the stack when ProgramExit is thrown.
    QTimer::singleShot(0, &dialog, [&] {
        QEventLoop inner;
        QTimer::singleShot(0, &thrower, [&] { QCoreApplication::postEvent(&thrower, new QEvent(Throw)); });
        innerResult = inner.exec();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the exit does not get through, this ends the loops after 5 seconds, so the test fails
    // instead of hanging.
    connect(&watchdog, &QTimer::timeout, &dialog, [&] {
        watchdogFired = true;
        QCoreApplication::exit(0);
        dialog.reject();
    });
    watchdog.start(5000);
    dialog.exec();
    watchdog.stop();

    QVERIFY(!watchdogFired);
    QCOMPARE(innerResult, 7);
    try {
        throwIfExitRequested();
        QFAIL("the exit request was lost");
    } catch (const ProgramExit& exit) {
        QCOMPARE(exit.code, 7);
    }
    throwIfExitRequested(); // carried on by the exception above: not thrown twice
    QVERIFY(prompter.shown().empty());

    // Qt refuses new event loops after the request until they are let run again, as tests do.
    clearProgramExit();
    // A refused loop returns -1 at once; getting 11 shows that the probe really ran and processed
    // its timer.
    QEventLoop probe;
    QTimer::singleShot(0, &probe, [&] { probe.exit(11); });
    QCOMPARE(probe.exec(), 11);
}

void TstProgramExit::programExitIsNotShown()
{
    ScriptedPrompter prompter;
    ServicesOverride fakes;
    fakes.prompter(&prompter);

    Thrower thrower;
    // No event loop is running here: sendPostedEvents delivers the event directly, so the request
    // can only be seen through throwIfExitRequested.
    thrower.raise = [] { throw ProgramExit{3}; };
    QCoreApplication::postEvent(&thrower, new QEvent(Throw));
    QCoreApplication::sendPostedEvents(&thrower);
    QVERIFY(prompter.shown().empty());
    QVERIFY_THROWS_EXCEPTION(ProgramExit, throwIfExitRequested());
}

void TstProgramExit::requestExitOutsideHandler()
{
    requestExit(5);
    requestExit(9); // the first request decides the code
    try {
        throwIfExitRequested();
        QFAIL("no exit was recorded");
    } catch (const ProgramExit& exit) {
        QCOMPARE(exit.code, 5);
    }
}

int main(int argc, char** argv)
{
    // QTEST_MAIN would create a plain QApplication, so main is written out to use the guarded one.
    GuardedApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("QuorvelPOS"));
    // The first test expects this display name, not the application name, as the box's caption.
    app.setApplicationDisplayName(QStringLiteral("QuorvelPOS前台"));
    TstProgramExit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programexit.moc"
