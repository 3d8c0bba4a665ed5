#pragma once
// Drives a modal dialog that the code under test opens and waits in: `open` runs the code, and the
// first modal dialog of type Dialog that appears is handed to `drive`. A dialog still open after the
// watchdog's time is rejected, so a test fails instead of hanging. Returns whether one was driven.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

namespace qpos::test {

template <class Dialog>
bool driveModal(const std::function<void()>& open, const std::function<void(Dialog&)>& drive, int timeoutMs = 20000)
{
    bool driven = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || driven)
            return;
        driven = true;
        poll.stop();
        drive(*dialog);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
    });
    poll.start();
    watchdog.start(timeoutMs);
    open();
    return driven;
}

} // namespace qpos::test

namespace qpos::test {

// A form on the test's stack: closing it must not delete it (the station's forms delete themselves).
inline void keepAfterClose(QWidget& form)
{
    form.setAttribute(Qt::WA_DeleteOnClose, false);
}

} // namespace qpos::test
