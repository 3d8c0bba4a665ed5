#pragma once
// Every rounding rule of the station lives here. Money in memory is a double, as the till has
// always computed it; what is stored goes through these helpers.
#include <QString>

#include <charconv>
#include <cmath>
#include <system_error>

namespace money {

namespace detail {

enum class Tie { AwayFromZero, ToEven };

// Rounds at `decimals` places, judged on the value's shortest decimal form (15 significant
// digits), so 1.00005 counts as lying on the half although its binary value lies just below it.
inline double roundDecimal(double value, int decimals, Tie tie)
{
    if (!std::isfinite(value) || decimals < 0 || decimals > 15)
        return value;
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    if (written.ec != std::errc())
        return value;
    // buffer: [-]d.ddddddddddddddde[+-]xx -> 15 digits and a decimal exponent
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[16];
    int count = 0;
    for (; p < written.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits[count++] = *p;
    }
    // The exponent ends where to_chars stopped writing: the buffer has no terminating zero.
    int exponent = 0;
    if (p >= written.ptr || std::from_chars(p + 1 + (p[1] == '+'), written.ptr, exponent).ec != std::errc())
        return value;
    // digits[i] has the weight 10^(exponent - i); keep those with weight >= 10^-decimals
    const int keep = exponent + decimals + 1;
    if (keep >= count)
        return value;                       // nothing beyond the wanted places
    if (keep < 0)
        return negative ? -0.0 : 0.0;       // below half a unit of the last place
    long long units = 0;
    for (int i = 0; i < keep; ++i)
        units = units * 10 + (digits[i] - '0');
    bool up = digits[keep] >= '5';
    if (tie == Tie::ToEven && digits[keep] == '5') {
        bool exactHalf = true;
        for (int i = keep + 1; i < count; ++i)
            exactHalf = exactHalf && digits[i] == '0';
        if (exactHalf)
            up = units % 2 != 0;
    }
    if (up)
        ++units;
    // units / 10^decimals, through decimal text so the result is the double nearest to it
    char text[64];
    auto end = std::to_chars(text, text + sizeof text - 8, units).ptr;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, -decimals).ptr;
    double result = 0;
    std::from_chars(text, end, result);
    return negative ? -result : result;
}

} // namespace detail

// Rounds half away from zero at `decimals` places, on the decimal value (see detail::roundDecimal).
inline double roundHalfAway(double value, int decimals)
{
    return detail::roundDecimal(value, decimals, detail::Tie::AwayFromZero);
}

// Rounds at `decimals` places with an exact half going to the even digit, on the decimal value:
// the change and the member points a receipt shows are rounded to tenths this way.
inline double roundHalfEven(double value, int decimals)
{
    return detail::roundDecimal(value, decimals, detail::Tie::ToEven);
}

// A figure with exactly two decimals, a full stop, no grouping and a leading minus when negative;
// rounded half away from zero, and never "-0.00". Every money and quantity a slip prints.
inline QString fixed2(double value)
{
    double rounded = roundHalfAway(value, 2);
    if (rounded == 0)
        rounded = 0; // drops the sign of -0
    return QString::number(rounded, 'f', 2);
}

// The change as a receipt states it: tenths, an exact half going to the even digit.
inline double roundReceiptChange(double change)
{
    return roundHalfEven(change, 1);
}

// The total a customer pays at checkout: one decimal, a hundredths digit of 5 going away from zero
// (12.35 -> 12.4, 12.25 -> 12.3, 9.96 -> 10.0). The hundredth added before a round-half-to-even
// carries that 5 over; it is added to the size of the total, so a return (a negative total) rounds
// as its sale would, only negative. Worked in extended precision.
inline double roundCheckoutTotal(double total)
{
    if (!std::isfinite(total))
        return total;
    const long double size = std::fabs(static_cast<long double>(total));
    const long double tenths = std::nearbyint(size * 10.0L + 0.01L);
    const double rounded = static_cast<double>(tenths / 10.0L);
    return total < 0 ? -rounded : rounded;
}

// Whole sets of `perSet` in `quantity`: the integer part (toward zero) of the quotient, judged on its
// decimal value at 15 significant digits, so 0.3 of a rule of 0.1 is 3 sets although the binary
// quotient is 2.999...; a `perSet` of 0 gives none.
inline long long wholeSets(double quantity, double perSet)
{
    if (perSet == 0 || !std::isfinite(quantity) || !std::isfinite(perSet))
        return 0;
    const double quotient = quantity / perSet;
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, quotient, std::chars_format::scientific, 14);
    double decimal = quotient;
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, decimal);
    constexpr double limit = 1e15;   // beyond it no count of sets is meaningful
    if (!std::isfinite(decimal) || std::fabs(decimal) >= limit)
        return 0;
    return static_cast<long long>(std::trunc(decimal));
}

// The general number form: the value with up to 15 significant digits and no trailing zeros, so
// a sum that binary arithmetic leaves at 100.49999999999999 reads "100.5"; zero is "0", never "-0".
inline QString general(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    return QString::number(value, 'g', 15);
}

// Stored money and quantity columns keep four decimals.
inline double roundMoney4(double value) { return roundHalfAway(value, 4); }

// The back office keeps money and quantities as numeric(16,4): twelve digits before the point.
inline constexpr double StoredColumnLimit = 1e12;

// Whether the back office can store `value` in one of those columns, rounded as it is stored. A
// value it cannot store would have the whole sale refused there.
inline bool fitsStoredColumn(double value)
{
    if (!std::isfinite(value))
        return false;
    // Rounding moves a value by half a unit of the fourth decimal at most: only one within a unit of
    // the limit needs it. The scan checks every line of the sale, so the usual case stays cheap.
    const double size = std::fabs(value);
    if (size < StoredColumnLimit - 1)
        return true;
    return std::fabs(roundMoney4(value)) < StoredColumnLimit;
}

// A money amount as the regional settings of a Chinese desktop show it: the yuan sign, thousands
// separators and two decimals, the minus after the sign ("¥1,234.50", "¥-0.50").
inline QString formatCurrency(double amount)
{
    const double rounded = roundHalfAway(amount, 2);
    const bool negative = rounded < 0;
    QString digits = QString::number(std::fabs(rounded), 'f', 2);
    const int point = digits.indexOf(QLatin1Char('.'));
    for (int i = point - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return QStringLiteral("\u00A5") + (negative ? QStringLiteral("-") : QString()) + digits;
}

// The value in fixed-point notation with `decimals` places, rounded half away from zero; a value
// that rounds to zero is written without a minus sign ("0.00", never "-0.00").
inline QString formatFixed(double value, int decimals)
{
    double rounded = roundHalfAway(value, decimals);
    if (rounded == 0)
        rounded = 0; // drops the sign of -0.0
    return QString::number(rounded, 'f', decimals);
}

} // namespace money

using money::fitsStoredColumn;
using money::roundMoney4;
