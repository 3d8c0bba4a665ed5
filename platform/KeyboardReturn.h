#pragma once
// Hands the keyboard back when a window of the station closes. Without a window manager (a till
// that runs the station alone on its X server) nobody does: the focus is left nowhere, the sales
// screen stays inactive and a field focused in it gets no focus-in, so the payment amount the
// panel offers is not selected and the digits typed are added to it. When the active window
// closes, the modal window still open, else the window it was opened over, else the window left
// on the screen, is activated.
#include <QObject>
#include <QPointer>

class QApplication;
class QWidget;

class KeyboardReturn : public QObject {
public:
    explicit KeyboardReturn(QObject* parent = nullptr) : QObject(parent) {}

    // The window that takes the keyboard once `closing` is gone (none when nothing is left on screen).
    static QWidget* nextWindow(const QWidget* closing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window that has just lost the keyboard, while the event that took it is handled: a hide
    // that follows at once is the active window closing, not the station losing the keyboard to
    // another program.
    QPointer<QWidget> m_deactivated;
};

void InstallKeyboardReturn(QApplication& app);
