// The program entry: the station's settings, the data module (server or stand-alone, and the local
// database), the cashier login with the start-of-shift load, then the sales screen until the program
// ends. "End the program at once" arrives here as a qpos::ProgramExit.
#include "ProgramExit.h"
#include "Prompter.h"
#include "Services.h"
#include "StationConfig.h"
#include "TimeZone.h"
#include "untGlobal.h"
#include "untLogin.h"
#include "untMain.h"
#include "untMainDM.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>

#include <exception>
#include <memory>

namespace {

const QString ApplicationTitle = QStringLiteral("QuorvelPOS前台");

// Chinese text renders with a font that has the characters, when the machine has it.
void useChineseFont(QApplication& app)
{
    const QString family = QStringLiteral("WenQuanYi Micro Hei");
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        QFont font = app.font();
        font.setFamily(family);
        app.setFont(font);
    }
}

// The toolkit's own texts (standard buttons such as 确定, 取消, 是, 否) in Simplified Chinese.
void useChineseToolkitTexts(QApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

void showFatal(const QString& text)
{
    qpos::services().prompter->message(nullptr, ApplicationTitle, text, qpos::PromptIcon::Stop,
                                       qpos::PromptButtons::Ok);
}

} // namespace

int main(int argc, char** argv)
{
    qpos::pinLocalTimeZone();
    qpos::GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QuorvelPOS"));
    QGuiApplication::setApplicationDisplayName(ApplicationTitle);
    useChineseFont(app);
    useChineseToolkitTexts(app);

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
