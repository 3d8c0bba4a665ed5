#pragma once
// The screen's thread waiting for work that runs on another thread, and the way keys and clicks
// reach the windows meanwhile. The flows of the station are written one step after the other; a step
// that waits for the back office hands its work to another thread and waits here, where the windows
// go on painting and the timers go on ticking:
//
//   - a work that ends within kBlockingPart costs no event-loop round and no repaint (the common
//     call of a millisecond or two);
//   - after that a local event loop runs with the wait cursor over the application. Keys and mouse
//     clicks are not handled meanwhile: they are held in the order they came (keys the program
//     posts to itself during the wait too) and handed on once the wait is over, to the window in
//     front then, as on a till whose keyboard buffers what is typed ahead. A message box never gets
//     them: held input waits until the boxes in front are closed, so a box raised at the end of the
//     wait is closed with keys typed after it showed. A dialog the step opens gets what was typed for
//     it. The window manager's close button is refused until the wait is over;
//   - a scanned code is one thing: the keys from a printable character up to its Enter, typed into
//     one window (or held as one). A code held for the scanning screen (the sales screen) is handed
//     to it whole, and only while it takes codes (ScanningScreen); until then it is set aside and the
//     cashier's other keys go on. A box is answered by the cashier (Enter on its own, Esc,
//     a click, a button's letter): a code scanned while it shows is held for the window under it. A code that
//     a field refuses as a whole (refuseCode) takes the rest of its keys with it, up to its Enter;
//   - a message box that the work needs (a job's question, its error) is shown from here, and
//     answered as usual (onScreenThread).
//
// Away from the screen's thread (or without an application) the caller simply blocks.
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class QEventLoop;
class QObject;
class QWidget;
class QWindow;

namespace qpos {

// The end of a piece of work, told by the thread that did it.
class WorkDone {
public:
    void finish();   // any thread; once
    bool isFinished() const;
    // Blocks until finished or `timeout` passed; true when finished.
    bool waitFor(std::chrono::milliseconds timeout) const;
    void wait() const;

private:
    friend class ScreenWait;
    // The loop to end once finished; false when already finished (then no loop needs to run).
    bool setLoop(QEventLoop* loop);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finished;
    bool m_done = false;
    QPointer<QEventLoop> m_loop;
};

class ScreenWait {
public:
    // How long the screen's thread blocks before it starts painting while it waits.
    static constexpr std::chrono::milliseconds kBlockingPart{40};

    // Returns once `done` is finished (see above).
    static void until(WorkDone& done);
    // Whether the screen's thread is inside a wait now.
    static bool isWaiting();
    // Runs `step` at once when no wait is running, else once the outermost wait is over (not at all
    // when `context` is gone by then). For work that must not run in the middle of a waiting step:
    // a reconnect that reopens the connection the step is using.
    static void whenIdle(QObject* context, std::function<void()> step);
    // Called before a box is shown: while input typed during a wait is held for the screen under the
    // box, what has come since the wait is taken with it, before the box blocks that screen (a window
    // blocked by a box loses the input meant for it). Nothing happens when nothing is held.
    static void takeTypedAhead();
    // The screen that codes are scanned into (the sales screen) and whether it takes a code now (a
    // held code waits until it does); an empty test: always.
    static void markScanningScreen(QWidget* screen, std::function<bool()> takesCodes = {});
    // Called by a field that refuses the code being typed into it (or handed to it) as a whole, as it
    // raises its box or empties itself: the rest of the code, up to and with its Enter, goes with it.
    static void refuseCode();
    // The window that takes the keyboard now: the modal one in front, else the active one, else the
    // scanning screen or another window on the screen (while a closing one hands the keyboard on).
    static QWindow* windowInFront();
};

// Around a message box's exec(). Held input never goes into a box. A box is answered by the cashier:
// Enter typed on its own, Esc, a click, or the letter of one of its buttons (是(Y)). With
// `holdsCodes`, a code scanned while it shows (the keys from a printable character up to its Enter)
// is held for the window under it and handled once the box is closed, in its order, as input typed
// during a wait is: a cashier scanning fast loses no item to the box.
class CodesHeldAtBox {
public:
    CodesHeldAtBox(QWidget& box, bool holdsCodes);
    ~CodesHeldAtBox();
    CodesHeldAtBox(const CodesHeldAtBox&) = delete;
    CodesHeldAtBox& operator=(const CodesHeldAtBox&) = delete;

private:
    QWidget* m_box = nullptr;   // while held input knows of it
};

// Runs `work` on the screen's thread and returns once it has run (its exception, if any, rethrown
// here). On the screen's thread itself it runs at once. For a job on another thread that must show
// a message box or touch a window while the screen's thread waits for it.
void onScreenThread(const std::function<void()>& work);

} // namespace qpos
