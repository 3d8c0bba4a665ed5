#pragma once
// The stored sale and its way to the back office.
//
// A stored sale is one or two RetailM rows (one per payment way) and one RetailD row per line, all
// under one sale number. It reaches the server either at once, from the producer's own transaction
// (SetSaleMasterParams / SetSaleDetailParams + the procedures), or later from the local copy
// (UploadSaleRecord, driven by UploadUnsentSales).
//
// The deferred upload sends a sale whole, in one server transaction, and marks its rows sent by row
// id only after the commit. The server's sale functions recognise what they already hold (QP001) and
// refuse a known key with other content (QP002), so a run that died anywhere between the first call
// and the local mark is repaired by the next run without storing anything twice. A sale new to the
// server goes in one statement that is its own transaction; when the server holds any part of it,
// that statement stores nothing and the sale goes again in a transaction, group by group under
// savepoints.
//
// A sale the server will not take as it is (other content under its key, or values it refuses) is
// set aside: nothing of it is stored, its rows stay unsent, and the run goes on with the next sale.
// It is tried again by every later run, since the back office may be mended meanwhile.
#include "LocalTables.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantHash>

#include <functional>
#include <vector>

namespace qpos { class LocalDatabase; class ServerConnection; }
class QWidget;

// The two sale procedures as the station names them.
inline constexpr const char* SaleMasterProcName = "Sp_Jvd_xxx_Flow;1";
inline constexpr const char* SaleDetailProcName = "Sp_Jvd_Pos_Flow;1";

// A stored procedure of the back office as the station calls it: bound to a connection under its
// name ("Sp_Jvd_xxx_Flow;1"), its parameter list refreshed from the server, every parameter set by
// name (with or without '@', any case), then executed. Nothing is read back by the sale procedures;
// open() gives the result of those that answer with rows.
class TStoredProc {
public:
    TStoredProc() = default;
    TStoredProc(qpos::ServerConnection* connection, const QString& procedureName);

    // Binds to a connection and a name; forgets the parameter list and the values.
    void bind(qpos::ServerConnection* connection, const QString& procedureName);
    qpos::ServerConnection* connection() const { return m_connection; }
    const QString& procedureName() const { return m_name; }

    // Reads the parameter list from the server. Throws qpos::ServerError when the procedure is
    // missing or the server cannot be asked.
    void refresh();
    bool isRefreshed() const { return m_refreshed; }
    const QStringList& parameterNames() const { return m_parameters; }

    // Throws qpos::ServerError for a name that is not in the refreshed list (or before a refresh).
    void setParam(const QString& name, const QVariant& value);
    // All values at once, as params() gave them; the same checks as setParam.
    void setParams(const QVariantHash& values);
    QVariant param(const QString& name) const;   // invalid when not set
    const QVariantHash& params() const { return m_values; }
    void clearParams() { m_values.clear(); }

    // Calls the procedure on its connection with the values set, for a procedure whose rows nobody
    // reads (the connection keeps the statement prepared). Throws qpos::ServerError.
    void execute();
    // The same, for a procedure that answers with rows; read them before the next call on the
    // connection, which runs the same kept statement again.
    QSqlQuery& open();
    // refresh(), setParams(values) and open() in one round trip, for a procedure that only answers
    // (see ServerConnection::refreshAndCallProcedure); the same checks and result.
    QSqlQuery& openRefreshed(const QVariantHash& values);

private:
    static QString key(const QString& name);
    qpos::ServerConnection& requireConnection() const;

    qpos::ServerConnection* m_connection = nullptr;
    QString m_name;
    QStringList m_parameters;   // lower case, without '@'
    QVariantHash m_values;      // by the same keys
    bool m_refreshed = false;
};

// Binds the master and line procedures to a connection under their names and refreshes both.
// Throws qpos::ServerError (the callers go offline on it).
void BindSaleProcs(TStoredProc& masterProc, TStoredProc& lineProc, qpos::ServerConnection& connection);
// The same, only when the two are not yet bound and refreshed on `connection`: the parameter lists
// are read once per connection.
void BindSaleProcsIfNeeded(TStoredProc& masterProc, TStoredProc& lineProc, qpos::ServerConnection& connection);

// Sets the 20 parameters of the master procedure ("Sp_Jvd_xxx_Flow;1"), each argument to the
// parameter of the same name. Money is rounded as the stored row rounds it (FillLocalSaleMaster), so
// that a sale sent at once and the same sale resent from its stored rows are the same. Does not execute.
void SetSaleMasterParams(TStoredProc& proc, int Flow_id, const QString& Flow_no, double SaleAmount,
                         const QString& BranchNo, const QString& PayWay, const QString& SellWay,
                         const QString& CardNo, const QString& VipNo, const QString& CoinNo, double CoinRate,
                         double CustomerAmount, double PayAmount, const QDateTime& UserDate,
                         const QString& UserID, const QString& ShoppeNo, const QString& SaleMan,
                         const QString& Memo, const QString& SourceSheetNo, const QString& RemotFlag,
                         const QString& ExchangeFlage);

// Sets the 14 parameters of the line procedure ("Sp_Jvd_Pos_Flow;1"), money and quantity rounded as
// FillLocalSaleDetail rounds them. Does not execute.
void SetSaleDetailParams(TStoredProc& proc, int Flow_id, const QString& Flow_no, const QString& BranchNo,
                         const QString& MercherdiseNo, double Sprice, double SalePrice, double SaleQty,
                         double SaleMoney, const QString& SellWay, const QString& UserID,
                         const QString& SaleMan, const QString& ShoppeNo, const QDateTime& UserDate,
                         const QString& RemotFlag);

// Writes the 22 values into a RetailM row that the caller then appends (RetailMTable::append).
// Money is rounded to four decimals, as the column keeps it.
void FillLocalSaleMaster(RetailMRow& row, int TransNo, int Flow_id, const QString& Flow_no, double SaleAmount,
                         const QString& BranchNo, const QString& PayWay, const QString& SellWay,
                         const QString& CardNo, const QString& VipNo, const QString& CoinNo, double CoinRate,
                         double CustomerAmount, double PayAmount, const QDateTime& UserDate,
                         const QString& UserID, const QString& ShoppeNo, const QString& SaleMan,
                         const QString& Memo, const QString& SourceSheetNo, const QString& RemotFlag,
                         const QString& ExchangeFlage, bool send_success);

// Writes the 15 values into a RetailD row that the caller then appends.
void FillLocalSaleDetail(RetailDRow& row, int TransNo, int Flow_id, const QString& Flow_no,
                         const QString& BranchNo, const QString& MercherdiseNo, double Sprice, double SalePrice,
                         double SaleQty, double SaleMoney, const QString& SellWay, const QString& UserID,
                         const QString& SaleMan, const QString& ShoppeNo, const QDateTime& UserDate,
                         const QString& RemotFlag);

// The server side of one upload, one call per step. The production link is the server connection;
// tests wrap it to make any step fail.
class SaleUploadLink {
public:
    virtual ~SaleUploadLink() = default;
    virtual void begin() = 0;
    virtual void savepoint(const QString& name) = 0;
    virtual void rollbackToSavepoint(const QString& name) = 0;
    virtual void callMaster(TStoredProc& proc) = 0;
    virtual void callLine(TStoredProc& proc) = 0;
    // The sale's lines, each entry a line's values (TStoredProc::params()), in their order. By
    // default one callLine each; the server link sends them in one statement.
    virtual void callLines(TStoredProc& proc, const QList<QVariantHash>& lines);
    // Outside a transaction: the whole sale in one statement that is a transaction of its own, its
    // payment rows and then its lines (each entry a call's values); all of it is stored or nothing.
    // False when the link cannot (the default; nothing was sent): the upload then sends the sale in
    // a transaction, group by group. Throws what the calls throw, the procedures' answers included.
    virtual bool sendSale(TStoredProc& masterProc, const QList<QVariantHash>& masters, TStoredProc& lineProc,
                          const QList<QVariantHash>& lines);
    virtual void commit() = 0;
    virtual void rollback() = 0;   // never throws
};

class ServerSaleLink final : public SaleUploadLink {
public:
    explicit ServerSaleLink(qpos::ServerConnection& connection) : m_connection(connection) {}
    void begin() override;
    void savepoint(const QString& name) override;
    void rollbackToSavepoint(const QString& name) override;
    void callMaster(TStoredProc& proc) override;
    void callLine(TStoredProc& proc) override;
    void callLines(TStoredProc& proc, const QList<QVariantHash>& lines) override;
    bool sendSale(TStoredProc& masterProc, const QList<QVariantHash>& masters, TStoredProc& lineProc,
                  const QList<QVariantHash>& lines) override;
    void commit() override;
    void rollback() override;
private:
    void requireOwnConnection(TStoredProc& proc) const;
    void call(TStoredProc& proc);
    qpos::ServerConnection& m_connection;
};

// What became of one stored sale sent from its local copy.
enum class SaleUploadResult {
    Sent,       // on the server with its rows marked, or its row found marked already
    NoLines,    // no lines were stored: nothing was sent
    Conflict,   // the server holds other content under one of its keys: nothing was stored
    Refused,    // the server refused its values (ServerError::isRefusedForValues): nothing was stored
};

// A sale kept unsent because the server will not take it as it is (Conflict or Refused).
struct SetAsideSale {
    QString flowNo;
    SaleUploadResult why = SaleUploadResult::Refused;
};

// Sends the stored sale of the unsent RetailM row (FlowNo, PayWay) to the server: all its unsent
// payment rows and its lines, in one transaction, then marks those rows sent in one local
// transaction. Shows nothing. A conflict or a refusal is rolled back and answered; any other error
// is thrown after the rollback; an error while marking is thrown after the commit, and the next run
// then finds the sale already stored and marks it.
SaleUploadResult SendStoredSale(const QString& FlowNo, const QString& PayWay, qpos::LocalDatabase& local,
                                TStoredProc& MasterProc, TStoredProc& LineProc, SaleUploadLink& link);

// SendStoredSale for one sale, with a sale set aside reported (ReportSetAsideSales). PrevFlowNo, the
// sale number the driver handled before, is kept for the callers: a sale goes whole, so it does not
// change what is sent.
//
// True: the sale is on the server and its rows are marked, or the row was found already sent (then
// nothing is sent). False: the sale has no lines (no server call), or it was set aside; the rows stay
// unsent. Errors as SendStoredSale.
bool UploadSaleRecord(const QString& FlowNo, const QString& PayWay, const QString& PrevFlowNo,
                      qpos::LocalDatabase& local, TStoredProc& MasterProc, TStoredProc& LineProc,
                      qpos::ServerConnection& server);
bool UploadSaleRecord(const QString& FlowNo, const QString& PayWay, const QString& PrevFlowNo,
                      qpos::LocalDatabase& local, TStoredProc& MasterProc, TStoredProc& LineProc,
                      SaleUploadLink& link);

// Rows visited by one deferred-upload run.
struct UploadTally {
    int rowsDone = 0;       // rows visited
    int rowsUploaded = 0;   // rows sent (or found sent)
    std::vector<SetAsideSale> setAside;   // sales set aside in this run, in the order met
};

// Called for a row whose sale has no lines; returns whether to go on with the next sale.
using UploadOnFalse = std::function<bool(const QString& flowNo, const QString& payWay)>;
// Asked before each row; true ends the run there.
using UploadStop = std::function<bool()>;
// Told after each row visited.
using UploadProgress = std::function<void(const UploadTally&)>;

// The deferred upload: visits the unsent RetailM rows in ascending JvdFlow_no and sends each
// (SendStoredSale). A sale set aside goes into the tally and the run goes on; it shows nothing, the
// caller reports the tally's sales (ReportSetAsideSales). Another payment row of a sale just not sent
// is passed over with it (counted as done, no second call, no second question). Errors are thrown to
// the caller, which decides what they mean (progress has reported every row done before).
UploadTally UploadUnsentSales(qpos::LocalDatabase& local, qpos::ServerConnection& server, TStoredProc& masterProc,
                              TStoredProc& lineProc, const UploadOnFalse& onFalse, const UploadStop& stop = {},
                              const UploadProgress& progress = {});
UploadTally UploadUnsentSales(qpos::LocalDatabase& local, SaleUploadLink& link, TStoredProc& masterProc,
                              TStoredProc& lineProc, const UploadOnFalse& onFalse, const UploadStop& stop = {},
                              const UploadProgress& progress = {});

// Tells the cashier of the sales set aside, with those noted since the last report, one box for those
// in conflict and one for those refused, each naming its sales. A sale is told of once per run of the
// program, by whichever login, checkout or exit comes first after it was met: the reconnect every five
// minutes must not repeat it, yet the next start tells it again for as long as it stays unsent, so
// the shop learns of it. Main thread.
void ReportSetAsideSales(const std::vector<SetAsideSale>& sales, QWidget* owner = nullptr);
// Keeps sales set aside where no box may show (the reconnect: a box that pops up while the cashier
// scans takes the scan) for the next ReportSetAsideSales to tell.
void NoteSetAsideSales(const std::vector<SetAsideSale>& sales);
// As if the program started again: every set-aside sale is told of anew, none is noted.
void ForgetReportedSales();
