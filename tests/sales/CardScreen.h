#pragma once
// The real sales screen of a test station online against a throwaway back office with the demo shop
// (its member and stored-value cards), the station's clock set to the server's, and sale lines put
// straight into the current sale.
#include "ScreenDriver.h"

#include "ModalDriver.h"

#include "PgTestServer.h"
#include "untGlobal.h"

#include <QSqlQuery>

struct CardScreen : ScreenDriver {
    CardScreen()
    {
        station.dm.ADOCnServer.open(pg.station());
        IsLinked = true;
        QSqlQuery now = RunSQL(station.dm.ADOCnServer, QStringLiteral("select getdate() as mydate"), {}, true);
        station.fakes.clock.set(now.value(0).toDateTime());
        open();
    }
    ~CardScreen() { station.dm.ADOCnServer.close(); }

    // A line of the current sale as pricing left it.
    void addLine(const QString& barcode, double retail, double special, double member, int priceType, double qty = 1)
    {
        RetailTempRow l;
        l.g_BarCode = barcode;
        l.g_Name = QStringLiteral("商品") + barcode;
        l.g_SalePrice = retail;
        l.g_SpecPrice = special;
        l.g_CardPrice = member;
        l.g_PriceType = priceType;
        l.g_Discount = 1;
        l.g_Qty = qty;
        l.g_Price = priceType == 1 ? special : retail;
        l.g_Sum = l.g_Price * qty;
        form->sale().appendLine(l);
    }
    std::vector<RetailTempRow> lines() const { return RetailTempTable(*station.dm.ADOCnLocal).all(); }
    qpos::test::ScriptedPrompter& prompter() { return station.fakes.prompter; }

    qpos::test::PgTestServer pg{qpos::test::PgTestServer::Content::Demo};
};
