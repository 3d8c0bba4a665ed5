/*
 * Turns a code into a goods record in one of two ways, through the server procedure or through the
 * local table copies, and maps second barcodes to goods numbers. Both lookups begin by clearing
 * the record, so nothing of the previous goods stays in it. The server path catches its exceptions
 * and reports them as an answer, while the local path lets them reach the caller. The local path
 * first settles on one goods number, then reads that goods row, then applies the branch's
 * special-price rows on top. The helpers at the top do the trimming, the day arithmetic and the
 * column lookups by name.
 */
#include "GoodsLookup.h"

#include "Clock.h"
#include "MemTable.h"
#include "SaleRecord.h"
#include "ServerCalls.h"
#include "ServerConnection.h"
#include "StationConfig.h"
#include "Services.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>
#include <stdexcept>

namespace {

using qpos::MemTable;

// 24 * 60 * 60 * 1000; splits a wall-clock count of milliseconds into a day number and a time
// within that day.
constexpr qint64 kMsPerDay = 86400000;

// A blank is any character up to the space, as the back office's texts are trimmed.
QString trimBlanks(const QString& text)
{
    // `first` and `end` bound a half-open range: " 12 " ends with first = 1 and end = 3, giving
    // "12". A text of blanks only ends with both equal, giving an empty text. Unlike
    // QString::trimmed(), this keeps wider spaces such as U+3000 and removes every control
    // character below the space.
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text.at(first).unicode() <= 0x20)
        ++first;
    while (end > first && text.at(end - 1).unicode() <= 0x20)
        --end;
    return (first == 0 && end == text.size()) ? text : text.mid(first, end - first);
}

// Division rounding down, where C++ rounds toward zero. With a day of 86400000 ms, -1 / day is 0
// in C++, but the remainder is not 0 and the signs differ, so the result is -1, the day before.
// Exact multiples are left as they are. `b` must not be 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The day of a date-time cell; a missing date is the zero date 1899-12-30.
qint64 dayOf(const MemTable& table, int row, int column)
{
    static const qint64 zeroDay = MemTable::wallClockMs(QDate(1899, 12, 30)) / kMsPerDay;
    // For a row's validity this makes the two ends differ: a missing begin date lies before any
    // present day and so sets no lower limit, while a missing end date is long past, so the row is
    // not in force.
    if (table.isNull(row, column))
        return zeroDay;
    // The time part is dropped, so an end date covers the whole of its day.
    return floorDiv(table.wallClock(row, column), kMsPerDay);
}

// A time of day as "H:M" or "H:M:S" (one or two digits each, blanks around), in milliseconds.
std::optional<qint64> parseTimeOfDay(const QString& text)
{
    const QString t = trimBlanks(text);
    // Empty parts are kept by split(), so "8:" yields two parts and is refused below for its empty
    // second one.
    const QStringList parts = t.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    // Seconds that are not given stay 0: "8:30" becomes {8, 30, 0}, then (28800 + 1800) * 1000 =
    // 30600000.
    int values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (p.isEmpty() || p.size() > 2)
            return std::nullopt;
        for (QChar c : p) {
            // Only ASCII digits pass. A sign, a full-width digit or a blank inside the text, as in
            // "8 :30", makes the whole text unreadable.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            values[i] = values[i] * 10 + (c.unicode() - '0');
        }
    }
    // "24:00" is refused, so the latest time that can be given is "23:59:59".
    if (values[0] > 23 || values[1] > 59 || values[2] > 59)
        return std::nullopt;
    return (qint64(values[0]) * 3600 + values[1] * 60 + values[2]) * 1000;
}

// For places where a time must be there: an empty or unreadable text throws, and FindGoodsLocal
// lets the exception through to its caller.
qint64 requireTimeOfDay(const QString& text)
{
    const std::optional<qint64> ms = parseTimeOfDay(text);
    if (!ms)
        throw GoodsLookupError(QStringLiteral("特价表的时段不是时间：%1").arg(text).toStdString());
    return *ms;
}

// The columns the lookup reads, found once per call; a copy without one of them throws.
struct GoodsColumns {
    int no, secondNo, bigNo, bigQty, bigPrice, name, classNo, unit, size, salePrice, price, counter, majorSup,
        vipPrice;
    explicit GoodsColumns(const MemTable& t)
        : no(t.requireColumn(u"JvdMercherdiseNo")), secondNo(t.requireColumn(u"JvdMercherdiseSecondNo")),
          bigNo(t.requireColumn(u"JvdBigMercherdiseNo")), bigQty(t.requireColumn(u"JvdBigInvolveQty")),
          bigPrice(t.requireColumn(u"JvdBigParentPrice")), name(t.requireColumn(u"JvdMercherdiseName")),
          classNo(t.requireColumn(u"JvdMercherdiseClassNo")), unit(t.requireColumn(u"JvdUnit_no")),
          size(t.requireColumn(u"JvdMercherdiseSize")), salePrice(t.requireColumn(u"JvdSalePrice")),
          price(t.requireColumn(u"JvdPrice")), counter(t.requireColumn(u"JvdMercherdiseCounter")),
          majorSup(t.requireColumn(u"JvdMajorSup")), vipPrice(t.requireColumn(u"JvdVipPrice"))
    {
    }
};

// Rows of type "0" use the price, the begin and end dates, the daily times and the memo; rows of
// type "3" use the gift columns and saleQty. All the columns must exist whichever type is present,
// but this is built only after the goods row was found, so an unknown code does not reach the
// check.
struct SpecialPriceColumns {
    int branch, goods, type, price, beginDate, endDate, startTime, endTime, memo, giftBegin, giftEnd, giftItem,
        giftQty, giftAmt, saleQty;
    explicit SpecialPriceColumns(const MemTable& t)
        : branch(t.requireColumn(u"JvdBranchNo")), goods(t.requireColumn(u"JvdMercherdiseNo")),
          type(t.requireColumn(u"JvdSPtype")), price(t.requireColumn(u"JvdSPprice")),
          beginDate(t.requireColumn(u"JvdBeginDate")), endDate(t.requireColumn(u"JvdEndDate")),
          startTime(t.requireColumn(u"JvdStartTime")), endTime(t.requireColumn(u"JvdEndTime")),
          memo(t.requireColumn(u"JvdJvdMemo3")), giftBegin(t.requireColumn(u"JvdPresentStdDate")),
          giftEnd(t.requireColumn(u"JvdPresentEndDate")), giftItem(t.requireColumn(u"JvdPresentMercherdise")),
          giftQty(t.requireColumn(u"JvdPresentQty")), giftAmt(t.requireColumn(u"JvdPresentAmt")),
          saleQty(t.requireColumn(u"JvdSaleQQty"))
    {
    }
};

// A number of blanks only counts as none, so the search goes on to the next kind of code.
bool hasGoodsNo(const QString& goodsNo)
{
    return !trimBlanks(goodsNo).isEmpty();
}

// A column of the lookup procedure's row: a missing column is a failed call, a null reads as empty or 0.
int resultColumn(const QSqlRecord& record, const char* name)
{
    const int index = record.indexOf(QLatin1String(name));
    if (index < 0)
        throw qpos::ServerError(QStringLiteral("%1 has no result column %2")
                                    .arg(QLatin1String(GoodsLookupProcName), QLatin1String(name)));
    return index;
}

// With `trim` false the text stays as the procedure sent it, which readFromServer asks for with
// JvdMercherdiseCounter and JvdMajorSup.
QString resultText(const QSqlQuery& query, const QSqlRecord& record, const char* name, bool trim = true)
{
    const QVariant v = query.value(resultColumn(record, name));
    const QString text = v.isNull() ? QString() : v.toString();
    return trim ? trimBlanks(text) : text;
}

double resultNumber(const QSqlQuery& query, const QSqlRecord& record, const char* name)
{
    const QVariant v = query.value(resultColumn(record, name));
    return v.isNull() ? 0.0 : v.toDouble();
}

} // namespace

TGoodsLookup::TGoodsLookup(TMainDM& dm, const qpos::Clock* clock)
    : TGoodsLookup(dm.dtGoods, dm.dtMulticode, dm.dtJvdPosSpecialPrice, dm.spGoodsGet, &dm.ADOCnServer, clock)
{
}

// Holds references and plain pointers and owns none of them, so the tables, the procedure
// component, the connection and the clock must outlive this object. A null `server` is allowed:
// each server lookup then answers Failed.
TGoodsLookup::TGoodsLookup(const MemTable& goods, const MemTable& multiCode, const MemTable& specialPrice,
                           TStoredProc& spGoodsGet, qpos::ServerConnection* server, const qpos::Clock* clock)
    : m_goods(goods), m_multiCode(multiCode), m_specialPrice(specialPrice), m_spGoodsGet(spGoodsGet),
      m_server(server), m_clock(clock)
{
}

const qpos::Clock& TGoodsLookup::clock() const
{
    // Without a clock of its own, this needs services().clock to be set before the first local
    // lookup.
    return m_clock ? *m_clock : *qpos::services().clock;
}

TGoodsLookup::ServerAnswer TGoodsLookup::FindGoodsOnServer(const QString& BranchNo, const QString& Code,
                                                           Extended Qty, TGoodsInfo& GG)
{
    ClearCurGoods(GG);
    try {
        if (!m_server)
            throw qpos::ServerError(QStringLiteral("no server connection"));
        // On the connection's thread, a customer waiting: the sales screen's deadline.
        qpos::onServerThread(*m_server, [&] { readFromServer(BranchNo, Code, Qty, GG); }, SaleCallDeadline());
    } catch (const std::exception&) {
        // readFromServer fills GG field by field and may throw halfway, for instance at a missing
        // result column, so the part already filled is cleared again.
        ClearCurGoods(GG);
        return ServerAnswer::Failed;
    }
    // No row leaves the number as ClearCurGoods set it, and resultText trims it, so a number of
    // blanks is NotFound too.
    return GG.JvdMercherdiseNo.isEmpty() ? ServerAnswer::NotFound : ServerAnswer::Found;
}

void TGoodsLookup::readFromServer(const QString& BranchNo, const QString& Code, Extended Qty, TGoodsInfo& GG)
{
    // The parameter list is read again with every call, so that a procedure changed on the
    // back office is followed; the read and the call share one round trip.
    m_spGoodsGet.bind(m_server, QString::fromLatin1(GoodsLookupProcName));
    QSqlQuery& query = m_spGoodsGet.openRefreshed({{QStringLiteral("@as_tp_branchNO"), BranchNo},
                                                   {QStringLiteral("@as_tp_ItemNO"), Code},
                                                   {QStringLiteral("@an_tp_saleQty"), double(Qty)}});
    // Only the first row counts. Without a row GG is not touched here, and the caller reads that
    // as NotFound.
    if (query.first()) {
        const QSqlRecord r = query.record();
        GG.JvdMercherdiseNo = resultText(query, r, "ls_JvdMercherdiseNo");
        GG.JvdMercherdiseSecondNo = resultText(query, r, "ls_JvdMercherdiseSecondNo");
        GG.JvdMercherdiseName = resultText(query, r, "ls_JvdMercherdiseName");
        GG.JvdMercherdiseClassNo = resultText(query, r, "ls_tp_ClassNO");
        GG.JvdUnit_no = resultText(query, r, "ls_JvdUnit_no");
        GG.JvdMercherdiseSize = resultText(query, r, "ls_JvdMercherdiseSize");
        GG.tp_giftitem = resultText(query, r, "ls_tp_giftitem");
        GG.tp_giftqty = resultText(query, r, "ls_tp_giftqty");
        GG.tp_giftamt = resultText(query, r, "ls_tp_giftamt");
        GG.JvdSalePrice = resultNumber(query, r, "ln_tp_salePrice");
        GG.tp_specPrice = resultNumber(query, r, "ln_tp_specPrice");
        GG.tp_cardPrice = resultNumber(query, r, "ln_tp_cardPrice");
        GG.tp_saleQty = resultNumber(query, r, "ln_tp_saleQty");
        GG.JvdBigMercherdiseNo = resultText(query, r, "ls_JvdBigMercherdiseNo");
        GG.JvdBigInvolveQty = resultNumber(query, r, "ln_JvdBigInvolveQty");
        GG.JvdBigParentPrice = resultNumber(query, r, "ln_JvdBigParentPrice");
        GG.JvdMercherdiseCounter = resultText(query, r, "ls_JvdMercherdiseCounter", false);
        GG.JvdMajorSup = resultText(query, r, "ls_JvdMajorSup", false);
        GG.JvdPrice = resultNumber(query, r, "ln_JvdPrice");
    }
    // `query` is a reference to an object that lives on after this call, so its result set is
    // released here and not by a destructor.
    query.finish();
}

// Works in stages: the code is resolved to one goods number, the goods row fills the record, the
// special-price rows add price and gift, prices still at 0 fall back to the sale price, and the
// texts are trimmed last.
void TGoodsLookup::FindGoodsLocal(const QString& BranchNo, const QString& Code, const QString& Mode, Extended Qty,
                                  TGoodsInfo& GG) const
{
    Q_UNUSED(Qty);
    ClearCurGoods(GG);
    // The clock is read once, so that the day and the time of day tested below belong to the same
    // moment, even around midnight.
    const QDateTime now = clock().now();
    const qint64 nowMs = MemTable::wallClockMs(now.date(), now.time());
    const qint64 today = floorDiv(nowMs, kMsPerDay);

    // Any other kind leaves before a column is looked up, so it gives a cleared record and no
    // exception.
    if (!qpos::equalsNoCase(Mode, u"barcode"))
        return;
    const GoodsColumns g(m_goods);
    const int multiSecondNo = m_multiCode.requireColumn(u"JvdSecondNo");
    const int multiGoodsNo = m_multiCode.requireColumn(u"JvdMercherdiseNo");

    // The kinds of code, in this order: goods number, second barcode, package barcode, own code.
    QString goodsNo;
    int row = m_goods.locate(g.no, Code);
    if (row >= 0)
        goodsNo = m_goods.text(row, g.no);
    // Each further kind is tried only while no number with visible characters has been found, so a
    // code present in several places goes to the earliest kind.
    if (!hasGoodsNo(goodsNo)) {
        row = m_multiCode.locate(multiSecondNo, Code);
        if (row >= 0)
            goodsNo = m_multiCode.text(row, multiGoodsNo);
    }
    if (!hasGoodsNo(goodsNo)) {
        row = m_goods.locate(g.bigNo, Code);
        // The package barcode sits in the row of the goods it contains. If the row of goods A1 has
        // package code B1 with quantity 12, scanning B1 gives goods number A1, with B1, 12 and the
        // package price in the three package fields.
        if (row >= 0) {
            goodsNo = m_goods.text(row, g.no);
            GG.JvdBigMercherdiseNo = Code;
            GG.JvdBigInvolveQty = m_goods.number(row, g.bigQty);
            GG.JvdBigParentPrice = m_goods.number(row, g.bigPrice);
        }
    }
    if (!hasGoodsNo(goodsNo)) {
        row = m_goods.locate(g.secondNo, Code);
        if (row >= 0)
            goodsNo = m_goods.text(row, g.no);
    }
    // The clearing matters here: a package row with a blank goods number has already filled the
    // package fields.
    if (!hasGoodsNo(goodsNo)) {
        ClearCurGoods(GG);
        return;
    }

    // The goods row itself; a second barcode of goods missing from the copy finds nothing.
    const int goodsRow = m_goods.locate(g.no, goodsNo);
    if (goodsRow < 0) {
        ClearCurGoods(GG);
        return;
    }
    // `goodsNo` keeps the blanks the copy holds, since it is also the key for the special-price
    // rows; only the record's own text is trimmed, at the end.
    GG.JvdMercherdiseNo = goodsNo;
    GG.JvdMercherdiseSecondNo = m_goods.text(goodsRow, g.secondNo);
    GG.JvdMercherdiseName = m_goods.text(goodsRow, g.name);
    GG.JvdMercherdiseClassNo = m_goods.text(goodsRow, g.classNo);
    GG.JvdUnit_no = m_goods.text(goodsRow, g.unit);
    GG.JvdMercherdiseSize = m_goods.text(goodsRow, g.size);
    GG.JvdSalePrice = m_goods.number(goodsRow, g.salePrice);
    GG.JvdPrice = m_goods.number(goodsRow, g.price);
    GG.JvdMercherdiseCounter = m_goods.text(goodsRow, g.counter);
    GG.JvdMajorSup = m_goods.text(goodsRow, g.majorSup);
    GG.tp_cardPrice = m_goods.number(goodsRow, g.vipPrice);
    // 0 stands for "no special price yet" until the fallback below.
    GG.tp_specPrice = 0;

    // The special-price rows of this branch (its first two characters) and goods, in the copy's order.
    const SpecialPriceColumns s(m_specialPrice);
    const QString branch = BranchNo.left(2);
    QList<int> rows = m_specialPrice.locateAll(s.goods, goodsNo);
    // removeIf() keeps the remaining rows in order, and both loops below depend on that order.
    rows.removeIf([&](int r) { return !qpos::equalsNoCase(m_specialPrice.textView(r, s.branch), branch); });

    // Special price: the first row in force with a daily window wins; failing that, the last one in
    // force without.
    for (int r : rows) {
        if (m_specialPrice.text(r, s.type) != QLatin1String("0"))
            continue;
        // Both dates are inclusive: a row that begins and ends today is in force all day.
        if (dayOf(m_specialPrice, r, s.beginDate) > today || today > dayOf(m_specialPrice, r, s.endDate))
            continue;
        // A daily window applies when the trimmed memo begins with "pe" in any case; the row's
        // times are not read otherwise.
        const bool daily = trimBlanks(m_specialPrice.text(r, s.memo)).startsWith(u"pe", Qt::CaseInsensitive);
        if (!daily) {
            // No break here: a later row may still replace this price. With rows 9.0 and 8.5
            // without a window and then 7.0 for 18:00 to 20:00, the result is 7.0 at 19:00 and 8.5
            // at 21:00.
            GG.tp_specPrice = m_specialPrice.number(r, s.price);
            continue;
        }
        // Only a daily row within its dates gets this far, so an unreadable time in an expired row
        // does not stop the lookup. Both ends are placed on today's date.
        const qint64 start = today * kMsPerDay + requireTimeOfDay(m_specialPrice.text(r, s.startTime));
        const qint64 end = today * kMsPerDay + requireTimeOfDay(m_specialPrice.text(r, s.endTime));
        // Both ends are inclusive to the millisecond: a window up to 20:00 still holds at
        // 20:00:00.000 and no longer at 20:00:00.001.
        if (nowMs >= start && nowMs <= end) {
            GG.tp_specPrice = m_specialPrice.number(r, s.price);
            break;
        }
    }

    // Gift rule: the first in force. Its texts are trimmed as the server's answer is.
    for (int r : rows) {
        if (m_specialPrice.text(r, s.type) != QLatin1String("3"))
            continue;
        // Gift rows have their own pair of dates, separate from the begin and end dates of the
        // price rows, and no daily window.
        if (dayOf(m_specialPrice, r, s.giftBegin) > today || today > dayOf(m_specialPrice, r, s.giftEnd))
            continue;
        GG.tp_giftitem = trimBlanks(m_specialPrice.text(r, s.giftItem));
        GG.tp_giftqty = trimBlanks(m_specialPrice.text(r, s.giftQty));
        GG.tp_giftamt = trimBlanks(m_specialPrice.text(r, s.giftAmt));
        GG.tp_saleQty = m_specialPrice.number(r, s.saleQty);
        // Unlike the prices without a window, the first row wins here, so later gift rows are not
        // looked at.
        break;
    }

    // A row in force whose price is 0 ends here as well, so a special price of 0 means the normal
    // sale price and not free goods.
    if (GG.tp_specPrice == 0)
        GG.tp_specPrice = GG.JvdSalePrice;
    if (GG.tp_cardPrice == 0)
        GG.tp_cardPrice = GG.JvdSalePrice;

    GG.JvdMercherdiseNo = trimBlanks(GG.JvdMercherdiseNo);
    GG.JvdBigMercherdiseNo = trimBlanks(GG.JvdBigMercherdiseNo);
    GG.JvdMercherdiseSecondNo = trimBlanks(GG.JvdMercherdiseSecondNo);
    GG.JvdMercherdiseName = trimBlanks(GG.JvdMercherdiseName);
    GG.JvdMercherdiseClassNo = trimBlanks(GG.JvdMercherdiseClassNo);
    GG.JvdUnit_no = trimBlanks(GG.JvdUnit_no);
    GG.JvdMercherdiseSize = trimBlanks(GG.JvdMercherdiseSize);
    GG.JvdMercherdiseCounter = trimBlanks(GG.JvdMercherdiseCounter);
    GG.JvdMajorSup = trimBlanks(GG.JvdMajorSup);
}

void GetGoodsNoByMultiCode(const QString& Barcode, qpos::ServerConnection* connection, QString& GoodsNo)
{
    try {
        qpos::ServerConnection* conn = connection ? connection : ServerConn;
        if (!conn)
            throw qpos::ServerError(QStringLiteral("no server connection"));
        // GoodsNo is assigned only once the call has returned; the lambda hands its result back by
        // value and does not write to the caller's string.
        GoodsNo = qpos::onServerThread(*conn, [&] {
            QSqlQuery query = RunSQL(*conn, QStringLiteral("select JvdMercherdiseNo from JvdBasicMultiCode where JvdSecondNo = ?"),
                                     {Barcode}, true);
            // The value is copied out before finish(), which gives up the result set it is read
            // from.
            const QString found = query.isValid() ? query.value(0).toString() : NotThisBarcode;
            query.finish();
            return found;
        }, SaleCallDeadline());
    } catch (const std::exception&) {
        // The failure travels in the same string as a goods number, so callers must compare with
        // both special answers before using it as one.
        GoodsNo = MultiCodeDisconnect;
    }
}

void GetGoodsNoByMultiCode(const QString& Barcode, const MemTable& multiCodeCopy, QString& GoodsNo)
{
    try {
        const int secondNo = multiCodeCopy.requireColumn(u"JvdSecondNo");
        const int goodsNo = multiCodeCopy.requireColumn(u"JvdMercherdiseNo");
        const int row = multiCodeCopy.locate(secondNo, Barcode);
        // The number is handed over as the copy holds it, surrounding blanks included.
        GoodsNo = row >= 0 ? multiCodeCopy.text(row, goodsNo) : NotThisBarcode;
    } catch (const std::exception&) {
        // On this path a copy without one of the two columns ends here, with the same answer as a
        // lost connection.
        GoodsNo = MultiCodeDisconnect;
    }
}
