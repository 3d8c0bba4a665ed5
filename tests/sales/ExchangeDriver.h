#pragma once
// Works the exchange dialog that the screen's exchange key opens modally: once it is up, `work`
// gets it (type into its fields, press its buttons). A dialog still open when the watchdog ends
// is rejected, so a fault shows as a failure, not as a hung test.
#include "untHuanhuo.h"
#include "ui_untHuanhuo.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

class ExchangeDriver {
public:
    explicit ExchangeDriver(std::function<void(TfrmHuanhuo&)> work) : m_work(std::move(work))
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<TfrmHuanhuo*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            m_poll.stop();
            opened = true;
            QApplication::setActiveWindow(dialog);
            m_work(*dialog);
            stillOpen = dialog->isVisible();
            if (stillOpen)
                dialog->reject();
        });
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        m_poll.start();
        m_watchdog.start(30000);
    }

    bool opened = false;
    bool stillOpen = false;   // the dialog was still open after `work`

    // Types `text` into a field as the cashier would, the field emptied first (without the change
    // an emptying keystroke would report).
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, text);
    }
    static void enter(QLineEdit* field) { QTest::keyClick(field, Qt::Key_Return); }

private:
    std::function<void(TfrmHuanhuo&)> m_work;
    QTimer m_poll;
    QTimer m_watchdog;
};
