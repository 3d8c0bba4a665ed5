/*
 * Rings up a known two-line sale, stands in for the till's devices during a checkout and turns
 * stored rows into text. A test puts the lines into the current sale, lets the checkout call the
 * recording devices, then compares their call list and the joined rows with literals. The local
 * and server readers list their columns in the same order and write amounts and times alike, so
 * one expected text can serve both sides. They only read and keep the row order of their source.
 */
#pragma once
// A sale ready to be checked out on a SalesStation (SalesFixture.h), devices that record what the
// checkout asks of them, and the stored and server rows of a sale written as one text per row, so
// that a test compares them with the values it expects.
#include "SalesFixture.h"

#include "CurrentSale.h"
#include "LocalTables.h"
#include "PrinterPort.h"
#include "ReportTemplate.h"
#include "SaleCheckout.h"
#include "ServerConnection.h"

#include <QStringList>

class RecordingDevices final : public CheckoutDevices {
public:
    // 20.2 received is logged as "accepted 20.2", so a test can check the amount and its place in
    // the call order at once.
    void showAccepted(double received) override { calls << QStringLiteral("accepted %1").arg(received); }
    void openCashDrawer() override
    {
        // Logged before the throw, so a failed attempt still shows in `calls`.
        calls << QStringLiteral("drawer");
        if (failingPrinter)
            throw PrinterError("paper out");
    }
    void printLastAndFooter() override { print(QStringLiteral("tail")); }
    void printBill() override { print(QStringLiteral("bill")); }
    void printReport(const qpos::ReportVariables& v) override
    {
        // Only the variables of the latest report are kept; an earlier set is overwritten.
        report = v;
        print(QStringLiteral("report"));
    }
    void goOffline() override
    {
        // The global flag drops too, so code that runs after this call sees the station offline,
        // not just a log entry.
        calls << QStringLiteral("offline");
        IsLinked = false;
    }
    void clearEntry() override { calls << QStringLiteral("clear entry"); }
    void tellPrinterFailure(const QString& notice) override { calls << QStringLiteral("told: ") + notice; }

    QStringList calls;
    qpos::ReportVariables report;
    // While true, the drawer and the three print calls throw PrinterError; the other calls go on
    // as usual.
    bool failingPrinter = false;

private:
    // The three print calls end here, so they share one failure switch, and the name is logged
    // before the throw.
    void print(const QString& what)
    {
        calls << what;
        if (failingPrinter)
            throw PrinterError("paper out");
    }
};

// Two lines: 2 x 3.50 at counter C1, and 1.5 x 8.80 (list price 10) at counter C2: 20.20 in all.
inline void ringTwoLines(CurrentSale& sale)
{
    RetailTempRow a;
    a.g_BarCode = QStringLiteral("6901");
    a.g_Name = QStringLiteral("可乐");
    a.g_SalePrice = 3.5;
    a.g_Price = 3.5;
    a.g_Qty = 2;
    a.g_Sum = 7;
    a.g_Counter = QStringLiteral("C1");
    sale.appendLine(a);
    // The price paid differs from the list price and the quantity is a fraction, so a mix-up
    // shows: 1.5 x 8.8 = 13.2, while the list price would give 15.
    RetailTempRow b;
    b.g_BarCode = QStringLiteral("6902");
    b.g_Name = QStringLiteral("大米");
    b.g_SalePrice = 10;
    b.g_Price = 8.8;
    b.g_Qty = 1.5;
    b.g_Sum = 13.2;
    b.g_Counter = QStringLiteral("C2");
    sale.appendLine(b);
}

// Goes straight into the current-gift table and not through CurrentSale, so the two sold lines and
// their total of 20.20 stay as they are.
inline void addGiftLine(qpos::LocalDatabase& db)
{
    CurPresentRow g;
    g.NO = 1;
    g.g_BarCode = QStringLiteral("6903");
    g.g_Name = QStringLiteral("赠品");
    g.g_SalePrice = 2;
    g.g_Price = 0;
    g.g_Qty = 1;
    g.g_Sum = 2;   // not what is booked: a gift line's money is 0
    g.g_Counter = QStringLiteral("C3");
    CurPresentTable(db).append(g);
}

// Twelve significant digits hide the binary tail of a sum, so 7 + 13.2 reads "20.2" and 7 reads
// "7". A value with 13 or more digits before the point would turn to exponent form.
inline QString num(double v) { return QString::number(v, 'g', 12); }
// Milliseconds are kept to match the MS part of the server's to_char pattern; an invalid time
// gives an empty text.
inline QString stamp(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

// JvdFlow_id|JvdFlow_no|JvdSaleAmount|JvdBranchNo|JvdPayWay|JvdSellWay|JvdCardNo|JvdVipNo|JvdCoinNo|
// JvdCoinRate|JvdCustomerAmount|JvdPayAmount|JvdUserDate|JvdUserID|JvdShoppeNo|JvdSaleMan|JvdMemo|
// JvdSourceSheetNo|JvdRemotFlag|JvdExchangeFlage
inline QStringList localMasters(qpos::LocalDatabase& db, const QString& flowNo, QList<bool>* sent = nullptr)
{
    QStringList out;
    for (const RetailMRow& r : RetailMTable(db).rowsOfSale(flowNo)) {
        out << QStringList{num(r.JvdFlow_id), r.JvdFlow_no, num(r.JvdSaleAmount), r.JvdBranchNo, r.JvdPayWay,
                           r.JvdSellWay, r.JvdCardNo, r.JvdVipNo, r.JvdCoinNo, num(r.JvdCoinRate),
                           num(r.JvdCustomerAmount), num(r.JvdPayAmount), stamp(r.JvdUserDate), r.JvdUserID,
                           r.JvdShoppeNo, r.JvdSaleMan, r.JvdMemo, r.JvdSourceSheetNo, r.JvdRemotFlag,
                           r.JvdExchangeFlage}
                   .join(QLatin1Char('|'));
        // Runs parallel to the returned rows: entry i belongs to row i if the caller's list was
        // empty, since it is not cleared here.
        if (sent)
            *sent << r.send_success;
    }
    return out;
}

// JvdFlow_id|JvdFlow_no|JvdBranchNo|JvdMercherdiseNo|JvdSprice|JvdSalePrice|JvdSaleQty|JvdSaleMoney|
// JvdSellWay|JvdUserID|JvdSaleMan|JvdShoppeNo|JvdUserDate|JvdRemotFlag
inline QStringList localLines(qpos::LocalDatabase& db, const QString& flowNo)
{
    QStringList out;
    for (const RetailDRow& r : RetailDTable(db).linesOfSale(flowNo))
        out << QStringList{num(r.JvdFlow_id), r.JvdFlow_no, r.JvdBranchNo, r.JvdMercherdiseNo, num(r.JvdSprice),
                           num(r.JvdSalePrice), num(r.JvdSaleQty), num(r.JvdSaleMoney), r.JvdSellWay, r.JvdUserID,
                           r.JvdSaleMan, r.JvdShoppeNo, stamp(r.JvdUserDate), r.JvdRemotFlag}
                   .join(QLatin1Char('|'));
    return out;
}

// `sql` needs exactly one placeholder, which gets the flow number, and must put the whole row into
// its first column, as nothing else is read.
inline QStringList serverRows(qpos::ServerConnection& admin, const QString& sql, const QString& flowNo)
{
    QStringList out;
    const qpos::MemTable t = admin.queryTable(sql, {flowNo});
    for (int r = 0; r < t.rowCount(); ++r)
        out << t.text(r, 0);
    return out;
}

inline QStringList serverMasters(qpos::ServerConnection& admin, const QString& flowNo)
{
    // concat_ws skips nulls, which would shift the later fields; coalesce keeps an empty place
    // instead. The float8 casts drop padding zeros, so a stored 20.20 reads 20.2 as in num().
    return serverRows(admin, QStringLiteral(
        "select concat_ws('|', JvdFlow_id, JvdFlow_no, JvdSaleAmount::float8, JvdBranchNo, JvdPayWay, JvdSellWay, "
        "coalesce(JvdCardNo,''), coalesce(JvdVipNo,''), JvdCoinNo, JvdCoinRate::float8, JvdCustomerAmount::float8, "
        "JvdPayAmount::float8, to_char(JvdUserDate, 'YYYY-MM-DD HH24:MI:SS.MS'), JvdUserID, JvdShoppeNo, "
        "coalesce(JvdSaleMan,''), coalesce(JvdMemo,''), JvdSourceSheetNo, JvdRemotFlag, JvdExchangeFlage) "
        "from JvdPosFlowMaster where JvdFlow_no = ? order by JvdMasterID"), flowNo);
}

inline QStringList serverLines(qpos::ServerConnection& admin, const QString& flowNo)
{
    // Same column order as localLines(). Ordering by the line id keeps the rows in a fixed order,
    // which SQL does not promise otherwise.
    return serverRows(admin, QStringLiteral(
        "select concat_ws('|', JvdFlow_id, JvdFlow_no, JvdBranchNo, JvdMercherdiseNo, JvdSprice::float8, "
        "JvdSalePrice::float8, JvdSaleQty::float8, JvdSaleMoney::float8, JvdSellWay, JvdUserID, "
        "coalesce(JvdSaleMan,''), JvdShoppeNo, to_char(JvdUserDate, 'YYYY-MM-DD HH24:MI:SS.MS'), JvdRemotFlag) "
        "from JvdPosFlowLine where JvdFlow_no = ? order by JvdLineID"), flowNo);
}
