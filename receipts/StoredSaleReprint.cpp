/*
 * Prepares stored sales for a reprint: it sorts and filters the payment rows for the list, and
 * turns the rows of one sale back into a ReceiptSale. Names and own codes are not taken from the
 * stored lines but looked up in the goods table, so they print as that table has them now.
 */
#include "StoredSaleReprint.h"

#include "MemTable.h"
#include "Money.h"
#include "untConstant.h"

#include <algorithm>

namespace {

const QString kGoodsNo = QStringLiteral("JvdMercherdiseNo");
const QString kGoodsName = QStringLiteral("JvdMercherdiseName");
const QString kOwnCode = QStringLiteral("JvdMercherdiseSecondNo");

bool isGiftLine(const RetailDRow& line)
{
    return qpos::equalsNoCase(line.JvdSellWay, u"C");
}

} // namespace

std::vector<RetailMRow> StoredSaleRows(const RetailMTable& table)
{
    std::vector<RetailMRow> rows = table.all();
    // Rows of one sale compare equal, and only a stable sort keeps its payments in their stored
    // order. Numbers compare as text, so "10" comes before "9".
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RetailMRow& a, const RetailMRow& b) { return a.JvdFlow_no < b.JvdFlow_no; });
    return rows;
}

std::vector<RetailMRow> SearchStoredSales(const std::vector<RetailMRow>& rows, const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return rows;
    const QString folded = qpos::foldCase(t);
    std::vector<RetailMRow> kept;
    for (const RetailMRow& row : rows) {
        // Only the sale number matches in part: "12" keeps sale "00125" but not the rows of
        // cashier "123".
        if (qpos::foldCase(row.JvdFlow_no).contains(folded) || qpos::equalsNoCase(row.JvdUserID, t)
            || qpos::equalsNoCase(row.JvdSaleMan, t) || qpos::equalsNoCase(row.JvdSellWay, t))
            kept.push_back(row);
    }
    return kept;
}

QString GetGoodsField(const qpos::MemTable& goods, const QString& goodsNo, const QString& column)
{
    try {
        // A missing goods row or column yields a marker text instead of an exception, so one
        // unknown article prints as such and does not stop the whole receipt.
        const int row = goods.locate(goods.requireColumn(kGoodsNo), goodsNo);
        if (row < 0)
            return QStringLiteral("No found!");
        return goods.text(row, goods.requireColumn(column));
    } catch (const qpos::MemTableError&) {
        return QStringLiteral("Error");
    }
}

ReceiptSale RebuildStoredSale(ReceiptSale fresh, const QString& sheetNo, const std::vector<RetailMRow>& payments,
                              const std::vector<RetailDRow>& lines, const qpos::MemTable& goods)
{
    // Whatever is not set below keeps the value that `fresh` brings, so it must come from a sale
    // just reset.
    ReceiptSale sale = std::move(fresh);
    sale.lines.clear();
    sale.gifts.clear();
    sale._count = 0;
    sale._Sum = 0;
    for (const RetailDRow& stored : lines) {
        const QString name = GetGoodsField(goods, stored.JvdMercherdiseNo, kGoodsName);
        const QString ownCode = GetGoodsField(goods, stored.JvdMercherdiseNo, kOwnCode);
        if (isGiftLine(stored)) {
            // Gift lines leave the loop here and add nothing to the count or the sum.
            sale.gifts.push_back({name, ownCode, stored.JvdSaleQty});
            continue;
        }
        sale.lines.push_back({name, ownCode, stored.JvdSaleQty, stored.JvdSalePrice, stored.JvdSaleMoney});
        sale._count += stored.JvdSaleQty;
        sale._Sum += stored.JvdSaleMoney;
    }
    sale._SheetNo = sheetNo;
    // Without payment rows the total stays the sum of the lines, and mode, tendered amounts and
    // change stay those of `fresh`.
    if (!payments.empty()) {
        sale._SaleMode = LoadStr(qpos::equalsNoCase(payments[0].JvdSellWay, u"B") ? msgid::ReturnMode : msgid::SaleMode);
        sale._accept = payments[0].JvdCustomerAmount;
        if (payments.size() > 1)
            sale._accept1 = payments[1].JvdCustomerAmount;
        // The total is what the sale stored (rounded at its checkout, as the customer's receipt and the
        // back office have it), not the sum of its lines; the change follows from it.
        sale._Sum = payments[0].JvdSaleAmount;
        // With 50 and 10 tendered for a stored total of 57.5, 2.5 goes into the rounding. After a
        // single payment row, `_accept1` is still the value from `fresh`.
        sale._Change = money::roundReceiptChange(sale._accept + sale._accept1 - sale._Sum);
    }
    return sale;
}
