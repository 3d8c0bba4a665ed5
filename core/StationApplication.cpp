#include "StationApplication.h"

#include "BlockedKeyRelay.h"
#include "KeyboardReturn.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

const QString ApplicationTitle = QStringLiteral("QuorvelPOS前台");

namespace {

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

// The toolkit's own texts (standard buttons such as 确定, 取消, 是, 否) in Simplified Chinese, and dates and
// numbers shown the Chinese way whatever locale the till's system was left in.
void useChineseToolkitTexts(QApplication& app)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto* translator = new QTranslator(&app);
    if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

} // namespace

void SetUpStationApplication(QApplication& app)
{
    QCoreApplication::setApplicationName(QStringLiteral("QuorvelPOS"));
    QGuiApplication::setApplicationDisplayName(ApplicationTitle);
    useChineseFont(app);
    useChineseToolkitTexts(app);
    InstallKeyboardReturn(app);
    InstallBlockedKeyRelay();
}
