// The program entry: the station folder claimed (one station per folder), the station's settings,
// the data module (server or stand-alone, and the local database), the cashier login with the
// start-of-shift load, then the sales screen until the program ends. "End the program at once"
// arrives here as a qpos::ProgramExit.
#include "ExitPath.h"
#include "ProgramExit.h"
#include "Prompter.h"
#include "Services.h"
#include "StationApplication.h"
#include "StationConfig.h"
#include "StationFolderLock.h"
#include "TimeZone.h"
#include "untGlobal.h"
#include "untLogin.h"
#include "untMain.h"
#include "untMainDM.h"

#include <QPointer>
#include <QScopeGuard>

#include <exception>
#include <memory>

namespace {

void showFatal(const QString& text)
{
    qpos::services().prompter->message(nullptr, ApplicationTitle, text, qpos::PromptIcon::Stop,
                                       qpos::PromptButtons::Ok);
}

// The run from the data module to the end of the message loop; both databases are closed when it returns.
int runStation(qpos::GuardedApplication& app)
{
    std::unique_ptr<TMainDM> dataModule;
    try {
        setStation(StationConfig::load(GetAppPath()));
        dataModule = std::make_unique<TMainDM>();
        MainDM = dataModule.get();
        MainDM->DataModuleCreate();
        if (!runLoginAndShift())
            return 0;
        // The sales screen releases itself when it closes; whatever else ends the run releases it
        // here, before the data module it works on.
        QPointer<TfrmMain> screen = new TfrmMain;
        const auto release = qScopeGuard([&] { delete screen.data(); });
        screen->showOnScreen();
        const int code = app.exec();
        qpos::throwIfExitRequested();
        return code;
    } catch (const qpos::ProgramExit& exit) {
        return exit.code;
    } catch (const std::exception& error) {
        showFatal(QString::fromUtf8(error.what()));
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    qpos::pinLocalTimeZone();
    qpos::GuardedApplication app(argc, argv);
    SetUpStationApplication(app);
    // Before anything in the folder is read or written: one station per folder, held to the end.
    const auto folderLock = ClaimStationFolder(GetAppPath());
    if (!folderLock)
        return 1;

    const int code = runStation(app);
    // A restart or power-off chosen on the way out, now that nothing is written any more.
    RunPendingPowerRequest();
    return code;
}
