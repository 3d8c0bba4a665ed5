#pragma once
// An X server without a screen (Xvfb) for a test that drives a real station process through its
// keys, as a cashier would: the keys go through the X test extension (xdotool) to the window that
// has the focus, so they take the same way as a keyboard's.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace qpos::test {

class XSession {
public:
    XSession() = default;
    ~XSession();   // stops the server
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts Xvfb on a display number it picks itself. Throws std::runtime_error when it cannot.
    void start();
    // ":N", for the DISPLAY of the programs started on it.
    QString display() const { return m_display; }

    // The names of the mapped top-level windows.
    QStringList windowNames() const;
    // The name of the window that has the keyboard focus (empty when none).
    QString focusedWindowName() const;
    // Waits until a mapped window's name contains `part`; false after `timeout`.
    bool waitForWindow(const QString& part, std::chrono::milliseconds timeout) const;
    // Waits until no mapped window's name contains `part`.
    bool waitForNoWindow(const QString& part, std::chrono::milliseconds timeout) const;
    // Waits until the focused window's name contains `part`.
    bool waitForFocus(const QString& part, std::chrono::milliseconds timeout) const;

    // Types plain ASCII text into the focused window, `perKey` from one key to the next ('\r' is Enter).
    void type(const QString& text, std::chrono::milliseconds perKey = std::chrono::milliseconds(20)) const;
    // Presses keys by their X names ("Return", "Escape", "Tab", "F8", "ctrl+b"), one after the other.
    void keys(const QStringList& names) const;
    void key(const QString& name) const { keys({name}); }
    // Presses key `name` and keeps it down until keyUp: a finger still on the key when what it raised shows.
    void keyDown(const QString& name) const;
    void keyUp(const QString& name) const;

    // The id of the window that has the keyboard focus (the root window's when none of the program's).
    QString focusedWindowId() const;
    // Waits until the keyboard focus has left window `id`.
    bool waitForFocusToLeave(const QString& id, std::chrono::milliseconds timeout) const;
    // Moves the mouse pointer to (x, y) of the screen: keys must then reach a window through the
    // keyboard focus alone, not by the pointer resting over it.
    void movePointer(int x, int y) const;
    // Gives the keyboard focus to the mapped window whose name contains `part`, as the cashier's click
    // on it would (there is no window manager here to hand it on when another program's window
    // closes). False when there is no such window.
    bool focusWindow(const QString& part) const;

    // The text of message box `id` (selectable by mouse in the station's style), selected with a
    // drag of the mouse and read back from the X server's primary selection; empty when nothing.
    QString selectTextOf(const QString& id) const;

    // Writes the screen to `path` (an X window dump), for a failure's report. False when it cannot.
    bool screenshot(const QString& path) const;

private:
    QString xdotool(const QStringList& args, bool* ok = nullptr) const;

    QProcess m_server;
    QString m_display;
};

// Polls `condition` every 50 ms, letting the test's own events run, until it holds or `timeout`.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

} // namespace qpos::test
