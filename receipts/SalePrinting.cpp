#include "SalePrinting.h"

#include "untGlobal.h"

namespace {

// The reprint key as the station's keys name it.
QString reprintHint()
{
    const QString key = KeyDepartment.isEmpty() ? QString() : QLatin1Char('[') + KeyDepartment + QLatin1Char(']');
    return QStringLiteral("可按补打小票键%1重新打印本单小票。").arg(key);
}

} // namespace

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

QString SalePrintingEndedNotice(const QString& reason)
{
    return QStringLiteral("小票打印机出错：%1\n本单其余的小票不再打印，结算后").arg(reason) + reprintHint();
}

QString CheckoutPrintingNotice(bool drawerFailed, bool receiptFailed, const QString& reason)
{
    QString what;
    if (drawerFailed && receiptFailed)
        what = QStringLiteral("钱箱没有打开，小票也没有打印");
    else if (drawerFailed)
        what = QStringLiteral("钱箱没有打开");
    else
        what = QStringLiteral("小票没有打印完整");
    return QStringLiteral("%1：%2\n本单已结算，").arg(what, reason) + reprintHint();
}

QString DrawerKeyNotice(const QString& reason)
{
    return QStringLiteral("钱箱没有打开：%1").arg(reason);
}
