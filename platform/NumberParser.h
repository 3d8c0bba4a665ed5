#pragma once
#include <QString>
#include <optional>

namespace qpos {

// The till's number grammar: optional blanks, an optional sign, digits with an optional point,
// an optional exponent ('e' or 'E', optional sign, optional digits), optional blanks.
// "." reads 0 and "1e" reads 1; "e5", "-", "", inf, nan and hex are refused.
std::optional<double> parseNumber(const QString& text);

// The value of a hexadecimal digit (either case), -1 for any other character.
int hexDigitValue(char c);

} // namespace qpos
