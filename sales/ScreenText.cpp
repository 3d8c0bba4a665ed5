/*
 * Turns amounts and the member-card caption into screen text and splits the screen width into grid
 * columns. Amounts are rounded by the money helpers first, then printed.
 */
#include "ScreenText.h"

#include "Money.h"

#include <cmath>

namespace screen_text {

QString amount(double value)
{
    return QString::number(money::roundHalfAway(value, 2), 'f', 2);
}

QString bigAmount(double value)
{
    // 99999.99 just fills the 8 characters; 123456.78 would need nine and shows as 123457 behind
    // two blanks.
    if (value > 99999.99)
        return QStringLiteral("%1").arg(QString::number(money::roundHalfAway(value, 0), 'f', 0), 8);
    return QStringLiteral("%1").arg(amount(value), 8);
}

QString paymentField(double value)
{
    const QString text = amount(value);
    // "12.50" has 5 characters, so the field is 19 wide with 14 blanks in front.
    return QStringLiteral("%1").arg(text, int(24 - text.size()));
}

QString vipCardCaption(const QString& card, double points)
{
    if (card.isEmpty() || points <= 0)
        return QStringLiteral("贵宾卡:");
    return QStringLiteral("贵宾卡:(积分:") + amount(points) + QLatin1Char(')');
}

std::array<int, 10> gridColumnWidths(int screenWidth)
{
    std::array<int, 10> widths{};
    for (size_t i = 0; i < widths.size(); ++i)
        widths[i] = int(std::nearbyint(double(screenWidth) * ColumnParts128[i] / 128.0));
    return widths;
}

} // namespace screen_text
