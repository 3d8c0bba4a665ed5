#pragma once
// Storing a finished sale in the local database, unsent: every producer of sales (checkout, the
// value-added gift, the exchange) writes its rows through here, so that a sale's rows are always
// written whole, in one local transaction, before anything else happens to the sale. The deferred
// upload (UploadSaleRecord) later sends exactly these rows and marks them sent by row id.
#include <QDateTime>
#include <QString>

#include <vector>

namespace qpos { class LocalDatabase; }

// One payment way of the sale: a RetailM row.
struct StoredPayment {
    QString payWay;            // JvdPayWay
    double customerAmount = 0; // JvdCustomerAmount: handed over in this way
    double payAmount = 0;      // JvdPayAmount: the part of the total booked to this way
};

// One line of the sale: a RetailD row.
struct StoredLine {
    QString goodsNo;           // JvdMercherdiseNo
    double listPrice = 0;      // JvdSprice
    double salePrice = 0;      // JvdSalePrice
    double qty = 0;            // JvdSaleQty
    double money = 0;          // JvdSaleMoney
    QString sellWay;           // JvdSellWay: "A", "B", "C" for a gift line
    QString counter;           // JvdShoppeNo of the line: the goods' counter
};

// The values shared by every row of the sale, and its rows.
struct StoredSale {
    QString flowNo;
    double saleAmount = 0;
    QString branchNo;
    QString sellWay;
    QString cardNo;
    QString vipNo;
    QString coinNo = QStringLiteral("RMB");
    double coinRate = 1;
    QDateTime userDate;        // one time stamp for every row
    QString userId;
    QString shoppeNo;          // the station number, on the payment rows
    QString saleMan;
    QString memo;
    QString sourceSheetNo = QStringLiteral(" ");
    std::vector<StoredPayment> payments;
    std::vector<StoredLine> lines;
};

// Writes the sale's RetailM rows (send_success false) and RetailD rows in one local transaction
// and returns the RetailM row ids in payment order. Nothing is written when it throws
// (qpos::LocalDbError).
std::vector<qint64> StoreSaleUnsent(qpos::LocalDatabase& db, const StoredSale& sale);
