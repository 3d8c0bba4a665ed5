#pragma once
// The current-goods record: the goods being added as the next line of the sale. The goods lookup
// fills it, adding a line reads it. Texts are empty and numbers 0 when cleared; an empty
// JvdMercherdiseNo means that no goods was found.
#include <QString>
#include <cstdint>

// The till's extended float (80 bits on x86-64).
using Extended = long double;

struct TGoodsInfo {
    QString JvdMercherdiseNo;          // goods number, the key of the goods
    QString JvdMercherdiseSecondNo;    // the goods' own code
    QString JvdMercherdiseName;
    QString JvdMercherdiseSecondName;  // mirrors the goods table; never filled
    QString JvdMercherdiseClassNo;
    QString JvdMercherdiseBrand;       // never filled
    QString JvdMercherdiseBrandname;   // never filled
    QString JvdUnit_no;
    QString JvdMercherdiseSize;
    QString JvdProArea;                // never filled
    double JvdPrice = 0;               // purchase price
    double JvdWholesalePrice = 0;      // never filled
    double JvdSalePrice = 0;           // retail price
    QString JvdMergeStatus;            // never filled
    QString JvdStatus;                 // never filled
    QString JvdBasicDisplay_flag;      // never filled
    std::int32_t JvdPsCycle = 0;       // never filled
    std::int32_t JvdSEcycle = 0;       // never filled
    QString JvdAutoFlag;               // never filled
    QString JvdDis;                    // never filled
    QString JvdBasicDirect;            // never filled
    QString JvdChangePrice;            // never filled
    double JvdLoseRate = 0;            // never filled
    QString JvdFreshOrNot;             // never filled
    QString JvdMercherdiseCounter;     // sales counter of the goods
    QString JvdMajorSup;               // main supplier
    QString JvdMercherdiseSupFlag;     // never filled
    QString JvdMercherdiseStock;       // never filled
    double JvdChangeDate = 0;          // days since 1899-12-30; never filled
    QString JvdChangeUser;             // never filled
    QString JvdBigMercherdiseNo;       // the package barcode looked up; empty unless a package was scanned
    double JvdBigInvolveQty = 0;       // units in that package
    double JvdBigParentPrice = 0;      // price of the whole package
    Extended tp_saleQty = 0;           // gift rule: quantity bought per gift
    QString tp_giftitem;               // gift rule: gift goods number(s), "/"-separated; empty: no gift rule
    QString tp_giftqty;                // gift rule: gift quantities, "/"-separated
    QString tp_giftamt;                // gift amount text
    Extended tp_specPrice = 0;         // special price in force; the retail price when none
    Extended tp_cardPrice = 0;         // member price; the retail price when the goods has none

    bool operator==(const TGoodsInfo&) const = default;
};

// Empties the record: every text empty, every number 0.
inline void ClearCurGoods(TGoodsInfo& GG)
{
    GG = TGoodsInfo{};
}
