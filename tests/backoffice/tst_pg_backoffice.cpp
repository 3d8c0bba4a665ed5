// The back office on a real PostgreSQL: the server connection, the sale functions and the demo shop.

#include "DemoStation.h"
#include "PasswordHash.h"
#include "PgPrivateCluster.h"
#include "PgTestServer.h"
#include "TableCopies.h"
#include "ServerConnection.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QThread>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <functional>
#include <future>

using qpos::FieldType;
using qpos::MemTable;
using qpos::ServerConnection;
using qpos::ServerError;
using qpos::ServerSettings;
using qpos::test::PgPrivateCluster;
using qpos::test::PgTestServer;
using qpos::test::outcome;
using qpos::test::scalar;

namespace {

const QString kMaster = QStringLiteral("Sp_Jvd_xxx_Flow;1");
const QString kLine = QStringLiteral("Sp_Jvd_Pos_Flow;1");
// The password change as the station calls it: cashier id, proof of the old password, new value.
const QString kChangePassword = QStringLiteral("select sp_jvd_change_cashpass(?, ?, ?)");


QDateTime saleTime()
{
    return QDateTime(QDate(2026, 2, 9), QTime(10, 15, 30, 123));
}

QVariantHash masterRow(const QString& flowNo, const QString& payWay = QStringLiteral("RMB"))
{
    return {{QStringLiteral("@JvdFlow_id"), 99},
            {QStringLiteral("@JvdFlow_no"), flowNo},
            {QStringLiteral("@JvdSaleAmount"), 12.3},
            {QStringLiteral("@JvdBranchNo"), QStringLiteral("01")},
            {QStringLiteral("@JvdPayWay"), payWay},
            {QStringLiteral("@JvdSellWay"), QStringLiteral("A")},
            {QStringLiteral("@JvdCardNo"), QString()},
            {QStringLiteral("@JvdVipNo"), QString()},
            {QStringLiteral("@JvdCoinNo"), QStringLiteral("RMB")},
            {QStringLiteral("@JvdCoinRate"), 1.0},
            {QStringLiteral("@JvdCustomerAmount"), 20.0},
            {QStringLiteral("@JvdPayAmount"), 12.3},
            {QStringLiteral("@JvdUserDate"), saleTime()},
            {QStringLiteral("@JvdUserID"), QStringLiteral("01")},
            {QStringLiteral("@JvdShoppeNo"), QStringLiteral("01")},
            {QStringLiteral("@JvdSaleMan"), QString()},
            {QStringLiteral("@JvdMemo"), QString()},
            {QStringLiteral("@JvdSourceSheetNo"), QStringLiteral(" ")},
            {QStringLiteral("@JvdRemotFlag"), QStringLiteral("0")},
            {QStringLiteral("@JvdExchangeFlage"), QStringLiteral("0")}};
}

QVariantHash lineRow(const QString& flowNo, const QString& goods = QStringLiteral("6900000000014"), double qty = 2)
{
    return {{QStringLiteral("@JvdFlow_id"), 99},
            {QStringLiteral("@JvdFlow_no"), flowNo},
            {QStringLiteral("@JvdBranchNo"), QStringLiteral("01")},
            {QStringLiteral("@JvdMercherdiseNo"), goods},
            {QStringLiteral("@JvdSprice"), 9.5},
            {QStringLiteral("@JvdSalePrice"), 9.5},
            {QStringLiteral("@JvdSaleQty"), qty},
            {QStringLiteral("@JvdSaleMoney"), 9.5 * qty},
            {QStringLiteral("@JvdSellWay"), QStringLiteral("A")},
            {QStringLiteral("@JvdUserID"), QStringLiteral("01")},
            {QStringLiteral("@JvdSaleMan"), QString()},
            {QStringLiteral("@JvdShoppeNo"), QStringLiteral("01")},
            {QStringLiteral("@JvdUserDate"), saleTime()},
            {QStringLiteral("@JvdRemotFlag"), QStringLiteral("0")}};
}

// Returns once the connection named `applicationName` waits for a lock, or `sender` has finished
// without waiting (its answer then tells what it did); fails the test after a minute.
template <typename T>
bool seenWaitingForALock(PgTestServer& db, const QString& applicationName, std::future<T>& sender)
{
    ServerConnection watcher;
    watcher.open(db.superuser());
    QElapsedTimer waited;
    waited.start();
    while (scalar(watcher, QStringLiteral("select count(*) from pg_stat_activity where application_name = ?"
                                          " and wait_event_type = 'Lock'"), {applicationName}) == 0) {
        if (sender.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            return false;
        if (waited.elapsed() > 60000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// What breaks the limits the back office puts on a station login's session over TCP (the keep-alives
// are the socket's: a unix socket has none): a transaction left idle is ended within two minutes, a
// silent link probed and a dead one dropped within five. Empty when nothing does.
QString sessionLimitsBroken(const ServerSettings& login)
{
    ServerConnection server;
    server.open(login);
    const auto setting = [&](const char* name) {
        return scalar(server, QStringLiteral("select setting::bigint from pg_settings where name = ?"),
                      {QString::fromLatin1(name)});
    };
    const qlonglong idleInTransactionMs = setting("idle_in_transaction_session_timeout");
    const qlonglong idle = setting("tcp_keepalives_idle");
    const qlonglong interval = setting("tcp_keepalives_interval");
    const qlonglong count = setting("tcp_keepalives_count");
    const qlonglong userTimeoutMs = setting("tcp_user_timeout");
    QStringList broken;
    if (idleInTransactionMs <= 0 || idleInTransactionMs > 120000)
        broken << QStringLiteral("idle in a transaction for %1 ms").arg(idleInTransactionMs);
    if (idle <= 0 || interval <= 0 || count <= 0 || idle + interval * count > 300)
        broken << QStringLiteral("keep-alive after %1 s, every %2 s, %3 times").arg(idle).arg(interval).arg(count);
    if (userTimeoutMs <= 0 || userTimeoutMs > 300000)
        broken << QStringLiteral("unacknowledged data for %1 ms").arg(userTimeoutMs);
    return broken.join(QStringLiteral("; "));
}

// Runs scripts/backoffice to its end: empty when it ended well, else the command and its output.
QString runBackofficeScript(const QStringList& arguments)
{
    return qpos::test::DemoStation::runTool(QStringLiteral(QPOS_SOURCE_DIR "/scripts/backoffice"), arguments);
}

// Stores one whole sale (its master row and lines) in one committed transaction.
void storeSale(ServerConnection& server, const QString& flowNo, const QList<QVariantHash>& lines)
{
    server.begin();
    server.callProcedure(kMaster, masterRow(flowNo));
    for (const QVariantHash& line : lines)
        server.callProcedure(kLine, line);
    server.commit();
}

const QString kCard = QStringLiteral("9900000001");   // a stored-value card of the demo shop, 500.00

// The master rows of a sale of `amount` (sell way "A", or "B" for a return), `byCard` of it paid by
// the card and the rest in cash.
QList<QVariantHash> cardSale(const QString& flowNo, double amount, double byCard, const QString& sellWay = QStringLiteral("A"))
{
    QList<QVariantHash> rows;
    QVariantHash sav = masterRow(flowNo, QStringLiteral("SAV"));
    sav.insert(QStringLiteral("@JvdSaleAmount"), amount);
    sav.insert(QStringLiteral("@JvdSellWay"), sellWay);
    sav.insert(QStringLiteral("@JvdCardNo"), kCard);
    sav.insert(QStringLiteral("@JvdCustomerAmount"), byCard);
    sav.insert(QStringLiteral("@JvdPayAmount"), byCard);
    rows << sav;
    if (amount != byCard) {
        QVariantHash cash = sav;
        cash.insert(QStringLiteral("@JvdPayWay"), QStringLiteral("RMB"));
        cash.insert(QStringLiteral("@JvdCustomerAmount"), amount - byCard);
        cash.insert(QStringLiteral("@JvdPayAmount"), amount - byCard);
        rows << cash;
    }
    return rows;
}

// The balance of the demo card in cents, as a station reads it.
qlonglong cardBalanceCents(ServerConnection& server)
{
    QSqlQuery& q = server.callProcedure(QStringLiteral("Sp_Jvd_CardInfo;1"), {{QStringLiteral("@Card_no"), kCard}});
    return q.next() ? qRound64(q.value(QStringLiteral("JvdDualAmt")).toDouble() * 100) : -1;
}

// Sends the master rows and one line of a sale in one transaction; the outcome.
QString sendSale(ServerConnection& server, const QList<QVariantHash>& masters, const QString& flowNo)
{
    const QString result = outcome([&] {
        server.begin();
        for (const QVariantHash& m : masters)
            server.callProcedure(kMaster, m);
        server.callProcedure(kLine, lineRow(flowNo));
        server.commit();
    });
    server.rollback();
    return result;
}

} // namespace

class TestBackoffice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void openFailureThrows_data();
    void openFailureThrows();
    void execBindsValuesVerbatim();
    void execScriptReportsAnyFailingStatement();
    void statementTimeoutIsSet();
    void commitOfFailedTransactionThrows();
    void queryTableKeepsServerTypes();
    void dateTimesKeepTheStationsWallClock();

    void refreshReadsParameterLists();
    void missingProcedureOrParameterThrows();
    void callProcedureNamedWithDefaults();
    void roleWithAwkwardPasswordConnectsAndSells();
    void stationRoleIsRefusedWhatItNeverDoes_data();
    void stationRoleIsRefusedWhatItNeverDoes();
    void stationRoleReadsWhatTheStationReads();
    void stationRoleSellsForItsOwnStationOnly();
    void oneStationCannotStoreClaimOrBlockAnothersSale();
    void anExistingBackOfficeIsUpgradedInPlace();
    void stationRoleCannotAlterAnotherStationsRole();
    void backOfficeOfTheScriptsEndsIdleTransactionsAndDeadLinks();
    void aKeepAliveTheShopSetStays_data();
    void aKeepAliveTheShopSetStays();

    void sameMasterRowTwiceIsAlreadyStored();
    void resentMasterRowComparedByContent_data();
    void resentMasterRowComparedByContent();
    void rolledBackSaleLeavesNothing();
    void identicalLinesOfOneSaleAreAllStored();
    void linesResentLaterAreRecognised_data();
    void linesResentLaterAreRecognised();
    void concurrentResendWaitsAndIsRecognised();
    void concurrentCardPaymentSpelledOtherwiseMovesTheCardOnce();
    void saleValuesNoSaleCanHaveAreRefused_data();
    void saleValuesNoSaleCanHaveAreRefused();
    void storedValuePaymentMovesTheCardOnce();
    void storedValuePaymentsNoSaleCanHaveAreRefused_data();
    void storedValuePaymentsNoSaleCanHaveAreRefused();

    void demoShopLoads();
    void cardProcedures();

    void demoStopSaysWhichBackOfficeItStopped();
};

void TestBackoffice::initTestCase()
{
    // A shop's zone, away from the server's UTC, so that any date-time shifted by a zone shows.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    QCOMPARE(QDateTime(QDate(2026, 1, 1), QTime(12, 0)).offsetFromUtc(), 8 * 3600);
}

void TestBackoffice::openFailureThrows_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("wrong password") << "password";
    QTest::newRow("no server on that socket") << "socket";
    QTest::newRow("unknown database") << "database";
    QTest::newRow("sslmode not a mode") << "sslmode";
}

void TestBackoffice::openFailureThrows()
{
    QFETCH(QString, what);
    PgTestServer db;
    ServerSettings settings = db.station();
    const QString secret = QStringLiteral("Wr0ng-Secret-77");
    if (what == QLatin1String("password"))
        settings.password = secret;
    else if (what == QLatin1String("socket"))
        settings.host = db.serverDir() + QStringLiteral("/no-such-folder");
    else if (what == QLatin1String("database"))
        settings.database = QStringLiteral("qpos_no_such_database");
    else
        settings.sslMode = QStringLiteral("prefer host=evil");

    ServerConnection server;
    try {
        server.open(settings);
        QFAIL("open succeeded");
    } catch (const ServerError& e) {
        QVERIFY(!QString::fromUtf8(e.what()).isEmpty());
        QVERIFY2(!QString::fromUtf8(e.what()).contains(secret), e.what());
    }
    QVERIFY(!server.isOpen());
    QCOMPARE(outcome([&] { server.exec(QStringLiteral("select 1")); }), QStringLiteral("failed"));

    // The same object connects once the settings are right.
    server.open(db.station());
    QCOMPARE(scalar(server, QStringLiteral("select 1")), 1);
}

void TestBackoffice::execBindsValuesVerbatim()
{
    PgTestServer db;
    ServerConnection server;
    server.open(db.superuser());

    const QString nasty = QStringLiteral("x'); drop table JvdSysConfig; -- \\ ? $1 收银");
    server.exec(QStringLiteral("insert into JvdSysConfig (JvdSysVarID, JvdVarValue) values (?, ?)"),
                {QStringLiteral("POS_TEL"), nasty});
    // citext: a key typed in other letter case finds the row; the value comes back as it went in.
    QSqlQuery q = server.exec(QStringLiteral("select JvdVarValue, JvdSysVarID from JvdSysConfig where JvdSysVarID = ?"),
                              {QStringLiteral("pos_tel")});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), nasty);
    QCOMPARE(q.value(1).toString(), QStringLiteral("POS_TEL"));

    q = server.exec(QStringLiteral("select ?::numeric(16,4), ?::integer, ?::text is null"),
                    {0.1 + 0.2, 42, QVariant()});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toDouble(), 0.3);
    QCOMPARE(q.value(1).toInt(), 42);
    QCOMPARE(q.value(2).toBool(), true);

    QCOMPARE(outcome([&] { server.exec(QStringLiteral("select * from no_such_table where a = ?"), {1}); }),
             QStringLiteral("42P01"));
}

void TestBackoffice::execScriptReportsAnyFailingStatement()
{
    PgTestServer db;
    ServerConnection server;
    server.open(db.superuser());
    server.execScript(QStringLiteral("create table probe (x int); insert into probe values (1); insert into probe values (2);"));
    QCOMPARE(scalar(server, QStringLiteral("select count(*) from probe")), 2);
    // A failure in the middle is reported, and the script is undone as a whole.
    QCOMPARE(outcome([&] {
                 server.execScript(QStringLiteral("insert into probe values (3); select * from no_such_table;"
                                                  " insert into probe values (4);"));
             }),
             QStringLiteral("42P01"));
    QCOMPARE(scalar(server, QStringLiteral("select count(*) from probe")), 2);
}

void TestBackoffice::statementTimeoutIsSet()
{
    PgTestServer db;
    ServerSettings settings = db.superuser();
    settings.statementTimeoutMs = 300;
    ServerConnection server;
    server.open(settings);
    QCOMPARE(outcome([&] { server.exec(QStringLiteral("select pg_sleep(5)")); }), QStringLiteral("57014"));
    // The connection is still usable afterwards.
    QCOMPARE(scalar(server, QStringLiteral("select 2")), 2);
}

void TestBackoffice::commitOfFailedTransactionThrows()
{
    // PostgreSQL answers COMMIT of a failed transaction with ROLLBACK: that must not pass for stored.
    PgTestServer db;
    ServerConnection server;
    server.open(db.superuser());
    server.begin();
    server.callProcedure(kMaster, masterRow(QStringLiteral("0126020910001")));
    QCOMPARE(outcome([&] { server.exec(QStringLiteral("select 1/0")); }), QStringLiteral("22012"));
    QCOMPARE(outcome([&] { server.commit(); }), QStringLiteral("failed"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster")), 0);

    // rollback() without a transaction, or twice, never throws.
    server.rollback();
    server.rollback();
}

void TestBackoffice::queryTableKeepsServerTypes()
{
    PgTestServer db;
    ServerConnection server;
    server.open(db.superuser());
    db.exec(QStringLiteral(
        "insert into JvdPosVipCard (JvdSaveCardID, JvdCardType, JvdVipTax, JvdCardStatus, JvdVipStartDate, JvdVipEndDate)"
        " values ('C1', 'A', 1.2345, 0, '2026-01-01 08:30:00', null);"
        "insert into JvdSysSalePromote (JvdPermitSend, JvdSpilth) values (true, 100);"));

    MemTable cards = server.queryTable(QStringLiteral(
        "select JvdSaveCardID,JvdCardType,JvdVipTax,JvdCardStatus,JvdVipStartDate,JvdVipEndDate from JvdPosVipCard"));
    QCOMPARE(cards.columnCount(), 6);
    QCOMPARE(cards.rowCount(), 1);
    QCOMPARE(cards.columns().at(0).name, QStringLiteral("jvdsavecardid"));
    QCOMPARE(cards.columns().at(0).type, FieldType::String);
    QCOMPARE(cards.columns().at(2).type, FieldType::Decimal);
    QCOMPARE(cards.columns().at(2).precision, 16);
    QCOMPARE(cards.columns().at(2).scale, 4);
    QCOMPARE(cards.columns().at(3).type, FieldType::Integer);
    QCOMPARE(cards.columns().at(4).type, FieldType::DateTime);
    QCOMPARE(cards.number(0, cards.requireColumn(u"JvdVipTax")), 1.2345);
    QCOMPARE(cards.value(0, 4).toDateTime(), QDateTime(QDate(2026, 1, 1), QTime(8, 30)));
    QVERIFY(cards.isNull(0, 5));

    MemTable promote = server.queryTable(QStringLiteral("select JvdPromoteID, JvdPermitSend from JvdSysSalePromote"));
    QCOMPARE(promote.columns().at(1).type, FieldType::Boolean);
    QCOMPARE(promote.flag(0, 1), true);

    MemTable empty = server.queryTable(QStringLiteral("select * from JvdPosTrader where JvdSaleID = ?"), {QStringLiteral("x")});
    QCOMPARE(empty.rowCount(), 0);
    QVERIFY(empty.columnIndex(u"JvdSaleName") >= 0);

    QCOMPARE(outcome([&] { server.queryTable(QStringLiteral("select * from no_such_table")); }), QStringLiteral("42P01"));
}

void TestBackoffice::dateTimesKeepTheStationsWallClock()
{
    PgTestServer db;
    ServerConnection server;
    server.open(db.station());
    storeSale(server, QStringLiteral("0126020910001"), {lineRow(QStringLiteral("0126020910001"))});

    // The back office holds the shop's own time, as psql or a report would show it.
    ServerConnection admin;
    admin.open(db.superuser());
    QSqlQuery q = admin.exec(QStringLiteral(
        "select to_char(JvdUserDate, 'YYYY-MM-DD HH24:MI:SS.MS'), JvdUserDate from JvdPosFlowMaster"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("2026-02-09 10:15:30.123"));
    QCOMPARE(q.value(1).toDateTime(), saleTime());

    q = server.exec(QStringLiteral("select getdate() as mydate"));
    QVERIFY(q.next());
    const qint64 apart = qAbs(q.value(QStringLiteral("mydate")).toDateTime().secsTo(QDateTime::currentDateTime()));
    QVERIFY2(apart < 600, qPrintable(QStringLiteral("server clock %1 s away").arg(apart)));
}

void TestBackoffice::refreshReadsParameterLists()
{
    PgTestServer db;
    ServerConnection server;
    server.open(db.station());
    QCOMPARE(ServerConnection::functionName(kMaster), QStringLiteral("sp_jvd_xxx_flow"));

    const QStringList master = server.refreshProcedure(kMaster);
    QCOMPARE(master, (QStringList{"jvdflow_id", "jvdflow_no", "jvdsaleamount", "jvdbranchno", "jvdpayway",
                                  "jvdsellway", "jvdcardno", "jvdvipno", "jvdcoinno", "jvdcoinrate",
                                  "jvdcustomeramount", "jvdpayamount", "jvduserdate", "jvduserid", "jvdshoppeno",
                                  "jvdsaleman", "jvdmemo", "jvdsourcesheetno", "jvdremotflag", "jvdexchangeflage"}));
    QCOMPARE(server.refreshProcedure(kLine),
             (QStringList{"jvdflow_id", "jvdflow_no", "jvdbranchno", "jvdmercherdiseno", "jvdsprice", "jvdsaleprice",
                          "jvdsaleqty", "jvdsalemoney", "jvdsellway", "jvduserid", "jvdsaleman", "jvdshoppeno",
                          "jvduserdate", "jvdremotflag"}));
    // Result columns are not parameters.
    QCOMPARE(server.refreshProcedure(QStringLiteral("Sp_Jvd_MemberCard_Info;1")), QStringList{"card_no"});
    QCOMPARE(server.refreshProcedure(QStringLiteral("Sp_Jvd_CardInfo;1")), QStringList{"card_no"});
}

void TestBackoffice::missingProcedureOrParameterThrows()
{
    PgTestServer db;
    ServerConnection server;
    server.open(db.station());
    QCOMPARE(outcome([&] { server.refreshProcedure(QStringLiteral("Sp_Jvd_NoSuchThing;1")); }), QStringLiteral("42883"));
    QCOMPARE(outcome([&] { server.callProcedure(QStringLiteral("Sp_Jvd_NoSuchThing;1"), {}); }), QStringLiteral("42883"));
    QCOMPARE(outcome([&] { server.refreshProcedure(QStringLiteral("x(); drop table JvdSysConfig;1")); }),
             QStringLiteral("42602"));

    QVariantHash row = masterRow(QStringLiteral("0126020910001"));
    row.remove(QStringLiteral("@JvdMemo"));
    QCOMPARE(outcome([&] { server.callProcedure(kMaster, row); }), QStringLiteral("failed"));
    row = masterRow(QStringLiteral("0126020910001"));
    row.insert(QStringLiteral("@JvdNoSuchParameter"), 1);
    QCOMPARE(outcome([&] { server.callProcedure(kMaster, row); }), QStringLiteral("42703"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster")), 0);
}

void TestBackoffice::callProcedureNamedWithDefaults()
{
    PgTestServer db;
    db.exec(QStringLiteral(
        "create function sp_jvd_probe(b_second text, a_first text, by_what text default 'none')"
        " returns table (r text) language sql as $$ select a_first || '|' || b_second || '|' || by_what $$;"));
    ServerConnection server;
    server.open(db.station());
    // Named: the order of the hash and the letter case of the keys do not matter.
    QSqlQuery* q = &server.callProcedure(QStringLiteral("Sp_Jvd_Probe;1"),
                                         {{QStringLiteral("@A_FIRST"), QStringLiteral("a")},
                                          {QStringLiteral("b_second"), QStringLiteral("b")}});
    QVERIFY(q->next());
    QCOMPARE(q->value(QStringLiteral("r")).toString(), QStringLiteral("a|b|none"));
    q = &server.callProcedure(QStringLiteral("Sp_Jvd_Probe;1"),
                              {{QStringLiteral("@a_first"), QStringLiteral("a")},
                               {QStringLiteral("@b_second"), QStringLiteral("b")},
                               {QStringLiteral("@by_what"), QStringLiteral("code")}});
    QVERIFY(q->next());
    QCOMPARE(q->value(0).toString(), QStringLiteral("a|b|code"));
    // A parameter without a default must be given.
    QCOMPARE(outcome([&] { server.callProcedure(QStringLiteral("Sp_Jvd_Probe;1"), {{"@a_first", "a"}}); }),
             QStringLiteral("failed"));
}

void TestBackoffice::roleWithAwkwardPasswordConnectsAndSells()
{
    PgTestServer db(PgTestServer::Content::Demo);
    const QString password = QStringLiteral(" pa ss;wo'rd = x\\y ");
    const ServerSettings settings = db.createRole(password);
    ServerConnection server;
    server.open(settings);
    QCOMPARE(scalar(server, QStringLiteral("select count(*) from JvdPosCasherInfo")), 4);
    storeSale(server, QStringLiteral("0126020910001"), {lineRow(QStringLiteral("0126020910001"))});

    ServerSettings wrong = settings;
    wrong.password = password.trimmed();
    ServerConnection refused;
    QCOMPARE(outcome([&] { refused.open(wrong); }), QStringLiteral("failed"));
}

void TestBackoffice::stationRoleIsRefusedWhatItNeverDoes_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("another cashier's password")
        << QStringLiteral("update JvdPosCasherInfo set JvdCashPass = 'x' where JvdCashID = '02'");
    QTest::newRow("sale master straight into the table")
        << QStringLiteral("insert into JvdPosFlowMaster (JvdFlow_no, JvdPayWay, JvdShoppeNo, JvdSaleAmount, JvdStoredTx)"
                          " values ('0226020910001', 'RMB', '02', -500, 1)");
    QTest::newRow("sale line straight into the table")
        << QStringLiteral("insert into JvdPosFlowLine (JvdFlow_no, JvdSaleMoney, JvdStoredTx) values ('x', -500, 1)");
    QTest::newRow("claim column of the lines") << QStringLiteral("update JvdPosFlowLine set JvdClaimTx = 1");
    QTest::newRow("delete sales") << QStringLiteral("delete from JvdPosFlowMaster");
    QTest::newRow("read sales") << QStringLiteral("select count(*) from JvdPosFlowMaster");
    QTest::newRow("goods price") << QStringLiteral("update JvdBasicMercherdise set JvdSalePrice = 0");
    QTest::newRow("goods column never read") << QStringLiteral("select JvdWholesalePrice from JvdBasicMercherdise");
    QTest::newRow("member name") << QStringLiteral("select JvdVipName from JvdPosVipCard");
    QTest::newRow("member phone") << QStringLiteral("select JvdVipTel from JvdPosVipCard");
    QTest::newRow("whole member rows") << QStringLiteral("select * from JvdPosVipCard");
    QTest::newRow("stored-value balances") << QStringLiteral("select JvdDualAmt from JvdPosSaveCard");
    QTest::newRow("stored-value owners") << QStringLiteral("select JvdCardOwner from JvdPosSaveCard");
    QTest::newRow("station registry") << QStringLiteral("select * from qpos_station_login");
    QTest::newRow("register itself for any station")
        << QStringLiteral("update qpos_station_login set pos_no = null");
    QTest::newRow("station check helper") << QStringLiteral("select qpos_master_station('02')");
    QTest::newRow("hold another station's sale locked") << QStringLiteral("select qpos_lock_sale('02', '0226020910001')");
    QTest::newRow("see the sales locked") << QStringLiteral("select * from qpos_sale_lock");
    QTest::newRow("lock a sale by its row") << QStringLiteral("insert into qpos_sale_lock values ('02', '0226020910001')");
    QTest::newRow("move a card's balance")
        << QStringLiteral("select qpos_move_stored_value('x', 'B', '9900000001', 1000)");
    QTest::newRow("the card balances") << QStringLiteral("update JvdPosSaveCard set JvdDualAmt = 1000");
}

// As a station's own role: every refusal is the server's "insufficient privilege".
void TestBackoffice::stationRoleIsRefusedWhatItNeverDoes()
{
    QFETCH(QString, sql);
    PgTestServer db(PgTestServer::Content::Demo);
    ServerConnection server;
    server.open(db.createRole(QStringLiteral("pw-01"), QStringLiteral("01")));
    QCOMPARE(outcome([&] { server.exec(sql); }), QStringLiteral("42501"));
}

// Every statement the station sends for its copies and lookups runs under its own role.
void TestBackoffice::stationRoleReadsWhatTheStationReads()
{
    PgTestServer db(PgTestServer::Content::Demo);
    ServerConnection server;
    server.open(db.createRole(QStringLiteral("pw-01"), QStringLiteral("01")));
    for (int slot = 0; slot < TableSlotCount; ++slot) {
        const QString sql = TableSlotQuery(slot);
        if (sql.isEmpty())
            continue;
        QVERIFY2(!server.queryTable(sql).isEmpty(), qPrintable(sql));
    }
    QVERIFY(!server.queryTable(QStringLiteral("select getdate() as mydate")).isEmpty());
    QCOMPARE(scalar(server, QStringLiteral("select count(*) from JvdPosScore where JvdSaveCardID = ? and JvdBranchNo = ?"),
                    {QStringLiteral("88000001"), QStringLiteral("01")}), 1);
    QSqlQuery* q = &server.callProcedure(QStringLiteral("Sp_Jvd_CardInfo;1"), {{QStringLiteral("@Card_no"), QStringLiteral("9900000001")}});
    QVERIFY(q->next());
    QCOMPARE(q->value(QStringLiteral("JvdDualAmt")).toDouble(), 500.0);
    q = &server.callProcedure(QStringLiteral("Sp_Jvd_MemberCard_Info;1"), {{QStringLiteral("@Card_no"), QStringLiteral("88000001")}});
    QVERIFY(q->next());
    const QString goods = server.queryTable(QStringLiteral("select JvdMercherdiseNo from JvdBasicMercherdise limit 1")).text(0, 0);
    q = &server.callProcedure(QStringLiteral("Sp_Jvd_GetItemInfo;1"),
                              {{QStringLiteral("@as_tp_branchNO"), QStringLiteral("01")}, {QStringLiteral("@as_tp_ItemNO"), goods},
                               {QStringLiteral("@an_tp_saleQty"), 1}, {QStringLiteral("@by_what"), QStringLiteral("barcode")}});
    QVERIFY(q->next());
    QCOMPARE(q->value(QStringLiteral("ls_JvdMercherdiseNo")).toString(), goods);
}

void TestBackoffice::stationRoleSellsForItsOwnStationOnly()
{
    PgTestServer db;
    ServerConnection shared;   // the test server's login for any station
    shared.open(db.station());
    ServerConnection one;
    one.open(db.createRole(QStringLiteral("pw-01"), QStringLiteral("01")));

    const QString own = QStringLiteral("0126020910001");
    storeSale(one, own, {lineRow(own), lineRow(own)});
    // A resend is recognised as before.
    one.begin();
    QCOMPARE(outcome([&] { one.callProcedure(kMaster, masterRow(own)); }), QStringLiteral("QP001"));
    one.rollback();

    // A master row of another station, even with a number of this one.
    QVariantHash fake = masterRow(QStringLiteral("0226020910001"));
    fake.insert(QStringLiteral("@JvdShoppeNo"), QStringLiteral("02"));
    fake.insert(QStringLiteral("@JvdSaleAmount"), -500.0);
    one.begin();
    QCOMPARE(outcome([&] { one.callProcedure(kMaster, fake); }), QStringLiteral("42501"));
    one.rollback();

    // Lines added to another station's sale, or to a sale without a master row.
    const QString theirs = QStringLiteral("0226020910002");
    QVariantHash theirMaster = masterRow(theirs);
    theirMaster.insert(QStringLiteral("@JvdShoppeNo"), QStringLiteral("02"));
    shared.begin();
    shared.callProcedure(kMaster, theirMaster);
    shared.callProcedure(kLine, lineRow(theirs));
    shared.commit();
    for (const QString& flowNo : {theirs, QStringLiteral("0126020910099")}) {
        one.begin();
        QCOMPARE(outcome([&] { one.callProcedure(kLine, lineRow(flowNo, QStringLiteral("6900000000021"), -5)); }),
                 QStringLiteral("42501"));
        one.rollback();
    }

    // A login of the stations' group that no station number was registered for sends nothing.
    const ServerSettings unregistered = db.createRole(QStringLiteral("pw-x"), QStringLiteral("03"));
    db.exec(QStringLiteral("delete from qpos_station_login where pos_no = '03'"));
    ServerConnection stray;
    stray.open(unregistered);
    QVariantHash third = masterRow(QStringLiteral("0326020910001"));
    third.insert(QStringLiteral("@JvdShoppeNo"), QStringLiteral("03"));
    stray.begin();
    QCOMPARE(outcome([&] { stray.callProcedure(kMaster, third); }), QStringLiteral("42501"));
    stray.rollback();

    ServerConnection admin;
    admin.open(db.superuser());
    QCOMPARE(scalar(admin, QStringLiteral("select count(*) from JvdPosFlowMaster")), 2);
    QCOMPARE(scalar(admin, QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = ?"), {own}), 2);
    QCOMPARE(scalar(admin, QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = ?"), {theirs}), 1);
    QCOMPARE(scalar(admin, QStringLiteral("select count(*) from JvdPosFlowMaster where JvdSaleAmount < 0")), 0);
}

// A sale is keyed by station and number, the station being the login's: rows that one station stores
// under a number of another's form neither collide with that station's sale nor claim or lock it.
void TestBackoffice::oneStationCannotStoreClaimOrBlockAnothersSale()
{
    PgTestServer db;
    ServerConnection one;
    one.open(db.createRole(QStringLiteral("pw-01"), QStringLiteral("01")));
    ServerConnection two;
    two.open(db.createRole(QStringLiteral("pw-02"), QStringLiteral("02")));
    // A wait on a lock that the other station holds would fail this test at once, not after 15 s.
    two.exec(QStringLiteral("set lock_timeout = '3s'"));
    QVariantHash twosMaster = masterRow(QStringLiteral("0226020910001"));
    twosMaster.insert(QStringLiteral("@JvdShoppeNo"), QStringLiteral("02"));

    // Station 01 stores a master and a line under station 02's number, exactly as 02's own lines,
    // and keeps a transaction open on that number (resending its line).
    storeSale(one, QStringLiteral("0226020910001"), {lineRow(QStringLiteral("0226020910001"))});
    one.begin();
    one.callProcedure(kLine, lineRow(QStringLiteral("0226020910001")));

    // Station 02's sale of that number goes in whole, is recognised when resent, and claimed nothing.
    QCOMPARE(outcome([&] {
                 two.begin();
                 two.callProcedure(kMaster, twosMaster);
                 two.callProcedure(kLine, lineRow(QStringLiteral("0226020910001")));
                 two.callProcedure(kLine, lineRow(QStringLiteral("0226020910001")));
                 two.commit();
             }),
             QStringLiteral("ok"));
    QCOMPARE(outcome([&] {
                 two.begin();
                 two.callProcedure(kLine, lineRow(QStringLiteral("0226020910001")));
                 two.callProcedure(kLine, lineRow(QStringLiteral("0226020910001")));
                 two.commit();
             }),
             QStringLiteral("ok"));
    two.rollback();
    one.commit();
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = '0226020910001' and JvdPosNo = '02'")), 2);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = '0226020910001' and JvdPosNo = '01'")), 1);
    // Each resend claimed lines of its own station only.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine where JvdClaimTx is not null and JvdPosNo = '01'")), 1);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine where JvdClaimTx is not null and JvdPosNo = '02'")), 2);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster where JvdFlow_no = '0226020910001'")), 2);

    // Any login may take advisory locks: one that takes a lock keyed as anybody could work it out from
    // the station and number holds nothing that station 02's sale waits for.
    const QString held = QStringLiteral("0226020910002");
    QVariantHash heldMaster = masterRow(held);
    heldMaster.insert(QStringLiteral("@JvdShoppeNo"), QStringLiteral("02"));
    one.begin();
    one.exec(QStringLiteral("select pg_advisory_xact_lock(7301, hashtext('02/' || ?))"), {held});
    QCOMPARE(outcome([&] {
                 two.begin();
                 two.callProcedure(kMaster, heldMaster);
                 two.callProcedure(kLine, lineRow(held));
                 two.commit();
             }),
             QStringLiteral("ok"));
    one.rollback();
    // While station 02 stores a sale, the locks every login may list show none that another station
    // could take to hold it up.
    const QString open = QStringLiteral("0226020910003");
    QVariantHash openMaster = masterRow(open);
    openMaster.insert(QStringLiteral("@JvdShoppeNo"), QStringLiteral("02"));
    two.begin();
    two.callProcedure(kMaster, openMaster);
    two.callProcedure(kLine, lineRow(open));
    QCOMPARE(scalar(one, QStringLiteral("select count(*) from pg_locks where locktype in ('advisory', 'tuple')")), 0);
    two.commit();

    // Exchanges are numbered by the time stamp alone: two stations may send the same number.
    const QString stamp = QStringLiteral("20260209101530123");
    QVariantHash twosExchange = masterRow(stamp);
    twosExchange.insert(QStringLiteral("@JvdShoppeNo"), QStringLiteral("02"));
    storeSale(one, stamp, {lineRow(stamp)});
    two.begin();
    two.callProcedure(kMaster, twosExchange);
    two.callProcedure(kLine, lineRow(stamp));
    QCOMPARE(outcome([&] { two.commit(); }), QStringLiteral("ok"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster where JvdFlow_no = ?"), {stamp}), 2);
    QCOMPARE(db.scalar(QStringLiteral("select count(distinct JvdPosNo) from JvdPosFlowLine where JvdFlow_no = ?"), {stamp}), 2);
}

// A back office made before: cashier passwords of the older form (the key, readable by every station),
// sale lines without their station, and a station role without the limit on idle transactions.
// `scripts/backoffice upgrade` converts it on the server: every password still verifies, only the
// password proves it, the lines keep their sales and the station role gets the limit.
void TestBackoffice::anExistingBackOfficeIsUpgradedInPlace()
{
    PgTestServer db(PgTestServer::Content::Demo);
    ServerConnection shared;
    shared.open(db.station());
    storeSale(shared, QStringLiteral("0126020910001"), {lineRow(QStringLiteral("0126020910001"))});
    QVariantHash second = masterRow(QStringLiteral("0226020910001"));
    second.insert(QStringLiteral("@JvdShoppeNo"), QStringLiteral("02"));
    shared.begin();
    shared.callProcedure(kMaster, second);
    shared.callProcedure(kLine, lineRow(QStringLiteral("0226020910001")));
    shared.callProcedure(kLine, lineRow(QStringLiteral("0226020910001")));
    shared.commit();
    shared.close();

    // As an earlier back office stored them (RFC 7914's vector: "passwd"), and an old plain one.
    const QString keyForm = QStringLiteral("pbkdf2-sha256$1$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=");
    db.exec(QStringLiteral("alter table JvdPosCasherInfo disable trigger qpos_cashpass_verifier;"
                           "update JvdPosCasherInfo set JvdCashPass = '%1' where JvdCashID = '02';"
                           "update JvdPosCasherInfo set JvdCashPass = 'plain-3333' where JvdCashID = '03';"
                           "alter table JvdPosCasherInfo enable trigger qpos_cashpass_verifier;"
                           "drop index JvdPosFlowLine_station_sale;"
                           "alter table JvdPosFlowLine drop column JvdPosNo;"
                           "create index JvdPosFlowLine_sale on JvdPosFlowLine (JvdFlow_no, JvdBranchNo);"
                           "drop table qpos_sale_lock;"
                           "create table qpos_lock_secret (secret bytea not null);")
                .arg(keyForm));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosCasherInfo where JvdCashPass = ?"), {keyForm}), 1);
    const ServerSettings stationRole = db.createRole(QStringLiteral("pw-01"), QStringLiteral("01"));
    db.exec(QStringLiteral("alter role %1 reset idle_in_transaction_session_timeout").arg(stationRole.user));

    // Run twice: what is done already stays as it is.
    for (int run = 0; run < 2; ++run) {
        QProcess upgrade;
        upgrade.start(QStringLiteral(QPOS_SOURCE_DIR "/scripts/backoffice"),
                      {QStringLiteral("upgrade"), PgTestServer::serverDir(), db.databaseName()});
        QVERIFY(upgrade.waitForFinished(120000));
        const QString err = QString::fromUtf8(upgrade.readAllStandardError());
        QVERIFY2(upgrade.exitStatus() == QProcess::NormalExit && upgrade.exitCode() == 0, qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("03")), qPrintable(err));   // named: a plain password every station reads
    }
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from pg_tables where tablename = 'qpos_lock_secret'")), 0);

    ServerConnection station;
    station.open(stationRole);
    QSqlQuery idleLimit = station.exec(QStringLiteral("show idle_in_transaction_session_timeout"));
    QVERIFY(idleLimit.next());
    QCOMPARE(idleLimit.value(0).toString(), QStringLiteral("2min"));
    const QString converted =
        station.queryTable(QStringLiteral("select JvdCashPass from JvdPosCasherInfo where JvdCashID = '02'")).text(0, 0);
    QVERIFY2(converted.startsWith(QLatin1String("pbkdf2-sha256-verifier$1$c2FsdA==$")), qPrintable(converted));
    QVERIFY(qpos::password_hash::verify(QStringLiteral("passwd"), converted));
    QVERIFY(!qpos::password_hash::verify(QStringLiteral("passwd "), converted));
    const auto change = [&](const QString& id, const QString& proof, const QString& newValue) {
        QSqlQuery q = station.exec(kChangePassword, {id, proof, newValue});
        return q.next() && q.value(0).toBool();
    };
    const QString fresh = qpos::password_hash::hash(QStringLiteral("2222"));
    // What a station reads now proves nothing; the password does. (The key it could read before the
    // upgrade stays a proof until the password is changed: the conversion cannot know the password.)
    QVERIFY(!change(QStringLiteral("02"), converted, fresh));
    QVERIFY(!change(QStringLiteral("02"), converted.section(QLatin1Char('$'), 3), fresh));
    QVERIFY(change(QStringLiteral("02"), qpos::password_hash::proofKey(QStringLiteral("passwd"), converted), fresh));
    // The value kept for the plain one (the stations still take it at login) changes with the
    // password typed, to a hash.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosCasherInfo where JvdCashPass = 'plain-3333'")), 1);
    QVERIFY(change(QStringLiteral("03"), QStringLiteral("plain-3333"), fresh));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosCasherInfo where JvdCashID = '03' and JvdCashPass = ?"),
                       {fresh}),
             1);
    // An older-form value written later (by another back-office tool) is converted as it is written.
    db.exec(QStringLiteral("update JvdPosCasherInfo set JvdCashPass = '%1' where JvdCashID = 'A01'").arg(keyForm));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosCasherInfo where JvdCashPass = ?"), {keyForm}), 0);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosCasherInfo where JvdCashPass = ?"), {converted}), 1);

    // Each line belongs to the station of its sale; the stations go on selling and resending.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no like '01%' and JvdPosNo = '01'")), 1);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no like '02%' and JvdPosNo = '02'")), 2);
    station.begin();
    QCOMPARE(outcome([&] { station.callProcedure(kMaster, masterRow(QStringLiteral("0126020910001"))); }),
             QStringLiteral("QP001"));
    station.rollback();
    storeSale(station, QStringLiteral("0126020910002"), {lineRow(QStringLiteral("0126020910002"))});
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine where JvdPosNo = '01'")), 2);
    // A card payment is taken once, however a resend spells its payment way.
    QCOMPARE(sendSale(station, cardSale(QStringLiteral("0126020910003"), 10, 10), QStringLiteral("0126020910003")),
             QStringLiteral("ok"));
    QVariantHash resent = cardSale(QStringLiteral("0126020910003"), 10, 10).first();
    resent.insert(QStringLiteral("@JvdPayWay"), QStringLiteral("sav"));
    QCOMPARE(outcome([&] { station.runProcedureCallsAtOnce({{kMaster, resent}}); }), QStringLiteral("QP001"));
    QCOMPARE(cardBalanceCents(station), 49000);
}

// Each station logs in with a role of its own: one changing its password leaves the others working,
// and none may change another's.
void TestBackoffice::stationRoleCannotAlterAnotherStationsRole()
{
    PgTestServer db;
    const ServerSettings first = db.createRole(QStringLiteral("pw-01"), QStringLiteral("01"));
    const ServerSettings second = db.createRole(QStringLiteral("pw-02"), QStringLiteral("02"));
    ServerConnection server;
    server.open(first);
    for (const QString& sql : {QStringLiteral("alter role %1 password 'taken'"), QStringLiteral("alter role %1 nologin"),
                               QStringLiteral("drop role %1"), QStringLiteral("grant qpos_station to %1")})
        QCOMPARE(outcome([&] { server.exec(sql.arg(second.user)); }), QStringLiteral("42501"));
    server.exec(QStringLiteral("alter role %1 password 'pw-01-new'").arg(first.user));

    ServerConnection other;
    other.open(second);
    QCOMPARE(scalar(other, QStringLiteral("select count(*) from JvdPosCasherInfo")), 0);
    ServerSettings renewed = first;
    renewed.password = QStringLiteral("pw-01-new");
    ServerConnection again;
    again.open(renewed);
}

// A back office that scripts/backoffice makes limits every station login's session (the shared login
// of `start` and a role of `station-role`); `resume` and `upgrade` give one made before the same. A
// role's own limit, set by the shop, stays.
// On a cluster of its own: the settings of the shared test server are not the test's to take away.
void TestBackoffice::backOfficeOfTheScriptsEndsIdleTransactionsAndDeadLinks()
{
    const QByteArray sharedServer = qgetenv("QPOS_PGDIR");
    const auto backToTheSharedServer = qScopeGuard([&] { qputenv("QPOS_PGDIR", sharedServer); });
    PgPrivateCluster cluster;
    cluster.start();
    PgTestServer db;   // on the cluster; dropped before it stops
    // A station role as station-role makes it, over TCP; what the script told when it failed.
    QString told;
    const auto stationRole = [&](const QString& name, const QString& posNo) {
        const QString passwordFile = cluster.dir() + QLatin1Char('/') + name + QStringLiteral(".password");
        told += runBackofficeScript({QStringLiteral("station-role"), cluster.dir(), name, posNo,
                                     QStringLiteral("--password-file"), passwordFile});
        QFile password(passwordFile);
        ServerSettings login = db.station();
        login.user = name;
        login.password = password.open(QIODevice::ReadOnly) ? QString::fromUtf8(password.readAll().trimmed()) : QString();
        login.host = QStringLiteral("127.0.0.1");
        login.port = cluster.port();
        return login;
    };
    ServerSettings shared = db.station();
    shared.host = QStringLiteral("127.0.0.1");
    shared.port = cluster.port();
    QList<ServerSettings> logins{shared, stationRole(QStringLiteral("till01"), QStringLiteral("01"))};
    // A role the shop gave a limit of its own, on purpose; station-role run again for it keeps it.
    ServerSettings ownLimit = stationRole(QStringLiteral("till02"), QStringLiteral("02"));
    QVERIFY2(told.isEmpty(), qPrintable(told));
    {
        ServerConnection admin;
        admin.open(db.superuser());
        admin.exec(QStringLiteral("alter role till02 set idle_in_transaction_session_timeout = '10min'"));
    }
    const auto ownLimitKept = [&] {
        ServerConnection station;
        station.open(ownLimit);
        QSqlQuery show = station.exec(QStringLiteral("show idle_in_transaction_session_timeout"));
        return show.next() && show.value(0).toString() == QLatin1String("10min");
    };
    ownLimit = stationRole(QStringLiteral("till02"), QStringLiteral("02"));
    QVERIFY2(told.isEmpty(), qPrintable(told));
    QVERIFY(ownLimitKept());
    const auto brokenForALogin = [&] {
        QStringList broken;
        for (const ServerSettings& login : std::as_const(logins)) {
            const QString what = sessionLimitsBroken(login);
            if (!what.isEmpty())
                broken << login.user + QStringLiteral(": ") + what;
        }
        return broken.join(QStringLiteral(" | "));
    };
    QCOMPARE(brokenForALogin(), QString());

    // As a back office made before: neither the server's probes nor the roles' limit.
    const QString conf = cluster.dataDir() + QStringLiteral("/postgresql.conf");
    const auto makeItOld = [&] {
        if (qpos::test::runAsPostgres({QStringLiteral("sed"), QStringLiteral("-i"), QStringLiteral("/^tcp_/d"), conf}) != 0)
            return false;
        ServerConnection admin;
        admin.open(db.superuser());
        for (const ServerSettings& login : std::as_const(logins))
            admin.exec(QStringLiteral("alter role %1 reset idle_in_transaction_session_timeout").arg(login.user));
        admin.exec(QStringLiteral("select pg_reload_conf()"));
        return !sessionLimitsBroken(logins.first()).isEmpty() && !sessionLimitsBroken(logins.last()).isEmpty();
    };
    QVERIFY(makeItOld());
    told = runBackofficeScript({QStringLiteral("stop"), cluster.dir()});
    QVERIFY2(told.isEmpty(), qPrintable(told));
    cluster.restart();
    QCOMPARE(brokenForALogin(), QString());
    QVERIFY(ownLimitKept());

    QVERIFY(makeItOld());
    for (int run = 0; run < 2; ++run) {
        told = runBackofficeScript({QStringLiteral("upgrade"), cluster.dir()});
        QVERIFY2(told.isEmpty(), qPrintable(told));
    }
    QCOMPARE(brokenForALogin(), QString());
    QVERIFY(ownLimitKept());
    // Each setting once, however often it was run.
    QString settings;
    QCOMPARE(qpos::test::runAsPostgres({QStringLiteral("grep"), QStringLiteral("-c"), QStringLiteral("^tcp_"), conf}, &settings), 0);
    QCOMPARE(settings.trimmed(), QStringLiteral("4"));
}

void TestBackoffice::aKeepAliveTheShopSetStays_data()
{
    QTest::addColumn<QString>("confLine");       // written to postgresql.conf in place of the script's line
    QTest::addColumn<QString>("includedFile");   // the text of shop.conf in the data folder
    QTest::addColumn<bool>("alterSystem");
    QTest::newRow("without =") << "tcp_keepalives_idle 30" << QString() << false;
    QTest::newRow("in capitals") << "TCP_KEEPALIVES_IDLE = 30" << QString() << false;
    QTest::newRow("in an included file") << "include 'shop.conf'" << "tcp_keepalives_idle = 30" << false;
    QTest::newRow("by alter system") << QString() << QString() << true;
}

// The shop's own keep-alive, however it set it, is the one the server uses after `resume` (of a
// stopped server and of a running one) and `upgrade`; the script adds only what nothing sets.
void TestBackoffice::aKeepAliveTheShopSetStays()
{
    QFETCH(QString, confLine);
    QFETCH(QString, includedFile);
    QFETCH(bool, alterSystem);
    const QByteArray sharedServer = qgetenv("QPOS_PGDIR");
    const auto backToTheSharedServer = qScopeGuard([&] { qputenv("QPOS_PGDIR", sharedServer); });
    PgPrivateCluster cluster;
    cluster.start();
    PgTestServer db;   // on the cluster; dropped before it stops
    ServerSettings login = db.station();
    login.host = QStringLiteral("127.0.0.1");
    login.port = cluster.port();

    const QString conf = cluster.dataDir() + QStringLiteral("/postgresql.conf");
    const auto append = [](const QString& file, const QString& text) {
        return qpos::test::runAsPostgres({QStringLiteral("sh"), QStringLiteral("-c"),
                                          QStringLiteral("printf '%s\\n' \"$1\" >>\"$2\""), QStringLiteral("sh"),
                                          text, file}) == 0;
    };
    QCOMPARE(qpos::test::runAsPostgres({QStringLiteral("sed"), QStringLiteral("-i"),
                                        QStringLiteral("/^tcp_keepalives_idle/d"), conf}),
             0);
    if (!confLine.isEmpty())
        QVERIFY(append(conf, confLine));
    if (!includedFile.isEmpty())
        QVERIFY(append(cluster.dataDir() + QStringLiteral("/shop.conf"), includedFile));
    if (alterSystem)
        db.exec(QStringLiteral("alter system set tcp_keepalives_idle = 30"));
    QString told = runBackofficeScript({QStringLiteral("stop"), cluster.dir()});
    QVERIFY2(told.isEmpty(), qPrintable(told));

    for (const QString& command : {QStringLiteral("resume"), QStringLiteral("resume"), QStringLiteral("upgrade")}) {
        told = runBackofficeScript({command, cluster.dir()});
        QVERIFY2(told.isEmpty(), qPrintable(told));
        ServerConnection station;
        station.open(login);
        QCOMPARE(scalar(station, QStringLiteral("select setting::bigint from pg_settings where name = 'tcp_keepalives_idle'")),
                 30);
        QCOMPARE(sessionLimitsBroken(login), QString());
    }
}

void TestBackoffice::sameMasterRowTwiceIsAlreadyStored()
{
    PgTestServer db;
    ServerConnection server;
    server.open(db.station());
    const QString flowNo = QStringLiteral("0126020910001");
    storeSale(server, flowNo, {lineRow(flowNo)});

    server.begin();
    try {
        server.callProcedure(kMaster, masterRow(flowNo));
        QFAIL("the resent row was stored");
    } catch (const ServerError& e) {
        QVERIFY(e.isAlreadyStored());
        QVERIFY(!e.isConflict());
        QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("already stored")), e.what());
    }
    server.rollback();
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster")), 1);

    // Another payment way, or another station with the same number, is another row.
    server.begin();
    server.callProcedure(kMaster, masterRow(flowNo, QStringLiteral("CRD")));
    QVariantHash otherStation = masterRow(flowNo);
    otherStation.insert(QStringLiteral("@JvdShoppeNo"), QStringLiteral("02"));
    server.callProcedure(kMaster, otherStation);
    server.commit();
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster")), 3);
}

void TestBackoffice::resentMasterRowComparedByContent_data()
{
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("amount off by a cent") << "@JvdSaleAmount" << QVariant(12.31) << "QP002";
    QTest::newRow("amount equal in 4 decimals") << "@JvdSaleAmount" << QVariant(12.30004) << "QP001";
    QTest::newRow("time off by a millisecond") << "@JvdUserDate" << QVariant(saleTime().addMSecs(1)) << "QP002";
    QTest::newRow("other cashier") << "@JvdUserID" << QVariant(QStringLiteral("02")) << "QP002";
    QTest::newRow("other sell way") << "@JvdSellWay" << QVariant(QStringLiteral("B")) << "QP002";
    QTest::newRow("card number in other case") << "@JvdCardNo" << QVariant(QStringLiteral("vc-01 ")) << "QP001";
    QTest::newRow("other card") << "@JvdCardNo" << QVariant(QStringLiteral("VC-02")) << "QP002";
    QTest::newRow("paid amount differs") << "@JvdPayAmount" << QVariant(10.0) << "QP002";
    QTest::newRow("blank for empty") << "@JvdVipNo" << QVariant(QStringLiteral(" ")) << "QP001";
    QTest::newRow("null for blank") << "@JvdSourceSheetNo" << QVariant() << "QP001";
}

void TestBackoffice::resentMasterRowComparedByContent()
{
    QFETCH(QString, parameter);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);

    PgTestServer db;
    ServerConnection server;
    server.open(db.station());
    const QString flowNo = QStringLiteral("0126020910001");
    QVariantHash stored = masterRow(flowNo);
    stored.insert(QStringLiteral("@JvdCardNo"), QStringLiteral("VC-01"));   // a member card, paid in cash
    server.begin();
    server.callProcedure(kMaster, stored);
    server.callProcedure(kLine, lineRow(flowNo));
    server.commit();

    QVariantHash resent = stored;
    resent.insert(parameter, value);
    server.begin();
    QCOMPARE(outcome([&] { server.callProcedure(kMaster, resent); }), expected);
    server.rollback();
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster")), 1);
}

void TestBackoffice::rolledBackSaleLeavesNothing()
{
    PgTestServer db;
    ServerConnection server;
    server.open(db.station());
    const QString flowNo = QStringLiteral("0126020910001");

    server.begin();
    server.callProcedure(kMaster, masterRow(flowNo));
    server.callProcedure(kMaster, masterRow(flowNo, QStringLiteral("CRD")));
    server.callProcedure(kLine, lineRow(flowNo));
    server.callProcedure(kLine, lineRow(flowNo, QStringLiteral("6900000000021"), 1));
    server.rollback();
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster")), 0);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine")), 0);

    // Sent again later, the whole sale is taken: the rolled-back attempt left no trace.
    storeSale(server, flowNo, {lineRow(flowNo), lineRow(flowNo, QStringLiteral("6900000000021"), 1)});
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster")), 1);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine")), 2);
    QCOMPARE(db.scalar(QStringLiteral("select sum(JvdSaleMoney) * 100 from JvdPosFlowLine")), 2850);
}

void TestBackoffice::identicalLinesOfOneSaleAreAllStored()
{
    PgTestServer db;
    ServerConnection server;
    server.open(db.station());
    const QString flowNo = QStringLiteral("0126020910001");
    // The same goods scanned twice as two lines, and a gift line: three rows.
    QVariantHash gift = lineRow(flowNo, QStringLiteral("6909990000011"), 1);
    gift.insert(QStringLiteral("@JvdSellWay"), QStringLiteral("C"));
    gift.insert(QStringLiteral("@JvdSaleMoney"), 0.0);
    storeSale(server, flowNo, {lineRow(flowNo), lineRow(flowNo), gift});
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = ?"), {flowNo}), 3);
}

void TestBackoffice::linesResentLaterAreRecognised_data()
{
    // Goods "A" twice and "B" once were stored by an earlier transaction (`stored`); the resend
    // (`sent`, one letter a line; "b" is B with another quantity, "a" is A with its sell way sent as
    // "a ") is judged as a whole at its commit.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("linesAfter");
    QTest::newRow("the same lines") << "AAB" << "AAB" << "ok" << 3;
    QTest::newRow("the same lines, another order") << "AAB" << "BAA" << "ok" << 3;
    QTest::newRow("the same lines, a sell way spelled otherwise") << "AAB" << "aAB" << "ok" << 3;
    QTest::newRow("one of two identical lines missing") << "AAB" << "AB" << "QP002" << 3;
    QTest::newRow("the first line alone") << "AAB" << "A" << "QP002" << 3;
    QTest::newRow("a later line differs") << "AAB" << "AAb" << "QP002" << 3;
    QTest::newRow("one line more: taken as missing") << "AAB" << "AABA" << "ok" << 4;
    QTest::newRow("stored in part: the missing lines are added") << "A" << "AAB" << "ok" << 3;
}

void TestBackoffice::linesResentLaterAreRecognised()
{
    QFETCH(QString, stored);
    QFETCH(QString, sent);
    QFETCH(QString, result);
    QFETCH(int, linesAfter);
    PgTestServer db;
    ServerConnection server;
    server.open(db.station());
    const QString flowNo = QStringLiteral("0126020910001");
    auto linesOf = [&](const QString& letters) {
        QList<QVariantHash> lines;
        for (const QChar letter : letters) {
            if (letter.toUpper() == QLatin1Char('A')) {
                lines << lineRow(flowNo);
                if (letter == QLatin1Char('a'))
                    lines.last().insert(QStringLiteral("@JvdSellWay"), QStringLiteral("a "));
            } else {
                lines << lineRow(flowNo, QStringLiteral("6900000000021"), letter == QLatin1Char('B') ? 1 : 3);
            }
        }
        return lines;
    };
    storeSale(server, flowNo, linesOf(stored));

    QCOMPARE(outcome([&] {
                 server.begin();
                 for (const QVariantHash& line : linesOf(sent))
                     server.callProcedure(kLine, line);
                 server.commit();
             }),
             result);
    server.rollback();
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine")), linesAfter);

    // The same sale number at another branch is another sale.
    QVariantHash otherBranch = lineRow(flowNo);
    otherBranch.insert(QStringLiteral("@JvdBranchNo"), QStringLiteral("02"));
    server.begin();
    server.callProcedure(kLine, otherBranch);
    server.commit();
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine")), linesAfter + 1);
}

void TestBackoffice::concurrentResendWaitsAndIsRecognised()
{
    // Two stations send the same sale at once (the first one's commit answer was lost and it retries
    // on a new connection): the second waits for the first and then finds its line stored.
    PgTestServer db;
    const ServerSettings settings = db.createRole(QStringLiteral("pw-01"), QStringLiteral("01"));
    ServerConnection first;
    first.open(settings);
    const QString flowNo = QStringLiteral("0126020910001");
    first.begin();
    first.callProcedure(kMaster, masterRow(flowNo));
    first.callProcedure(kLine, lineRow(flowNo));

    auto second = std::async(std::launch::async, [settings, flowNo] {
        ServerConnection server;   // a connection belongs to the thread that opened it
        server.open(settings);
        server.exec(QStringLiteral("set application_name = 'second'"));
        const QString line = outcome([&] {
            server.begin();
            server.callProcedure(kLine, lineRow(flowNo));
            server.commit();
        });
        server.rollback();
        return line;
    });

    // Commit only once the second is seen waiting for the sale's lock.
    QVERIFY(seenWaitingForALock(db, QStringLiteral("second"), second));
    first.commit();
    QCOMPARE(second.get(), QStringLiteral("ok"));   // its line matched the stored one: nothing added
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine")), 1);
}

// The same card payment sent at once on two connections, the second spelling the payment way
// otherwise: the second waits for the first and finds it stored; the card is debited once.
void TestBackoffice::concurrentCardPaymentSpelledOtherwiseMovesTheCardOnce()
{
    PgTestServer db(PgTestServer::Content::Demo);
    const ServerSettings settings = db.createRole(QStringLiteral("pw-01"), QStringLiteral("01"));
    ServerConnection first;
    first.open(settings);
    const QString flowNo = QStringLiteral("0126020910001");
    first.begin();
    first.callProcedure(kMaster, cardSale(flowNo, 10, 10).first());

    auto second = std::async(std::launch::async, [settings, flowNo] {
        ServerConnection server;
        server.open(settings);
        server.exec(QStringLiteral("set application_name = 'second'"));
        QVariantHash resent = cardSale(flowNo, 10, 10).first();
        resent.insert(QStringLiteral("@JvdPayWay"), QStringLiteral("sav "));
        const QString master = outcome([&] {
            server.begin();
            server.callProcedure(kMaster, resent);
        });
        server.rollback();
        return master;
    });
    QVERIFY(seenWaitingForALock(db, QStringLiteral("second"), second));
    first.callProcedure(kLine, lineRow(flowNo));
    first.commit();
    QCOMPARE(second.get(), QStringLiteral("QP001"));
    ServerConnection reader;
    reader.open(settings);
    QCOMPARE(cardBalanceCents(reader), 49000);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster")), 1);
}

void TestBackoffice::saleValuesNoSaleCanHaveAreRefused_data()
{
    QTest::addColumn<bool>("line");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("amount NaN") << false << "@JvdSaleAmount" << QVariant(std::nan("")) << "QP003";
    QTest::newRow("amount infinite") << false << "@JvdSaleAmount" << QVariant(inf) << "QP003";
    QTest::newRow("paid amount minus infinity") << false << "@JvdPayAmount" << QVariant(-inf) << "QP003";
    QTest::newRow("amount tendered beyond the column") << false << "@JvdCustomerAmount" << QVariant(1e12) << "QP003";
    QTest::newRow("rate rounding beyond the column") << false << "@JvdCoinRate" << QVariant(-999999999999.99995) << "QP003";
    QTest::newRow("line quantity NaN") << true << "@JvdSaleQty" << QVariant(std::nan("")) << "QP003";
    QTest::newRow("line money infinite") << true << "@JvdSaleMoney" << QVariant(inf) << "QP003";
    QTest::newRow("list price beyond the column") << true << "@JvdSprice" << QVariant(3e15) << "QP003";
    QTest::newRow("price NaN") << true << "@JvdSalePrice" << QVariant(std::nan("")) << "QP003";
    // None where the till always sends a value.
    for (const char* parameter : {"@JvdFlow_id", "@JvdFlow_no", "@JvdSaleAmount", "@JvdPayWay", "@JvdSellWay",
                                  "@JvdCoinRate", "@JvdCustomerAmount", "@JvdPayAmount", "@JvdUserDate",
                                  "@JvdShoppeNo"})
        QTest::addRow("master %s none", parameter) << false << parameter << QVariant() << "QP003";
    for (const char* parameter : {"@JvdFlow_id", "@JvdFlow_no", "@JvdMercherdiseNo", "@JvdSprice", "@JvdSalePrice",
                                  "@JvdSaleQty", "@JvdSaleMoney", "@JvdSellWay", "@JvdUserDate"})
        QTest::addRow("line %s none", parameter) << true << parameter << QVariant() << "QP003";
    // Nor an empty or blank code, which every comparison takes for none (a payment way "" would be a
    // second master row beside the real one).
    for (const QString& blank : {QStringLiteral(""), QStringLiteral(" ")}) {
        for (const char* parameter : {"@JvdPayWay", "@JvdSellWay"})
            QTest::addRow("master %s '%s'", parameter, qPrintable(blank)) << false << parameter << QVariant(blank) << "QP003";
        for (const char* parameter : {"@JvdMercherdiseNo", "@JvdSellWay"})
            QTest::addRow("line %s '%s'", parameter, qPrintable(blank)) << true << parameter << QVariant(blank) << "QP003";
    }
    // What a sale can have: returns, the largest amount the column holds, a cashier or goods changed
    // since an offline sale.
    QTest::newRow("return amount") << false << "@JvdSaleAmount" << QVariant(-500.25) << "ok";
    QTest::newRow("largest amount") << false << "@JvdPayAmount" << QVariant(999999999999.0) << "ok";
    QTest::newRow("unknown cashier") << false << "@JvdUserID" << QVariant(QStringLiteral("gone-99")) << "ok";
    QTest::newRow("returned quantity") << true << "@JvdSaleQty" << QVariant(-3.0) << "ok";
    QTest::newRow("unknown goods") << true << "@JvdMercherdiseNo" << QVariant(QStringLiteral("no-such-goods")) << "ok";
}

// A value no sale can have is refused with QP003, told apart from a dropped link and from a conflict;
// the link stays usable, whether the sale went in a transaction or in one statement of its own.
void TestBackoffice::saleValuesNoSaleCanHaveAreRefused()
{
    QFETCH(bool, line);
    QFETCH(QString, parameter);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    PgTestServer db;
    ServerConnection server;
    server.open(db.createRole(QStringLiteral("pw-01"), QStringLiteral("01")));
    server.refreshProcedure(kMaster);
    server.refreshProcedure(kLine);
    const QString flowNo = QStringLiteral("0126020910001");
    QVariantHash master = masterRow(flowNo);
    QVariantHash detail = lineRow(flowNo);
    (line ? detail : master).insert(parameter, value);

    QCOMPARE(outcome([&] {
                 server.begin();
                 server.callProcedure(kMaster, master);
                 server.callProcedure(kLine, detail);
                 server.commit();
             }),
             expected);
    server.rollback();
    const int stored = expected == QLatin1String("ok") ? 1 : 0;
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowLine")), stored);
    QCOMPARE(outcome([&] {
                 server.runProcedureCallsAtOnce({{kMaster, master}, {kLine, detail}});
             }),
             expected == QLatin1String("ok") ? QStringLiteral("QP001") : expected);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster")), stored);

    // The link is still there for the next sale.
    storeSale(server, QStringLiteral("0126020910002"), {lineRow(QStringLiteral("0126020910002"))});
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster where JvdFlow_no = '0126020910002'")), 1);
    // A time no sale can have (the till never sends one; another client might).
    QCOMPARE(outcome([&] {
                 server.exec(QStringLiteral("select sp_jvd_pos_flow(99, '0126020910002', '01', 'g', 1, 1, 1, 1, 'A', '01', "
                                            "'', 'C1', 'infinity', '0')"));
             }),
             QStringLiteral("QP003"));
}

// A payment by stored-value card moves the card's balance on the server once: when the sale is first
// stored, never again for a resend however its codes are spelled; a sale takes from the card (below
// zero too: the till has taken the payment), a return pays back onto it.
void TestBackoffice::storedValuePaymentMovesTheCardOnce()
{
    PgTestServer db(PgTestServer::Content::Demo);
    ServerConnection server;
    server.open(db.createRole(QStringLiteral("pw-01"), QStringLiteral("01")));
    QCOMPARE(cardBalanceCents(server), 50000);

    QCOMPARE(sendSale(server, cardSale(QStringLiteral("0126020910001"), 20, 10), QStringLiteral("0126020910001")),
             QStringLiteral("ok"));
    QCOMPARE(cardBalanceCents(server), 49000);
    // Resent, as after a lost commit answer, with the payment way, sell way, station or card spelled
    // otherwise: recognised, not debited again.
    const QVariantHash first = cardSale(QStringLiteral("0126020910001"), 20, 10).first();
    for (const auto& [parameter, spelling] : {std::pair{"@JvdPayWay", "SAV"}, {"@JvdPayWay", "sav"}, {"@JvdPayWay", "SAV "},
                                              {"@JvdSellWay", "a"}, {"@JvdSellWay", "a "}, {"@JvdShoppeNo", "01 "},
                                              {"@JvdCardNo", "9900000001 "}}) {
        QVariantHash resent = first;
        resent.insert(QString::fromLatin1(parameter), QString::fromLatin1(spelling));
        server.begin();
        QCOMPARE(outcome([&] { server.callProcedure(kMaster, resent); }), QStringLiteral("QP001"));
        server.rollback();
        QCOMPARE(outcome([&] { server.runProcedureCallsAtOnce({{kMaster, resent}}); }), QStringLiteral("QP001"));
    }
    QCOMPARE(cardBalanceCents(server), 49000);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster")), 2);

    // A second till took the rest and more meanwhile: the sale is stored and the card runs below zero.
    QCOMPARE(sendSale(server, cardSale(QStringLiteral("0126020910002"), 500, 500), QStringLiteral("0126020910002")),
             QStringLiteral("ok"));
    QCOMPARE(cardBalanceCents(server), -1000);
    // A sale rolled back moves nothing; a return paid back to the card (its card number typed with a
    // trailing blank and its payment way in lower case) raises the balance.
    server.begin();
    for (const QVariantHash& m : cardSale(QStringLiteral("0126020910003"), 80, 80))
        server.callProcedure(kMaster, m);
    server.rollback();
    QCOMPARE(cardBalanceCents(server), -1000);
    QVariantHash back = cardSale(QStringLiteral("0126020910004"), 20.5, 20.5, QStringLiteral("B")).first();
    back.insert(QStringLiteral("@JvdCardNo"), kCard + QLatin1Char(' '));
    back.insert(QStringLiteral("@JvdPayWay"), QStringLiteral("sav"));
    QCOMPARE(sendSale(server, {back}, QStringLiteral("0126020910004")), QStringLiteral("ok"));
    QCOMPARE(cardBalanceCents(server), 1050);
    // A row naming the card but paid in cash (the value-added gift's) leaves it.
    QVariantHash gift = cardSale(QStringLiteral("0126020910005"), 5, 5).first();
    gift.insert(QStringLiteral("@JvdPayWay"), QStringLiteral("RMB"));
    QCOMPARE(sendSale(server, {gift}, QStringLiteral("0126020910005")), QStringLiteral("ok"));
    QCOMPARE(cardBalanceCents(server), 1050);
}

void TestBackoffice::storedValuePaymentsNoSaleCanHaveAreRefused_data()
{
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("negative payment") << "@JvdPayAmount" << QVariant(-10.0);
    QTest::newRow("payment of nothing") << "@JvdPayAmount" << QVariant(0.0);
    QTest::newRow("payment rounding to nothing") << "@JvdPayAmount" << QVariant(0.00004);
    QTest::newRow("card unknown to the back office") << "@JvdCardNo" << QVariant(QStringLiteral("9999999999"));
    QTest::newRow("no card") << "@JvdCardNo" << QVariant(QString());
    QTest::newRow("card number blank") << "@JvdCardNo" << QVariant(QStringLiteral(" "));
    QTest::newRow("neither sale nor return") << "@JvdSellWay" << QVariant(QStringLiteral("C"));
    QTest::newRow("a return beyond what a balance holds") << "@JvdPayAmount" << QVariant(999999999600.0);
}

// Refused as a value no sale can have, so that the till sets the sale aside and says so: nothing is
// stored and the card keeps its balance.
void TestBackoffice::storedValuePaymentsNoSaleCanHaveAreRefused()
{
    QFETCH(QString, parameter);
    QFETCH(QVariant, value);
    PgTestServer db(PgTestServer::Content::Demo);
    ServerConnection server;
    server.open(db.createRole(QStringLiteral("pw-01"), QStringLiteral("01")));
    const QString flowNo = QStringLiteral("0126020910001");
    QVariantHash sav = cardSale(flowNo, 10, 10, QStringLiteral("B")).first();
    sav.insert(parameter, value);

    QCOMPARE(sendSale(server, {sav}, flowNo), QStringLiteral("QP003"));
    QCOMPARE(outcome([&] { server.runProcedureCallsAtOnce({{kMaster, sav}, {kLine, lineRow(flowNo)}}); }),
             QStringLiteral("QP003"));
    QCOMPARE(cardBalanceCents(server), 50000);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosFlowMaster")), 0);
}

void TestBackoffice::demoShopLoads()
{
    PgTestServer db(PgTestServer::Content::Demo);
    ServerConnection server;
    server.open(db.station());

    MemTable cashiers = server.queryTable(QStringLiteral("select * from JvdPosCasherInfo"));
    const int id = cashiers.requireColumn(u"JvdCashID");
    const int row = cashiers.locate(id, QStringLiteral("a01"));   // ids match in any case
    QVERIFY(row >= 0);
    QCOMPARE(cashiers.text(row, cashiers.requireColumn(u"JvdCashName")), QStringLiteral("赵敏"));
    const int boss = cashiers.locate(id, QStringLiteral("01"));
    QCOMPARE(cashiers.text(boss, cashiers.requireColumn(u"JvdCashDegree")), QString(26, QLatin1Char('1')));
    QCOMPARE(cashiers.text(boss, cashiers.requireColumn(u"JvdCashStatus")), QStringLiteral("正常"));
    const QString stored = cashiers.text(boss, cashiers.requireColumn(u"JvdCashPass"));
    QVERIFY(qpos::password_hash::isHashForm(stored));
    QVERIFY(qpos::password_hash::verify(QStringLiteral("1234"), stored));
    QVERIFY(!qpos::password_hash::verify(QStringLiteral("1235"), stored));
    int notUsable = 0;
    for (int r = 0; r < cashiers.rowCount(); ++r) {
        QVERIFY(qpos::password_hash::isHashForm(cashiers.text(r, cashiers.requireColumn(u"JvdCashPass"))));
        notUsable += cashiers.text(r, cashiers.requireColumn(u"JvdCashStatus")) != QStringLiteral("正常");
    }
    QCOMPARE(notUsable, 1);

    QVERIFY(scalar(server, QStringLiteral("select count(*) from JvdBasicMercherdise")) >= 300);
    QCOMPARE(scalar(server, QStringLiteral("select count(*) from JvdBasicMercherdise where JvdMercherdiseName !~ '[一-龥]'")), 0);
    QCOMPARE(scalar(server, QStringLiteral("select count(*) from JvdBasicMultiCode m where not exists"
                                           " (select 1 from JvdBasicMercherdise g where g.JvdMercherdiseNo = m.JvdMercherdiseNo)")), 0);
    QVERIFY(scalar(server, QStringLiteral("select count(*) from JvdBasicClass where JvdMercherdiseFlag <> 0")) > 0);
    QVERIFY(scalar(server, QStringLiteral("select count(*) from JvdPosSpecialPrice where JvdSPtype = '3'"
                                          " and localtimestamp between JvdPresentStdDate and JvdPresentEndDate + interval '1 day'")) > 0);
    QCOMPARE(scalar(server, QStringLiteral("select count(*) from JvdBasicPay where JvdPayWay in ('RMB', 'SAV')")), 2);
    QCOMPARE(scalar(server, QStringLiteral("select count(*) from JvdSysSalePromote")), 1);
    for (const char* key : {"pos_prn_title", "pos_message0", "VIPSaleMode", "pos_maxnumber", "is_allow_multi_payment",
                            "pos_plu_freshno", "pos_load_vip", "pos_JvdBranchNo"})
        QVERIFY2(scalar(server, QStringLiteral("select count(*) from JvdSysConfig where JvdSysVarID = ?"),
                        {QString::fromLatin1(key).toUpper()}) == 1, key);
    QVERIFY(scalar(server, QStringLiteral("select count(*) from JvdPosScore")) > 0);
}

void TestBackoffice::cardProcedures()
{
    PgTestServer db(PgTestServer::Content::Demo);
    ServerConnection server;
    server.open(db.station());

    QSqlQuery* q = &server.callProcedure(QStringLiteral("Sp_Jvd_MemberCard_Info;1"),
                                       {{QStringLiteral("@Card_no"), QStringLiteral("88000001")}});
    QVERIFY(q->next());
    QCOMPARE(q->value(QStringLiteral("JvdCardStatus")).toInt(), 0);
    QCOMPARE(q->value(QStringLiteral("JvdCardType")).toString(), QStringLiteral("B"));
    QVERIFY(q->value(QStringLiteral("JvdVipStartDate")).toDateTime() < QDateTime::currentDateTime());
    QVERIFY(q->value(QStringLiteral("JvdVipEndDate")).toDateTime() > QDateTime::currentDateTime());
    QVERIFY(!q->next());

    q = &server.callProcedure(QStringLiteral("Sp_Jvd_MemberCard_Info;1"), {{QStringLiteral("@Card_no"), QStringLiteral("nope")}});
    QVERIFY(!q->next());

    q = &server.callProcedure(QStringLiteral("Sp_Jvd_CardInfo;1"), {{QStringLiteral("@Card_no"), QStringLiteral("9900000001")}});
    QVERIFY(q->next());
    QCOMPARE(q->value(QStringLiteral("JvdCardStatus")).toInt(), 1);
    QCOMPARE(q->value(QStringLiteral("JvdDualAmt")).toDouble(), 500.0);
    QVERIFY(q->record().indexOf(QStringLiteral("JvdCardBeginDate")) >= 0);
    QVERIFY(q->record().indexOf(QStringLiteral("JvdCardEndDate")) >= 0);
    // A typed blank stays part of the number.
    q = &server.callProcedure(QStringLiteral("Sp_Jvd_CardInfo;1"), {{QStringLiteral("@Card_no"), QStringLiteral(" 9900000001")}});
    QVERIFY(!q->next());

    QSqlQuery points = server.exec(QStringLiteral("select JvdVipHaAmount from JvdPosScore where JvdSaveCardID = ? and JvdBranchNo = ?"),
                                   {QStringLiteral("88000001"), QStringLiteral("01")});
    QVERIFY(points.next());
    QCOMPARE(points.value(0).toDouble(), 137.0);
}

// `scripts/demo stop` says which back office it stopped, by its folder and port, or that none was
// running there; either way it ends well. On a cluster of its own: the shared test server stays up.
void TestBackoffice::demoStopSaysWhichBackOfficeItStopped()
{
    const QByteArray sharedServer = qgetenv("QPOS_PGDIR");
    const auto backToTheSharedServer = qScopeGuard([&] { qputenv("QPOS_PGDIR", sharedServer); });
    PgPrivateCluster cluster;
    cluster.start();
    const auto demoStop = [&] {
        QProcess stop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QPOS_DEMO_PGDIR"), cluster.dir());
        stop.setProcessEnvironment(env);
        stop.setProcessChannelMode(QProcess::MergedChannels);
        stop.start(QStringLiteral(QPOS_SOURCE_DIR "/scripts/demo"), {QStringLiteral("stop")});
        const bool ended = stop.waitForFinished(120000) && stop.exitStatus() == QProcess::NormalExit
            && stop.exitCode() == 0;
        const QString told = QString::fromLocal8Bit(stop.readAll()).trimmed();
        return ended ? told : QStringLiteral("failed: ") + told;
    };

    QCOMPARE(demoStop(), QStringLiteral("back office stopped: %1, port %2").arg(cluster.dir()).arg(cluster.port()));
    QVERIFY2(qpos::test::runAsPostgres({QStringLiteral("test"), QStringLiteral("-e"),
                                        cluster.dataDir() + QStringLiteral("/postmaster.pid")}) == 1,
             "the server still runs");
    QCOMPARE(demoStop(), QStringLiteral("no back office running in %1").arg(cluster.dir()));
}

QTEST_MAIN(TestBackoffice)
#include "tst_pg_backoffice.moc"
