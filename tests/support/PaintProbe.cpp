/*
 * Records when a window is drawn, from a thread with an X connection of its own. The constructor
 * waits until run() has set up its damage object and cover window or has stored an error; after
 * that run() toggles the cover, collects damage events and sleeps briefly, until the destructor
 * raises the stop flag. The paint times are shared with longestGap() and paints() under the mutex.
 */
#include "PaintProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <sys/select.h>

#include <algorithm>
#include <stdexcept>

namespace qpos::test {

namespace {

constexpr auto kCoverEvery = std::chrono::milliseconds(50);
constexpr int kCoverSize = 40;

// The watched window goes when its program ends; what the probe then asks about it fails harmlessly
// (Xlib's own handler would end the test's process).
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

PaintProbe::PaintProbe(const QString& display, const QString& windowId)
    : m_display(display), m_window(windowId.toULong())
{
    // toULong() also gives 0 for text that is not a decimal number, such as an id in hexadecimal.
    if (m_window == 0)
        throw std::runtime_error("PaintProbe: no window id");
    m_thread = std::thread([this] { run(); });
    while (!m_ready.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // run() writes m_error before it sets m_ready, so it can be read here without the mutex.
    if (!m_error.isEmpty()) {
        // A constructor that throws gets no destructor call, and destroying a thread not yet
        // joined would end the process.
        m_thread.join();
        throw std::runtime_error(m_error.toStdString());
    }
}

PaintProbe::~PaintProbe()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void PaintProbe::run()
{
    // The handler belongs to the whole process, not to this connection.
    XSetErrorHandler(ignoreXError);
    Display* dpy = XOpenDisplay(m_display.toLocal8Bit().constData());
    int damageEvent = 0;
    int damageError = 0;
    if (!dpy || !XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        m_error = QStringLiteral("PaintProbe: no X display %1 with the DAMAGE extension").arg(m_display);
        if (dpy)
            XCloseDisplay(dpy);
        m_ready = true;
        return;
    }
    const Window watched = m_window;
    // This level reports only when the damage goes from empty to non-empty, so several drawings
    // before the next XDamageSubtract() count as one paint.
    const Damage damage = XDamageCreate(dpy, watched, XDamageReportNonEmpty);

    // The cover: a small override-redirect window over the middle of the watched one.
    XWindowAttributes attributes{};
    XGetWindowAttributes(dpy, watched, &attributes);
    int x = 0;
    int y = 0;
    Window child = 0;
    // The cover is a child of the root window and needs root coordinates. For a window of 800 by
    // 600 whose inside starts at (100, 50), its top left corner lands at (500, 350).
    XTranslateCoordinates(dpy, watched, DefaultRootWindow(dpy), attributes.width / 2, attributes.height / 2, &x, &y,
                          &child);
    XSetWindowAttributes set{};
    // Keeps a window manager from placing or framing the cover.
    set.override_redirect = True;
    set.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    const Window cover = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, kCoverSize, kCoverSize, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &set);
    XFlush(dpy);
    m_ready = true;

    bool covered = false;
    auto nextToggle = Clock::now();
    const int fd = ConnectionNumber(dpy);
    while (!m_stop.load()) {
        const auto now = Clock::now();
        if (now >= nextToggle) {
            if (covered)
                XUnmapWindow(dpy, cover);
            else
                XMapRaised(dpy, cover);
            covered = !covered;
            XFlush(dpy);
            nextToggle = now + kCoverEvery;
        }
        // Empties Xlib's own queue before select(), which sees only the socket and not events
        // already read from it.
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == damageEvent + XDamageNotify) {
                const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
                if (notify->drawable == watched) {
                    std::lock_guard lock(m_mutex);
                    m_paints.push_back(Clock::now());
                }
                // Reports again on the next drawing.
                XDamageSubtract(dpy, damage, None, None);
                XFlush(dpy);
            }
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        // Waits 5 ms at most, so that the next toggle and the stop flag are noticed in time even
        // when no event comes.
        timeval wait{0, 5000};
        select(fd + 1, &readable, nullptr, nullptr, &wait);
    }
    // Closing the display frees the cover and the damage object (gone already with a closed window).
    XCloseDisplay(dpy);
}

// With from at 0, to at 100 and paints at 30 and 80 ms, the stretches are 30, 50 and 20, and the
// result is 50. Without a paint it is the whole span.
std::chrono::milliseconds PaintProbe::longestGap(Clock::time_point from, Clock::time_point to) const
{
    std::lock_guard lock(m_mutex);
    Clock::time_point last = from;
    Clock::duration longest{0};
    for (const Clock::time_point t : m_paints) {
        if (t < from)
            continue;
        // The times are appended from a steady clock and so are in order: the first one past the
        // end finishes the search.
        if (t > to)
            break;
        longest = std::max(longest, t - last);
        last = t;
    }
    longest = std::max(longest, to - last);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}

int PaintProbe::paints() const
{
    std::lock_guard lock(m_mutex);
    return int(m_paints.size());
}

} // namespace qpos::test
