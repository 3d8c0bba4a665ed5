#include "untLogin.h"

#include "ui_untLogin.h"

#include <QCoreApplication>

#include "AdoXml.h"
#include "CashierCheck.h"
#include "Clock.h"
#include "LocalDatabase.h"
#include "LocalTables.h"
#include "ProgramExit.h"
#include "Prompter.h"
#include "SaleRecord.h"
#include "ServerCalls.h"
#include "ServerConnection.h"
#include "ServerThreadLink.h"
#include "Services.h"
#include "StationConfig.h"
#include "SystemClock.h"
#include "SystemVariables.h"
#include "TableCopies.h"
#include "WaitCursor.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untMainDM.h"
#include "untSetting.h"

#include <QApplication>
#include <QPointer>
#include <QSet>

#include <exception>
#include <utility>
#include <vector>

std::function<void(QWidget* owner)> LoginSettingsDialog = RunStationSettings;

namespace {

constexpr int kMsgNoCashiers = 64882;
constexpr int kMsgWrongPassword = 64970;
constexpr int kMsgUnknownCashier = 64968;
constexpr int kMsgInvalidStatus = 64969;
constexpr int kMsgThirdTry = 64972;
constexpr int kMsgLocalDbError = 64973;
constexpr int kMsgGoOnUploading = 64942;

constexpr int kMaxTries = 3;
constexpr int kSettingsRight = 18;      // position, counted from 1
constexpr int kPurgeAfterDays = 20;
constexpr int kEndProgramCode = 1;

const QString kPromptText = QStringLiteral("请输入正确的工号登录...");
const QString kLoadingText = QStringLiteral("系统载入中，请稍候...");


TMainDM& dataModule()
{
    if (!MainDM)
        throw std::runtime_error("数据模块未创建");
    return *MainDM;
}


} // namespace

// ---- the dialog

TfrmLogin::TfrmLogin(QWidget* parent) : TfrmBase(parent), m_ui(std::make_unique<Ui::TfrmLogin>())
{
    m_ui->setupUi(this);
    Label1 = m_ui->Label1;
    GroupBox1 = m_ui->GroupBox1;
    edtOperator = m_ui->edtOperator;
    edtPassword = m_ui->edtPassword;
    btnOK = m_ui->btnOK;
    btnCancel = m_ui->btnCancel;
    btnSet = m_ui->btnSet;
    // Only the dialog's own buttons end the login.
    setCloseBox(false);
    setEscCloses(false);
    connect(btnOK, &QPushButton::clicked, this, &TfrmLogin::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmLogin::btnCancelClick);
    connect(btnSet, &QPushButton::clicked, this, &TfrmLogin::btnSetClick);
    FormCreate();
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::FormCreate()
{
    // Every login starts in the normal work mode; the settings dialog may change it for this login.
    WorkMode = LoadStr(msgid::NormalWorkMode);
    if (IsLinked)
        ClockStep();
    PassErrCount = 0;
    LoginOK = false;
    LoginCloseFlag = false;
    LoadCashiers();
}

QDateTime TfrmLogin::GetServerDate()
{
    qpos::ServerConnection& server = dataModule().ADOCnServer;
    const qpos::MemTable result =
        qpos::onServerThread(server, [&] { return server.queryTable(QStringLiteral("select getdate() as mydate")); });
    const int column = result.requireColumn(u"mydate");
    if (result.isEmpty() || result.isNull(0, column))
        throw qpos::ServerError(QStringLiteral("服务器没有返回时间"));
    return result.value(0, column).toDateTime();
}

void TfrmLogin::ClockStep()
{
    // Only the day is compared: a clock some hours off on the right day is left alone. Nothing in
    // this step may stop the login.
    try {
        const QString format = QStringLiteral("yyyy-MM-dd");
        const QString stationDay = qpos::services().clock->now().toString(format);
        if (GetServerDate().toString(format) == stationDay)
            return;
        if (!qpos::services().systemClock->setLocalTime(GetServerDate()))
            return;
        ShowMsg(QStringLiteral("与服务器时间不同，修改成服务器同步时间"), qpos::PromptIcon::Information,
                qpos::PromptButtons::Ok, this, QStringLiteral("时间提示"));
    } catch (const std::exception&) {
    }
}

void TfrmLogin::LoadCashiers()
{
    LoadCashierList(m_cashiers, [] { IsLinked = false; }, this);
}

void TfrmLogin::FormShow()
{
    edtOperator->setFocus();
}

int TfrmLogin::CheckCashier()
{
    CashierEntry entry;
    const int result = CheckCashierEntry(m_cashiers, edtOperator->text(), edtPassword->text(), entry);
    if (result == NoCashiers)
        return result;
    CashierID = entry.id;
    if (entry.found) {
        CashierName = entry.name;
        CashierPass = entry.passHash;
        CashierRights = entry.rights;
    }
    return result;
}

void TfrmLogin::CountFailedTry(QLineEdit* focusTo)
{
    ++PassErrCount;
    if (PassErrCount < kMaxTries) {
        focusTo->setFocus();
        return;
    }
    ShowMsg(kMsgThirdTry, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
    LoginCloseFlag = true;
}

void TfrmLogin::btnOKClick()
{
    if (IsClosing)
        return;
    {
        WaitCursor wait;
        // A refusal names the id as typed, as the cashier switch's does.
        const QString typedId = edtOperator->text().trimmed();
        switch (CheckCashier()) {
        case NoCashiers:
            ShowMsg(kMsgNoCashiers, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
            IsClosing = true;
            LoginCloseFlag = true;
            break;
        case WrongPassword:
            ShowMsg(kMsgWrongPassword, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
            CountFailedTry(edtPassword);
            break;
        case UnknownCashier:
            ShowMsg(kMsgUnknownCashier, {typedId}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
            CountFailedTry(edtOperator);
            break;
        case InvalidStatus:
            ShowMsg(kMsgInvalidStatus, {typedId}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
            CountFailedTry(edtOperator);
            break;
        case CashierAccepted:
            setCursor(Qt::WaitCursor);
            Label1->setText(kLoadingText);
            repaint();
            try {
                InitSystemData();
            } catch (const qpos::ProgramExit&) {
                throw;
            } catch (const LocalTablesNotOpened&) {
                // Told already; the dialog stays open for another try, or for 退出.
                unsetCursor();
                Label1->setText(kPromptText);
                return;
            } catch (...) {
                // The dialog stays open for another try: it must not go on saying it is loading.
                unsetCursor();
                Label1->setText(kPromptText);
                throw;
            }
            unsetCursor();
            LoginCloseFlag = false;
            PassErrCount = 0;
            LoginOK = true;
            break;
        default:
            break;
        }
    }
    if (LoginCloseFlag || PassErrCount == 0) {
        if (LoginOK)
            accept();
        else
            reject();
    }
}

void TfrmLogin::btnCancelClick()
{
    LoginOK = false;
    IsClosing = true;
    reject();
}

void TfrmLogin::btnSetClick()
{
    // No try is counted here.
    switch (CheckCashier()) {
    case NoCashiers:
        ShowMsg(kMsgNoCashiers, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        IsClosing = true;
        throw qpos::ProgramExit{kEndProgramCode};
    case WrongPassword:
        edtPassword->setFocus();
        return;
    case UnknownCashier:
        edtOperator->setFocus();
        return;
    case CashierAccepted:
        if (HasRight(CashierRights, kSettingsRight)) {
            if (LoginSettingsDialog)
                LoginSettingsDialog(this);
        } else {
            ShowMsg(QStringLiteral("对不起，你无权限进行前台设置！"), qpos::PromptIcon::None, qpos::PromptButtons::Ok,
                    nullptr, QStringLiteral("提示"));
        }
        return;
    default:
        return;
    }
}

// ---- the start-of-shift sequence

// The shift load's server work (the copy, the upload) runs on the server connection's thread; the
// dialog goes on painting meanwhile. Its local steps run here between them: the dialog and its
// loading text are repainted between those too (typing and clicks wait until it is done).
static void keepPainting()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

void TfrmLogin::InitSystemData()
{
    TMainDM& dm = dataModule();
    // 1. The login date, once: the purge counts back from it.
    const QDate loginDate = qpos::services().clock->now().date();

    // 3. The sale procedures of this shift. Without them the shift runs offline.
    TStoredProc* masterProc = &dm.spInsertM;
    TStoredProc* lineProc = &dm.spInsertD;
    if (IsLinked) {
        try {
            BindSaleProcsOnServerThread(*masterProc, *lineProc, dm.ADOCnServer);
        } catch (const std::exception&) {
            IsLinked = false;
        }
    }

    keepPainting();
    // 4. Whether the member cards are copied this time.
    bool memberCardSwitch = false;
    if (IsLinked) {
        try {
            memberCardSwitch = qpos::onServerThread(dm.ADOCnServer, [&] { return ReadMemberCardSwitch(dm.ADOCnServer); });
        } catch (const std::exception&) {
            IsLinked = false;
        }
    }

    keepPainting();
    // 5, 6. Copy (online) and load the table copies; their failures end the program.
    CopiedTables copied;
    if (IsLinked) {
        // The copy jobs, the one on the station's connection included, run away from the screen's
        // thread; a failure's message comes back to it, and the program ends from here.
        copied = qpos::onServerThread(dm.ADOCnServer, [&] {
            return CopyServerTables(dm.ADOCnServer, dm.p_ConnectionString, AppPath, memberCardSwitch, this);
        });
    }
    keepPainting();
    LoadTableCopies(AppPath, dm.TableCopies(), this, &copied);

    keepPainting();
    // 7. The local tables.
    qpos::LocalDatabase* local = dm.ADOCnLocal.get();
    try {
        if (!local)
            throw qpos::LocalDbError(QStringLiteral("本地数据库未打开"));
        OpenLocalTables(*local);
    } catch (const qpos::LocalDbDamaged& e) {
        ShowMsg(LoadStr(kMsgLocalDbError) + QLatin1Char('\r') + e.stationText(), qpos::PromptIcon::Stop,
                qpos::PromptButtons::Ok, this);
        throw LocalTablesNotOpened(QString::fromUtf8(e.what()), e.sqliteCode());
    } catch (const std::exception& e) {
        ShowMsg(kMsgLocalDbError, {}, qpos::PromptIcon::Stop, qpos::PromptButtons::Ok, this);
        throw LocalTablesNotOpened(QString::fromUtf8(e.what()));
    }

    // 8. System variables, the settings row with the station-number test, the value-added gift.
    LoadSystemVariables(dm.dtJvdSysConfig, dm.dtStorage, SettingTable(*local).first(), dm.dtJvdSysSalePromote,
                        this);

    keepPainting();
    // 9. The sales still unsent. A sale without lines asks whether to go on; No leaves the shift
    // offline, which ends the run. A sale the server will not take as it is (a conflict, values it
    // refuses) is set aside and told of; the others go on and the shift stays online.
    if (IsLinked) {
        ServerThreadLink link(dm.ADOCnServer);
        const UploadTally tally = UploadUnsentSales(
            *local, link, *masterProc, *lineProc,
            [this](const QString&, const QString&) {
                if (AskYesNo(kMsgGoOnUploading, {}, this, LoadStr(msgid::Caption)))
                    return true;
                IsLinked = false;
                return false;
            },
            [] { return !IsLinked; });
        ReportSetAsideSales(tally.setAside, this);
    }

    keepPainting();
    // 10. Old sent sales, online or not.
    PurgeOldSales(*local, loginDate);

    // 11. Suspended sales never outlive a login.
    ClearHungSales();
}

void OpenLocalTables(qpos::LocalDatabase& db)
{
    static const char* const statements[] = {
        "select * from Setting",
        "select * from RetailM",
        "select * from RetailD",
        "select * from HungUpM order by FlowNO DESC",
        "select * from HungUpD",
        "select * from RetailTemp",
        "select * from Retail_Present",
    };
    // A damaged page anywhere stops the shift here, before the upload, the purge or a sale writes
    // to the file: it is kept as it is for whoever rescues its sales. Checked first, so that the
    // page is named even when it is one the reads below would meet.
    db.checkPages();
    // A read proves the table is there and readable with the key; the rows themselves are read
    // where they are used.
    for (const char* statement : statements)
        db.query(QLatin1String(statement) + QStringLiteral(" limit 1"));
}

int PurgeOldSales(qpos::LocalDatabase& db, const QDate& loginDate)
{
    const QDateTime limit(loginDate.addDays(-kPurgeAfterDays), QTime(0, 0));
    RetailMTable masters(db);
    RetailDTable lines(db);

    qpos::LocalTransaction tx(db);
    // The keys first; nothing is deleted while a result is being read.
    const std::vector<RetailMRow> old = masters.sentBefore(limit);
    if (old.empty())
        return 0;
    std::vector<qint64> rowIds;
    rowIds.reserve(old.size());
    QStringList sales;
    QSet<QString> seen;
    for (const RetailMRow& row : old) {
        rowIds.push_back(row.row_id);
        const QString key = qpos::foldCase(row.JvdFlow_no);
        if (!seen.contains(key)) {
            seen.insert(key);
            sales << row.JvdFlow_no;
        }
    }
    for (const QString& flowNo : sales) {
        bool unsentRow = false;
        for (const RetailMRow& row : masters.rowsOfSale(flowNo))
            unsentRow = unsentRow || !row.send_success;
        if (!unsentRow)
            lines.deleteSale(flowNo);
    }
    const int deleted = masters.deleteByRowIds(rowIds);
    tx.commit();
    return deleted;
}

// ---- the program entry's part

bool runLoginAndShift()
{
    QPointer<TfrmLogin> dialog = new TfrmLogin;
    dialog->exec();
    // The dialog frees itself when it closes; after an exit request it may still be there.
    if (dialog)
        delete dialog.data();
    qpos::throwIfExitRequested();
    return LoginOK;
}
