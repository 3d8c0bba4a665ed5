#include "NumberParser.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace qpos {

namespace {
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
// ASCII digits only: QChar::isDigit() would take full-width and Arabic-Indic digits as well.
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
} // namespace

std::optional<double> parseNumber(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlank(text[i]))
        ++i;

    // The grammar is checked here and the accepted parts are rebuilt in a canonical form
    // ("-12.5e+3"), so the conversion below never sees anything it could read differently.
    std::string canonical;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        if (text[i] == QLatin1Char('-'))
            canonical += '-';
        ++i;
    }

    std::string intDigits;
    std::string fracDigits;
    bool point = false;
    while (i < n && isAsciiDigit(text[i]))
        intDigits += static_cast<char>(text[i++].unicode());
    if (i < n && text[i] == QLatin1Char('.')) {
        point = true;
        ++i;
        while (i < n && isAsciiDigit(text[i]))
            fracDigits += static_cast<char>(text[i++].unicode());
    }
    if (intDigits.empty() && !point)
        return std::nullopt; // no mantissa: "", "-", "e5"

    std::string expSign;
    std::string expDigits;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
            if (text[i] == QLatin1Char('-'))
                expSign = "-";
            ++i;
        }
        while (i < n && isAsciiDigit(text[i]))
            expDigits += static_cast<char>(text[i++].unicode());
    }

    while (i < n && isBlank(text[i]))
        ++i;
    if (i != n)
        return std::nullopt;

    canonical += intDigits.empty() ? "0" : intDigits;
    canonical += '.';
    canonical += fracDigits.empty() ? "0" : fracDigits;
    canonical += 'e';
    canonical += expSign;
    canonical += expDigits.empty() ? "0" : expDigits;

    double value = 0;
    const char* first = canonical.data();
    const char* last = first + canonical.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::scientific);
    if (ec != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt; // out of range either way
    if (value == 0)
        value = 0; // "-0" reads as plain 0
    return value;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace qpos
