#include "ScreenWait.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <exception>
#include <thread>
#include <memory>
#include <utility>
#include <vector>

namespace qpos {

void WorkDone::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
        // Queued: the loop ends from inside its own run, also when it has not started yet. Posted
        // under the lock: a waiter that has seen the end may let its loop go at once.
        if (m_loop)
            QMetaObject::invokeMethod(m_loop.data(), &QEventLoop::quit, Qt::QueuedConnection);
    }
    m_finished.notify_all();
}

bool WorkDone::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

bool WorkDone::waitFor(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_finished.wait_for(lock, timeout, [this] { return m_done; });
}

void WorkDone::wait() const
{
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_done; });
}

bool WorkDone::setLoop(QEventLoop* loop)
{
    std::lock_guard lock(m_mutex);
    if (m_done)
        return false;
    m_loop = loop;
    return true;
}

namespace {

bool onScreenThreadNow()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Screen's thread only.
int g_waits = 0;         // waits running, nested ones included
int g_relayed = 0;       // steps of other threads running inside a wait (their boxes take input)

struct IdleStep {
    QPointer<QObject> context;
    std::function<void()> step;
};
std::vector<IdleStep> g_whenIdle;

// Over the application while waits run: the window manager's close button is refused (the step that
// waits may belong to the window), and keys the program posts to itself are held back until the wait
// is over, as the keyboard's are.
class WaitGuard final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (g_relayed > 0)
            return false;
        switch (event->type()) {
        case QEvent::Close:
            if (!event->spontaneous())
                return false;
            event->ignore();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // The keyboard's own keys stay in the window system's queue; these are posted ones.
            m_held.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
            return true;
        default:
            return false;
        }
    }

    // Posts the held keys again, in their order, to whoever they were for.
    void release()
    {
        for (Held& held : m_held) {
            if (held.receiver)
                QCoreApplication::postEvent(held.receiver, held.event.release());
        }
        m_held.clear();
    }

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> m_held;
};

WaitGuard* g_guard = nullptr;

// One wait of the screen's thread, from its first repaint to its end.
class WaitMode {
public:
    WaitMode()
    {
        if (g_waits++ > 0)
            return;
        g_guard = new WaitGuard;
        QCoreApplication::instance()->installEventFilter(g_guard);
        m_cursor = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        if (m_cursor)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitMode()
    {
        if (--g_waits > 0)
            return;
        if (m_cursor)
            QGuiApplication::restoreOverrideCursor();
        QCoreApplication::instance()->removeEventFilter(g_guard);
        g_guard->release();
        delete g_guard;
        g_guard = nullptr;
        std::vector<IdleStep> steps;
        steps.swap(g_whenIdle);
        for (IdleStep& s : steps) {
            if (s.context)
                QTimer::singleShot(0, s.context.data(), std::move(s.step));
        }
    }
    WaitMode(const WaitMode&) = delete;
    WaitMode& operator=(const WaitMode&) = delete;

private:
    bool m_cursor = false;
};

// A step of another thread run inside a wait: its message box takes the keyboard and the mouse.
class RelayMode {
public:
    RelayMode()
    {
        ++g_relayed;
        m_cursor = g_waits > 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        if (m_cursor)
            QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    }
    ~RelayMode()
    {
        if (m_cursor)
            QGuiApplication::restoreOverrideCursor();
        --g_relayed;
    }
    RelayMode(const RelayMode&) = delete;
    RelayMode& operator=(const RelayMode&) = delete;

private:
    bool m_cursor = false;
};

} // namespace

void ScreenWait::until(WorkDone& done)
{
    // The common call ends within a millisecond or two: looked for without sleeping first, so that
    // the caller does not wait for its own thread to be woken either.
    const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(1500);
    while (!done.isFinished() && std::chrono::steady_clock::now() < spinUntil)
        std::this_thread::yield();
    if (done.waitFor(kBlockingPart))
        return;
    if (!onScreenThreadNow()) {
        done.wait();
        return;
    }
    QEventLoop loop;
    if (!done.setLoop(&loop))
        return;
    const WaitMode waiting;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // An exit asked for (QCoreApplication::exit) ends every event loop of the thread, and keeps new
    // ones from running until main() has it: the wait goes on without one, for the caller goes on
    // with what the work wrote.
    while (!done.isFinished())
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

bool ScreenWait::isWaiting()
{
    return onScreenThreadNow() && g_waits > 0;
}

void ScreenWait::whenIdle(QObject* context, std::function<void()> step)
{
    if (!isWaiting()) {
        step();
        return;
    }
    g_whenIdle.push_back({context, std::move(step)});
}

void onScreenThread(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || onScreenThreadNow()) {
        work();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app,
        [&] {
            const RelayMode relayed;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

} // namespace qpos
