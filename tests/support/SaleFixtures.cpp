/*
 * Writes sales straight into the local tables, as rows that still wait for upload, and prepares
 * the back office for them. Master and detail rows of a sale are tied together by the flow number.
 * The card number comes from one function, so the card in the payment rows is the one inserted on
 * the server.
 */
#include "SaleFixtures.h"

#include "LocalDatabase.h"
#include "LocalTables.h"
#include "PgTestServer.h"
#include "SaleRecord.h"

namespace qpos::test {

QString fixtureSaveCard()
{
    return QStringLiteral("9900000001");
}

void addFixtureSaveCard(const PgTestServer& db)
{
    db.exec(QStringLiteral("insert into JvdPosSaveCard (JvdSaveCardID, JvdDualAmt) values ('%1', 1000)").arg(fixtureSaveCard()));
}

void storeUnsentSale(LocalDatabase& db, const QString& flowNo, const QStringList& payWays, int lines,
                     const QDateTime& when)
{
    // Three lines paid in two ways give a total of 7.50 and a share of 3.75 in each master row.
    // Without payment ways no master row is written, and the check avoids dividing by zero.
    const double total = 2.5 * lines;
    const double share = payWays.isEmpty() ? 0 : total / payWays.size();
    const QString card = payWays.contains(QStringLiteral("SAV"), Qt::CaseInsensitive) ? fixtureSaveCard() : QString();
    for (const QString& payWay : payWays) {
        RetailMRow row;
        FillLocalSaleMaster(row, 1, 1, flowNo, total, QStringLiteral("01"), payWay, QStringLiteral("A"), card,
                            QString(), QStringLiteral("RMB"), 1, share, share, when, QStringLiteral("1001"),
                            QStringLiteral("01"), QString(), QString(), QStringLiteral(" "), QStringLiteral("0"),
                            QStringLiteral("0"), false);
        RetailMTable(db).append(row);
    }
    for (int l = 0; l < lines; ++l) {
        RetailDRow row;
        FillLocalSaleDetail(row, 1, 1, flowNo, QStringLiteral("01"), QStringLiteral("690000000%1").arg(l, 4, 10, QLatin1Char('0')),
                            2.5, 2.5, 1, 2.5, QStringLiteral("A"), QStringLiteral("1001"), QString(),
                            QStringLiteral("C01"), when, QStringLiteral("0"));
        RetailDTable(db).append(row);
    }
}

// numeric(16,4) leaves twelve digits before the point: the price 999999999999 still fits, the line
// amount 1999999999998 has thirteen and does not.
void makeSaleUnstorable(LocalDatabase& db, const QString& flowNo)
{
    db.exec(QStringLiteral("update RetailD set JvdSaleQty = 2, JvdSprice = 999999999999, JvdSalePrice = 999999999999, "
                           "JvdSaleMoney = 1999999999998 where JvdFlow_no = ?"),
            {flowNo});
}

// Counts payment rows, not sales: one unsent sale paid in two ways counts as 2.
int unsentRowCount(LocalDatabase& db)
{
    return int(RetailMTable(db).unsent().size());
}

} // namespace qpos::test
