#pragma once
// The member discount factor of a card type as the back office gives it (JvdBasicDiscount of
// JvdPosVipCardlx, online or from the local copy): 0.9 is 10 % off, 1 none. The sale keeps -1 for
// "no member discount known". A factor outside [0, 1] is a data error: 95 would price a line at 95
// times its retail price, so it counts as none.
#include <QVariant>

#include <cmath>

inline constexpr double NoMemberDiscount = -1;

inline double MemberDiscountFromBackOffice(const QVariant& value)
{
    bool ok = false;
    const double factor = value.isNull() ? 0.0 : value.toDouble(&ok);
    if (!ok || !std::isfinite(factor) || factor < 0 || factor > 1)
        return NoMemberDiscount;
    return factor;
}
