#include "StorableSale.h"

#include "GiftPromotions.h"
#include "MemTable.h"
#include "Money.h"

namespace {

bool lineFits(const RetailTempRow& line)
{
    return fitsStoredColumn(line.g_Qty) && fitsStoredColumn(line.g_SalePrice) && fitsStoredColumn(line.g_Price)
        && fitsStoredColumn(line.g_Sum);
}

// A gift line is stored as a line of its own, at no charge.
bool giftFits(const CurPresentRow& gift)
{
    return fitsStoredColumn(gift.g_Qty) && fitsStoredColumn(gift.g_SalePrice) && fitsStoredColumn(gift.g_Price)
        && fitsStoredColumn(gift.g_Sum);
}

bool giftsFit(const std::vector<RetailTempRow>& lines, const std::vector<RetailPresentRow>& giftRules)
{
    // Only how many the rules give varies: a gift's prices are its goods' own, read from the back
    // office, so no goods copy is needed to judge them.
    static const qpos::MemTable noGoods;
    for (const CurPresentRow& gift : GiftPromotions(noGoods).compute(lines, giftRules)) {
        if (!giftFits(gift))
            return false;
    }
    return true;
}

// `lineAt(r)` for r in [0, count): the sale's lines as they would be.
template <typename LineAt>
bool saleFits(int count, LineAt lineAt, const std::vector<RetailPresentRow>& giftRules)
{
    double total = 0;
    for (int r = 0; r < count; ++r) {
        const RetailTempRow& line = lineAt(r);
        if (!lineFits(line))
            return false;
        total += line.g_Sum;
    }
    if (!fitsStoredColumn(total) || !fitsStoredColumn(money::roundCheckoutTotal(total)))
        return false;
    if (giftRules.empty())
        return true;
    std::vector<RetailTempRow> lines;
    lines.reserve(size_t(count));
    for (int r = 0; r < count; ++r)
        lines.push_back(lineAt(r));
    return giftsFit(lines, giftRules);
}

} // namespace

bool SaleFitsBackOffice(const std::vector<RetailTempRow>& lines, const std::vector<RetailPresentRow>& giftRules)
{
    return saleFits(int(lines.size()), [&](int r) -> const RetailTempRow& { return lines[size_t(r)]; }, giftRules);
}

bool SaleFitsBackOffice(const std::vector<RetailTempRow>& lines, int row, const RetailTempRow& line,
                        const std::vector<RetailPresentRow>& giftRules)
{
    const int count = int(lines.size());
    const bool added = row < 0 || row >= count;
    const int at = added ? count : row;
    return saleFits(added ? count + 1 : count,
                    [&](int r) -> const RetailTempRow& { return r == at ? line : lines[size_t(r)]; }, giftRules);
}
