#pragma once
// Without a window manager nobody hands the keyboard back when a window of the station closes: the
// X server drops the input focus to the root window, and keys then reach whatever window the mouse
// pointer happens to be over, or nothing when that window is blocked by a modal dialog (the cashier
// types into the lock or the payment field and nothing happens, or the amount lands unselected).
// Installed on the application, this gives the keyboard to the window left on top whenever a
// window hides: the innermost modal dialog, else the station's one ordinary window.
#include <QObject>

class QWidget;

class KeyboardFocusReturn : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The window that should have the keyboard now; null when none is sure.
    static QWidget* windowOnTop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void giveKeyboardBack();

    bool m_pending = false;
};
