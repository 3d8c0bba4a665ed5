/*
 * Computes lines from goods data and rules passed in, without touching the sale or the screen. A
 * fresh-goods label is first split into a lookup code and an amount; the amount then comes back
 * into PriceLine, where it fixes the sum and the quantity is derived from it. The pricing cases
 * are tried in order and the first match wins: package, no promotions, fresh goods, then member
 * and special prices.
 */
#include "LinePricing.h"

#include "Money.h"
#include "NumberParser.h"

namespace {

bool allDigits(const QString& text)
{
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return !text.isEmpty();
}

// The shortest general number form: 12.5, 6.
QString general(double value)
{
    return money::general(value);
}

} // namespace

FreshCode ReadFreshCode(const QString& code, const QString& prefix)
{
    // The layout is fixed by position: lookup code up to index 6, amount in indexes 7 to 11, last
    // character unused. With prefix 22, 2212345012505 gives code 12345 and amount 01250, which is
    // 12.50.
    if (code.size() != 13 || !code.startsWith(prefix))
        return {code, std::nullopt, false};
    FreshCode fresh;
    const qsizetype prefixLength = prefix.size();
    fresh.lookupCode = prefixLength < 7 ? code.mid(prefixLength, 7 - prefixLength) : QString();
    const QString amountDigits = code.mid(7, 5);
    // The digit test comes first so that signs, blanks or a decimal point cannot pass as part of
    // an amount.
    const std::optional<double> fen = allDigits(amountDigits) ? qpos::parseNumber(amountDigits) : std::nullopt;
    if (!fen) {
        fresh.unreadable = true;
        return fresh;
    }
    fresh.amount = *fen / 100;
    return fresh;
}

PricedLine PriceLine(const TGoodsInfo& goods, const PricingRules& rules, std::optional<double> freshAmount)
{
    const double retail = goods.JvdSalePrice;
    const double special = double(goods.tp_specPrice);
    const double member = double(goods.tp_cardPrice);
    // A member discount outside 0 to 1 is not applied; the line then falls through to the member
    // or special price.
    const bool knownMemberDiscount = rules.memberDiscount >= 0 && rules.memberDiscount <= 1;

    PricedLine priced;
    RetailTempRow& l = priced.line;
    l.g_BarCode = goods.JvdMercherdiseNo;
    l.g_SelDefCode = goods.JvdMercherdiseSecondNo;
    l.g_Name = goods.JvdMercherdiseName;
    l.g_ClassNO = goods.JvdMercherdiseClassNo;
    l.g_Unit = goods.JvdUnit_no;
    l.g_Size = goods.JvdMercherdiseSize;
    l.g_InPrice = goods.JvdPrice;
    l.g_Counter = goods.JvdMercherdiseCounter;
    l.g_MainSupcust = goods.JvdMajorSup;
    l.g_PriceType = 0;
    l.g_Price = l.g_SalePrice = retail;
    l.g_SpecPrice = special;
    l.g_CardPrice = member;

    // A package barcode sells its units at the package's unit price, whatever else applies.
    if (!goods.JvdBigMercherdiseNo.isEmpty() && goods.JvdBigInvolveQty > 0) {
        const double unitPrice = goods.JvdBigParentPrice / goods.JvdBigInvolveQty;
        l.g_Qty = goods.JvdBigInvolveQty;
        l.g_Discount = 1;
        // The sum is the package price itself, not unit price times quantity: 3 units for 10 have
        // a unit price of 3.333..., yet the sum stays exactly 10.
        l.g_Sum = goods.JvdBigParentPrice;
        l.g_Price = l.g_SalePrice = l.g_SpecPrice = l.g_CardPrice = unitPrice;
        l.g_PriceType = 5;
        priced.package = true;
        return priced;
    }

    // A fresh-goods line weighs what its label's amount buys at the special price.
    const double freshQty = freshAmount ? (special == 0 ? 1 : *freshAmount / special) : 0;

    if (!rules.promotionsApply) {
        const double price = freshAmount ? special : retail;
        // All four price fields are overwritten, so no special or member price remains on a line
        // sold without promotions.
        l.g_Price = l.g_SalePrice = l.g_SpecPrice = l.g_CardPrice = price;
        l.g_PriceType = 0;
        if (freshAmount) {
            l.g_Qty = freshQty;
            l.g_Discount = 1;
            l.g_Sum = *freshAmount;
        } else {
            l.g_Qty = rules.qty;
            l.g_Discount = rules.discount;   // recorded, not applied
            l.g_Sum = l.g_Price * l.g_Qty;
        }
        return priced;
    }

    if (freshAmount) {
        l.g_Qty = freshQty;
        l.g_Discount = 1;
        l.g_Sum = *freshAmount;
        l.g_PriceType = special < retail ? 1 : 0;
        l.g_Price = special;
        if (rules.memberCard && member < retail && special > member)
            l.g_Price = member;   // the type and the label's amount stay
        return priced;
    }

    l.g_Qty = rules.qty;
    l.g_Discount = rules.discount;
    // The member discount replaces the sale's own: retail 20 at 0.9 gives price 18, and a quantity
    // of 2 sums to 36.
    if (rules.memberCard && rules.discountMode && knownMemberDiscount) {
        l.g_PriceType = 2;
        l.g_Price = rules.memberDiscount * retail;
        l.g_Discount = rules.memberDiscount;
    } else if (rules.memberCard && special > member && member < retail) {
        l.g_PriceType = 2;
        l.g_Price = member;
        l.g_Discount = 1;
    } else if (special < retail) {
        l.g_PriceType = 1;
        l.g_Price = special;
    } else {
        l.g_PriceType = 0;
        // Reached when the special price is not below retail. The discount goes into the price
        // here, 10 at 0.8 becoming 8, so the sum below must not apply it again.
        l.g_Price = special * rules.discount;
    }
    l.g_Sum = l.g_Price * l.g_Qty;
    return priced;
}

QString PackageNotice(const TGoodsInfo& goods)
{
    return goods.JvdMercherdiseName + QStringLiteral("大包装（条码") + goods.JvdBigMercherdiseNo
        + QStringLiteral(",单价") + general(goods.JvdBigParentPrice) + QStringLiteral("圆）将转换为")
        + general(goods.JvdBigInvolveQty) + QStringLiteral("小包装（条码") + goods.JvdMercherdiseNo
        + QStringLiteral("）.");
}

std::optional<double> ReadTypedPrice(const QString& text)
{
    const std::optional<double> price = qpos::parseNumber(text);
    // Zero is refused along with negative numbers, since the prompt exists to replace a price that
    // is too low.
    if (!price || *price <= 0 || !fitsStoredColumn(*price))
        return std::nullopt;
    return price;
}
