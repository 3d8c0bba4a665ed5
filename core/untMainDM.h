#pragma once
// The data module: the two database connections of the whole run (the back office and the
// station's local database), the start-up that connects them, and the in-memory copies of the
// back-office tables. Exactly one instance, reached through MainDM.
#include "LocalDatabase.h"
#include "LocalTables.h"
#include "CallThread.h"
#include "MemTable.h"
#include "SaleRecord.h"
#include "ServerConnection.h"
#include "TableCopies.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The four values of DB.ini's [conn] section, the password in the clear.
struct DbIniValues {
    QString server;     // "host", "host,port" or a unix-socket folder ("/run/...", with ",port" too)
    QString user;
    QString password;
    QString database;
};

// <appPath>DB.ini.
QString DbIniPath(const QString& appPath);
// Reads DB.ini and unscrambles the password; the values as stored (the start-up trims them), a
// missing file or key as empty; a line that cannot be read is skipped. Throws qpos::IniError for a
// file that cannot be read.
DbIniValues ReadDbIni(const QString& path);
// Writes the four values into DB.ini's [conn] section, the password scrambled, keeping the rest of
// the file. Throws qpos::IniError when it cannot be read or written.
void WriteDbIni(const QString& path, const DbIniValues& values);

// The settings of a server connection from the four values, each trimmed: "Server" may carry a port
// as "host,port"; otherwise the port, like sslmode and the CA file, comes from Station.ini.
qpos::ServerSettings MakeServerSettings(const QString& server, const QString& database, const QString& user,
                                        const QString& password);

class TMainDM : public QObject {
    Q_OBJECT
    // The thread ADOCnServer lives on once DataModuleCreate made it (declared first: it outlives the
    // connection).
    std::unique_ptr<qpos::CallThread> m_serverThread;

public:
    explicit TMainDM(QObject* parent = nullptr);
    // Runs DataModuleDestroy.
    ~TMainDM() override;

    // The start-up: gives ADOCnServer a thread of its own (every call on it runs there, see
    // ServerCalls.h), reads DB.ini, connects to the back office (or let the cashier go stand-alone, or
    // correct the settings in the connection dialog), then open the local database. `appPath` empty:
    // the program folder. Throws qpos::ProgramExit when the program is to end: the dialog's exit
    // button (before the local database is opened) or a local database that cannot be opened.
    void DataModuleCreate(const QString& appPath = QString());
    // Disconnects the server, then the local database.
    void DataModuleDestroy();

    qpos::ServerConnection ADOCnServer;
    std::unique_ptr<qpos::LocalDatabase> ADOCnLocal;
    // The settings the next server connection attempt uses: from DB.ini at start-up, replaced by the
    // connection dialog's OK. After start-up, the settings of the server connection in use.
    qpos::ServerSettings p_ConnectionString;

    // The local tables over ADOCnLocal, there while it is open (from the end of DataModuleCreate).
    std::unique_ptr<SettingTable> dtSetting;
    std::unique_ptr<RetailMTable> dtRetailM;
    std::unique_ptr<RetailDTable> dtRetailD;
    std::unique_ptr<RetailTempTable> dtTempRetailD;
    std::unique_ptr<HungUpMTable> dtHungM;
    std::unique_ptr<HungUpDTable> dtHungD;
    std::unique_ptr<RetailPresentTable> dtRetail_Present;
    std::unique_ptr<CurPresentTable> dtCurPresent;

    // The two sale procedures on ADOCnServer, bound and refreshed by the start of the shift.
    TStoredProc spInsertM;
    TStoredProc spInsertD;
    // The goods lookup procedure on ADOCnServer, bound and refreshed by each server lookup.
    TStoredProc spGoodsGet;
    // The member-card and stored-value card checks on ADOCnServer, bound and refreshed by each check.
    TStoredProc spHykGet;
    TStoredProc spCzkGet;

    // The field-change handlers of the current sale's table RetailTemp: whoever writes a value into
    // its g_Price or g_Name calls them with the new value first. They pass it on to the sales
    // screen's current-goods labels (its _GoodsPrice and _GoodsName setters, registered below), so
    // every price written into a sale line is shown at once. No receiver: nothing is shown.
    void dtTempRetailDg_PriceValidate(double newValue);
    void dtTempRetailDg_NameValidate(const QString& newValue);
    std::function<void(double)> GoodsPriceReceiver;
    std::function<void(const QString&)> GoodsNameReceiver;

    // The copies of the back-office tables, loaded from their files at login.
    qpos::MemTable dtJvdSysConfig;
    qpos::MemTable dtJvdBasicCoin;
    qpos::MemTable dtStorage;
    qpos::MemTable dtGoods;
    qpos::MemTable dtPaymentForm;
    qpos::MemTable dtCashier;
    qpos::MemTable dtJvdPosSpecialPrice;
    qpos::MemTable dtJvdPosCounterInfo;
    qpos::MemTable dtMemCard;
    qpos::MemTable dtMulticode;
    qpos::MemTable dtJvdSysSalePromote;
    qpos::MemTable dtJvdPosVipCardlx;
    qpos::MemTable dtJvdBasicClass;
    qpos::MemTable dtJvdPosTrader;

    // The copies by table slot (TableCopies.h), the vacant slot empty.
    TableCopyTargets TableCopies();
    std::array<const qpos::MemTable*, TableSlotCount> TableCopies() const;

private:
    // One pass of the server loop's failure branch: the two messages, then the stand-alone question.
    // True when the cashier chose stand-alone.
    bool AskStandAlone();
    void RunConnectionDialog();
    void OpenLocalDatabase();
    void CloseLocalTables();
};

extern TMainDM* MainDM;
