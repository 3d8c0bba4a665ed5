// Work handed to a thread of its own while the screen's thread waits: the screen goes on painting and
// its timers tick, keys the program posts meanwhile are held back and then delivered in their order,
// a job's exception and its message box reach the screen's thread, and work that must not run in the
// middle of a waiting step waits for its end.
#include "CallThread.h"
#include "ScreenWait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A widget that counts its paints.
class Painted : public QWidget {
public:
    int paints = 0;
protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// A gate a job waits at until the screen's thread opens it (or a generous time passes: then the
// screen's thread never ran).
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    bool waitOpen()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [this] { return m_open; });
    }
private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace

class TstScreenWait : public QObject {
    Q_OBJECT

private slots:
    // The job can only end once a timer of the screen's thread has opened its gate, and a widget
    // asked to repaint meanwhile is repainted: the wait runs the screen's events.
    void screenPaintsAndTicksWhileTheJobRuns()
    {
        qpos::CallThread thread;
        Painted widget;
        widget.resize(50, 50);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        const int paintsBefore = widget.paints;
        Gate gate;
        QTimer::singleShot(200, &widget, [&] { widget.update(); });
        QTimer::singleShot(400, &widget, [&] { gate.open(); });
        bool opened = false;
        Qt::CursorShape cursorDuring = Qt::ArrowCursor;
        QTimer::singleShot(300, &widget, [&] {
            if (const QCursor* c = QApplication::overrideCursor())
                cursorDuring = c->shape();
        });
        thread.run([&] { opened = gate.waitOpen(); });
        QVERIFY(opened);
        QVERIFY(widget.paints > paintsBefore);
        QCOMPARE(cursorDuring, Qt::WaitCursor);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!qpos::ScreenWait::isWaiting());
    }

    // Keys posted during the wait reach nobody until it is over, then arrive in their order, ahead of
    // keys posted after it.
    void keysPostedDuringTheWaitFollowInOrder()
    {
        qpos::CallThread thread;
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        Gate gate;
        QString seenDuring = QStringLiteral("unset");
        const auto post = [&](Qt::Key key, const QString& text) {
            QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        };
        QTimer::singleShot(100, &edit, [&] {
            post(Qt::Key_A, QStringLiteral("a"));
            post(Qt::Key_B, QStringLiteral("b"));
        });
        QTimer::singleShot(300, &edit, [&] {
            seenDuring = edit.text();
            gate.open();
        });
        thread.run([&] { gate.waitOpen(); });
        QCOMPARE(seenDuring, QString());
        post(Qt::Key_C, QStringLiteral("c"));
        QTRY_COMPARE(edit.text(), QStringLiteral("abc"));
    }

    // The job's exception, and its result, come back to the caller.
    void resultAndExceptionReachTheCaller()
    {
        qpos::CallThread thread;
        QCOMPARE(thread.call([] { return 42; }), 42);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, thread.run([] { throw std::runtime_error("gone"); }));
        // A job that calls on runs at once, on the same thread.
        std::thread::id outer;
        std::thread::id inner;
        thread.run([&] {
            outer = std::this_thread::get_id();
            thread.run([&] { inner = std::this_thread::get_id(); });
        });
        QCOMPARE(inner, outer);
        QVERIFY(outer != std::this_thread::get_id());
    }

    // A job's box is shown from the screen's thread while it waits (the job is still running then).
    void jobsScreenWorkRunsOnTheScreensThread()
    {
        qpos::CallThread thread;
        QThread* ranOn = nullptr;
        bool jobWaited = false;
        thread.run([&] {
            // Long enough for the screen's thread to be in its event loop.
            std::this_thread::sleep_for(qpos::ScreenWait::kBlockingPart + 50ms);
            qpos::onScreenThread([&] { ranOn = QThread::currentThread(); });
            jobWaited = true;
        });
        QVERIFY(jobWaited);
        QCOMPARE(ranOn, QCoreApplication::instance()->thread());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, thread.run([] {
            qpos::onScreenThread([] { throw std::runtime_error("from the box"); });
        }));
    }

    // Work put off while a step waits runs once the wait is over, not inside it; without a wait, at once.
    void workForLaterWaitsForTheStep()
    {
        qpos::CallThread thread;
        QObject context;
        int ran = 0;
        qpos::ScreenWait::whenIdle(&context, [&] { ++ran; });
        QCOMPARE(ran, 1);
        Gate gate;
        int ranDuring = -1;
        QTimer::singleShot(100, &context, [&] { qpos::ScreenWait::whenIdle(&context, [&] { ++ran; }); });
        QTimer::singleShot(300, &context, [&] {
            ranDuring = ran;
            gate.open();
        });
        thread.run([&] { gate.waitOpen(); });
        QCOMPARE(ranDuring, 1);
        QTRY_COMPARE(ran, 2);
    }

    // An exit asked for ends every event loop of the screen's thread, and keeps new ones from running
    // until main() has it; a step's wait still lasts until its work is over, for the step goes on with
    // what the work wrote (its captures live on the step's stack). A wait running at the request and
    // one started after it.
    void waitOutlastsAnExitRequest()
    {
        qpos::CallThread thread;
        const auto slowJob = [&](std::atomic<bool>& ended) {
            thread.run([&] {
                std::this_thread::sleep_for(qpos::ScreenWait::kBlockingPart + 300ms);
                ended = true;
            });
        };
        std::atomic<bool> endedDuring = false;
        QTimer::singleShot(qpos::ScreenWait::kBlockingPart + 100ms, [] { QCoreApplication::exit(0); });
        slowJob(endedDuring);
        QVERIFY(endedDuring);
        std::atomic<bool> endedAfter = false;
        slowJob(endedAfter);
        QVERIFY(endedAfter);
        QVERIFY(!qpos::ScreenWait::isWaiting());
        // QCoreApplication::exec() is what clears Qt's "quit now" state for the next test.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

QTEST_MAIN(TstScreenWait)
#include "tst_screenwait.moc"
