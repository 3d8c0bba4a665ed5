/*
 * Connects the station to its back office and opens its local database, then hands both
 * connections to the rest of the program through shared pointers. DataModuleCreate drives the
 * start-up: it reads DB.ini, turns the values into server settings, tries the server until it
 * connects, the cashier chooses to work alone or the program is to end, and only then opens the
 * local tables. Destruction runs the same ground backwards. The login later fills the table copies
 * through the slot list at the end.
 */
#include "untMainDM.h"

#include "IniFile.h"
#include "LocalSchema.h"
#include "ProgramExit.h"
#include "Prompter.h"
#include "ServerCalls.h"
#include "Services.h"
#include "StationConfig.h"
#include "untConServer.h"
#include "untConstant.h"
#include "untGlobal.h"

// The constructor does not set this; the creator of the instance has to. The login's dataModule()
// throws while it is null.
TMainDM* MainDM = nullptr;

namespace {

const QString ConnSection = QStringLiteral("conn");

} // namespace

QString DbIniPath(const QString& appPath)
{
    // Joined without a separator, so appPath must end in one: "/pos/" gives "/pos/DB.ini", while
    // "/pos" would give "/posDB.ini".
    return appPath + QStringLiteral("DB.ini");
}

DbIniValues ReadDbIni(const QString& path)
{
    const qpos::IniFile ini = qpos::IniFile::load(path);
    DbIniValues values;
    values.server = ini.readString(ConnSection, QStringLiteral("Server"));
    values.user = ini.readString(ConnSection, QStringLiteral("User"));
    // Mode "1" here undoes the mode "0" used in WriteDbIni; the other arguments must stay the same
    // in both, or stored passwords no longer read back.
    values.password = EncryptStr(ini.readString(ConnSection, QStringLiteral("PassWord")), QStringLiteral("1"), QString());
    values.database = ini.readString(ConnSection, QStringLiteral("DataBase"));
    return values;
}

void WriteDbIni(const QString& path, const DbIniValues& values)
{
    // Loaded before anything is changed: if this throws, the file on disk has not been touched.
    qpos::IniFile ini = qpos::IniFile::load(path);
    ini.writeString(ConnSection, QStringLiteral("Server"), values.server);
    ini.writeString(ConnSection, QStringLiteral("User"), values.user);
    ini.writeString(ConnSection, QStringLiteral("PassWord"), EncryptStr(values.password, QStringLiteral("0"), QString()));
    ini.writeString(ConnSection, QStringLiteral("DataBase"), values.database);
    ini.save(0600);   // it holds the back-office password
}

qpos::ServerSettings MakeServerSettings(const QString& server, const QString& database, const QString& user,
                                        const QString& password)
{
    const StationConfig& station = Station();
    qpos::ServerSettings settings;
    settings.port = station.defaultPort;
    // An empty station value leaves the default that ServerSettings starts with.
    if (!station.sslMode.isEmpty())
        settings.sslMode = station.sslMode;
    settings.sslRootCert = station.sslRootCert;

    QString host = server.trimmed();
    // "host,port", as a server name with its port has always been written.
    const qsizetype comma = host.lastIndexOf(QLatin1Char(','));
    // The last comma splits the name: "db1, 1500" gives host "db1" and port 1500. "db1,70000"
    // fails the range test, so the host stays "db1,70000" and the port stays the station's
    // default.
    if (comma >= 0) {
        const QString portText = host.mid(comma + 1).trimmed();
        // At most five digits, so toInt cannot overflow; a rejected text becomes port 0, which the
        // range test below refuses.
        bool digitsOnly = !portText.isEmpty() && portText.size() <= 5;
        for (QChar c : portText)
            digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const int port = digitsOnly ? portText.toInt() : 0;
        if (port >= 1 && port <= 65535) {
            settings.port = port;
            host = host.left(comma).trimmed();
        }
        // Anything else stays part of the name, and the connection fails on it.
    }
    settings.host = host;
    settings.database = database.trimmed();
    settings.user = user.trimmed();
    settings.password = password.trimmed();
    return settings;
}

TMainDM::TMainDM(QObject* parent) : QObject(parent) {}

TMainDM::~TMainDM()
{
    // Runs while the members still exist, because closing the server connection needs both it and
    // its thread.
    DataModuleDestroy();
    if (MainDM == this)
        MainDM = nullptr;
}

void TMainDM::DataModuleCreate(const QString& appPath)
{
    AppPath = appPath.isEmpty() ? GetAppPath() : appPath;
    IsLinked = false;
    IsClosing = false;
    bool standAlone = false;
    // A repeated call keeps the thread it already has, and a thread set on the connection from
    // elsewhere is not replaced.
    if (!m_serverThread && !ADOCnServer.callThread()) {
        m_serverThread = std::make_unique<qpos::CallThread>("server calls");
        ADOCnServer.setCallThread(m_serverThread.get());
    }
    qpos::onServerThread(ADOCnServer, [&] { ADOCnServer.close(); });
    // The table objects go before the database they were built on.
    CloseLocalTables();
    ADOCnLocal.reset();

    DbIniValues dbIni;
    try {
        dbIni = ReadDbIni(DbIniPath(AppPath));
    } catch (const qpos::IniError& error) {
        // Read as if the file were missing: the connection fails and the cashier can go on
        // stand-alone or correct the settings. The file itself is left as it is.
        ShowMsg(QString::fromStdString(error.what()), qpos::PromptIcon::Stop);
    }
    p_ConnectionString = MakeServerSettings(dbIni.server, dbIni.database, dbIni.user, dbIni.password);

    // Each pass reads p_ConnectionString again, so settings replaced in the connection dialog
    // count from the next attempt. A failed open is closed before the cashier is asked.
    while (!IsLinked && !IsClosing && !standAlone) {
        try {
            qpos::onServerThread(ADOCnServer, [&] { ADOCnServer.open(p_ConnectionString); });
            IsLinked = true;
        } catch (const qpos::ServerError&) {
            IsLinked = false;
            qpos::onServerThread(ADOCnServer, [&] { ADOCnServer.close(); });
            if (AskStandAlone())
                standAlone = true;
            else
                RunConnectionDialog();
        }
    }

    if (IsClosing)
        throw qpos::ProgramExit{0};

    // Offline too: every server call then fails and its caller falls back.
    ServerConn = &ADOCnServer;
    OpenLocalDatabase();
    // Set only once the local database is open and its tables are built; a failure there throws
    // before this line.
    LocalConn = ADOCnLocal.get();
}

bool TMainDM::AskStandAlone()
{
    // The error is shown alone first, then again inside the question. Only Yes means stand-alone;
    // any other answer leads to the connection dialog.
    ShowMsg(64981);
    const QString question = QStringLiteral("Server") + LoadStr(64981) + QLatin1Char('\r') + LoadStr(64945);
    return ShowMsg(question, qpos::PromptIcon::Stop, qpos::PromptButtons::YesNo) == qpos::PromptAnswer::Yes;
}

void TMainDM::RunConnectionDialog()
{
    auto* dialog = new TfrmConServer(*this);
    dialog->setWindowTitle(LoadStr(64926));
    dialog->exec();  // the dialog frees itself when it closes
    // Turns an exit asked for during the dialog into an exception, which leaves the connection
    // loop at once.
    qpos::throwIfExitRequested();
}

void TMainDM::OpenLocalDatabase()
{
    try {
        ADOCnLocal = std::make_unique<qpos::LocalDatabase>(LocalDatabasePath(AppPath), Station().localDbKey);
        // The schema is upgraded before any table object is built on it, and a failed upgrade ends
        // the program just as a failed open does.
        upgradeLocalSchema(*ADOCnLocal);
    } catch (const qpos::LocalDbError&) {
        ShowMsg(64973);
        throw qpos::ProgramExit{1};
    }
    qpos::LocalDatabase& local = *ADOCnLocal;
    dtSetting = std::make_unique<SettingTable>(local);
    dtRetailM = std::make_unique<RetailMTable>(local);
    dtRetailD = std::make_unique<RetailDTable>(local);
    dtTempRetailD = std::make_unique<RetailTempTable>(local);
    dtHungM = std::make_unique<HungUpMTable>(local);
    dtHungD = std::make_unique<HungUpDTable>(local);
    dtRetail_Present = std::make_unique<RetailPresentTable>(local);
    dtCurPresent = std::make_unique<CurPresentTable>(local);
}

void TMainDM::CloseLocalTables()
{
    dtSetting.reset();
    dtRetailM.reset();
    dtRetailD.reset();
    dtTempRetailD.reset();
    dtHungM.reset();
    dtHungD.reset();
    dtRetail_Present.reset();
    dtCurPresent.reset();
}

void TMainDM::DataModuleDestroy()
{
    // The station state must not keep pointing at connections that are gone.
    if (ServerConn == &ADOCnServer)
        ServerConn = nullptr;
    // Compared before the reset below, while the address is still known; a pointer set to another
    // database is left alone.
    if (ADOCnLocal && LocalConn == ADOCnLocal.get())
        LocalConn = nullptr;
    qpos::onServerThread(ADOCnServer, [&] { ADOCnServer.close(); });
    CloseLocalTables();
    ADOCnLocal.reset();
}

void TMainDM::dtTempRetailDg_PriceValidate(double newValue)
{
    // Calling an empty std::function would throw, so the test is needed while no sales screen is
    // registered.
    if (GoodsPriceReceiver)
        GoodsPriceReceiver(newValue);
}

void TMainDM::dtTempRetailDg_NameValidate(const QString& newValue)
{
    if (GoodsNameReceiver)
        GoodsNameReceiver(newValue);
}

TableCopyTargets TMainDM::TableCopies()
{
    // Position decides which table a copy file is loaded into, so the order must follow the slots,
    // and the null entry must stay to keep the later ones in place.
    return {&dtJvdSysConfig, &dtJvdBasicCoin, &dtStorage, &dtGoods, &dtPaymentForm, &dtCashier,
            &dtJvdPosSpecialPrice, &dtJvdPosCounterInfo, nullptr, &dtMemCard, &dtMulticode,
            &dtJvdSysSalePromote, &dtJvdPosVipCardlx, &dtJvdBasicClass, &dtJvdPosTrader};
}

std::array<const qpos::MemTable*, TableSlotCount> TMainDM::TableCopies() const
{
    // Same order as the list above; change both together.
    return {&dtJvdSysConfig, &dtJvdBasicCoin, &dtStorage, &dtGoods, &dtPaymentForm, &dtCashier,
            &dtJvdPosSpecialPrice, &dtJvdPosCounterInfo, nullptr, &dtMemCard, &dtMulticode,
            &dtJvdSysSalePromote, &dtJvdPosVipCardlx, &dtJvdBasicClass, &dtJvdPosTrader};
}
