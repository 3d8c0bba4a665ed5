#pragma once
// What the back office can store of a sale: every money and quantity value its sale functions
// write must fit their columns (fitsStoredColumn), or the whole sale is refused there. The till
// takes no line, price, quantity or discount that would make the sale unstorable.
#include "LocalTables.h"

#include <vector>

// Whether a sale of these lines can be stored: each line's quantity, list price, actual price and
// amount, the sale's total as it is and as the checkout rounds it, and each gift line that
// `giftRules` (the rules the sale has met) give it at the checkout: its quantity and amount.
bool SaleFitsBackOffice(const std::vector<RetailTempRow>& lines, const std::vector<RetailPresentRow>& giftRules);
// The same for the sale of `lines` with `line` in place of the one at `row`, or added when `row`
// names none of them.
bool SaleFitsBackOffice(const std::vector<RetailTempRow>& lines, int row, const RetailTempRow& line,
                        const std::vector<RetailPresentRow>& giftRules);
