#include "ScreenWait.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <set>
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
QPointer<QWidget> g_scanningScreen;

bool hasWindows()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QWindow* modalWindow()
{
    return hasWindows() ? QGuiApplication::modalWindow() : nullptr;
}

// What the keyboard and the mouse give while a step waits belongs to that step's screen: it is held
// and handed on, in its order, once control is back in the event handling the step was started from
// (the loop level it was started at) and the step is over. A box the step raises after its wait runs
// a loop of its own, one level deeper, and gets none of it; the cashier closes it with keys typed
// after it showed. Input that comes while held input still waits for its level goes behind it.
// Held input is kept by the loop level it belongs to and the window in front there. When that window
// is gone (the step closed its dialog) or its loop has ended, its input belongs to the screen under
// it: it goes behind what that screen already holds, in the order it came, and its keys go to the
// window that has the keyboard when they are handed on, never to a hidden one.
// A box over a scanning screen is closed by the cashier: while it shows, a code typed into it (the
// keys from a printable character up to its Enter) is held for the screen as input of a wait is.
// Over the application while it holds or a wait runs; the window manager's close button is refused
// during a wait (the step that waits may belong to the window).
class InputHold final : public QObject {
public:
    using QObject::QObject;

    // The outermost wait of the screen's thread begins and ends.
    void waitBegins()
    {
        m_waitLevel = loopLevel();
        m_waitOwner = windowInFront();
        QCoreApplication::instance()->installEventFilter(this);
    }
    void waitEnds()
    {
        if (m_frames.empty() && m_boxes.empty())
            QCoreApplication::instance()->removeEventFilter(this);
        else
            schedule(std::chrono::milliseconds(0));
    }

    // Before a box blocks the screen whose input is held: what the window system has passed on
    // meanwhile is taken in now, while the screen still takes it (input for a blocked window is
    // dropped unseen). Nothing is handed on meanwhile.
    void takeTypedAhead()
    {
        if (g_waits > 0 || m_frames.empty() || m_frames.rbegin()->first < loopLevel())
            return;
        ++m_takingIn;
        QCoreApplication::processEvents();
        --m_takingIn;
    }

    // A box over `screen` opens and closes (its loop runs one level deeper than the caller's).
    void boxOpens(QWindow* screen)
    {
        m_boxes.push_back({loopLevel(), screen, false, {}});
        QCoreApplication::instance()->installEventFilter(this);
    }
    void boxCloses()
    {
        m_boxes.pop_back();
        if (m_frames.empty() && m_boxes.empty() && g_waits == 0)
            QCoreApplication::instance()->removeEventFilter(this);
        else
            schedule(std::chrono::milliseconds(0));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (g_relayed > 0 || isReplayed(event))
            return false;
        if (event->type() == QEvent::Close) {
            if (g_waits == 0 || !event->spontaneous())
                return false;
            event->ignore();
            return true;
        }
        if (!isInput(event->type()))
            return false;
        if (g_waits > 0) {
            hold(m_waitLevel, m_waitOwner.data(), watched, *event);
            return true;
        }
        if (!m_boxes.empty() && m_boxes.back().level + 1 == loopLevel() && event->spontaneous()) {
            BoxOverScreen& box = m_boxes.back();
            if (!isPartOfCode(box, *event))
                return false;
            hold(box.level, box.screen, watched, *event);   // handed on once the box closes
            return true;
        }
        if (!holdsBehind(*event))
            return false;
        hold(loopLevel(), windowInFront(), watched, *event);
        return true;
    }

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
        quint64 order = 0;
    };
    struct Frame {
        QPointer<QWindow> owner;   // the window in front at the frame's level
        QPointer<QWindow> under;   // the window it was opened over
        bool owned = false;        // false: none was, so none can go
        std::deque<Held> events;
    };
    struct BoxOverScreen {
        int level;                 // the loop level of the screen under the box
        QPointer<QWindow> screen;
        bool inCode;               // a code is being typed: everything up to its Enter is held
        std::multiset<int> keysDown;   // keys whose press was held: their release is too
    };

    static int loopLevel() { return QThread::currentThread()->loopLevel(); }

    static QWindow* windowInFront()
    {
        if (QWindow* modal = modalWindow())
            return modal;
        return hasWindows() ? QGuiApplication::focusWindow() : nullptr;
    }

    static bool isInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            return true;
        default:
            return false;
        }
    }

    static bool isKeyboard(QEvent::Type type)
    {
        return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::Shortcut
            || type == QEvent::InputMethod;
    }

    // After a wait: what the cashier gives while held input still waits at this level or a deeper
    // one; keys the program posts then belong to the step being handled and go at once.
    bool holdsBehind(const QEvent& event) const
    {
        return event.spontaneous() && !m_frames.empty() && m_frames.rbegin()->first >= loopLevel();
    }

    // At a box over a scanning screen: a scanner's code is the keys from a printable character (not a
    // blank) up to its Enter. Enter, Esc, blanks and the rest on their own, and clicks, go to the box.
    static bool isPartOfCode(BoxOverScreen& box, const QEvent& event)
    {
        if (event.type() == QEvent::KeyRelease) {
            const auto down = box.keysDown.find(static_cast<const QKeyEvent&>(event).key());
            if (down == box.keysDown.end())
                return false;
            box.keysDown.erase(down);
            return true;
        }
        if (event.type() != QEvent::KeyPress)
            return false;
        const auto& key = static_cast<const QKeyEvent&>(event);
        if (key.key() == Qt::Key_Escape) {
            box.inCode = false;
            return false;
        }
        if (!box.inCode) {
            const QString text = key.text();
            if (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace())
                return false;
        }
        box.inCode = key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter;
        box.keysDown.insert(key.key());
        return true;
    }

    void hold(int level, QWindow* owner, QObject* receiver, const QEvent& event)
    {
        settle();
        auto [at, added] = m_frames.try_emplace(level);
        if (added)
            own(at->second, owner);
        at->second.events.push_back({receiver, std::unique_ptr<QEvent>(event.clone()), ++m_received});
    }

    static void own(Frame& frame, QWindow* owner)
    {
        frame.owner = owner;
        frame.owned = owner != nullptr;
        frame.under = owner ? owner->transientParent() : nullptr;
    }

    // Input held for a window that has gone, or for a loop that has ended, goes to the screen under
    // it, behind what that screen holds, in the order it all came.
    void settle()
    {
        const int level = loopLevel();
        std::vector<int> levels;
        for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it)
            levels.push_back(it->first);
        for (const int k : levels) {
            if (k > 0 && m_delivering.count(k) == 0 && (k > level || ownerGone(m_frames.at(k))))
                moveFrame(k, k - 1);
        }
        // Input held before the application's own loop ran (at the login and the start-of-shift
        // load) belongs to the screen that loop shows, once it runs with nothing in front.
        const auto first = m_frames.find(0);
        if (level >= 1 && first != m_frames.end() && m_delivering.count(0) == 0
            && (!first->second.owned || ownerGone(first->second)) && !modalWindow())
            moveFrame(0, 1);
    }

    static bool ownerGone(const Frame& frame)
    {
        return frame.owned && (!frame.owner || !frame.owner->isVisible());
    }

    // The input of frame `from` goes to frame `to`, in the order it all came.
    void moveFrame(int from, int to)
    {
        Frame& frame = m_frames.at(from);
        auto [at, added] = m_frames.try_emplace(to);
        Frame& into = at->second;
        if (added)
            own(into, to < from ? frame.under.data() : nullptr);
        for (Held& held : frame.events)
            into.events.push_back(std::move(held));
        std::stable_sort(into.events.begin(), into.events.end(),
                         [](const Held& a, const Held& b) { return a.order < b.order; });
        m_frames.erase(from);
    }

    // Where a held event goes now: to its receiver while that is on the screen; the keys of one that
    // has gone to the window that has the keyboard, else to the screen the input is held for (no window
    // has the keyboard while the one closing hands it on). Null: nowhere yet.
    static QObject* receiverNow(const Frame& frame, const Held& held, bool& dropIt)
    {
        dropIt = false;
        QObject* receiver = held.receiver.data();
        if (receiver && isOnScreen(receiver))
            return receiver;
        if (!isKeyboard(held.event->type())) {
            dropIt = true;   // a click on a window that is gone
            return nullptr;
        }
        for (QWindow* window : {windowInFront(), frame.owner.data()}) {
            if (window && window->isVisible())
                return window;
        }
        return nullptr;
    }

    static bool isOnScreen(QObject* object)
    {
        if (auto* window = qobject_cast<QWindow*>(object))
            return window->isVisible();
        if (object->isWidgetType())
            return static_cast<QWidget*>(object)->isVisible();
        return true;
    }

    bool isReplayed(const QEvent* event) const
    {
        return std::find(m_replaying.begin(), m_replaying.end(), event) != m_replaying.end();
    }

    // Hands on the next held event, if its level allows it now. One at a time, with a turn of the
    // event loop between: what its handling posts goes before the next one.
    void release()
    {
        m_scheduled = false;
        if (g_waits > 0)
            return;   // the wait's end comes back here
        if (m_takingIn > 0) {
            schedule(kRetryEvery);
            return;
        }
        settle();
        const int level = loopLevel();
        while (!m_frames.empty()) {
            auto deepest = std::prev(m_frames.end());
            if (deepest->first < level || m_delivering.count(deepest->first) > 0) {
                // A box or another step is still open over the screen the input belongs to.
                schedule(kRetryEvery);
                return;
            }
            std::deque<Held>& frame = deepest->second.events;
            if (frame.empty()) {
                m_frames.erase(deepest);
                continue;
            }
            bool dropIt = false;
            QObject* receiver = receiverNow(deepest->second, frame.front(), dropIt);
            if (dropIt) {
                frame.pop_front();
                continue;
            }
            if (!receiver) {
                // No window has the keyboard yet (the one closing hands it on).
                schedule(kRetryEvery);
                return;
            }
            Held next = std::move(frame.front());
            frame.pop_front();
            deliver(deepest->first, receiver, next);
            break;
        }
        // Frames may have changed under the delivery; empty ones go.
        for (auto it = m_frames.begin(); it != m_frames.end();)
            it = it->second.events.empty() && m_delivering.count(it->first) == 0 ? m_frames.erase(it) : std::next(it);
        if (!m_frames.empty())
            schedule(std::chrono::milliseconds(0));
        else if (g_waits == 0 && m_boxes.empty())
            QCoreApplication::instance()->removeEventFilter(this);
    }

    void deliver(int frameLevel, QObject* receiver, Held& held)
    {
        m_delivering.insert(frameLevel);
        m_replaying.push_back(held.event.get());
        struct Done {
            InputHold& hold;
            int level;
            ~Done()
            {
                hold.m_replaying.pop_back();
                hold.m_delivering.erase(hold.m_delivering.find(level));
            }
        } done{*this, frameLevel};
        QCoreApplication::sendEvent(receiver, held.event.get());
    }

    void schedule(std::chrono::milliseconds delay)
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        if (delay.count() == 0)
            QMetaObject::invokeMethod(this, [this] { release(); }, Qt::QueuedConnection);
        else
            QTimer::singleShot(delay, this, [this] { release(); });
    }

    // How often held input looks again while a box is open over its screen.
    static constexpr std::chrono::milliseconds kRetryEvery{20};

    std::map<int, Frame> m_frames;               // by the loop level of the step the input belongs to
    int m_waitLevel = 0;                         // the level of the step whose wait runs
    QPointer<QWindow> m_waitOwner;               // the window in front at that level
    std::vector<BoxOverScreen> m_boxes;          // boxes over a scanning screen, innermost last
    std::multiset<int> m_delivering;             // levels whose held event is being handled now
    std::vector<const QEvent*> m_replaying;      // the held events being handled now
    quint64 m_received = 0;                      // the order in which input came
    bool m_scheduled = false;
    int m_takingIn = 0;
};

QPointer<InputHold> g_hold;

InputHold& inputHold()
{
    if (!g_hold)
        g_hold = new InputHold(QCoreApplication::instance());
    return *g_hold;
}

// One wait of the screen's thread, from its first repaint to its end.
class WaitMode {
public:
    WaitMode()
    {
        if (g_waits++ > 0)
            return;
        inputHold().waitBegins();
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
        inputHold().waitEnds();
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
    // Input is not left in the window system's queue: a box shown after the wait would take it. The
    // hold keeps it for the step's screen.
    loop.exec();
    // An exit asked for (QCoreApplication::exit) ends every event loop of the thread, and keeps new
    // ones from running until main() has it: the wait goes on without one, for the caller goes on
    // with what the work wrote.
    while (!done.isFinished())
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    // Input the window system has handed over and the loop not yet taken is the wait's too: held
    // now, not left for the box the step may raise next.
    loop.processEvents();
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

void ScreenWait::markScanningScreen(QWidget* screen)
{
    g_scanningScreen = screen;
}

CodesHeldAtBox::CodesHeldAtBox(bool okOnly)
{
    if (!okOnly || !onScreenThreadNow() || g_waits > 0 || g_relayed > 0 || !g_scanningScreen || modalWindow())
        return;
    QWindow* front = QGuiApplication::focusWindow();
    if (front && g_scanningScreen->window()->windowHandle() == front) {
        inputHold().boxOpens(front);
        m_holding = true;
    }
}

CodesHeldAtBox::~CodesHeldAtBox()
{
    if (m_holding && g_hold)
        g_hold->boxCloses();
}

void ScreenWait::takeTypedAhead()
{
    if (onScreenThreadNow() && g_hold)
        g_hold->takeTypedAhead();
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
