#include "GoodsExchange.h"

#include "Clock.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "NumberParser.h"
#include "SaleRecord.h"
#include "SaleStore.h"
#include "Services.h"
#include "untGlobal.h"

#include <cmath>

namespace {

constexpr int ExchangeFlowId = 99;   // flow id of every sale row the station sends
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
    // A value the back office cannot store would have the exchange refused there.
    const std::optional<double> value = qpos::parseNumber(text);
    if (!value || !fitsStoredColumn(*value))
        throw ExchangeInputError(QStringLiteral("“%1”不是有效的数值。").arg(text).toStdString());
    return *value;
}

double quantityValue(const QString& text)
{
    // A whole number: optional blanks and sign, digits only.
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok || !fitsStoredColumn(double(value)))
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
    std::vector<StoredSale> sales;
    for (const ExchangeHalf* h : {&m_return, &m_sale}) {
        StoredSale s;
        s.flowNo = h->flowNo;
        s.saleAmount = h->amount;
        s.branchNo = BranchNo;
        s.sellWay = h->sellWay;
        s.userDate = h->date;
        s.userId = CashierID;
        s.shoppeNo = PosNo;
        s.sourceSheetNo.clear();
        s.payments.push_back({Rmb, h->amount, h->amount});
        s.lines.push_back({h->code, h->price, h->price, h->qty, h->amount, h->sellWay, PosNo});
        sales.push_back(std::move(s));
    }
    StoreSalesUnsent(local, sales);
}
