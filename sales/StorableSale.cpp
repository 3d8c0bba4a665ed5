#include "StorableSale.h"

#include "Money.h"

namespace {

bool lineFits(const RetailTempRow& line)
{
    return fitsStoredColumn(line.g_Qty) && fitsStoredColumn(line.g_SalePrice) && fitsStoredColumn(line.g_Price)
        && fitsStoredColumn(line.g_Sum);
}

// `lineAt(r)` for r in [0, count): the sale's lines as they would be.
template <typename LineAt>
bool saleFits(int count, LineAt lineAt)
{
    double total = 0;
    for (int r = 0; r < count; ++r) {
        const RetailTempRow& line = lineAt(r);
        if (!lineFits(line))
            return false;
        total += line.g_Sum;
    }
    return fitsStoredColumn(total) && fitsStoredColumn(money::roundCheckoutTotal(total));
}

} // namespace

bool SaleFitsBackOffice(const std::vector<RetailTempRow>& lines)
{
    return saleFits(int(lines.size()), [&](int r) -> const RetailTempRow& { return lines[size_t(r)]; });
}

bool SaleFitsBackOffice(const std::vector<RetailTempRow>& lines, int row, const RetailTempRow& line)
{
    const int count = int(lines.size());
    const bool added = row < 0 || row >= count;
    const int at = added ? count : row;
    return saleFits(added ? count + 1 : count,
                    [&](int r) -> const RetailTempRow& { return r == at ? line : lines[size_t(r)]; });
}
