// The program entry: the station's settings, the data module (server or stand-alone, and the local
// database), then the cashier login with the start-of-shift load. "End the program at once" arrives
// here as a qpos::ProgramExit.
#include "ExitPath.h"
#include "ProgramExit.h"
#include "Prompter.h"
#include "Services.h"
#include "StationApplication.h"
#include "StationConfig.h"
#include "TimeZone.h"
#include "untGlobal.h"
#include "untLogin.h"
#include "untMainDM.h"

#include <QLabel>
#include <QMainWindow>

#include <exception>
#include <memory>

namespace {

void showFatal(const QString& text)
{
    qpos::services().prompter->message(nullptr, ApplicationTitle, text, qpos::PromptIcon::Stop,
                                       qpos::PromptButtons::Ok);
}

// The station's main window after a good login: who is logged in and whether the back office is
// reachable. The sales screen takes its place.
std::unique_ptr<QMainWindow> makeMainWindow()
{
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(ApplicationTitle);
    auto* status = new QLabel(window.get());
    status->setTextFormat(Qt::PlainText);
    status->setAlignment(Qt::AlignCenter);
    status->setText(QStringLiteral("收银员：%1(%2)    %3")
                        .arg(CashierName, CashierID, IsLinked ? QStringLiteral("联机") : QStringLiteral("单机")));
    window->setCentralWidget(status);
    window->resize(800, 600);
    return window;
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
        const std::unique_ptr<QMainWindow> window = makeMainWindow();
        window->showMaximized();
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

    const int code = runStation(app);
    // A restart or power-off chosen on the way out, now that nothing is written any more.
    RunPendingPowerRequest();
    return code;
}
