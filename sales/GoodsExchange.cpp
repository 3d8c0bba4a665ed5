#include "GoodsExchange.h"

#include "Clock.h"
#include "LocalDatabase.h"
#include "LocalTables.h"
#include "NumberParser.h"
#include "SaleRecord.h"
#include "Services.h"
#include "untGlobal.h"

#include <cmath>

namespace {

constexpr int ExchangeFlowId = 99;   // Flow id and transaction number of every exchange row
const QString Rmb = QStringLiteral("RMB");
const QString Unflagged = QStringLiteral("0");

// A number after the first one: the sale half must sort after the return half, even when the clock
// reads the same millisecond twice or has stepped back in between.
QString timeStampAfter(const QString& earlier)
{
    QString next = MakeTimeStamp();
    while (next.size() == earlier.size() && next <= earlier)
        next = MakeTimeStamp();
    return next;
}

} // namespace

namespace goods_exchange {

QString generalText(double value)
{
    if (value == 0)
        return QStringLiteral("0");   // never "-0"
    return QString::number(value, 'g', 15);
}

double priceValue(const QString& text)
{
    const std::optional<double> value = qpos::parseNumber(text);
    if (!value)
        throw ExchangeInputError(QStringLiteral("“%1”不是有效的数值。").arg(text).toStdString());
    return *value;
}

double quantityValue(const QString& text)
{
    // A whole number: optional blanks and sign, digits only.
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        throw ExchangeInputError(QStringLiteral("“%1”不是有效的整数。").arg(text).toStdString());
    return double(value);
}

ExchangeAmounts amounts(const ExchangeFields& f)
{
    const double ssum = quantityValue(f.snum) * priceValue(f.sprice);
    const double dsum = quantityValue(f.dnum) * priceValue(f.dprice);
    ExchangeAmounts a;
    a.ssum = generalText(ssum);
    a.dsum = generalText(dsum);
    // The difference of the two amounts as shown, as the dialog always computed it.
    a.chae = QStringLiteral("差价为：") + generalText(priceValue(a.ssum) - priceValue(a.dsum));
    return a;
}

} // namespace goods_exchange

bool GoodsExchange::check(const ExchangeFields& f)
{
    if (f.scode.trimmed().isEmpty() || f.dcode.trimmed().isEmpty())
        return false;
    goods_exchange::amounts(f);   // throws for a price or quantity that is not one
    return true;
}

ExchangeHalf GoodsExchange::half(const QString& flowNo, const QString& sellWay, const QString& code,
                                 const QString& price, const QString& qty)
{
    ExchangeHalf h;
    h.flowNo = flowNo;
    h.sellWay = sellWay;
    h.code = code;
    h.price = goods_exchange::priceValue(price);
    h.qty = goods_exchange::quantityValue(qty);
    h.amount = goods_exchange::priceValue(goods_exchange::generalText(h.qty * h.price));
    h.date = qpos::services().clock->now();
    return h;
}

GoodsExchange::GoodsExchange(const ExchangeFields& f)
{
    const QString first = MakeTimeStamp();
    m_return = half(first, QStringLiteral("B"), f.scode, f.sprice, f.snum);
    m_sale = half(timeStampAfter(first), QStringLiteral("A"), f.dcode, f.dprice, f.dnum);
}

void GoodsExchange::recordOnServer(TStoredProc& masterProc, TStoredProc& lineProc, SaleUploadLink& link) const
{
    link.begin();
    try {
        for (const ExchangeHalf* h : {&m_return, &m_sale}) {
            masterProc.clearParams();
            SetSaleMasterParams(masterProc, ExchangeFlowId, h->flowNo, h->amount, BranchNo, Rmb, h->sellWay, QString(),
                                QString(), Rmb, 1, h->amount, h->amount, h->date, CashierID, PosNo, QString(), QString(),
                                QStringLiteral(" "), Unflagged, Unflagged);
            link.callMaster(masterProc);
            lineProc.clearParams();
            SetSaleDetailParams(lineProc, ExchangeFlowId, h->flowNo, BranchNo, h->code, h->price, h->price, h->qty,
                                h->amount, h->sellWay, CashierID, QString(), QString(), h->date, Unflagged);
            link.callLine(lineProc);
        }
        link.commit();
    } catch (...) {
        link.rollback();
        throw;
    }
}

void GoodsExchange::recordLocally(qpos::LocalDatabase& local) const
{
    RetailMTable masters(local);
    RetailDTable lines(local);
    qpos::LocalTransaction transaction(local);
    for (const ExchangeHalf* h : {&m_return, &m_sale}) {
        RetailMRow master;
        FillLocalSaleMaster(master, ExchangeFlowId, ExchangeFlowId, h->flowNo, h->amount, BranchNo, Rmb, h->sellWay,
                            QString(), QString(), Rmb, 1, h->amount, h->amount, h->date, CashierID, PosNo, QString(),
                            QString(), QString(), Unflagged, Unflagged, false);
        masters.append(master);
        RetailDRow line;
        FillLocalSaleDetail(line, ExchangeFlowId, ExchangeFlowId, h->flowNo, BranchNo, h->code, h->price, h->price,
                            h->qty, h->amount, h->sellWay, CashierID, QString(), PosNo, h->date, Unflagged);
        lines.append(line);
    }
    transaction.commit();
}
