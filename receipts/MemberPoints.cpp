/*
 * Looks up a member's current points on the back-office server for the receipt. The query runs
 * through onServerThread() under the sale deadline, and a failure, thrown or not, comes back as an
 * empty result.
 */
#include "MemberPoints.h"

#include "ServerCalls.h"
#include "StationConfig.h"
#include "untGlobal.h"

#include <QSqlQuery>
#include <QSqlRecord>

std::optional<double> ReadMemberPoints(qpos::ServerConnection* conn, const QString& cardNo, const QString& branchNo)
{
    if (!conn || cardNo.isEmpty())
        return std::nullopt;
    try {
        // A customer waits for the receipt: the sales screen's deadline.
        return qpos::onServerThread(*conn, [&]() -> std::optional<double> {
            QSqlQuery query = RunSQL(*conn,
                                     QStringLiteral("select JvdVipHaAmount, JvdVipCurrentAmount from JvdPosScore "
                                                    "where JvdSaveCardID = ? and JvdBranchNo = ?"),
                                     {cardNo, branchNo.left(2)}, true);
            // A card without a score row leaves the query on no record and ends here.
            if (!query.isValid())
                return std::nullopt;
            const int column = query.record().indexOf(QStringLiteral("JvdVipCurrentAmount"));
            if (column < 0)
                return std::nullopt;
            bool ok = false;
            const double points = query.value(column).toDouble(&ok);
            return ok ? std::optional<double>(points) : std::nullopt;
        }, SaleCallDeadline());
    } catch (...) {
        // The receipt never fails for its member lines.
        return std::nullopt;
    }
}
