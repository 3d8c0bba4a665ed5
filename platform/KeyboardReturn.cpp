#include "KeyboardReturn.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {

void activate(QWidget* window)
{
    window->activateWindow();
    // Without a window manager the request above goes to X with the time of the last key, older
    // than the focus change that the close has just made, and X ignores it. The current time never is.
    if (const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
        xcb_flush(x11->connection());
    }
}

} // namespace

QWidget* KeyboardReturn::nextWindow(const QWidget* closing)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != closing && modal->isVisible())
        return modal;
    // The window it was opened over (the next modal one down while it is still on the way out).
    if (closing && closing->parentWidget() && closing->parentWidget()->window()->isVisible())
        return closing->parentWidget()->window();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w != closing && w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen)
            return w;
    }
    return nullptr;
}

bool KeyboardReturn::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::WindowDeactivate && type != QEvent::Hide) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow())
        return QObject::eventFilter(watched, event);
    if (type == QEvent::WindowDeactivate) {
        m_deactivated = window;
        QTimer::singleShot(0, this, [this] { m_deactivated = nullptr; });
        return QObject::eventFilter(watched, event);
    }
    if (window != m_deactivated)
        return QObject::eventFilter(watched, event);
    m_deactivated = nullptr;
    QTimer::singleShot(0, this, [closing = QPointer<QWidget>(window)] {
        if (closing && closing->isVisible())
            return;   // shown again meanwhile
        if (QApplication::activeWindow())
            return;   // a window manager or a new window has it already
        if (QWidget* next = nextWindow(closing))
            activate(next);
    });
    return QObject::eventFilter(watched, event);
}

void InstallKeyboardReturn(QApplication& app)
{
    app.installEventFilter(new KeyboardReturn(&app));
}
