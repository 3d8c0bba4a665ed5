#pragma once
// Shared by the start-up tests: a station folder of their own and a driver for the modal dialogs
// the start-up opens (a watchdog ends a dialog that stays open, and fails the test).
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "StationConfig.h"
#include "IniFile.h"
#include "ModalDriver.h"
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

// The start-up's driver: the generic one, and one that refuses any dialog.
class ModalDriver : public qpos::test::ModalDriver {
public:
    using qpos::test::ModalDriver::ModalDriver;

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
        driver->setDialogRequired(false);
        return driver;
    }
};

} // namespace startup_test
