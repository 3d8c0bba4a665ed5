#pragma once
// Shared by the start-up tests: a station folder of their own and a driver for the modal dialogs
// the start-up opens (a watchdog ends a dialog that stays open, and fails the test).
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "StationConfig.h"
#include "IniFile.h"
#include "ui_untConServer.h"
#include "untConServer.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace startup_test {

// A station folder: Station.ini (with a default server of its own, so a test can tell it from the
// built-in one) and, unless told otherwise, the local database keyed as Station.ini says.
class StationFolder {
public:
    static constexpr const char* DefaultServer = "10.20.30.40";

    explicit StationFolder(bool withLocalDatabase = true)
    {
        QVERIFY(m_dir.isValid());
        qpos::IniFile station(path() + QLatin1String(StationConfig::FileName));
        station.writeString(QStringLiteral("Server"), QStringLiteral("DefaultServer"), QLatin1String(DefaultServer));
        station.save(0600);
        setStation(StationConfig::load(path()));
        if (withLocalDatabase)
            createLocalDatabase(LocalDatabasePath(path()), Station().localDbKey);
    }

    // The folder with its trailing '/', as AppPath holds it.
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString dbIni() const { return path() + QStringLiteral("DB.ini"); }

private:
    QTemporaryDir m_dir;
};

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

    // For a start-up that must open no dialog: one that opens fails the test and is ended through
    // its exit button (so the start-up returns instead of asking again).
    static std::unique_ptr<ModalDriver> refuseAny()
    {
        auto driver = std::make_unique<ModalDriver>([](QDialog* d) {
            QTest::qFail(qPrintable(QStringLiteral("unexpected dialog: ") + d->windowTitle()), __FILE__, __LINE__);
            if (auto* dialog = qobject_cast<TfrmConServer*>(d))
                dialog->ui().btnExit->click();
            else
                d->done(QDialog::Rejected);
        });
        driver->m_dialogRequired = false;
        return driver;
    }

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

} // namespace startup_test
