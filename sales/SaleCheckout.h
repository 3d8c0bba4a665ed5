#pragma once
// Finishing a paid sale: the total remembered for the value-added gift, the payment ways booked, the
// sale's rows stored locally and unsent (one local transaction, before anything else leaves the
// till), the drawer and the receipt, then, online, the sale sent whole in one server transaction and
// its rows marked sent. A sale is finished once, however often it is asked; a failing printer or
// display never stops it, and a failing server only takes the station offline: the stored sale
// waits for the deferred upload.
#include "SaleStore.h"

#include <QDateTime>
#include <QString>

#include <functional>

class CurrentSale;
class SaleUploadLink;
class TStoredProc;
namespace qpos {
class LocalDatabase;
class ServerConnection;
struct ReportVariables;
}

// What the checkout drives around the stored sale; the sales screen does each on its own controls
// and devices. Printing calls may throw (at once, when the sale's printer failed before): the
// checkout carries on and tells the cashier once.
class CheckoutDevices {
public:
    virtual ~CheckoutDevices() = default;
    virtual void showAccepted(double received) = 0;   // lblAccept
    virtual void openCashDrawer() = 0;
    virtual void printLastAndFooter() = 0;              // the tail of a receipt printed while scanning
    virtual void printBill() = 0;                       // the whole receipt
    virtual void printReport(const qpos::ReportVariables& variables) = 0;
    virtual void goOffline() = 0;                       // the server failed during the send
    virtual void clearEntry() = 0;                      // after a stored-value card payment
    // The drawer or the receipt failed; `notice` says so in the station's words. Once a checkout,
    // after the sale is stored.
    virtual void tellPrinterFailure(const QString& notice) = 0;
};

class SaleCheckout {
public:
    // The points a checkout passes, for whoever watches it (tests stop the process at each).
    enum class Step {
        Started,        // the time stamp is taken, nothing stored yet
        StoredLocally,  // the sale's rows are committed locally, unsent
        Printing,       // the drawer and the receipt are next
        Sending,        // the server send is next
        Finished,       // the sale is stored, and sent when the server took it
    };

    // `master`/`line`: the two sale procedures, (re)bound to `server` when needed.
    SaleCheckout(CurrentSale& sale, qpos::LocalDatabase& local, qpos::ServerConnection& server, TStoredProc& master,
                 TStoredProc& line, CheckoutDevices& devices);

    // chk_mode 1: one payment way; 2: two. Reads the station state (work mode, printer, print mode,
    // the online flag, branch, station and cashier) as it stands. Does nothing for a sale already
    // finished (the same sheet number, or the sale marked checked out). A failure while storing
    // locally is thrown (nothing of the sale is stored then, nothing printed or sent).
    void CheckOut(int chk_mode);

    // The sale as it is stored: one payment row or two, then the lines and the gift lines.
    StoredSale storedSale(const QDateTime& stamp, bool twoWays) const;
    // The report template's figures for the current sale.
    qpos::ReportVariables reportVariables() const;

    // Tests: another link in place of the server's (to break it at a chosen step), and a watcher.
    void setUploadLink(SaleUploadLink* link) { m_link = link; }
    std::function<void(Step)> stepReached;

private:
    void reach(Step step) const;
    // The drawer and the receipt; the notice for the cashier when either failed, else empty.
    QString printReceipt();
    void sendToServer(const QString& flowNo, const QString& firstPayWay);

    CurrentSale& m_sale;
    qpos::LocalDatabase& m_local;
    qpos::ServerConnection& m_server;
    TStoredProc& m_master;
    TStoredProc& m_line;
    CheckoutDevices& m_devices;
    SaleUploadLink* m_link = nullptr;
    QString m_finishedSheetNo;
};
