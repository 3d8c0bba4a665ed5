/*
 * Builds an offline station in a temporary directory and points the program's globals at it. The
 * constructor creates the local database with its key settings, reopens it, attaches the local
 * tables and gives the in-memory goods, second-barcode and price tables their columns but no rows.
 * Tests then stock those tables through the add methods, before a screen is opened on them. As the
 * globals are shared by the whole process, only one station may live at a time.
 */
#pragma once
// A station with a logged-in cashier, offline, its local database and the copies of the goods,
// second-barcode and special-price tables, for tests of the sales screen.
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "MemTable.h"
#include "TestDoubles.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// The field order suits short positional lists: {"6901", "", "可口可乐", 3.5} sets number, own code,
// name and retail price, and the rest keep their defaults.
struct GoodsRow {
    QString no, ownCode, name;
    double retail = 0;
    double member = 0;   // 0: none
    QString packageCode{};   // empty: none
    double packageUnits = 0;
    double packagePrice = 0;
    QString unit = QStringLiteral("个");
};

class SalesStation {
public:
    SalesStation()
    {
        // Comes first, so that the reset cannot undo the settings made below.
        ResetStationState();
        // The closing slash matters, since paths are made by plain joining, as in the next line.
        AppPath = dir.path() + QLatin1Char('/');
        QDir().mkpath(AppPath + QStringLiteral("ZelkDLL"));
        createLocalDatabase(LocalDatabasePath(AppPath), "sales-test-key", [](qpos::LocalDatabase& db) {
            // Each action gets a letter of its own; a letter used twice would make one key stand
            // for two actions. Tests press these letters, for example R for a return and P for a
            // price change.
            SettingRow s;
            s.Pos_NO = QStringLiteral("01");
            s.Key_Quantity = QStringLiteral("q");
            s.Key_Price = QStringLiteral("p");
            s.Key_SelfDefCode = QStringLiteral("z");
            s.Key_Undo = QStringLiteral("u");
            s.Key_Zap = QStringLiteral("v");
            s.Key_Discount = QStringLiteral("d");
            s.Key_HangUp = QStringLiteral("h");
            s.Key_GoodsReturn = QStringLiteral("r");
            s.Key_Present = QStringLiteral("y");
            s.Key_CheckOut = QStringLiteral("c");
            s.Key_OpenMoneyBox = QStringLiteral("o");
            s.Key_MemberCard = QStringLiteral("m");
            s.Key_Loss = QStringLiteral("l");
            s.Key_Department = QStringLiteral("b");
            s.Key_CounterNO = QStringLiteral("n");
            s.Key_ChangePassword = QStringLiteral("w");
            s.Key_MyLocate = QStringLiteral("j");
            s.Key_Zzzs = QStringLiteral("k");
            s.Key_huanhuo = QStringLiteral("x");
            SettingTable(db).save(s);
        });
        // Needs the same key the file was created with above. It must precede the three table
        // objects, which are built on this connection.
        dm.ADOCnLocal = std::make_unique<qpos::LocalDatabase>(LocalDatabasePath(AppPath), "sales-test-key");
        dm.dtTempRetailD = std::make_unique<RetailTempTable>(*dm.ADOCnLocal);
        dm.dtRetail_Present = std::make_unique<RetailPresentTable>(*dm.ADOCnLocal);
        dm.dtCurPresent = std::make_unique<CurPresentTable>(*dm.ADOCnLocal);
        // The globals borrow from this object and own nothing; `dm` keeps both connections.
        MainDM = &dm;
        ServerConn = &dm.ADOCnServer;   // never opened
        LocalConn = dm.ADOCnLocal.get();
        // Offline is the default; a test that wants to be online sets the flag itself before it
        // opens the screen.
        IsLinked = false;
        PosNo = QStringLiteral("01");
        BranchNo = QStringLiteral("0101");
        CashierID = QStringLiteral("A01");
        CashierName = QStringLiteral("赵敏");
        // One character per input mode, mode n at index n - 1, so all 26 modes are allowed.
        CashierRights = QString(26, QLatin1Char('1'));
        ShopTitle = QStringLiteral("测试超市");
        WorkMode = QStringLiteral("正常模式");
        VipSaleMode = QStringLiteral("使用会员价");
        ReceiptPrintMode = PrintAtCheckout;
        PluFreshNo = QStringLiteral("2");

        using qpos::FieldType;
        using qpos::MemColumn;
        // addGoods() fills these 14 columns by position, so a column added or moved here must be
        // added or moved there as well.
        dm.dtGoods = qpos::MemTable({
            {QStringLiteral("JvdMercherdiseNo")}, {QStringLiteral("JvdMercherdiseSecondNo")},
            {QStringLiteral("JvdBigMercherdiseNo")}, {QStringLiteral("JvdBigInvolveQty"), FieldType::Float},
            {QStringLiteral("JvdBigParentPrice"), FieldType::Float}, {QStringLiteral("JvdMercherdiseName")},
            {QStringLiteral("JvdMercherdiseClassNo")}, {QStringLiteral("JvdUnit_no")}, {QStringLiteral("JvdMercherdiseSize")},
            {QStringLiteral("JvdSalePrice"), FieldType::Float}, {QStringLiteral("JvdPrice"), FieldType::Float},
            {QStringLiteral("JvdMercherdiseCounter")}, {QStringLiteral("JvdMajorSup")},
            {QStringLiteral("JvdVipPrice"), FieldType::Float},
        });
        dm.dtMulticode = qpos::MemTable({{QStringLiteral("JvdSecondNo")}, {QStringLiteral("JvdMercherdiseNo")}});
        // Special prices and gift rules share this table, told apart by JvdSPtype: "0" for a
        // price, "3" for a gift. Both add methods fill its 15 columns by position.
        dm.dtJvdPosSpecialPrice = qpos::MemTable({
            {QStringLiteral("JvdBranchNo")}, {QStringLiteral("JvdMercherdiseNo")}, {QStringLiteral("JvdSPtype")},
            {QStringLiteral("JvdSPprice"), FieldType::Float}, {QStringLiteral("JvdBeginDate"), FieldType::DateTime},
            {QStringLiteral("JvdEndDate"), FieldType::DateTime}, {QStringLiteral("JvdStartTime")},
            {QStringLiteral("JvdEndTime")}, {QStringLiteral("JvdJvdMemo3")},
            {QStringLiteral("JvdPresentStdDate"), FieldType::DateTime},
            {QStringLiteral("JvdPresentEndDate"), FieldType::DateTime}, {QStringLiteral("JvdPresentMercherdise")},
            {QStringLiteral("JvdPresentQty")}, {QStringLiteral("JvdPresentAmt")}, {QStringLiteral("JvdSaleQQty"), FieldType::Float},
        });
    }

    ~SalesStation()
    {
        // `dm` is destroyed right after this body, so the global must not go on pointing at it.
        MainDM = nullptr;
        ResetStationState();
    }

    void addGoods(const GoodsRow& g)
    {
        // An empty package code is stored as null, not as an empty text. JvdPrice is set to 70% of
        // retail: 3.5 gives 2.45.
        dm.dtGoods.appendRow({g.no, g.ownCode, g.packageCode.isEmpty() ? QVariant() : QVariant(g.packageCode),
                              g.packageUnits, g.packagePrice, g.name, QStringLiteral("01"), g.unit, QStringLiteral("500ml"),
                              g.retail, g.retail * 0.7, QStringLiteral("C1"), QStringLiteral("S1"), g.member});
    }
    void addSecondBarcode(const QString& code, const QString& goods) { dm.dtMulticode.appendRow({code, goods}); }
    // A special price in force from yesterday to tomorrow at the station's branch.
    void addSpecialPrice(const QString& goods, double price)
    {
        // Taken from the fake clock, not the system's. A test that moves the clock by more than a
        // day afterwards leaves the price's dates behind.
        const QDateTime now = fakes.clock.now();
        dm.dtJvdPosSpecialPrice.appendRow({QStringLiteral("01"), goods, QStringLiteral("0"), price, now.addDays(-1),
                                           now.addDays(1), QString(), QString(), QString(), QVariant(), QVariant(),
                                           QString(), QString(), QString(), 0.0});
    }
    // A gift rule in force: buying `perGift` of `goods` gives one `gift`.
    // `perGift` pieces of `goods` earn `giftQty` of `gift`.
    void addGiftRule(const QString& goods, const QString& gift, double perGift,
                     const QString& giftQty = QStringLiteral("1"))
    {
        // The validity goes into the gift's own date columns, and the price dates stay null. A
        // rule of 3 pieces for 2 gifts stores 3 in JvdSaleQQty and the text "2" in JvdPresentQty.
        const QDateTime now = fakes.clock.now();
        dm.dtJvdPosSpecialPrice.appendRow({QStringLiteral("01"), goods, QStringLiteral("3"), 0.0, QVariant(), QVariant(),
                                           QString(), QString(), QString(), now.addDays(-1), now.addDays(1), gift,
                                           giftQty, QStringLiteral("0"), perGift});
    }

    qpos::test::FakeServices fakes;
    // Declared before `dm`, so it is destroyed after it: the database is closed before its
    // directory is removed.
    QTemporaryDir dir;
    TMainDM dm;
};
