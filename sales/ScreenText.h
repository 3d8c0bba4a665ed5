#pragma once
// How the sales screen writes its amounts and sizes its grid.
#include <QString>

#include <array>

namespace screen_text {

// Two decimals in 8 characters, right-aligned; above 99999.99 whole units (the big total labels
// and the price of the goods last priced).
QString bigAmount(double value);
// An amount field of the payment panel: two decimals, blanks in front up to 24 less its own length.
QString paymentField(double value);
// Two decimals, no padding.
QString amount(double value);
// The member-card caption, with the points when a card with points is on the sale.
QString vipCardCaption(const QString& card, double points);

// The item grid's columns as parts of the screen width (in 128ths), in column order:
// NO, g_BarCode, g_Name, g_Unit, g_Size, g_Qty, g_SalePrice, g_Price, g_Discount, g_Sum.
inline constexpr std::array<int, 10> ColumnParts128 = {6, 20, 28, 6, 9, 9, 12, 12, 8, 12};
// Each column's width for a screen `screenWidth` pixels wide, an exact half to the even neighbour.
std::array<int, 10> gridColumnWidths(int screenWidth);

} // namespace screen_text
