// Prepares a station folder:
//   station-init DIR [--pos-no NN]
//       writes DIR/Station.ini with defaults when it is absent (mode 0600), then creates the local
//       database DIR/ZelkDLL/ZelkPos.Dll keyed with its key; with --pos-no, a Setting row with that
//       station number, the default function keys (SetDefaultFunctionKeys) and the devices and print
//       mode it runs with. An existing database is never touched (exit code 2). DB.ini is left alone.
//   station-init DIR --write-dbini SERVER DATABASE USER PASSWORD
//       writes DIR/DB.ini as the connection dialog does (the password scrambled). PASSWORD "-" reads
//       it from the first line of stdin, so that it never shows in the process list.
//   station-init DIR --unlock-code
//       sets the station unlock code of the lock dialog: read from the first line of stdin (never
//       from the command line), stored in DIR/Station.ini as its hash; an empty line removes it.
//   station-init DIR --receipt-printer MODEL FILE
//       a station without a printer prints into FILE: Station.ini maps LPT1 to FILE (made empty
//       when absent), and the Setting row names MODEL on LPT1. Read FILE with receipt-viewer.
// Each refuses a folder whose station is running (it holds the folder's lock for as long as it changes
// the folder): the station would go on with the files changed under it.
// Exit codes: 0 done, 1 error or wrong arguments, 2 the database exists already, 3 the station runs.
#include "IniFile.h"
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "PasswordHash.h"
#include "PrinterProfile.h"
#include "StationConfig.h"
#include "StationFolderLock.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace {

constexpr int kExitError = 1;
constexpr int kExitDatabaseExists = 2;
constexpr int kExitStationRuns = 3;

void say(FILE* stream, const QString& text)
{
    std::fputs(qUtf8Printable(text + QLatin1Char('\n')), stream);
}

int usage()
{
    say(stderr, QStringLiteral("usage: station-init DIR [--pos-no NN]\n"
                               "       station-init DIR --write-dbini SERVER DATABASE USER PASSWORD\n"
                               "       station-init DIR --unlock-code   (the code on stdin)\n"
                               "       station-init DIR --receipt-printer MODEL FILE"));
    return kExitError;
}

QString folderPath(const QString& dir)
{
    return QDir(dir).absolutePath() + QLatin1Char('/');
}

StationConfig stationConfig(const QString& folder)
{
    const QString path = folder + QLatin1String(StationConfig::FileName);
    if (StationConfig::writeNew(path))
        say(stdout, QStringLiteral("已写入 %1（默认设置，本站自己的密钥）").arg(path));
    return StationConfig::load(folder);
}

// The devices and the print mode a new station runs with (no printer, no display, printing while
// scanning), stored as the settings dialog's lists name them, so that the dialog shows what it does.
void setDefaultDevices(SettingRow& row)
{
    row.BillPrinterType = LoadStr(msgid::NoDevice);
    row.BillPrinterInterface = QStringLiteral("LPT1");
    row.CustomerScreenType = LoadStr(msgid::NoDevice);
    row.CustomerScreenInterface = QStringLiteral("COM1");
    row.PrintMode = LoadStr(msgid::PrintOnScanText);
}

int initStation(const QString& folder, const std::optional<QString>& posNo)
{
    const QString dbPath = LocalDatabasePath(folder);
    if (QFileInfo::exists(dbPath) || QFileInfo(dbPath).isSymLink()) {
        say(stderr, QStringLiteral("本地数据库 %1 已存在，未做任何改动。").arg(dbPath));
        return kExitDatabaseExists;
    }
    if (!QDir().mkpath(folder + QStringLiteral("ZelkDLL"))) {
        say(stderr, QStringLiteral("无法建立目录 %1ZelkDLL").arg(folder));
        return kExitError;
    }
    const StationConfig config = stationConfig(folder);
    try {
        createLocalDatabase(dbPath, config.localDbKey, [&](qpos::LocalDatabase& db) {
            if (posNo) {
                SettingRow row;
                row.Pos_NO = *posNo;
                SetDefaultFunctionKeys(row);
                setDefaultDevices(row);
                SettingTable(db).save(row);
            }
        });
    } catch (const LocalDatabaseExists&) {
        say(stderr, QStringLiteral("本地数据库 %1 已存在，未做任何改动。").arg(dbPath));
        return kExitDatabaseExists;
    }
    say(stdout, QStringLiteral("已建立本地数据库 %1").arg(dbPath));
    return 0;
}

int writeDbIni(const QString& folder, const QStringList& values)
{
    const StationConfig config = stationConfig(folder);
    setStation(config);
    const QString path = folder + QStringLiteral("DB.ini");
    qpos::IniFile ini = qpos::IniFile::load(path);
    ini.writeString(QStringLiteral("conn"), QStringLiteral("Server"), values.at(0));
    ini.writeString(QStringLiteral("conn"), QStringLiteral("User"), values.at(2));
    QString password = values.at(3);
    if (password == QLatin1String("-")) {
        QTextStream in(stdin);
        password = in.readLine();
    }
    ini.writeString(QStringLiteral("conn"), QStringLiteral("PassWord"), EncryptStr(password, QStringLiteral("0"), QString()));
    ini.writeString(QStringLiteral("conn"), QStringLiteral("DataBase"), values.at(1));
    ini.save(0600);
    say(stdout, QStringLiteral("已写入 %1").arg(path));
    return 0;
}

int setReceiptPrinter(const QString& folder, const QString& model, const QString& file)
{
    if (!PrinterModelNames().contains(model)) {
        say(stderr, QStringLiteral("打印机型号应为：%1").arg(PrinterModelNames().join(QStringLiteral("、"))));
        return kExitError;
    }
    const QString capture = QFileInfo(file).absoluteFilePath();
    // The capture holds the sales printed: readable by the station's user only, like its other files.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QFile out(capture);
    if (!out.exists() && !out.open(QIODevice::WriteOnly, ownerOnly)) {
        say(stderr, QStringLiteral("无法建立 %1：%2").arg(capture, out.errorString()));
        return kExitError;
    }
    out.close();
    if (QFileInfo(capture).isFile() && !out.setPermissions(ownerOnly)) {
        say(stderr, QStringLiteral("无法设置 %1 的权限：%2").arg(capture, out.errorString()));
        return kExitError;
    }
    const QString dbPath = LocalDatabasePath(folder);
    if (!QFileInfo::exists(dbPath)) {
        say(stderr, QStringLiteral("本地数据库 %1 不存在，请先建立站点。").arg(dbPath));
        return kExitError;
    }
    const StationConfig config = stationConfig(folder);
    qpos::IniFile ini = qpos::IniFile::load(folder + QLatin1String(StationConfig::FileName));
    ini.writeString(QStringLiteral("Ports"), QStringLiteral("LPT1"), capture);
    ini.save(0600);
    qpos::LocalDatabase db(dbPath, config.localDbKey);
    SettingTable settings(db);
    SettingRow row = settings.first().value_or(SettingRow{});
    row.BillPrinterType = model;
    row.BillPrinterInterface = QStringLiteral("LPT1");
    row.IsWindowPrint = false;
    settings.save(row);
    say(stdout, QStringLiteral("小票打印机 %1 打印到 %2").arg(model, capture));
    return 0;
}

int setUnlockCode(const QString& folder)
{
    const StationConfig config = stationConfig(folder);
    QTextStream in(stdin);
    const QString code = in.readLine().trimmed();
    qpos::IniFile ini = qpos::IniFile::load(folder + QLatin1String(StationConfig::FileName));
    ini.writeString(QStringLiteral("Security"), QStringLiteral("UnlockCodeHash"),
                    code.isEmpty() ? QString() : qpos::password_hash::hash(code, config.passwordHashIterations));
    ini.save(0600);
    say(stdout, code.isEmpty() ? QStringLiteral("已取消解锁码") : QStringLiteral("已设置解锁码"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
        return usage();
    const QString folder = folderPath(args.takeFirst());

    // A folder not there yet has no station running in it.
    std::unique_ptr<qpos::ProcessLock> lock;
    if (QFileInfo(folder).isDir()) {
        lock = LockStationFolder(folder);
        if (lock->state() == qpos::ProcessLock::State::HeldElsewhere) {
            say(stderr, QStringLiteral("前台POS正在 %1 运行，未做任何改动；请先退出前台POS。").arg(folder));
            return kExitStationRuns;
        }
        if (lock->state() == qpos::ProcessLock::State::Failed) {
            say(stderr, QStringLiteral("无法锁定站点目录 %1：%2").arg(folder, lock->error()));
            return kExitError;
        }
    }

    try {
        if (!args.isEmpty() && args.first() == QLatin1String("--write-dbini")) {
            if (args.size() != 5)
                return usage();
            args.removeFirst();
            return writeDbIni(folder, args);
        }
        if (!args.isEmpty() && args.first() == QLatin1String("--unlock-code")) {
            if (args.size() != 1)
                return usage();
            return setUnlockCode(folder);
        }
        if (!args.isEmpty() && args.first() == QLatin1String("--receipt-printer")) {
            if (args.size() != 3)
                return usage();
            return setReceiptPrinter(folder, args.at(1), args.at(2));
        }
        std::optional<QString> posNo;
        if (!args.isEmpty()) {
            if (args.size() != 2 || args.first() != QLatin1String("--pos-no"))
                return usage();
            static const QRegularExpression twoDigits(QStringLiteral("^[0-9]{2}$"));
            if (!twoDigits.match(args.at(1)).hasMatch()) {
                say(stderr, QStringLiteral("台号应为两位数字：%1").arg(args.at(1)));
                return kExitError;
            }
            posNo = args.at(1);
        }
        return initStation(folder, posNo);
    } catch (const std::exception& e) {
        say(stderr, QString::fromUtf8(e.what()));
        return kExitError;
    }
}
