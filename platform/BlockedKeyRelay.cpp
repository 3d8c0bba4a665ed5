#include "BlockedKeyRelay.h"

#include "ScreenWait.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstring>

namespace {

// How long keys wait for the window in front to take the keyboard, and for keys sent again to come
// back, before they go on as they are (then Qt does with them what it always did).
constexpr qint64 kGiveUpAfterMs = 1000;

xcb_connection_t* connection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

QWindow* windowOf(uint32_t id)
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle() && uint32_t(window->winId()) == id)
            return window;
    }
    return nullptr;
}

// Whether Qt drops a key for `window`: a modal window other than it, and not one of its own, is up.
bool blocked(const QWindow* window)
{
    QWindow* modal = QGuiApplication::modalWindow();
    return window && modal && modal != window && !modal->isAncestorOf(window, QWindow::IncludeTransients);
}

} // namespace

BlockedKeyRelay::BlockedKeyRelay(QObject* parent) : QObject(parent)
{
    m_retry.setInterval(5);
    connect(&m_retry, &QTimer::timeout, this, &BlockedKeyRelay::sendAgain);
}

QWindow* BlockedKeyRelay::keyTarget(uint32_t eventWindow) const
{
    return m_keyboard ? m_keyboard.data() : windowOf(eventWindow);
}

bool BlockedKeyRelay::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
        // As Qt follows the keyboard: a focus change caused by the pointer alone is not one; a window
        // blocked by a box does not take it (Qt hands it to the box).
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
            return false;
        if (type == XCB_FOCUS_OUT) {
            m_keyboard = nullptr;
        } else if (QWindow* window = windowOf(focus->event); window && !blocked(window)) {
            m_keyboard = window;
            if (!m_kept.empty())
                QTimer::singleShot(0, this, &BlockedKeyRelay::sendAgain);
        }
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const bool sentAgain = (event->response_type & 0x80) != 0;
    if (sentAgain && m_inFlight > 0) {
        --m_inFlight;
        return false;   // one of ours, back: Qt takes it now
    }
    if (m_inFlight > 0 && m_sentAt.elapsed() > kGiveUpAfterMs)
        m_inFlight = 0;   // lost on the way (its window went): the rest goes on
    // A key for a window blocked by a box, or sent by the X server to a window Qt has closed (which
    // Qt drops, whatever window it would hand it to), would be lost: kept.
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    const QWindow* sentTo = windowOf(key->event);
    QWindow* target = keyTarget(key->event);
    if (m_kept.empty() && m_inFlight == 0 && sentTo && target && !blocked(target))
        return false;
    if (m_kept.empty())
        m_keptSince.start();
    RawKey raw;
    std::memcpy(raw.data(), event, raw.size());
    m_kept.push_back(raw);
    m_retry.start();
    return true;
}

void BlockedKeyRelay::sendAgain()
{
    if (m_kept.empty()) {
        m_retry.stop();
        return;
    }
    if (m_inFlight > 0 && m_sentAt.elapsed() <= kGiveUpAfterMs)
        return;
    m_inFlight = 0;
    QWindow* front = qpos::ScreenWait::windowInFront();
    QWindow* target = m_keyboard ? m_keyboard.data() : front;
    const bool givingUp = m_keptSince.elapsed() > kGiveUpAfterMs;
    if ((!target || blocked(target)) && !givingUp)
        return;   // the box does not have the keyboard yet
    xcb_connection_t* c = connection();
    if (!target)
        target = windowOf(reinterpret_cast<const xcb_key_press_event_t*>(m_kept.front().data())->event);
    if (!c || !target) {
        m_kept.clear();
        m_retry.stop();
        return;
    }
    const auto id = xcb_window_t(target->winId());
    for (RawKey& raw : m_kept) {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(raw.data());
        key->response_type &= 0x7f;
        key->event = id;
        key->child = XCB_NONE;
        // To this client, which made the window: Qt takes it as a key typed there.
        xcb_send_event(c, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(raw.data()));
        ++m_inFlight;
    }
    xcb_flush(c);
    m_sentAt.start();
    m_kept.clear();
    m_retry.stop();
}

void InstallBlockedKeyRelay()
{
    if (!connection())
        return;
    QCoreApplication::instance()->installNativeEventFilter(new BlockedKeyRelay(QCoreApplication::instance()));
}
