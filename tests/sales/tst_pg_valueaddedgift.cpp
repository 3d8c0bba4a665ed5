// The value-added gift against a real back office: the promotion's checks and question, the gift
// sale online (one master and one line on the server, the local rows marked sent), offline (stored
// unsent, sent by the next upload, once), with sell way "A" whatever the sale mode, and a server that
// goes away (offline, unsent, nothing half stored).
#include "ValueAddedGift.h"

#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "PgTestServer.h"
#include "SaleRecord.h"
#include "ServerConnection.h"
#include "TestDoubles.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace qpos;
using namespace qpos::test;

namespace {

// The values come back as literals in the online test's SQL checks (flow number, card, pay way,
// salesman), so a change here has to be made there too.
const GiftSaleContext Sale{QStringLiteral("0126020910000001"), QStringLiteral("SV001"), QStringLiteral("RMB"), 1,
                           QStringLiteral("S01")};

// A station in globals plus a local database and a server of its own, built anew for each test, so
// row counts start from zero. The destructor body runs before the members are destroyed, so the
// globals are reset while the connections they were pointed at still exist.
struct GiftStation {
    GiftStation()
    {
        // Comes first: a reset after the assignments below would undo them.
        ResetStationState();
        WorkMode = LoadStr(msgid::NormalWorkMode);
        // The file is created by one call and opened by the next, so path and key must be the same
        // in both. The empty callback adds no rows.
        createLocalDatabase(dir.path() + QStringLiteral("/pos.db"), "gift-test-key", [](LocalDatabase&) {});
        local = std::make_unique<LocalDatabase>(dir.path() + QStringLiteral("/pos.db"), "gift-test-key");
        LocalConn = local.get();
        server.open(pg.station());
        ServerConn = &server;
        IsLinked = true;
        PosNo = QStringLiteral("01");
        BranchNo = QStringLiteral("01");
        CoinNo = QStringLiteral("RMB");
        CashierID = QStringLiteral("A01");
        PromotePermitSend = true;
        PromoteSpilth = 100;
        PromoteShouldPlus = 9.9;
        PromoteGoodsNo = QStringLiteral("6901");
        PromoteGoodsName = QStringLiteral("可口可乐");
        // With these figures the offer passes its checks: 120 spent against a threshold of 100.
        // Tests that need a refusal change the globals after construction.
        PromoteGoodsPrice = 25;
        LastSaleAmount = 120;
        // Built in the body because the local database does not exist earlier. The callback clears
        // IsLinked itself, so a test that finds it false also knows the callback ran.
        gift = std::make_unique<ValueAddedGift>(*local, server, masterProc, lineProc, [this] {
            ++wentOffline;
            IsLinked = false;
        });
    }
    ~GiftStation() { ResetStationState(); }

    // Asks through the test server's own access, not the station's connection, so it still answers
    // after the station's session has been ended.
    qlonglong onServer(const QString& sql) const { return pg.scalar(sql); }
    std::vector<RetailMRow> masters() const { return RetailMTable(*local).all(); }

    FakeServices fakes;
    // Declared before the local database, which is therefore destroyed first and has let go of its
    // file when the directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> local;
    // Stands before the station's connection for the same reason: members go in reverse order, so
    // the connection closes before its server goes.
    PgTestServer pg{PgTestServer::Content::Demo};
    ServerConnection server;
    TStoredProc masterProc, lineProc;
    int wentOffline = 0;
    // Last member, so it is destroyed before the database, connection and procedures it was given.
    std::unique_ptr<ValueAddedGift> gift;
};

} // namespace

class TstPgValueAddedGift : public QObject {
    Q_OBJECT
private slots:
    void theOfferIsCheckedAndAsked_data();
    void theOfferIsCheckedAndAsked();
    void onlineTheServerGetsTheGiftSaleOnce();
    void offlineTheGiftSaleWaitsForTheUpload();
    void aServerGoneLeavesItUnsentAndTheStationOffline();
    void practiceModeRecordsAndSendsNothing();
};

void TstPgValueAddedGift::theOfferIsCheckedAndAsked_data()
{
    QTest::addColumn<bool>("permitted");
    QTest::addColumn<double>("lastSale");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("recorded");
    QTest::newRow("not permitted") << false << 120.0 << false << "系统设置中不允许使用该功能" << false;
    // A last sale of -1 marks a gift already given for that sale.
    QTest::newRow("already given") << true << -1.0 << false << "一单数据上<增值赠送>功能不允许使用两次。" << false;
    QTest::newRow("below the threshold") << true << 99.99 << false << "当前消费额不足<100.00>元，不能使用该功能。" << false;
    // The threshold counts as reached: 99.99 is refused, 100.00 gets the question, and here the
    // answer No leaves nothing recorded.
    QTest::newRow("at the threshold, No") << true << 100.0 << false << "顾客只需\r再加<9.90>元即可获赠价值<25.00>的<可口可乐>商品." << false;
    QTest::newRow("Yes") << true << 120.0 << true << "当前消费额<120.00>高于<100.00>" << true;
}

// Refusal or question, each row expects exactly one box, and the return value of the offer must
// agree with the number of local masters.
void TstPgValueAddedGift::theOfferIsCheckedAndAsked()
{
    QFETCH(bool, permitted);
    QFETCH(double, lastSale);
    QFETCH(bool, answerYes);
    QFETCH(QString, message);
    QFETCH(bool, recorded);
    GiftStation s;
    PromotePermitSend = permitted;
    LastSaleAmount = lastSale;
    // A refusal box has no Yes/No buttons and gets Ok. The question gets Yes only if its default
    // button is No, so a changed default makes the "Yes" row fail.
    s.fakes.prompter.answerWith([answerYes](const Prompt& p) {
        if (p.buttons != PromptButtons::YesNo)
            return PromptAnswer::Ok;
        return p.defaultButton == PromptAnswer::No && answerYes ? PromptAnswer::Yes : PromptAnswer::No;
    });
    QCOMPARE(s.gift->offer(Sale), recorded);
    QCOMPARE(s.fakes.prompter.shown().size(), size_t(1));
    QVERIFY2(s.fakes.prompter.texts().first().contains(message), qPrintable(s.fakes.prompter.texts().first()));
    QCOMPARE(s.masters().size(), size_t(recorded ? 1 : 0));
}

void TstPgValueAddedGift::onlineTheServerGetsTheGiftSaleOnce()
{
    GiftStation s;
    s.gift->SaveValueAddedGiftSale(Sale);
    QCOMPARE(s.wentOffline, 0);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 1);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 1);
    // The master carries the 9.9 the customer adds, not the goods' price of 25, which appears only
    // in the line's JvdSprice.
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster where JvdFlow_id = 99 and "
                                       "JvdFlow_no = '0126020910000001' and JvdSaleAmount = 9.9 and JvdPayWay = 'RMB' "
                                       "and JvdSellWay = 'A' and JvdCardNo = 'SV001' and JvdCustomerAmount = 9.9 and "
                                       "JvdPayAmount = 9.9 and JvdUserID = 'A01' and JvdShoppeNo = '01' and "
                                       "JvdSaleMan = 'S01' and JvdRemotFlag = '0' and JvdExchangeFlage = '0'")),
             1);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_id = 99 and "
                                       "JvdMercherdiseNo = '6901' and JvdSprice = 25 and JvdSalePrice = 9.9 and "
                                       "JvdSaleQty = 1 and JvdSaleMoney = 9.9 and JvdSellWay = 'A' and JvdShoppeNo = ' '")),
             1);
    const std::vector<RetailMRow> masters = s.masters();
    QCOMPARE(masters.size(), size_t(1));
    QVERIFY(masters.front().send_success);
    // The transaction number is the same 99 that the server's master and line carry as JvdFlow_id.
    QCOMPARE(masters.front().JvdTransNo, qint64(99));
    QCOMPARE(masters.front().JvdSellWay, QStringLiteral("A"));
    const std::vector<RetailDRow> lines = RetailDTable(*s.local).all();
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lines.front().JvdSaleQty, 1.0);
    QCOMPARE(lines.front().JvdSprice, 25.0);

    // A later upload run finds nothing to send: the sale is on the server once.
    UploadUnsentSales(*s.local, s.server, s.masterProc, s.lineProc, [](const QString&, const QString&) { return true; });
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 1);
}

void TstPgValueAddedGift::offlineTheGiftSaleWaitsForTheUpload()
{
    GiftStation s;
    // The connection itself stays open. The zero rows below show that the flag, not the
    // connection, decides whether the sale is sent.
    IsLinked = false;
    s.gift->SaveValueAddedGiftSale(Sale);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 0);
    QCOMPARE(s.masters().size(), size_t(1));
    QVERIFY(!s.masters().front().send_success);
    QCOMPARE(RetailDTable(*s.local).all().size(), size_t(1));

    // Back online, the deferred upload sends it, and only once.
    BindSaleProcs(s.masterProc, s.lineProc, s.server);
    // The first run sends the sale and marks it; the second must skip it because of that mark.
    for (int run = 0; run < 2; ++run)
        UploadUnsentSales(*s.local, s.server, s.masterProc, s.lineProc,
                          [](const QString&, const QString&) { return true; });
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 1);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowLine where JvdSaleQty = 1")), 1);
    QVERIFY(s.masters().front().send_success);
}

void TstPgValueAddedGift::aServerGoneLeavesItUnsentAndTheStationOffline()
{
    GiftStation s;
    // Ends the other sessions of this database, the station's among them, and spares its own.
    // IsLinked is still true, so the gift tries to send and meets the broken connection.
    s.pg.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                             "where datname = current_database() and pid <> pg_backend_pid()"));
    s.gift->SaveValueAddedGiftSale(Sale);
    QCOMPARE(s.wentOffline, 1);
    QVERIFY(!IsLinked);
    QCOMPARE(s.masters().size(), size_t(1));
    QVERIFY(!s.masters().front().send_success);
    // Neither table may hold a row: a master without its line would be a half-stored sale. The
    // unsent local master remains for a later upload.
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 0);
    QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 0);
}

void TstPgValueAddedGift::practiceModeRecordsAndSendsNothing()
{
    // A practice checkout arms the gift as a real one does; the gift then goes through its question
    // and is neither stored nor sent, online or offline.
    for (const bool online : {true, false}) {
        GiftStation s;
        // Set after construction, since the station starts in the normal work mode.
        WorkMode = LoadStr(msgid::PracticeWorkMode);
        IsLinked = online;
        s.fakes.prompter.answer(PromptAnswer::Yes);
        // True here means that the customer accepted. Outside practice mode the same result goes
        // with a stored master.
        QVERIFY(s.gift->offer(Sale));
        QCOMPARE(s.fakes.prompter.shown().size(), size_t(1));
        QVERIFY(s.masters().empty());
        QVERIFY(RetailDTable(*s.local).all().empty());
        QCOMPARE(s.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 0);
        QCOMPARE(s.wentOffline, 0);
    }
}

QTEST_MAIN(TstPgValueAddedGift)
#include "tst_pg_valueaddedgift.moc"
