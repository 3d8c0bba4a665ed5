#pragma once
// The cashier login: the first window of a run. It puts the station in the normal work mode,
// aligns the station clock with the server's, reads the cashier list (server, or the local copy
// when offline), checks the typed id and password with three tries in all, and after a good check
// prepares the shift (InitSystemData) while the dialog is still up.
#include "untBase.h"

#include "LocalDatabase.h"
#include "MemTable.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace Ui { class TfrmLogin; }
namespace qpos { class LocalDatabase; }
class QLabel;
class QLineEdit;
class QPushButton;
class QGroupBox;

// Opens the station settings dialog over the login (owner: the login dialog): RunStationSettings
// unless a test puts something else in its place.
extern std::function<void(QWidget* owner)> LoginSettingsDialog;

class TfrmLogin : public TfrmBase {
    Q_OBJECT
public:
    // Runs FormCreate. Throws qpos::ProgramExit (after message 64946) when the station is offline
    // and the local cashier file cannot be loaded.
    explicit TfrmLogin(QWidget* parent = nullptr);
    ~TfrmLogin() override;

    // CheckCashier results.
    static constexpr int NoCashiers = -9;
    static constexpr int UnknownCashier = 1;
    static constexpr int InvalidStatus = 2;
    static constexpr int WrongPassword = -1;
    static constexpr int CashierAccepted = 0;

    // -9: the list is empty; 1: no id typed or none such; 2: status not "正常"; -1: wrong password;
    // 0: may log in. A found cashier's id (as the cashier list spells it), name, password hash and
    // rights are kept in the station state whatever the result.
    int CheckCashier();
    // The server's clock ("select getdate() as mydate"). Throws qpos::ServerError.
    QDateTime GetServerDate();

    // The cashier list in use (from the server when online, else from the local copy).
    const qpos::MemTable& dtCashier() const { return m_cashiers; }

    QLabel* Label1;
    QGroupBox* GroupBox1;
    QLineEdit* edtOperator;
    QLineEdit* edtPassword;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnSet;

public slots:
    void btnOKClick();
    void btnCancelClick();
    void btnSetClick();

protected:
    void FormCreate();
    void FormShow();
    void FormFirstShow() override { FormShow(); }

private:
    void ClockStep();
    void LoadCashiers();
    // A failed try: counted; the third ends the login.
    void CountFailedTry(QLineEdit* focusTo);
    // The start-of-shift sequence. Fatal cases throw qpos::ProgramExit after their message; local
    // tables that cannot be opened throw LocalTablesNotOpened after theirs; any other failure is
    // thrown on. In both latter cases the login stays open.
    void InitSystemData();

    std::unique_ptr<Ui::TfrmLogin> m_ui;
    qpos::MemTable m_cashiers;
};

// The local tables could not be opened at the start of a shift, and the cashier has been told so
// (message 64973, with the first damaged page of a damaged file).
class LocalTablesNotOpened : public qpos::LocalDbError {
public:
    using qpos::LocalDbError::LocalDbError;
};

// ---- steps of the start-of-shift sequence that work on the local database alone

// Reads every page of the file, then opens each local table the shift works with, in order (Setting,
// RetailM, RetailD, HungUpM, HungUpD, RetailTemp, Retail_Present). Throws qpos::LocalDbDamaged naming
// the first damaged page, or qpos::LocalDbError naming the first table that cannot be read.
void OpenLocalTables(qpos::LocalDatabase& db);

// Deletes the sent sales dated before the start of the day 20 days before `loginDate`, in one local
// transaction. A sale's lines go only when none of its payment rows is still unsent (the unsent row
// still has to take them to the server). Returns the number of RetailM rows deleted.
int PurgeOldSales(qpos::LocalDatabase& db, const QDate& loginDate);

// The login as the program entry runs it: creates the login dialog, shows it modally and returns
// LoginOK. Throws qpos::ProgramExit when the program is to end at once.
bool runLoginAndShift();
