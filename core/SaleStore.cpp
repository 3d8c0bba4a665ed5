/*
 * Turns one finished sale into local rows: a master row per payment, then a detail row per line,
 * inside a single transaction. A sale paid in two ways with three lines gives two master rows,
 * three detail rows and two returned ids. The flow number, branch and time stamp are repeated on
 * all of them.
 */
#include "SaleStore.h"

#include "LocalDatabase.h"
#include "LocalTables.h"
#include "SaleRecord.h"

namespace {

// Every producer's fixed values: trans number and flow id 99, remote and exchange flags "0".
constexpr int kTransNo = 99;
constexpr int kFlowId = 99;
const QString kFlag0 = QStringLiteral("0");

} // namespace

std::vector<qint64> StoreSaleUnsent(qpos::LocalDatabase& db, const StoredSale& sale)
{
    RetailMTable masters(db);
    RetailDTable lines(db);
    std::vector<qint64> rowIds;
    rowIds.reserve(sale.payments.size());

    qpos::LocalTransaction tx(db);
    for (const StoredPayment& payment : sale.payments) {
        RetailMRow row;
        // Each payment's row carries the whole sale amount; just payWay, customerAmount and
        // payAmount differ, so summing the sale amount over a split sale counts it twice.
        FillLocalSaleMaster(row, kTransNo, kFlowId, sale.flowNo, sale.saleAmount, sale.branchNo, payment.payWay,
                            sale.sellWay, sale.cardNo, sale.vipNo, sale.coinNo, sale.coinRate, payment.customerAmount,
                            payment.payAmount, sale.userDate, sale.userId, sale.shoppeNo, sale.saleMan, sale.memo,
                            sale.sourceSheetNo, kFlag0, kFlag0, false);
        rowIds.push_back(masters.append(row));
    }
    for (const StoredLine& line : sale.lines) {
        RetailDRow row;
        FillLocalSaleDetail(row, kTransNo, kFlowId, sale.flowNo, sale.branchNo, line.goodsNo, line.listPrice,
                            line.salePrice, line.qty, line.money, line.sellWay, sale.userId, sale.saleMan,
                            line.counter, sale.userDate, kFlag0);
        lines.append(row);
    }
    tx.commit();
    return rowIds;
}
