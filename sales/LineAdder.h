#pragma once
// Adding a line for a code entered in the barcode mode: reads a fresh-goods code, looks the goods
// up (the back office while online, the local copies when that call fails or while offline),
// prices the line, asks for a price when it is zero, stores it with the totals (a line whose sale,
// gift lines included, the back office could not store is refused), registers its gift rule for the
// sale once the line is taken and, when the station prints while scanning, prints the header or the
// line before.
#include "GoodsInfo.h"
#include "LocalTables.h"

#include <QString>

#include <optional>
#include <vector>

class CurrentSale;
class TGoodsLookup;
class RetailPresentTable;

// What adding a line needs from the screen.
class LineAdderHost {
public:
    virtual ~LineAdderHost() = default;
    // A server call failed: the station is offline from now on.
    virtual void goOffline() = 0;
    // A price or a name was written into the line (the current-goods labels follow).
    virtual void priceWritten(double price) = 0;
    virtual void nameWritten(const QString& name) = 0;
    // Print while scanning: the receipt's header at the first line, else the line before the new one.
    virtual void PrintHeader() = 0;
    virtual void printARecord(int kind) = 0;
};

class LineAdder {
public:
    LineAdder(LineAdderHost& host, CurrentSale& sale, TGoodsLookup& lookup, RetailPresentTable& giftRules,
              TGoodsInfo& goods);

    // `s` the code as entered, `by_what` its kind ("barcode"). Adds one line, or shows why not.
    void AddAGood(const QString& s, const QString& by_what = QStringLiteral("barcode"));

    // printARecord's kind for the line before the last.
    static constexpr int LineBeforeLast = 3;

private:
    void lookUp(const QString& code, const QString& by_what);
    // The gift rule of the goods looked up, when it has one and the sale has not `met` one for it.
    std::optional<RetailPresentRow> giftRuleToRegister(const std::vector<RetailPresentRow>& met) const;
    void registerGiftRule(const RetailPresentRow& rule);
    // The zero-price prompt for `line`, until a price is typed with which the sale can be stored.
    double askForPrice(const RetailTempRow& line, const std::vector<RetailPresentRow>& giftRules);
    static void setPrice(RetailTempRow& line, double price);
    // Whether the sale, under `giftRules`, can be stored with `line` added at `price`.
    bool storableAt(RetailTempRow line, double price, const std::vector<RetailPresentRow>& giftRules) const;
    // A line the back office could not store is not added: the barcode mode's input error.
    void refuseLine();

    LineAdderHost& m_host;
    CurrentSale& m_sale;
    TGoodsLookup& m_lookup;
    RetailPresentTable& m_giftRules;
    TGoodsInfo& GG;
};
