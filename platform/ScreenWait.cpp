#include "ScreenWait.h"

#include <QCoreApplication>
#include <QAbstractButton>
#include <QCursor>
#include <QElapsedTimer>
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
std::function<bool()> g_takesCodes;

bool hasWindows()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The keys and clicks of the application, seen once each, in the order they came, before any
// window handles them (the window system's keys for a window blocked by a box included: see
// BlockedKeyRelay). Each goes on at once, or is held, set aside or dropped:
//   - held while a step waits, and behind input held before it; handed on once no wait runs and no
//     message box is in front, one at a time with a turn of the event loop between, to the window
//     in front then (a click only to the window it was meant for, while that is still in front);
//   - a scanned code (the keys from a printable character up to its Enter, typed into one window)
//     is one thing: its keys follow it. At a box it is held for the window under the box (not at
//     the store-failure alarm, which takes every key but Esc as its own). A held code that would go
//     to the scanning screen while that takes no code (a mode's number, the payment) is set aside,
//     whole, until it does: the cashier's other keys go on meanwhile. A code refused by its field is
//     dropped up to its Enter.
// The window manager's close button is refused during a wait (the step that waits may belong to
// the window).
class InputRouter final : public QObject {
public:
    using QObject::QObject;

    void install()
    {
        if (m_installed)
            return;
        QCoreApplication::instance()->installEventFilter(this);
        m_installed = true;
    }

    void waitBegins() { install(); }
    void waitEnds() { scheduleRelease(); }

    // A message box opens and closes. `holdsCodes`: codes typed while it shows are held for the window
    // under it.
    void boxOpens(QWidget* box, bool holdsCodes)
    {
        install();
        m_boxes.push_back({box, box, holdsCodes});
    }
    void boxCloses(QWidget* box)
    {
        m_boxes.erase(std::remove_if(m_boxes.begin(), m_boxes.end(),
                                     [box](const Box& open) { return open.widget == box || !open.box; }),
                      m_boxes.end());
        scheduleRelease();
    }

    void refuseCode()
    {
        if (m_currentCode == 0)
            return;
        m_codes[m_currentCode].refused = true;
        const quint64 code = m_currentCode;
        const auto ofCode = [code](const Held& held) { return held.code == code; };
        m_held.erase(std::remove_if(m_held.begin(), m_held.end(), ofCode), m_held.end());
        m_aside.erase(std::remove_if(m_aside.begin(), m_aside.end(), ofCode), m_aside.end());
    }

    // Before a box blocks the window whose input is held or being typed: what the window system has
    // passed on meanwhile is taken in now, while that window still takes it, and held for after the
    // box (a refused code's rest is dropped). Nothing is handed on meanwhile.
    void takeTypedAhead()
    {
        if (g_waits > 0 || (m_held.empty() && !m_live.open))
            return;
        ++m_takingIn;
        QCoreApplication::processEvents();
        --m_takingIn;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (g_relayed > 0 || m_replaying.count(event) > 0)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Close) {
            if (g_waits == 0 || !event->spontaneous())
                return false;
            event->ignore();
            return true;
        }
        if (!isInput(type))
            return false;
        if (!event->spontaneous()) {
            // Input the program sends itself goes at once, but for keys it posts during a wait: those
            // are the step's too.
            if (g_waits == 0)
                return false;
            hold(watched, *event, 0);
            return true;
        }
        // A key or click from the window system reaches its window first, then the widgets in it:
        // routed once, at the window (or at the widget it was sent to straight).
        auto* window = qobject_cast<QWindow*>(watched);
        if (window)
            m_atWindow = signatureOf(*event);
        else if (type != QEvent::InputMethod && signatureOf(*event) == m_atWindow)
            return false;   // on its way from the window to its widget
        if (!window && watched->isWidgetType())
            window = static_cast<QWidget*>(watched)->window()->windowHandle();
        return route(watched, window, *event);
    }

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
        quint64 code = 0;   // the code it belongs to; 0: none
    };
    struct Code {
        QPointer<QWindow> window;   // where its keys went so far
        bool refused = false;
        bool aside = false;
    };
    // The code being typed now, in the order the keys come.
    struct LiveCode {
        quint64 id = 0;
        bool open = false;
        QPointer<QWindow> window;   // the window it is typed into
        bool held = false;          // its keys are held or set aside: it goes on wherever it is typed
    };
    enum class Fate { Passed, Held, Dropped };
    struct Box {
        QPointer<QWidget> box;
        const QWidget* widget;   // to know it by once it is gone
        bool holdsCodes;
    };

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

    static bool isKey(QEvent::Type type) { return type == QEvent::KeyPress || type == QEvent::KeyRelease; }

    // An event as it passes from a window to the widgets in it (the same object, each time).
    struct Signature {
        const QEvent* event = nullptr;
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        int key = 0;
        bool operator==(const Signature&) const = default;
    };
    static Signature signatureOf(const QEvent& event)
    {
        Signature s{&event, event.type(), 0, 0};
        if (event.isInputEvent())
            s.timestamp = static_cast<const QInputEvent&>(event).timestamp();
        if (isKey(event.type()))
            s.key = static_cast<const QKeyEvent&>(event).key();
        return s;
    }

    static int keyId(const QKeyEvent& key) { return key.nativeScanCode() != 0 ? int(key.nativeScanCode()) : key.key(); }

    static bool startsCode(const QKeyEvent& key)
    {
        if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key.text();
        return !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace();
    }

    // The code a key press belongs to (0: none), in the order the keys come.
    quint64 codeOf(const QKeyEvent& key, QWindow* window)
    {
        const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
        if (m_live.open) {
            if (key.key() == Qt::Key_Escape) {
                m_live.open = false;
                return 0;
            }
            // A code typed into one window goes on there; a box or dialog that came up in its middle
            // (one its own keys raised) starts anew, unless the code is held or refused as a whole.
            const Code& code = m_codes[m_live.id];
            if (code.refused || m_live.held || window == m_live.window) {
                if (enter)
                    m_live.open = false;
                return m_live.id;
            }
            m_live.open = false;
        }
        if (!startsCode(key) || answersBoxInFront(key))
            return 0;
        m_live = {++m_lastCode, true, window, false};
        m_codes[m_live.id].window = nullptr;
        forgetOldCodes();
        return m_live.id;
    }

    // A letter that presses a button of the box in front (是(Y), 否(N)) answers it: no code.
    bool answersBoxInFront(const QKeyEvent& key) const
    {
        const Box* box = boxInFront();
        if (!box)
            return false;
        for (const QAbstractButton* button : box->box->findChildren<QAbstractButton*>()) {
            const QKeySequence shortcut = button->shortcut();
            if (!shortcut.isEmpty() && (shortcut[0].key() & ~Qt::KeyboardModifierMask) == Qt::Key(key.key()))
                return true;
        }
        return false;
    }

    void forgetOldCodes()
    {
        // Only the codes still open, held or set aside matter; the map keeps the last few.
        while (m_codes.size() > 64)
            m_codes.erase(m_codes.begin());
    }

    bool route(QObject* receiver, QWindow* window, const QEvent& event)
    {
        quint64 code = 0;
        if (event.type() == QEvent::KeyPress) {
            const auto& key = static_cast<const QKeyEvent&>(event);
            code = codeOf(key, window);
            const Fate fate = routeCode(receiver, window, event, code);
            m_pressed[keyId(key)] = {fate, code};
            return fate != Fate::Passed;
        }
        if (event.type() == QEvent::KeyRelease) {
            // A release goes the way its press went.
            const auto& key = static_cast<const QKeyEvent&>(event);
            const auto press = m_pressed.find(keyId(key));
            if (press == m_pressed.end() || press->second.first == Fate::Passed) {
                if (press != m_pressed.end())
                    m_pressed.erase(press);
                return false;   // its press was handled: the release goes with it, where it went
            }
            const auto [fate, pressCode] = press->second;
            m_pressed.erase(press);
            if (fate == Fate::Dropped)
                return true;
            return routeCode(receiver, window, event, pressCode) != Fate::Passed;
        }
        return routeCode(receiver, window, event, 0) != Fate::Passed;
    }

    Fate routeCode(QObject* receiver, QWindow* window, const QEvent& event, quint64 code)
    {
        Code* ofCode = code != 0 ? &m_codes[code] : nullptr;
        if (ofCode && ofCode->refused)
            return Fate::Dropped;
        if (ofCode && ofCode->aside) {
            m_aside.push_back(heldOf(receiver, event, code));
            return Fate::Held;
        }
        const bool keyOfCode = ofCode && isKey(event.type());
        // Taken in just before a box shows: typed ahead of it, for the window under it.
        bool holds = g_waits > 0 || m_takingIn > 0;
        if (!holds) {
            if (const Box* box = boxInFront())
                holds = keyOfCode && box->holdsCodes;   // the rest is the box's, typed after it showed
            else
                holds = !m_held.empty() || (window && !window->isVisible()) || (keyOfCode && codesAsideGoFirst(window));
        }
        if (holds) {
            hold(receiver, event, code);
            return Fate::Held;
        }
        if (ofCode)
            ofCode->window = window;
        m_currentCode = code;
        return Fate::Passed;
    }

    Held heldOf(QObject* receiver, const QEvent& event, quint64 code)
    {
        if (code == m_live.id)
            m_live.held = true;
        return {receiver, std::unique_ptr<QEvent>(event.clone()), code};
    }

    void hold(QObject* receiver, const QEvent& event, quint64 code)
    {
        m_held.push_back(heldOf(receiver, event, code));
        scheduleRelease();
    }

    bool codesAsideGoFirst(QWindow* window) const
    {
        return !m_aside.empty() && isScanningScreen(window) && screenTakesCodes();
    }

    static bool isScanningScreen(const QWindow* window)
    {
        return window && g_scanningScreen && g_scanningScreen->window()->windowHandle() == window;
    }

    static bool screenTakesCodes() { return !g_takesCodes || g_takesCodes(); }

    const Box* boxInFront() const
    {
        QWindow* front = ScreenWait::windowInFront();
        for (const Box& box : m_boxes) {
            if (box.box && box.box->isVisible() && box.box->windowHandle() == front)
                return &box;
        }
        return nullptr;
    }

    // Hands on the next held event, if the window in front may have it now. One at a time, with a turn
    // of the event loop between: what its handling posts goes before the next one.
    void release()
    {
        m_scheduled = false;
        if (g_waits > 0)
            return;   // the wait's end comes back here
        if (m_takingIn > 0) {
            scheduleRelease(kRetryEvery);
            return;
        }
        if (m_held.empty() && m_aside.empty())
            return;
        QWindow* front = ScreenWait::windowInFront();
        if (!front || boxInFront()) {
            // No window to take it yet, or a box is up: the box's close comes back here.
            if (!front)
                scheduleRelease(kRetryEvery);
            return;
        }
        if (front == QGuiApplication::modalWindow() && front != QGuiApplication::focusWindow()) {
            // A dialog just shown takes keys once it is active (its field has the focus then).
            if (m_activationOf != front) {
                m_activationOf = front;
                m_activation.start();
            }
            if (!m_activation.hasExpired(kActivationMs)) {
                scheduleRelease(kRetryEvery);
                return;
            }
        }
        if (!m_aside.empty() && isScanningScreen(front)
            && (m_codes[m_aside.front().code].window == front || screenTakesCodes())) {
            deliver(front, m_aside);
            return;
        }
        if (m_held.empty()) {
            if (!m_aside.empty())
                scheduleRelease(kRetryEvery);   // the screen takes no code yet
            return;
        }
        Held& next = m_held.front();
        if (next.code != 0 && isKey(next.event->type())) {
            Code& code = m_codes[next.code];
            if (code.window != front && isScanningScreen(front) && !screenTakesCodes()) {
                // Not the place for a code now (a mode's number, the payment): the whole code waits.
                code.aside = true;
                for (auto it = m_held.begin(); it != m_held.end();) {
                    if (it->code == next.code) {
                        m_aside.push_back(std::move(*it));
                        it = m_held.erase(it);
                    } else {
                        ++it;
                    }
                }
                scheduleRelease();
                return;
            }
        }
        deliver(front, m_held);
    }

    void deliver(QWindow* front, std::deque<Held>& from)
    {
        Held next = std::move(from.front());
        from.pop_front();
        scheduleRelease();
        QObject* receiver = receiverNow(front, next);
        if (!receiver)
            return;   // a click meant for a window that is gone or covered
        if (next.code != 0) {
            Code& code = m_codes[next.code];
            if (code.refused)
                return;
            code.window = front;
        }
        m_replaying.insert(next.event.get());
        const quint64 outerCode = m_currentCode;
        m_currentCode = next.code;
        struct Done {
            InputRouter& router;
            QEvent* event;
            quint64 outerCode;
            ~Done()
            {
                router.m_replaying.erase(event);
                router.m_currentCode = outerCode;
            }
        } done{*this, next.event.get(), outerCode};
        QCoreApplication::sendEvent(receiver, next.event.get());
    }

    // Keys go to the window in front (its focus widget takes them); an input method's text to the
    // widget with the focus there; a click to the widget it was meant for while that is in front.
    static QObject* receiverNow(QWindow* front, const Held& held)
    {
        const QEvent::Type type = held.event->type();
        if (isKey(type))
            return front;
        if (type == QEvent::InputMethod) {
            QObject* focus = front->focusObject();
            return focus ? focus : front;
        }
        QObject* receiver = held.receiver.data();
        if (!receiver)
            return nullptr;
        QWindow* window = qobject_cast<QWindow*>(receiver);
        if (!window && receiver->isWidgetType())
            window = static_cast<QWidget*>(receiver)->window()->windowHandle();
        return window == front && window->isVisible() ? receiver : nullptr;
    }

    void scheduleRelease(std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        if (delay.count() == 0)
            QMetaObject::invokeMethod(this, [this] { release(); }, Qt::QueuedConnection);
        else
            QTimer::singleShot(delay, this, [this] { release(); });
    }

    // How often held input looks again while no window can take it, and how long it waits for the
    // window in front to become active (without a window manager nobody may make it so).
    static constexpr std::chrono::milliseconds kRetryEvery{20};
    static constexpr qint64 kActivationMs = 500;

    bool m_installed = false;
    Signature m_atWindow;                           // the last event routed at a window
    std::deque<Held> m_held;                        // in the order it came
    std::deque<Held> m_aside;                       // codes waiting for the scanning screen to take them
    std::map<quint64, Code> m_codes;
    LiveCode m_live;
    quint64 m_lastCode = 0;
    quint64 m_currentCode = 0;                      // the code of the key being handled now
    std::map<int, std::pair<Fate, quint64>> m_pressed;   // keys down: how their press went
    std::vector<Box> m_boxes;                       // message boxes open, innermost last
    std::set<const QEvent*> m_replaying;
    QPointer<QWindow> m_activationOf;               // the dialog held input waits to be active, since when
    QElapsedTimer m_activation;
    bool m_scheduled = false;
    int m_takingIn = 0;
};

QPointer<InputRouter> g_router;

InputRouter& inputRouter()
{
    if (!g_router)
        g_router = new InputRouter(QCoreApplication::instance());
    return *g_router;
}

// One wait of the screen's thread, from its first repaint to its end.
class WaitMode {
public:
    WaitMode()
    {
        if (g_waits++ > 0)
            return;
        inputRouter().waitBegins();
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
        inputRouter().waitEnds();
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

void ScreenWait::markScanningScreen(QWidget* screen, std::function<bool()> takesCodes)
{
    g_scanningScreen = screen;
    g_takesCodes = std::move(takesCodes);
    if (screen && onScreenThreadNow())
        inputRouter().install();   // codes are followed from the first key on
}

QWindow* ScreenWait::windowInFront()
{
    if (!hasWindows())
        return nullptr;
    if (QWindow* modal = QGuiApplication::modalWindow(); modal && modal->isVisible())
        return modal;
    if (QWindow* focus = QGuiApplication::focusWindow(); focus && focus->isVisible())
        return focus;
    if (g_scanningScreen && g_scanningScreen->isVisible())
        return g_scanningScreen->window()->windowHandle();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        const Qt::WindowType type = window->type();
        if (window->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen)
            return window;
    }
    return nullptr;
}

void ScreenWait::refuseCode()
{
    if (onScreenThreadNow() && g_router)
        g_router->refuseCode();
}

CodesHeldAtBox::CodesHeldAtBox(QWidget& box, bool holdsCodes)
{
    if (!onScreenThreadNow() || g_relayed > 0 || !hasWindows())
        return;
    m_box = &box;
    inputRouter().boxOpens(&box, holdsCodes && g_waits == 0);
}

CodesHeldAtBox::~CodesHeldAtBox()
{
    if (m_box && g_router)
        g_router->boxCloses(m_box);
}

void ScreenWait::takeTypedAhead()
{
    if (onScreenThreadNow() && g_router)
        g_router->takeTypedAhead();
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
