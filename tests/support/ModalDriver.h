#pragma once
// Drives the modal dialogs that code under test opens, from the event loop each dialog runs.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

namespace qpos::test {

// Runs `act` on the next modal dialog that opens (polled from the event loop the dialog runs).
// When the dialog is still open `timeoutMs` after it appeared, or none appears in that time, the
// test fails and the dialog is closed, so the code under test returns instead of hanging.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QDialog*)> act, int timeoutMs = 30000)
        : m_act(std::move(act))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] { expire(); });
        m_watchdog.start(timeoutMs);
    }

    // Off: no dialog opening in time is no failure (a driver that only answers an unexpected one).
    void setDialogRequired(bool required) { m_dialogRequired = required; }

    bool acted() const { return m_acted; }
    // The dialog driven (null once it has been destroyed).
    QDialog* dialog() const { return m_dialog; }

private:
    void poll()
    {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (m_acted || !modal)
            return;
        m_acted = true;
        m_poll.stop();
        m_dialog = modal;
        m_act(modal);
    }

    void expire()
    {
        if (m_acted ? m_dialog.isNull() || !m_dialog->isVisible() : !m_dialogRequired)
            return;  // it was driven and has closed, or none was wanted
        m_poll.stop();
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->done(QDialog::Rejected);
        QTest::qFail("the dialog did not open or did not close in time", __FILE__, __LINE__);
    }

    std::function<void(QDialog*)> m_act;
    QTimer m_poll;
    QTimer m_watchdog;
    QPointer<QDialog> m_dialog;
    bool m_acted = false;
    bool m_dialogRequired = true;
};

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

// A form on the test's stack: closing it must not delete it (the station's forms delete themselves).
inline void keepAfterClose(QWidget& form)
{
    form.setAttribute(Qt::WA_DeleteOnClose, false);
}

} // namespace qpos::test
