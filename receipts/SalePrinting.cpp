/*
 * Remembers the text of a sale's first printer failure, so that later slips fail at once with it,
 * and words the cashier's notices.
 */
#include "SalePrinting.h"

#include "untGlobal.h"

void SalePrinting::run(const std::function<void()>& slips)
{
    if (m_failure)
        throw PrinterSkipped(*m_failure);
    try {
        slips();
    } catch (const PrinterError& e) {
        m_failure = e.what();
        throw;
    }
}

QString CheckoutPrintingNotice(bool drawerFailed, bool receiptFailed, const QString& reason)
{
    // With neither flag set the text still reports an incomplete receipt, so call it only after a
    // failure.
    QString what;
    if (drawerFailed && receiptFailed)
        what = QStringLiteral("钱箱没有打开，小票也没有打印");
    else if (drawerFailed)
        what = QStringLiteral("钱箱没有打开");
    else
        what = QStringLiteral("小票没有打印完整");
    // The reprint key as the station's keys name it.
    const QString key = KeyDepartment.isEmpty() ? QString() : QLatin1Char('[') + KeyDepartment + QLatin1Char(']');
    // One arg() call fills the three places in a single pass, so a "%3" inside the printer's own
    // text is left alone.
    return QStringLiteral("%1：%2\n本单已结算，可按补打小票键%3重新打印本单小票。").arg(what, reason, key);
}

QString DrawerKeyNotice(const QString& reason)
{
    return QStringLiteral("钱箱没有打开：%1").arg(reason);
}
