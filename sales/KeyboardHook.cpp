/*
 * Filters key events for the whole application through one global filter object. Installing
 * creates it and hooks it into the application, and from then on a discarded event ends in
 * eventFilter and does not reach its window. Removal unhooks and deletes it.
 */
#include "KeyboardHook.h"

#include <QApplication>
#include <QKeyEvent>

KeyboardFilter* KeyboardHook = nullptr;

namespace {

bool isWindowsKey(int key)
{
    return key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

} // namespace

bool KeyboardFilter::discards(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers held = event.modifiers();
    // Releases are left out here, so letting go of Ctrl+B or of a shifted key still passes; the
    // Windows key test below covers releases too.
    if (event.type() == QEvent::KeyPress || event.type() == QEvent::ShortcutOverride) {
        if ((held & Qt::ControlModifier) && event.key() == Qt::Key_B)
            return true;
        if (held & Qt::ShiftModifier)
            return true;
    }
    return (held & Qt::MetaModifier) || isWindowsKey(event.key());
}

bool KeyboardFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        if (discards(*static_cast<QKeyEvent*>(event)))
            return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool InstallKeyboardHook()
{
    // A second filter would overwrite the only pointer to the first, which could then no longer be
    // removed.
    if (KeyboardHook || !qApp)
        return false;
    KeyboardHook = new KeyboardFilter(qApp);
    qApp->installEventFilter(KeyboardHook);
    return true;
}

bool RemoveKeyboardHook()
{
    if (KeyboardHook) {
        if (qApp)
            qApp->removeEventFilter(KeyboardHook);
        delete KeyboardHook;
        KeyboardHook = nullptr;
        QApplication::beep();
        QApplication::beep();
    }
    return KeyboardHook == nullptr;
}

void DoneKeyboardHook()
{
    if (KeyboardHook)
        RemoveKeyboardHook();
}
