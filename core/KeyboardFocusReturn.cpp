#include "KeyboardFocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Popups (menus, pick lists) and tool tips come and go inside a window that keeps the keyboard.
bool isPassing(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen;
}

} // namespace

QWidget* KeyboardFocusReturn::windowOnTop()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    QWidget* found = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || isPassing(window))
            continue;
        if (found)
            return nullptr;   // more than one: not ours to choose
        found = window;
    }
    return found;
}

bool KeyboardFocusReturn::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        // Once the hiding is over (a modal loop it ends returns first), and once for a burst.
        if (widget->isWindow() && !isPassing(widget) && !m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, &KeyboardFocusReturn::giveKeyboardBack);
        }
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardFocusReturn::giveKeyboardBack()
{
    m_pending = false;
    if (QWidget* window = windowOnTop())
        window->activateWindow();
}
