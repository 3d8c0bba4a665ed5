/*
 * Turns the sale's lines and the gift rules into gift lines. rebuild reads both from the local
 * tables and hands them to compute, which finds a rule for each line, works out the earned sets
 * and has every gift of the rule filled in from the goods table. The result then replaces the
 * stored gift lines.
 */
#include "GiftPromotions.h"

#include "LocalDatabase.h"
#include "MemTable.h"
#include "Money.h"
#include "NumberParser.h"

#include <algorithm>

namespace {

// The text without one trailing "/" (an empty text stays empty).
QString withoutTrailingSlash(const QString& text)
{
    // Only one slash goes: "A/B/" yields two pieces, while "A//" still yields "A" and an empty
    // piece.
    return text.endsWith(QLatin1Char('/')) ? text.chopped(1) : text;
}

QStringList pieces(const QString& text)
{
    // An empty text is no piece at all; an empty piece between two "/" is kept.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('/'));
}

} // namespace

GiftPromotions::GiftPromotions(const qpos::MemTable& goods) : m_goods(goods) {}

std::vector<GiftPromotions::Gift> GiftPromotions::gifts(const RetailPresentRow& rule)
{
    const QStringList items = pieces(withoutTrailingSlash(rule.gift_item));
    const QStringList quantities = pieces(withoutTrailingSlash(rule.gift_qty));
    std::vector<Gift> out;
    out.reserve(size_t(items.size()));
    // Items and quantities pair up by position. Items "A/B/C" with quantities "2/0" give 2 of A, 1
    // of B and 1 of C; surplus quantities are ignored.
    for (qsizetype i = 0; i < items.size(); ++i) {
        Gift gift{items[i], 1};
        if (i < quantities.size()) {
            // Empty, 0 or not a number: one per set; a negative quantity stands as it reads.
            const std::optional<double> qty = qpos::parseNumber(quantities[i]);
            if (qty && *qty != 0)
                gift.perSet = *qty;
        }
        out.push_back(gift);
    }
    return out;
}

CurPresentRow GiftPromotions::giftLine(const Gift& gift, long long sets, const RetailTempRow& line) const
{
    CurPresentRow row;
    row.AboutID = line.NO;
    row.AboutItem = line.g_BarCode;
    row.g_BarCode = gift.goodsNo;
    // With 2 sets and 3 per set, the gift line carries 6.
    row.g_Qty = gift.perSet * double(sets);
    row.g_Discount = 1;
    row.g_PriceType = 0;
    // An empty goods table is not searched, so its columns are not required either. A gift that is
    // not found still gets a line, with the placeholder texts below.
    const int goodsRow = m_goods.isEmpty() ? -1 : m_goods.locate(m_goods.requireColumn(u"JvdMercherdiseNo"), gift.goodsNo);
    if (goodsRow < 0) {
        row.g_Name = QStringLiteral("赠品");
        row.g_ClassNO = QStringLiteral(" ");
        row.g_Counter = QStringLiteral(" ");
        row.g_MainSupcust = QStringLiteral(" ");
        row.g_SelDefCode = QStringLiteral("0");
        return row;
    }
    const auto text = [&](const char16_t* column) { return m_goods.text(goodsRow, m_goods.requireColumn(column)); };
    const auto number = [&](const char16_t* column) { return m_goods.number(goodsRow, m_goods.requireColumn(column)); };
    row.g_Name = text(u"JvdMercherdiseName");
    row.g_ClassNO = text(u"JvdMercherdiseClassNo");
    row.g_SalePrice = number(u"JvdSalePrice");
    row.g_Counter = text(u"JvdMercherdiseCounter");
    row.g_MainSupcust = text(u"JvdMajorSup");
    row.g_InPrice = number(u"JvdPrice");
    row.g_SelDefCode = text(u"JvdMercherdiseSecondNo");
    return row;
}

std::vector<CurPresentRow> GiftPromotions::compute(const std::vector<RetailTempRow>& lines,
                                                   const std::vector<RetailPresentRow>& rules) const
{
    std::vector<CurPresentRow> out;
    if (rules.empty())
        return out;
    int number = 0;
    for (const RetailTempRow& line : lines) {
        const auto rule = std::find_if(rules.begin(), rules.end(), [&](const RetailPresentRow& r) {
            return qpos::equalsNoCase(r.item_no, line.g_BarCode);
        });
        if (rule == rules.end())
            continue;
        // Quantities are not pooled across lines: with a sale_qty of 3, two lines of 2 units each
        // earn nothing.
        const long long sets = money::wholeSets(line.g_Qty, rule->sale_qty);
        if (sets <= 0)
            continue;
        for (const Gift& gift : gifts(*rule)) {
            CurPresentRow row = giftLine(gift, sets, line);
            // Counted only when a gift line is made, so lines without gifts leave no gaps.
            row.NO = ++number;
            out.push_back(std::move(row));
        }
    }
    return out;
}

int GiftPromotions::rebuild(qpos::LocalDatabase& local) const
{
    const std::vector<RetailPresentRow> rules = RetailPresentTable(local).all();
    // Without rules the sale lines are not even read, but the deletion below still runs, so gift
    // lines left from before disappear.
    const std::vector<CurPresentRow> rows = rules.empty() ? std::vector<CurPresentRow>{}
                                                          : compute(RetailTempTable(local).all(), rules);
    CurPresentTable table(local);
    // Opened before the deletion so that removing the old rows and adding the new ones are
    // committed together.
    qpos::LocalTransaction transaction(local);
    table.deleteAll();
    for (const CurPresentRow& row : rows)
        table.append(row);
    transaction.commit();
    return int(rows.size());
}
