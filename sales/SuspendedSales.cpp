/*
 * Moves sale lines between the current-sale table and the suspended tables, copying rows one way
 * and deleting the source before a single commit. Both directions use the same column list, so a
 * line comes back with the values it was put aside with. The flow number ties suspended lines to
 * their header.
 */
#include "SuspendedSales.h"

#include "LocalDatabase.h"

namespace {

// The 17 columns a suspended line and a line of the sale have in common, by name.
template <class From, class To>
void copyLineColumns(const From& from, To& to)
{
    // A column missing from this list would be lost on suspending and come back with its default.
    to.g_BarCode = from.g_BarCode;
    to.g_Name = from.g_Name;
    to.g_SelDefCode = from.g_SelDefCode;
    to.g_ClassNO = from.g_ClassNO;
    to.g_Unit = from.g_Unit;
    to.g_Size = from.g_Size;
    to.g_Qty = from.g_Qty;
    to.g_Price = from.g_Price;
    to.g_Sum = from.g_Sum;
    to.g_SalePrice = from.g_SalePrice;
    to.g_SpecPrice = from.g_SpecPrice;
    to.g_CardPrice = from.g_CardPrice;
    to.g_Discount = from.g_Discount;
    to.g_PriceType = from.g_PriceType;
    to.g_Counter = from.g_Counter;
    to.g_MainSupcust = from.g_MainSupcust;
    to.g_InPrice = from.g_InPrice;
}

} // namespace

HungUpDRow SuspendedSales::suspendedLine(const RetailTempRow& line, const QString& flowNo)
{
    HungUpDRow d;
    d.FlowNO = flowNo;
    copyLineColumns(line, d);
    return d;
}

RetailTempRow SuspendedSales::recalledLine(const HungUpDRow& line, int no)
{
    RetailTempRow l;
    l.NO = no;
    copyLineColumns(line, l);
    return l;
}

void SuspendedSales::suspend(const HungUpMRow& header)
{
    qpos::LocalTransaction tx(m_db);
    RetailTempTable current(m_db);
    HungUpMTable(m_db).append(header);
    HungUpDTable lines(m_db);
    for (const RetailTempRow& line : current.all())
        lines.append(suspendedLine(line, header.FlowNO));
    // Must follow the copying loop, which reads the rows deleted here.
    current.deleteAll();
    tx.commit();
}

int SuspendedSales::recall(const QString& flowNo)
{
    qpos::LocalTransaction tx(m_db);
    HungUpDTable suspended(m_db);
    RetailTempTable current(m_db);
    int no = 0;
    // Numbering starts at 1 and RetailTemp is not emptied first, so the current sale has to be
    // empty beforehand or numbers would repeat. An unknown flow number gives no lines and returns
    // 0.
    for (const HungUpDRow& line : suspended.linesOf(flowNo))
        current.append(recalledLine(line, ++no));
    suspended.deleteLinesOf(flowNo);
    HungUpMTable(m_db).remove(flowNo);
    tx.commit();
    return no;
}

void SuspendedSales::clearAll()
{
    qpos::LocalTransaction tx(m_db);
    HungUpDTable(m_db).deleteAll();
    HungUpMTable(m_db).deleteAll();
    tx.commit();
}
