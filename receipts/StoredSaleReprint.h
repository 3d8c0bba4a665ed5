#pragma once
// The reprint of stored sales: the list of the local RetailM rows with its search, and the receipt
// of one stored sale rebuilt from its RetailM and RetailD rows. The receipt carries the stored sale
// number, lines, gifts and amounts; the date, station and cashier are those of the reprint.
#include "LocalTables.h"
#include "ReceiptLayout.h"

#include <QString>

#include <vector>

namespace qpos { class MemTable; }

// Every stored payment row in sale-number order (rows of one sale in the order written).
std::vector<RetailMRow> StoredSaleRows(const RetailMTable& table);

// The rows a search text keeps: the text trimmed; empty keeps every row. Otherwise the rows whose
// sale number contains it or whose cashier, salesman or sell way equals it. The text is taken
// literally and compared without regard to case.
std::vector<RetailMRow> SearchStoredSales(const std::vector<RetailMRow>& rows, const QString& text);

// The goods' column for a reprinted line, looked up by goods number in the goods copy without
// regard to case: "No found!" for a number the copy does not hold, "Error" when the look-up fails.
QString GetGoodsField(const qpos::MemTable& goods, const QString& goodsNo, const QString& column);

// The stored sale as the current sale that prints it. `fresh` is the screen's sale just reset (its
// defaults: currency, no member); `payments` the sale's RetailM rows in the order written, `lines`
// its RetailD rows. Lines of sell way "C" become the gift lines; the others the sale lines, with
// the count recounted from them. The sale mode, the total (the stored sale amount), the amounts
// tendered (first and second payment row) and the change come from the payment rows.
ReceiptSale RebuildStoredSale(ReceiptSale fresh, const QString& sheetNo, const std::vector<RetailMRow>& payments,
                              const std::vector<RetailDRow>& lines, const qpos::MemTable& goods);
