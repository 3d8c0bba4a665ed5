#pragma once
// The tables of the local database (LocalSchema.h) as row structs with every column, and one small
// class per table over a qpos::LocalDatabase. Reading: a null text is empty, a null number 0, a null
// flag false, a null date an invalid QDateTime. Writing: decimal(16,4) columns are rounded to four
// places (roundMoney4); an invalid QDateTime is stored as null. Every statement binds its values.
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace qpos { class LocalDatabase; }

// ---- Setting: the station's own settings, one row (only the first is read)
struct SettingRow {
    QString Pos_NO;
    QString BillPrinterType;
    QString BillPrinterInterface;
    QString CustomerScreenType;
    QString CustomerScreenInterface;
    QString PrintMode;
    QString Key_Quantity, Key_Price, Key_SelfDefCode, Key_Undo, Key_Zap, Key_Discount, Key_HangUp,
        Key_GoodsReturn, Key_Present, Key_CheckOut, Key_RMB, Key_HK, Key_Dollar, Key_Check, Key_CreditCard,
        Key_OpenMoneyBox, Key_MemberCard, Key_Loss, Key_Department;
    QString Key_PaymentForm;
    QString Key_MyLocate, Key_ChangePassword, Key_CounterNO, Key_SaveCard, Key_Zzzs;
    bool IsWindowPrint = false;
    bool IsPrintCode = false;
    QString Key_huanhuo;
    QString PrintName;
};

class SettingTable {
public:
    explicit SettingTable(qpos::LocalDatabase& db) : m_db(db) {}
    // The first row; nothing when the table is empty.
    std::optional<SettingRow> first() const;
    // Replaces the first row, or adds it to an empty table.
    void save(const SettingRow& row);
private:
    qpos::LocalDatabase& m_db;
};

// ---- RetailM: stored sales, one row per sale and payment way
struct RetailMRow {
    qint64 row_id = 0;          // set by append()
    int JvdFlow_id = 0;
    QString JvdFlow_no;
    double JvdSaleAmount = 0;
    QString JvdBranchNo;
    QString JvdPayWay;
    QString JvdSellWay;
    QString JvdCardNo;
    QString JvdVipNo;
    QString JvdCoinNo;
    double JvdCoinRate = 0;
    double JvdCustomerAmount = 0;
    double JvdPayAmount = 0;
    QDateTime JvdUserDate;
    QString JvdUserID;
    QString JvdShoppeNo;
    QString JvdSaleMan;
    QString JvdMemo;
    QString JvdSourceSheetNo;
    QString JvdRemotFlag;
    QString JvdExchangeFlage;
    bool send_success = false;
    qint64 JvdTransNo = 0;
};

class RetailMTable {
public:
    explicit RetailMTable(qpos::LocalDatabase& db) : m_db(db) {}
    // Adds the row (its row_id is ignored) and returns the new row_id.
    qint64 append(const RetailMRow& row);
    // The rows not yet sent, in ascending JvdFlow_no (the rows of one sale in the order written).
    std::vector<RetailMRow> unsent() const;
    // Every row of one sale (sale number matched without regard to case), in the order written.
    std::vector<RetailMRow> rowsOfSale(const QString& flowNo) const;
    std::optional<RetailMRow> byRowId(qint64 rowId) const;
    // Sent rows dated before `limit`.
    std::vector<RetailMRow> sentBefore(const QDateTime& limit) const;
    std::vector<RetailMRow> all() const;   // in the order written
    // Both run in one local transaction (or in the caller's); they return the rows changed.
    int markSentByRowIds(const std::vector<qint64>& rowIds);
    int deleteByRowIds(const std::vector<qint64>& rowIds);
private:
    qpos::LocalDatabase& m_db;
};

// ---- RetailD: the lines of the stored sales
struct RetailDRow {
    qint64 row_id = 0;
    int JvdFlow_id = 0;
    QString JvdFlow_no;
    QString JvdBranchNo;
    QString JvdMercherdiseNo;
    double JvdSprice = 0;
    double JvdSalePrice = 0;
    double JvdSaleQty = 0;
    double JvdSaleMoney = 0;
    QString JvdSellWay;
    QString JvdUserID;
    QString JvdSaleMan;
    QString JvdMajorSup;
    QString JvdShoppeNo;
    std::optional<double> JvdPrice;   // never filled by the station
    QDateTime JvdUserDate;
    QString JvdRemotFlag;
    qint64 JvdTransNo = 0;
};

class RetailDTable {
public:
    explicit RetailDTable(qpos::LocalDatabase& db) : m_db(db) {}
    qint64 append(const RetailDRow& row);
    // The lines of one sale (matched without regard to case), in the order written.
    std::vector<RetailDRow> linesOfSale(const QString& flowNo) const;
    std::vector<RetailDRow> all() const;
    int deleteSale(const QString& flowNo);
private:
    qpos::LocalDatabase& m_db;
};

// ---- RetailTemp: the lines of the sale being rung up
struct RetailTempRow {
    qint64 ID = 0;              // auto number, set by append()
    int NO = 0;
    QString g_BarCode;
    QString g_SelDefCode;
    QString g_Name;
    QString g_ClassNO;
    double g_Qty = 0;
    double g_Price = 0;
    double g_Sum = 0;
    double g_SalePrice = 0;
    double g_SpecPrice = 0;
    double g_CardPrice = 0;
    double g_Discount = 0;
    int g_PriceType = 0;
    QString g_Unit;
    QString g_Size;
    QString g_Counter;
    QString g_MainSupcust;
    double g_InPrice = 0;
};

class RetailTempTable {
public:
    explicit RetailTempTable(qpos::LocalDatabase& db) : m_db(db) {}
    qint64 append(const RetailTempRow& row);   // returns the new ID
    // Writes every column of the line with the row's ID; throws qpos::LocalDbError when there is none.
    void update(const RetailTempRow& row);
    std::vector<RetailTempRow> all() const;    // by ID
    int count() const;
    void remove(qint64 id);
    void deleteAll();
private:
    qpos::LocalDatabase& m_db;
};

// ---- HungUpM / HungUpD: suspended sales and their lines
struct HungUpMRow {
    QString FlowNO;
    double g_Discount = 0;
    QString Operator;
    QString Storage;
    QDateTime OperateTime;
    double Sum = 0;
};

class HungUpMTable {
public:
    explicit HungUpMTable(qpos::LocalDatabase& db) : m_db(db) {}
    void append(const HungUpMRow& row);
    std::vector<HungUpMRow> all() const;   // by FlowNO, newest first
    int count() const;
    void deleteAll();
    int remove(const QString& flowNo);     // returns the rows deleted
private:
    qpos::LocalDatabase& m_db;
};

struct HungUpDRow {
    qint64 ID = 0;
    QString FlowNO;
    QString g_BarCode;
    QString g_Name;
    QString g_ClassNO;
    double g_Qty = 0;
    double g_Price = 0;
    double g_Sum = 0;
    double g_SalePrice = 0;
    double g_SpecPrice = 0;
    double g_CardPrice = 0;
    double g_Discount = 0;
    int g_PriceType = 0;
    QString g_SelDefCode;
    QString g_Unit;
    QString g_Size;
    QString g_Counter;
    QString g_MainSupcust;
    double g_InPrice = 0;
};

class HungUpDTable {
public:
    explicit HungUpDTable(qpos::LocalDatabase& db) : m_db(db) {}
    qint64 append(const HungUpDRow& row);
    std::vector<HungUpDRow> linesOf(const QString& flowNo) const;   // by ID
    int count() const;
    void deleteAll();
    int deleteLinesOf(const QString& flowNo);   // returns the lines deleted
private:
    qpos::LocalDatabase& m_db;
};

// ---- sale numbers in use
// Whether a stored sale (RetailM or RetailD) or a suspended one (HungUpM) has this number, matched
// without regard to case. One indexed look-up per table: a new sale number is checked with it.
bool SaleNumberInUse(const qpos::LocalDatabase& db, const QString& flowNo);
// The statement it runs (its plan is checked to use the indexes).
QString SaleNumberInUseSql();

// ---- Retail_Present: the gift rules the lines of the current sale have met
struct RetailPresentRow {
    QString item_no;
    double sale_qty = 0;
    QString gift_item;
    QString gift_qty;
};

class RetailPresentTable {
public:
    explicit RetailPresentTable(qpos::LocalDatabase& db) : m_db(db) {}
    void append(const RetailPresentRow& row);
    std::optional<RetailPresentRow> find(const QString& itemNo) const;   // first match, any case
    std::vector<RetailPresentRow> all() const;
    int count() const;
    void deleteAll();
private:
    qpos::LocalDatabase& m_db;
};

// ---- curPresent: the gift lines of the current sale
struct CurPresentRow {
    qint64 ID = 0;
    int NO = 0;
    int AboutID = 0;
    QString AboutItem;
    QString g_BarCode;
    QString g_Name;
    QString g_SelDefCode;
    QString g_ClassNO;
    QString g_Unit;
    QString g_Size;
    double g_Qty = 0;
    double g_Price = 0;
    double g_Sum = 0;
    double g_SalePrice = 0;
    double g_SpecPrice = 0;
    double g_CardPrice = 0;
    double g_Discount = 0;
    int g_PriceType = 0;
    QString g_Counter;
    QString g_MainSupcust;
    double g_InPrice = 0;
};

class CurPresentTable {
public:
    explicit CurPresentTable(qpos::LocalDatabase& db) : m_db(db) {}
    qint64 append(const CurPresentRow& row);
    std::vector<CurPresentRow> all() const;   // by ID
    int count() const;
    void deleteAll();
private:
    qpos::LocalDatabase& m_db;
};
