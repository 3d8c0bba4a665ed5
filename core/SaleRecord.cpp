#include "SaleRecord.h"

#include "LocalDatabase.h"
#include "MemTable.h"
#include "Money.h"
#include "Prompter.h"
#include "ServerConnection.h"
#include "untConstant.h"

#include <QSet>

#include <exception>

// ---- TStoredProc

TStoredProc::TStoredProc(qpos::ServerConnection* connection, const QString& procedureName)
{
    bind(connection, procedureName);
}

void TStoredProc::bind(qpos::ServerConnection* connection, const QString& procedureName)
{
    m_connection = connection;
    m_name = procedureName;
    m_parameters.clear();
    m_values.clear();
    m_refreshed = false;
}

QString TStoredProc::key(const QString& name)
{
    QString k = name.trimmed();
    if (k.startsWith(QLatin1Char('@')))
        k.remove(0, 1);
    // Parameter names are ASCII: lower-cased here without the Unicode tables (this runs for every
    // value of every uploaded line).
    bool ascii = true;
    for (QChar& c : k) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + (u'a' - u'A')));
        else if (u > 127)
            ascii = false;
    }
    return ascii ? k : k.toLower();
}

qpos::ServerConnection& TStoredProc::requireConnection() const
{
    if (!m_connection)
        throw qpos::ServerError(QStringLiteral("stored procedure %1 is not bound to a connection").arg(m_name));
    return *m_connection;
}

void TStoredProc::refresh()
{
    m_refreshed = false;
    m_parameters = requireConnection().refreshProcedure(m_name);
    for (QString& p : m_parameters)
        p = key(p);
    // Values of parameters the server no longer has would only fail the next call.
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (m_parameters.contains(it.key()))
            ++it;
        else
            it = m_values.erase(it);
    }
    m_refreshed = true;
}

void TStoredProc::setParam(const QString& name, const QVariant& value)
{
    const QString k = key(name);
    if (!m_refreshed || !m_parameters.contains(k))
        throw qpos::ServerError(QStringLiteral("%1 has no parameter %2").arg(m_name, name), QStringLiteral("42703"));
    m_values.insert(k, value);
}

void TStoredProc::setParams(const QVariantHash& values)
{
    QVariantHash checked;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString k = key(it.key());
        if (!m_refreshed || !m_parameters.contains(k))
            throw qpos::ServerError(QStringLiteral("%1 has no parameter %2").arg(m_name, it.key()), QStringLiteral("42703"));
        checked.insert(k, it.value());
    }
    m_values = checked;
}

QVariant TStoredProc::param(const QString& name) const
{
    return m_values.value(key(name));
}

void TStoredProc::execute()
{
    qpos::ServerConnection& connection = requireConnection();
    if (!m_refreshed)
        refresh();
    connection.runProcedure(m_name, m_values);
}

QSqlQuery& TStoredProc::open()
{
    qpos::ServerConnection& connection = requireConnection();
    if (!m_refreshed)
        refresh();
    return connection.callProcedure(m_name, m_values);
}

QSqlQuery& TStoredProc::openRefreshed(const QVariantHash& values)
{
    qpos::ServerConnection& connection = requireConnection();
    QVariantHash keyed;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        keyed.insert(key(it.key()), it.value());
    m_refreshed = false;
    QSqlQuery& result = connection.refreshAndCallProcedure(m_name, keyed);
    m_parameters = connection.procedureParameters(m_name);
    m_values = keyed;
    m_refreshed = true;
    return result;
}

void BindSaleProcs(TStoredProc& masterProc, TStoredProc& lineProc, qpos::ServerConnection& connection)
{
    masterProc.bind(&connection, QString::fromLatin1(SaleMasterProcName));
    lineProc.bind(&connection, QString::fromLatin1(SaleDetailProcName));
    masterProc.refresh();
    lineProc.refresh();
}

void BindSaleProcsIfNeeded(TStoredProc& masterProc, TStoredProc& lineProc, qpos::ServerConnection& connection)
{
    if (masterProc.connection() != &connection || !masterProc.isRefreshed() || lineProc.connection() != &connection
        || !lineProc.isRefreshed())
        BindSaleProcs(masterProc, lineProc, connection);
}

// ---- parameters and local rows

void SetSaleMasterParams(TStoredProc& proc, int Flow_id, const QString& Flow_no, double SaleAmount,
                         const QString& BranchNo, const QString& PayWay, const QString& SellWay,
                         const QString& CardNo, const QString& VipNo, const QString& CoinNo, double CoinRate,
                         double CustomerAmount, double PayAmount, const QDateTime& UserDate,
                         const QString& UserID, const QString& ShoppeNo, const QString& SaleMan,
                         const QString& Memo, const QString& SourceSheetNo, const QString& RemotFlag,
                         const QString& ExchangeFlage)
{
    proc.setParam(QStringLiteral("@JvdFlow_id"), Flow_id);
    proc.setParam(QStringLiteral("@JvdFlow_no"), Flow_no);
    proc.setParam(QStringLiteral("@JvdSaleAmount"), roundMoney4(SaleAmount));
    proc.setParam(QStringLiteral("@JvdBranchNo"), BranchNo);
    proc.setParam(QStringLiteral("@JvdPayWay"), PayWay);
    proc.setParam(QStringLiteral("@JvdSellWay"), SellWay);
    proc.setParam(QStringLiteral("@JvdCardNo"), CardNo);
    proc.setParam(QStringLiteral("@JvdVipNo"), VipNo);
    proc.setParam(QStringLiteral("@JvdCoinNo"), CoinNo);
    proc.setParam(QStringLiteral("@JvdCoinRate"), roundMoney4(CoinRate));
    proc.setParam(QStringLiteral("@JvdCustomerAmount"), roundMoney4(CustomerAmount));
    proc.setParam(QStringLiteral("@JvdPayAmount"), roundMoney4(PayAmount));
    proc.setParam(QStringLiteral("@JvdUserDate"), UserDate);
    proc.setParam(QStringLiteral("@JvdUserID"), UserID);
    proc.setParam(QStringLiteral("@JvdShoppeNo"), ShoppeNo);
    proc.setParam(QStringLiteral("@JvdSaleMan"), SaleMan);
    proc.setParam(QStringLiteral("@JvdMemo"), Memo);
    proc.setParam(QStringLiteral("@JvdSourceSheetNo"), SourceSheetNo);
    proc.setParam(QStringLiteral("@JvdRemotFlag"), RemotFlag);
    proc.setParam(QStringLiteral("@JvdExchangeFlage"), ExchangeFlage);
}

void SetSaleDetailParams(TStoredProc& proc, int Flow_id, const QString& Flow_no, const QString& BranchNo,
                         const QString& MercherdiseNo, double Sprice, double SalePrice, double SaleQty,
                         double SaleMoney, const QString& SellWay, const QString& UserID,
                         const QString& SaleMan, const QString& ShoppeNo, const QDateTime& UserDate,
                         const QString& RemotFlag)
{
    proc.setParam(QStringLiteral("@JvdFlow_id"), Flow_id);
    proc.setParam(QStringLiteral("@JvdFlow_no"), Flow_no);
    proc.setParam(QStringLiteral("@JvdBranchNo"), BranchNo);
    proc.setParam(QStringLiteral("@JvdMercherdiseNo"), MercherdiseNo);
    proc.setParam(QStringLiteral("@JvdSprice"), roundMoney4(Sprice));
    proc.setParam(QStringLiteral("@JvdSalePrice"), roundMoney4(SalePrice));
    proc.setParam(QStringLiteral("@JvdSaleQty"), roundMoney4(SaleQty));
    proc.setParam(QStringLiteral("@JvdSaleMoney"), roundMoney4(SaleMoney));
    proc.setParam(QStringLiteral("@JvdSellWay"), SellWay);
    proc.setParam(QStringLiteral("@JvdUserID"), UserID);
    proc.setParam(QStringLiteral("@JvdSaleMan"), SaleMan);
    proc.setParam(QStringLiteral("@JvdShoppeNo"), ShoppeNo);
    proc.setParam(QStringLiteral("@JvdUserDate"), UserDate);
    proc.setParam(QStringLiteral("@JvdRemotFlag"), RemotFlag);
}

void FillLocalSaleMaster(RetailMRow& row, int TransNo, int Flow_id, const QString& Flow_no, double SaleAmount,
                         const QString& BranchNo, const QString& PayWay, const QString& SellWay,
                         const QString& CardNo, const QString& VipNo, const QString& CoinNo, double CoinRate,
                         double CustomerAmount, double PayAmount, const QDateTime& UserDate,
                         const QString& UserID, const QString& ShoppeNo, const QString& SaleMan,
                         const QString& Memo, const QString& SourceSheetNo, const QString& RemotFlag,
                         const QString& ExchangeFlage, bool send_success)
{
    row.JvdTransNo = TransNo;
    row.JvdFlow_id = Flow_id;
    row.JvdFlow_no = Flow_no;
    row.JvdSaleAmount = roundMoney4(SaleAmount);
    row.JvdBranchNo = BranchNo;
    row.JvdPayWay = PayWay;
    row.JvdSellWay = SellWay;
    row.JvdCardNo = CardNo;
    row.JvdVipNo = VipNo;
    row.JvdCoinNo = CoinNo;
    row.JvdCoinRate = roundMoney4(CoinRate);
    row.JvdCustomerAmount = roundMoney4(CustomerAmount);
    row.JvdPayAmount = roundMoney4(PayAmount);
    row.JvdUserDate = UserDate;
    row.JvdUserID = UserID;
    row.JvdShoppeNo = ShoppeNo;
    row.JvdSaleMan = SaleMan;
    row.JvdMemo = Memo;
    row.JvdSourceSheetNo = SourceSheetNo;
    row.JvdRemotFlag = RemotFlag;
    row.JvdExchangeFlage = ExchangeFlage;
    row.send_success = send_success;
}

void FillLocalSaleDetail(RetailDRow& row, int TransNo, int Flow_id, const QString& Flow_no,
                         const QString& BranchNo, const QString& MercherdiseNo, double Sprice, double SalePrice,
                         double SaleQty, double SaleMoney, const QString& SellWay, const QString& UserID,
                         const QString& SaleMan, const QString& ShoppeNo, const QDateTime& UserDate,
                         const QString& RemotFlag)
{
    row.JvdTransNo = TransNo;
    row.JvdFlow_id = Flow_id;
    row.JvdFlow_no = Flow_no;
    row.JvdBranchNo = BranchNo;
    row.JvdMercherdiseNo = MercherdiseNo;
    row.JvdSprice = roundMoney4(Sprice);
    row.JvdSalePrice = roundMoney4(SalePrice);
    row.JvdSaleQty = roundMoney4(SaleQty);
    row.JvdSaleMoney = roundMoney4(SaleMoney);
    row.JvdSellWay = SellWay;
    row.JvdUserID = UserID;
    row.JvdSaleMan = SaleMan;
    row.JvdShoppeNo = ShoppeNo;
    row.JvdUserDate = UserDate;
    row.JvdRemotFlag = RemotFlag;
}

// ---- the server link

void ServerSaleLink::begin()
{
    m_connection.begin();
}

void ServerSaleLink::savepoint(const QString& name)
{
    m_connection.savepoint(name);
}

void ServerSaleLink::rollbackToSavepoint(const QString& name)
{
    m_connection.rollbackToSavepoint(name);
}

void SaleUploadLink::callLines(TStoredProc& proc, const QList<QVariantHash>& lines)
{
    for (const QVariantHash& line : lines) {
        proc.setParams(line);
        callLine(proc);
    }
}

bool SaleUploadLink::sendSale(TStoredProc&, const QList<QVariantHash>&, TStoredProc&, const QList<QVariantHash>&)
{
    return false;
}

void ServerSaleLink::requireOwnConnection(TStoredProc& proc) const
{
    // A procedure bound elsewhere would run outside this transaction.
    if (proc.connection() != &m_connection)
        throw qpos::ServerError(QStringLiteral("%1 is bound to another connection").arg(proc.procedureName()));
    if (!proc.isRefreshed())
        proc.refresh();
}

void ServerSaleLink::call(TStoredProc& proc)
{
    requireOwnConnection(proc);
    proc.execute();
}

void ServerSaleLink::callMaster(TStoredProc& proc)
{
    call(proc);
}

void ServerSaleLink::callLine(TStoredProc& proc)
{
    call(proc);
}

void ServerSaleLink::callLines(TStoredProc& proc, const QList<QVariantHash>& lines)
{
    requireOwnConnection(proc);
    m_connection.runProcedureRows(proc.procedureName(), lines);
}

bool ServerSaleLink::sendSale(TStoredProc& masterProc, const QList<QVariantHash>& masters, TStoredProc& lineProc,
                              const QList<QVariantHash>& lines)
{
    // Inside a caller's transaction the statement would not be one of its own.
    if (m_connection.inTransaction())
        return false;
    requireOwnConnection(masterProc);
    requireOwnConnection(lineProc);
    QList<qpos::ServerConnection::ProcedureCall> calls;
    calls.reserve(masters.size() + lines.size());
    for (const QVariantHash& values : masters)
        calls.append({masterProc.procedureName(), values});
    for (const QVariantHash& values : lines)
        calls.append({lineProc.procedureName(), values});
    return m_connection.runProcedureCallsAtOnce(calls);
}

void ServerSaleLink::commit()
{
    m_connection.commit();
}

void ServerSaleLink::rollback()
{
    m_connection.rollback();
}

// ---- the deferred upload

namespace {

// Thrown inside the transaction when the server will not take the sale as it is: it holds other
// content under a key of the sale (Conflict), or it refuses its values (Refused).
struct SaleSetAside {
    SaleUploadResult why;
};

// The server's answer when it sets the sale aside; throws any other error on.
[[noreturn]] void throwSetAsideOr(const qpos::ServerError& e)
{
    if (e.isConflict())
        throw SaleSetAside{SaleUploadResult::Conflict};
    if (e.isRefusedForValues())
        throw SaleSetAside{SaleUploadResult::Refused};
    throw e;
}

// Runs one group of calls under a savepoint. What the server already holds (QP001) is skipped:
// the group is undone back to the savepoint and the transaction goes on.
template <typename Calls>
void sendGroup(SaleUploadLink& link, const QString& savepoint, Calls calls)
{
    link.savepoint(savepoint);
    try {
        calls();
    } catch (const qpos::ServerError& e) {
        if (!e.isAlreadyStored())
            throwSetAsideOr(e);
        link.rollbackToSavepoint(savepoint);
    }
}

// The mark need not wait for the disk: should a power cut take it, the next upload finds the sale
// already stored on the server and marks it again. Sparing its sync halves the disk waits of an
// online checkout. The stored sales themselves are always written with a full sync.
void markSentWithoutSync(qpos::LocalDatabase& local, RetailMTable& masters, const std::vector<qint64>& rowIds)
{
    const qpos::DiskWaitSpared spared(local);
    masters.markSentByRowIds(rowIds);
}

// The set-aside sales told of in this run of the program, by kind and folded sale number.
QSet<QString>& reportedSales()
{
    static QSet<QString> reported;
    return reported;
}

// Sales set aside where no box may show (the reconnect, which may come while the cashier scans),
// for the next report to tell.
std::vector<SetAsideSale>& notedSales()
{
    static std::vector<SetAsideSale> noted;
    return noted;
}

QString reportKey(const SetAsideSale& sale)
{
    return QString::number(int(sale.why)) + QLatin1Char('/') + qpos::foldCase(sale.flowNo);
}

} // namespace

bool UploadSaleRecord(const QString& FlowNo, const QString& PayWay, const QString& PrevFlowNo,
                      qpos::LocalDatabase& local, TStoredProc& MasterProc, TStoredProc& LineProc,
                      qpos::ServerConnection& server)
{
    ServerSaleLink link(server);
    return UploadSaleRecord(FlowNo, PayWay, PrevFlowNo, local, MasterProc, LineProc, link);
}

bool UploadSaleRecord(const QString& FlowNo, const QString& PayWay, const QString& PrevFlowNo,
                      qpos::LocalDatabase& local, TStoredProc& MasterProc, TStoredProc& LineProc,
                      SaleUploadLink& link)
{
    Q_UNUSED(PrevFlowNo);   // the sale goes whole: its lines once, whichever of its rows comes first
    const SaleUploadResult result = SendStoredSale(FlowNo, PayWay, local, MasterProc, LineProc, link);
    if (result == SaleUploadResult::Conflict || result == SaleUploadResult::Refused)
        ReportSetAsideSales({SetAsideSale{FlowNo, result}});
    return result == SaleUploadResult::Sent;
}

SaleUploadResult SendStoredSale(const QString& FlowNo, const QString& PayWay, qpos::LocalDatabase& local,
                                TStoredProc& MasterProc, TStoredProc& LineProc, SaleUploadLink& link)
{
    RetailMTable masters(local);
    RetailDTable lines(local);

    // The flag as it stands now: another run (or this one, for the sale's other payment row) may
    // have sent the sale since the driver read its list.
    const std::vector<RetailMRow> saleRows = masters.rowsOfSale(FlowNo);
    bool pending = false;
    for (const RetailMRow& row : saleRows) {
        if (row.JvdPayWay.compare(PayWay, Qt::CaseInsensitive) == 0 && !row.send_success)
            pending = true;
    }
    if (!pending)
        return SaleUploadResult::Sent;

    const std::vector<RetailDRow> saleLines = lines.linesOfSale(FlowNo);
    if (saleLines.empty())
        return SaleUploadResult::NoLines;

    std::vector<const RetailMRow*> unsent;
    for (const RetailMRow& row : saleRows) {
        if (!row.send_success)
            unsent.push_back(&row);
    }

    // The values of every call, set before anything is sent.
    QList<QVariantHash> masterValues;
    for (const RetailMRow* row : unsent) {
        SetSaleMasterParams(MasterProc, row->JvdFlow_id, FlowNo, row->JvdSaleAmount, row->JvdBranchNo, row->JvdPayWay,
                            row->JvdSellWay, row->JvdCardNo, row->JvdVipNo, row->JvdCoinNo, row->JvdCoinRate,
                            row->JvdCustomerAmount, row->JvdPayAmount, row->JvdUserDate, row->JvdUserID,
                            row->JvdShoppeNo, row->JvdSaleMan, row->JvdMemo, row->JvdSourceSheetNo, row->JvdRemotFlag,
                            row->JvdExchangeFlage);
        masterValues.append(MasterProc.params());
    }
    QList<QVariantHash> lineValues;
    lineValues.reserve(qsizetype(saleLines.size()));
    for (const RetailDRow& line : saleLines) {
        SetSaleDetailParams(LineProc, line.JvdFlow_id, FlowNo, line.JvdBranchNo, line.JvdMercherdiseNo, line.JvdSprice,
                            line.JvdSalePrice, line.JvdSaleQty, line.JvdSaleMoney, line.JvdSellWay, line.JvdUserID,
                            line.JvdSaleMan, line.JvdShoppeNo, line.JvdUserDate, line.JvdRemotFlag);
        lineValues.append(LineProc.params());
    }

    // Most sales are new to the server and go in one statement, a transaction of its own. When the
    // server holds any part of the sale (QP001, QP002) that statement stored nothing, and the sale
    // goes in a transaction group by group: what the server holds is skipped, a conflict answered.
    // Values the server refuses are refused either way: the statement stored nothing. Any other
    // error is thrown: if the statement's answer was lost after it was stored, the next run is told
    // "already stored" and marks the rows.
    bool sent = false;
    try {
        sent = link.sendSale(MasterProc, masterValues, LineProc, lineValues);
    } catch (const qpos::ServerError& e) {
        if (e.isRefusedForValues())
            return SaleUploadResult::Refused;
        if (!e.isAlreadyStored() && !e.isConflict())
            throw;
    }
    if (!sent) {
        try {
            // Inside the try: a begin whose answer was lost may still have opened the transaction.
            link.begin();
            int n = 0;
            for (const QVariantHash& values : masterValues) {
                sendGroup(link, QStringLiteral("upload_m%1").arg(++n), [&] {
                    MasterProc.setParams(values);
                    link.callMaster(MasterProc);
                });
            }
            sendGroup(link, QStringLiteral("upload_lines"), [&] { link.callLines(LineProc, lineValues); });
            try {
                link.commit();
            } catch (const qpos::ServerError& e) {
                // The lines are judged as a whole when the transaction ends.
                throwSetAsideOr(e);
            }
        } catch (const SaleSetAside& setAside) {
            link.rollback();
            return setAside.why;
        } catch (...) {
            link.rollback();
            throw;
        }
    }

    // After the commit: an error here leaves the sale on the server and its rows unsent; the next
    // run is told "already stored" and marks them.
    std::vector<qint64> rowIds;
    rowIds.reserve(unsent.size());
    for (const RetailMRow* row : unsent)
        rowIds.push_back(row->row_id);
    markSentWithoutSync(local, masters, rowIds);
    return SaleUploadResult::Sent;
}

UploadTally UploadUnsentSales(qpos::LocalDatabase& local, qpos::ServerConnection& server, TStoredProc& masterProc,
                              TStoredProc& lineProc, const UploadOnFalse& onFalse, const UploadStop& stop,
                              const UploadProgress& progress)
{
    ServerSaleLink link(server);
    return UploadUnsentSales(local, link, masterProc, lineProc, onFalse, stop, progress);
}

UploadTally UploadUnsentSales(qpos::LocalDatabase& local, SaleUploadLink& link, TStoredProc& masterProc,
                              TStoredProc& lineProc, const UploadOnFalse& onFalse, const UploadStop& stop,
                              const UploadProgress& progress)
{
    UploadTally tally;
    // The list is read once; each upload re-reads its row's flag before sending.
    const std::vector<RetailMRow> rows = RetailMTable(local).unsent();
    QString notSentFlowNo;   // a sale just not sent in this run
    bool notSent = false;
    for (const RetailMRow& row : rows) {
        if (stop && stop())
            break;
        bool goOn = true;
        if (notSent && row.JvdFlow_no.compare(notSentFlowNo, Qt::CaseInsensitive) == 0) {
            // The sale's other payment row: the same sale, the same answer; not asked again.
        } else {
            const SaleUploadResult result =
                SendStoredSale(row.JvdFlow_no, row.JvdPayWay, local, masterProc, lineProc, link);
            notSent = result != SaleUploadResult::Sent;
            notSentFlowNo = row.JvdFlow_no;
            if (result == SaleUploadResult::Sent)
                ++tally.rowsUploaded;
            else if (result == SaleUploadResult::NoLines)
                goOn = !onFalse || onFalse(row.JvdFlow_no, row.JvdPayWay);
            else
                tally.setAside.push_back({row.JvdFlow_no, result});
        }
        ++tally.rowsDone;
        if (progress)
            progress(tally);
        if (!goOn)
            break;
    }
    return tally;
}

void NoteSetAsideSales(const std::vector<SetAsideSale>& sales)
{
    notedSales().insert(notedSales().end(), sales.begin(), sales.end());
}

void ReportSetAsideSales(const std::vector<SetAsideSale>& sales, QWidget* owner)
{
    std::vector<SetAsideSale> toTell;
    toTell.swap(notedSales());
    toTell.insert(toTell.end(), sales.begin(), sales.end());
    QStringList conflicts;
    QStringList refused;
    for (const SetAsideSale& sale : toTell) {
        if (reportedSales().contains(reportKey(sale)))
            continue;
        reportedSales().insert(reportKey(sale));
        (sale.why == SaleUploadResult::Conflict ? conflicts : refused) << sale.flowNo;
    }
    const auto tell = [owner](const QString& pattern, const QStringList& flowNos) {
        if (!flowNos.isEmpty()) {
            ShowMsg(FormatMsg(pattern, {flowNos.join(QStringLiteral("、"))}), qpos::PromptIcon::Information,
                    qpos::PromptButtons::Ok, owner);
        }
    };
    tell(QStringLiteral("单号%s的数据与服务器上已有的数据不一致，未能回传，请与系统管理员联系。"), conflicts);
    tell(QStringLiteral("服务器拒收单号%s的数据（其中有服务器不能保存的数值），未能回传，仍保留在本机，"
                        "请与系统管理员联系。"),
         refused);
}

void ForgetReportedSales()
{
    reportedSales().clear();
    notedSales().clear();
}
