/*
 * Runs an Xvfb server for a test and drives the programs on its display through short helper
 * processes: xdotool for keys, mouse and window queries, xwd for a screenshot. start() must have
 * succeeded first, since the other calls use the display name it stores. The waits poll through
 * waitUntil(), which keeps the test's own events running between tries. Reading selected text is
 * the exception to the helpers: it opens an Xlib connection to fetch what the mouse drags of
 * selectTextOf() left in the primary selection.
 */
#include "XSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QThread>

#include <stdexcept>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qpos::test {

namespace {

// The search begins at 140 plus the process id modulo 100 and ends at 399, so tests running side
// by side tend to begin at different numbers: process 12345 begins at 185.
constexpr int kFirstDisplay = 140;
constexpr int kLastDisplay = 400;

// Either file is enough to skip the number. One left behind by a server that is gone also counts,
// which costs no more than a number.
bool displayTaken(int n)
{
    return QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
        || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n));
}

// Whether the X server of process `pid` holds display `n`: its lock file names the process that won
// the number. A server that lost it to another test's, picked at the same moment, may still be running
// when the winner's socket appears.
bool ownsDisplay(int n, qint64 pid)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
    // The file holds the process id as padded text with a line end, hence trimmed(). A missing
    // file, or text that is not a number, does not match a running server.
    return lock.open(QIODevice::ReadOnly) && lock.readAll().trimmed().toLongLong() == pid;
}

} // namespace

// The condition is checked before the time, so it gets one try even with a timeout of 0 and a last
// one after the sleep that crosses the limit. A slow condition is not cut short, so the whole wait
// can last longer than the timeout.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (condition())
            return true;
        if (clock.elapsed() > timeout.count())
            return false;
        // QProcess learns of a child's exit through events, so without this the wait in start()
        // could miss that Xvfb has ended.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(50);
    }
}

XSession::~XSession()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // Asked to end first, so that Xvfb can remove its lock file and socket; it is killed only
    // after 5 seconds without an exit.
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

void XSession::start()
{
    // Another test may pick the same free number at the same moment: one Xvfb fails on the lock file
    // the other made, and the next number is tried.
    for (int n = kFirstDisplay + int(QCoreApplication::applicationPid() % 100); n < kLastDisplay; ++n) {
        if (displayTaken(n))
            continue;
        const QString display = QStringLiteral(":%1").arg(n);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        // A program that cannot be launched would fail on every number, so this throws instead of
        // trying the next one.
        if (!m_server.waitForStarted(10000))
            throw std::runtime_error("Xvfb does not start (is it installed? scripts/deps installs it)");
        // Ends when the server has exited or a socket exists. It is false only when the server
        // still runs after 20 seconds without one.
        const bool up = waitUntil([&] {
            return m_server.state() != QProcess::Running
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n));
        }, std::chrono::seconds(20));
        // A true `up` may also mean an exited server or another server's socket, so the state and
        // the owner of the lock are checked too.
        if (up && m_server.state() == QProcess::Running && ownsDisplay(n, m_server.processId())) {
            m_display = display;
            return;
        }
        // The process must be finished before the loop comes round, because a QProcess that is
        // still running refuses another start().
        m_server.kill();
        m_server.waitForFinished(5000);
    }
    throw std::runtime_error("no free X display number for Xvfb");
}

QString XSession::xdotool(const QStringList& args, bool* ok) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is inherited; only DISPLAY is replaced, so the keys go to this
    // server and not to the desktop the test was started from.
    env.insert(QStringLiteral("DISPLAY"), m_display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    const bool finished = p.waitForFinished(20000);
    // The exit status and code mean something only for a process that ran to its end, so
    // `finished` is checked first. It is false when xdotool could not start or took more than 20
    // seconds.
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList XSession::windowNames() const
{
    // The pattern "." matches names of at least one character, and %@ applies getwindowname to all
    // the windows found, one name per line. No match prints nothing and gives an empty list.
    const QString out = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("."), QStringLiteral("getwindowname"), QStringLiteral("%@")});
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString XSession::focusedWindowName() const
{
    bool ok = false;
    const QString out = xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")}, &ok);
    return ok ? out.trimmed() : QString();
}

bool XSession::waitForWindow(const QString& part, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] {
        // Kept in a local so that begin() and end() belong to the same list; each call of
        // windowNames() returns a new one.
        const QStringList names = windowNames();
        return std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.contains(part); });
    }, timeout);
}

bool XSession::waitForNoWindow(const QString& part, std::chrono::milliseconds timeout) const
{
    // Also holds at once when the window has not appeared yet, so a test that wants to see it
    // close must wait for it to open first.
    return waitUntil([&] {
        const QStringList names = windowNames();
        return std::none_of(names.begin(), names.end(), [&](const QString& n) { return n.contains(part); });
    }, timeout);
}

bool XSession::waitForFocus(const QString& part, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] { return focusedWindowName().contains(part); }, timeout);
}

void XSession::type(const QString& text, std::chrono::milliseconds perKey) const
{
    bool ok = false;
    // One xdotool run types the whole text, so its 20 second limit covers all the keys: 100
    // characters at 300 ms need about 30 seconds and end in the exception below.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(perKey.count()), text}, &ok);
    if (!ok)
        throw std::runtime_error("xdotool type failed");
}

void XSession::keys(const QStringList& names) const
{
    bool ok = false;
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} + names, &ok);
    if (!ok)
        throw std::runtime_error("xdotool key failed");
}

void XSession::keyDown(const QString& name) const
{
    bool ok = false;
    // The X server keeps the key's state, so the key stays down after this xdotool process has
    // exited. Without a matching keyUp(), later keys arrive while it is still held.
    xdotool({QStringLiteral("keydown"), name}, &ok);
    if (!ok)
        throw std::runtime_error("xdotool keydown failed");
}

void XSession::keyUp(const QString& name) const
{
    bool ok = false;
    xdotool({QStringLiteral("keyup"), name}, &ok);
    if (!ok)
        throw std::runtime_error("xdotool keyup failed");
}

QString XSession::focusedWindowId() const
{
    bool ok = false;
    const QString out = xdotool({QStringLiteral("getwindowfocus")}, &ok);
    return ok ? out.trimmed() : QString();
}

bool XSession::waitForFocusToLeave(const QString& id, std::chrono::milliseconds timeout) const
{
    // The ids are compared as text, so `id` should come from focusedWindowId(). An empty result
    // differs from it too and counts as having left.
    return waitUntil([&] { return focusedWindowId() != id; }, timeout);
}

void XSession::movePointer(int x, int y) const
{
    bool ok = false;
    xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)}, &ok);
    if (!ok)
        throw std::runtime_error("xdotool mousemove failed");
}

bool XSession::focusWindow(const QString& part) const
{
    bool ok = false;
    // The search takes a regular expression, so `part` is escaped to make dots and brackets match
    // literally. With --sync xdotool returns only once the focus has moved, so keys can follow
    // directly.
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QRegularExpression::escape(part), QStringLiteral("windowfocus"), QStringLiteral("--sync")},
            &ok);
    return ok;
}

bool XSession::screenshot(const QString& path) const
{
    QProcess p;
    p.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-display"), m_display,
                                    QStringLiteral("-out"), path});
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

namespace {

// The text selection `name` ("PRIMARY", "CLIPBOARD") holds, as its owner gives it in UTF-8.
QString selectionText(const QString& display, const char* name, std::chrono::milliseconds timeout)
{
    Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
    if (!dpy)
        return QString();
    // The owner of the selection writes it into a property of a window of ours, then says so.
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(dpy, name, False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom property = XInternAtom(dpy, "QPOS_TEST_CLIPBOARD", False);
    // This only sends the request; the answer comes as a SelectionNotify event. When nobody owns
    // the selection, the server itself answers with property None.
    XConvertSelection(dpy, selection, utf8, property, window, CurrentTime);
    XFlush(dpy);
    QString text;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout.count()) {
        XEvent event;
        // Checks without blocking: XNextEvent would hang the test if the owner did not answer,
        // while this loop gives up at the timeout.
        if (!XCheckTypedWindowEvent(dpy, window, SelectionNotify, &event)) {
            QThread::msleep(20);
            continue;
        }
        if (event.xselection.property == None)
            break;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so up to 4 MiB are read; True deletes the property once
        // it has been read whole.
        if (XGetWindowProperty(dpy, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                               &after, &data) == Success && data) {
            text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(items));
            XFree(data);
        }
        break;
    }
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
    return text;
}

} // namespace

QString XSession::selectTextOf(const QString& id) const
{
    // "X=..", "Y=..", "WIDTH=..", "HEIGHT=.." lines
    QMap<QString, int> geometry;
    for (const QString& line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            geometry.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    const int x = geometry.value(QStringLiteral("X")), y = geometry.value(QStringLiteral("Y"));
    const int w = geometry.value(QStringLiteral("WIDTH")), h = geometry.value(QStringLiteral("HEIGHT"));
    // When xdotool fails the map is empty and value() gives 0, so an unknown id ends here.
    if (w <= 0 || h <= 0)
        return QString();
    // Pressed right of the end of a line of a box's text (its label fills the width beside the icon)
    // and dragged out over the top left corner: the text up to that line is selected. Pressed at
    // heights down the box, the longest selection is the whole text.
    QString longest;
    // Ten presses: for a box at y 100 that is 200 high they fall at 130, 140 and so on to 220.
    for (int percent = 15; percent <= 60; percent += 5) {
        // Press, moves and release go in one xdotool run, so they reach the box as a single drag
        // with a point on the way.
        xdotool({QStringLiteral("mousemove"), QString::number(x + w - 14), QString::number(y + h * percent / 100),
                 QStringLiteral("mousedown"), QStringLiteral("1"),
                 QStringLiteral("mousemove"), QString::number(x + w / 2), QString::number(y + h / 4),
                 QStringLiteral("mousemove"), QString::number(x + 2), QString::number(y + 2),
                 QStringLiteral("mouseup"), QStringLiteral("1")});
        // Read before the next drag, whose selection replaces this one.
        const QString text = selectionText(m_display, "PRIMARY", std::chrono::milliseconds(1000));
        if (text.size() > longest.size())
            longest = text;
    }
    return longest;
}

} // namespace qpos::test
