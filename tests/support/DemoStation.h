#pragma once
// The real station program in a station folder of its own, as a shop's first set-up makes it, against
// the demo shop on a PostgreSQL cluster of the test, on an X server without a screen: for tests that
// drive the built QuorvelPOS only through its keys and read what it leaves where a shop would look
// (the back office's tables, the local database, Station.ini, the receipt printer's paper).
#include "LocalDatabase.h"
#include "PgPrivateCluster.h"
#include "ServerConnection.h"
#include "StepChain.h"
#include "XSession.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <chrono>
#include <memory>

namespace qpos::test {

// Goods of the demo shop: a can of soda, and tissues with a member price.
inline const QString DemoSoda = QStringLiteral("6900000000052");
inline const QString DemoTissues = QStringLiteral("6900000000106");

class DemoStation {
public:
    DemoStation() = default;
    ~DemoStation();   // kills the program if it still runs
    DemoStation(const DemoStation&) = delete;
    DemoStation& operator=(const DemoStation&) = delete;

    // Starts the demo back office and the X server and makes the folder of station 01: the program,
    // the display library, the report template, a local database, a receipt printer on a file, and
    // DB.ini with a back-office role of its own. Throws std::runtime_error when a part fails.
    // `stationFolder`: where the station folder goes (say, on a disk of the test's); by default a
    // temporary folder. The receipt printer's file is always in the temporary folder.
    void prepare(const QString& stationFolder = QString());
    // Sets the station's unlock code of the lock dialog, as a shop does with station-init.
    void setUnlockCode(const QString& code);
    // Sets the sales screen's deadline in the station's Station.ini ([Server] SaleCallTimeoutMs), as a
    // shop shortens it, for the next launch.
    void setSaleCallTimeout(std::chrono::milliseconds timeout);
    // Starts the program in its folder on the X server; false when it does not start.
    bool launch();
    // Points the station's DB.ini at another port of 127.0.0.1 (a TcpProxy in front of the demo
    // cluster's, say) for the next launch. Throws std::runtime_error when it cannot.
    void useServerPort(int port);
    // The password of the station's back-office role (DB.ini holds it scrambled).
    QByteArray stationRolePassword() const;

    PgPrivateCluster& cluster() { return m_cluster; }
    XSession& x() { return m_x; }
    QProcess& program() { return m_program; }
    // The station folder, ending in '/'.
    QString folder() const { return m_station; }

    // The first value of the first row of `sql` (with `params` bound to its '?') on the demo database,
    // as the superuser; 0 when no row.
    qlonglong onServer(const QString& sql, const QVariantList& params = {}) const;
    // The first value of the first row of `sql`, as text; empty when no row.
    QString textOnServer(const QString& sql, const QVariantList& params = {}) const;
    // Stops the back office's processes that serve the station (its calls wait, unanswered) and lets
    // them go again; held ones are let go when the station goes too. True when any was held.
    bool holdServer();
    void letServerGo();
    // The number of sales on the back office.
    qlonglong salesOnServer() const;
    // The number of the sale the back office got last; empty when none.
    QString lastSaleOnServer() const;
    // A sale's payment rows on the back office: "WAY paid/received" by way, e.g. "RMB 5.00/5.00, SAV 7.90/7.90".
    QString paymentsOnServer(const QString& flowNo) const;
    // A sale's lines on the back office: "goods qty x price = money WAY" in line order, joined by "; ".
    QString linesOnServer(const QString& flowNo) const;
    // The station's local database, opened with the key of its Station.ini.
    std::unique_ptr<qpos::LocalDatabase> local() const;
    // The lines of the sale on the screen, as the local database holds them.
    int linesOnScreen() const;
    // The file Station.ini maps the receipt printer's port to (in the temporary folder).
    QString printerFile() const { return m_printerFile; }
    // The bytes that reached the receipt printer so far.
    QByteArray printed() const;
    // The receipt printer's paper so far, as text (the control bytes left in).
    QString paper() const;
    // What was printed after the first `mark` bytes, read as the paper shows it; the decoder's
    // complaint when a byte sequence is not one the printer model knows.
    QString paperSince(qsizetype mark) const;

    // ---- a cashier's keys

    // Waits until the window named `title` has the keyboard, then `settle` more for the program to set
    // its own focus field (on a busy machine, keys typed at once can arrive before it).
    bool waitForDialog(const QString& title, std::chrono::milliseconds timeout = StepTimeout,
                       std::chrono::milliseconds settle = std::chrono::milliseconds(1500));
    // Logs the cashier in once the login dialog has the keyboard: the id, Tab, the password, then
    // Enter (to OK) and Enter (on OK). False when the dialog never had the keyboard.
    bool logIn(const QString& id, const QString& password, std::chrono::milliseconds settle);
    // Answers an OK-only message box ("提示") with its default button once it has the keyboard, and
    // waits until it is gone.
    bool confirmMessage(std::chrono::milliseconds settle);
    // A code typed on the sales screen as the scanner sends it, ending in Enter.
    void scan(const QString& code);
    // The code and its Enter in one burst, `perKey` from one key to the next (a slower scanner's pace).
    void scan(const QString& code, std::chrono::milliseconds perKey);
    // Checkout with the "+" key (the keyboard filter drops Shift: the keypad's), `amount` paid in cash.
    void payInCash(const QString& amount);
    // The demo cashier 01 (password 1234) logs in; true once the sales screen has the keyboard.
    bool logInToSalesScreen(std::chrono::milliseconds settle = std::chrono::milliseconds(2000));
    // The way out from an empty sale: Esc, Yes to the question, OK in the exit-choice dialog; true
    // once the program asks whether to send the unsent sales.
    bool startExit();

    // On a failed step: a dump of the screen in the current folder (`name`.xwd), the window names
    // and the program's output so far, as warnings.
    void reportFailure(const QString& name);

    // Runs a tool to its end: empty when it ended well, else the command and its output.
    static QString runTool(const QString& program, const QStringList& args, const QByteArray& input = {});

private:
    qpos::ServerSettings superuser() const;
    QVariant firstValue(const QString& sql, const QVariantList& params) const;

    PgPrivateCluster m_cluster;
    XSession m_x;
    QTemporaryDir m_dir;
    QString m_station;
    QString m_printerFile;
    QProcess m_program;
    QList<qlonglong> m_heldServer;   // server processes stopped, let go in any case
};

} // namespace qpos::test
