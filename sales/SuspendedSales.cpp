#include "SuspendedSales.h"

#include "LocalDatabase.h"

HungUpDRow SuspendedSales::suspendedLine(const RetailTempRow& l, const QString& flowNo)
{
    HungUpDRow d;
    d.FlowNO = flowNo;
    d.g_BarCode = l.g_BarCode;
    d.g_Name = l.g_Name;
    d.g_SelDefCode = l.g_SelDefCode;
    d.g_ClassNO = l.g_ClassNO;
    d.g_Unit = l.g_Unit;
    d.g_Size = l.g_Size;
    d.g_Qty = l.g_Qty;
    d.g_Price = l.g_Price;
    d.g_Sum = l.g_Sum;
    d.g_SalePrice = l.g_SalePrice;
    d.g_SpecPrice = l.g_SpecPrice;
    d.g_CardPrice = l.g_CardPrice;
    d.g_Discount = l.g_Discount;
    d.g_PriceType = l.g_PriceType;
    d.g_Counter = l.g_Counter;
    d.g_MainSupcust = l.g_MainSupcust;
    d.g_InPrice = l.g_InPrice;
    return d;
}

RetailTempRow SuspendedSales::recalledLine(const HungUpDRow& d, int no)
{
    RetailTempRow l;
    l.NO = no;
    l.g_BarCode = d.g_BarCode;
    l.g_Name = d.g_Name;
    l.g_SelDefCode = d.g_SelDefCode;
    l.g_ClassNO = d.g_ClassNO;
    l.g_Unit = d.g_Unit;
    l.g_Size = d.g_Size;
    l.g_Qty = d.g_Qty;
    l.g_Price = d.g_Price;
    l.g_Sum = d.g_Sum;
    l.g_SalePrice = d.g_SalePrice;
    l.g_SpecPrice = d.g_SpecPrice;
    l.g_CardPrice = d.g_CardPrice;
    l.g_Discount = d.g_Discount;
    l.g_PriceType = d.g_PriceType;
    l.g_Counter = d.g_Counter;
    l.g_MainSupcust = d.g_MainSupcust;
    l.g_InPrice = d.g_InPrice;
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
    current.deleteAll();
    tx.commit();
}

int SuspendedSales::recall(const QString& flowNo)
{
    qpos::LocalTransaction tx(m_db);
    HungUpDTable suspended(m_db);
    RetailTempTable current(m_db);
    int no = 0;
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
