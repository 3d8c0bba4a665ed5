#pragma once
// Stored sales as the checkout leaves them in the local database, for the tests of the deferred uploads.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qpos { class LocalDatabase; }

namespace qpos::test {

// One unsent sale: a RetailM row per payment way (the amount split evenly) and `lines` RetailD rows
// of 2.50 each, all dated `when`. Zero lines stores a sale the upload cannot send.
void storeUnsentSale(LocalDatabase& db, const QString& flowNo, const QStringList& payWays, int lines,
                     const QDateTime& when = QDateTime(QDate(2026, 2, 9), QTime(10, 0)));

// RetailM rows still unsent.
int unsentRowCount(LocalDatabase& db);

} // namespace qpos::test
