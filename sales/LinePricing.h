#pragma once
// How a goods found for a scanned code becomes a priced line: the fresh-goods (scale label) code,
// and the price of the line by the station's rules (package barcode, special price, member price or
// member discount, the bill discount, promotions off while offline).
#include "GoodsInfo.h"
#include "LocalTables.h"

#include <QString>

#include <optional>

// A code as the scale prints it: prefix, goods code up to character 7, the amount in fen in
// characters 8 to 12, a check digit (not checked). Any code of 13 characters that starts with the
// prefix is one, also with an empty prefix.
struct FreshCode {
    QString lookupCode;               // what to look up: the goods code, or the whole code when not fresh
    std::optional<double> amount;     // the label's amount in yuan; empty when not a fresh-goods code
    bool unreadable = false;          // a fresh-goods code whose amount is not five digits
};
FreshCode ReadFreshCode(const QString& code, const QString& prefix);

// What the price depends on besides the goods.
struct PricingRules {
    bool promotionsApply = true;      // online, or offline promotions on
    bool memberCard = false;          // a member card is on the sale
    bool discountMode = false;        // members get a discount factor rather than their price
    double memberDiscount = -1;       // the member's discount factor; outside [0, 1]: none known
    double qty = 1;                   // quantity of an ordinary line
    double discount = 1;              // bill discount factor
};

struct PricedLine {
    RetailTempRow line;               // every column but ID and NO
    bool package = false;             // a package barcode converted into units
};

// `freshAmount`: the label's amount of a fresh-goods code. `goods` must have been found.
PricedLine PriceLine(const TGoodsInfo& goods, const PricingRules& rules, std::optional<double> freshAmount);

// The notice shown before a package line is added.
QString PackageNotice(const TGoodsInfo& goods);

// The zero-price prompt's reading of a typed price: a number above 0 that the back office can store.
std::optional<double> ReadTypedPrice(const QString& text);
// Prices below this ask for a price.
inline constexpr double LowestPrice = 0.0001;
