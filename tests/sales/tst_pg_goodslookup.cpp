// The goods lookup against a real back office: the server's procedure and the station's lookup in
// its local copies (copied and loaded as at a login) give the same record for every code, and the
// server lookup tells found, not found and a failed call apart.
#include "GoodsLookup.h"
#include "MemTable.h"
#include "PgTestServer.h"
#include "SaleRecord.h"
#include "ServerConnection.h"
#include "StationConfig.h"
#include "TableCopies.h"
#include "TestDoubles.h"
#include "untGlobal.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <memory>

namespace {

// The generated cases, around the server's "now" (kept near noon, so no window crosses midnight).
// Goods T001.. at retail 10 (T009 with a member price); special prices and gift rules at branches 01
// and 02.
const char* const kCases = R"SQL(
insert into JvdBasicMercherdise (JvdMercherdiseNo, JvdMercherdiseSecondNo, JvdMercherdiseName, JvdMercherdiseClassNo,
    JvdUnit_no, JvdMercherdiseSize, JvdPrice, JvdSalePrice, JvdMercherdiseCounter, JvdMajorSup, JvdVipPrice,
    JvdBigMercherdiseNo, JvdBigInvolveQty, JvdBigParentPrice)
select 'T' || lpad(i::text, 3, '0'),
       case i when 11 then 'OWN11' when 12 then 'OWNDUP' when 13 then 'ownDup' else 'S' || i end,
       case i when 19 then ' 带空格的名字 ' else '测试商品' || i end,
       ' 0101 ', '个', '500ml', 6.25, 10, case i when 19 then ' C1 ' else '01' end, 'S001 ',
       case i when 9 then 8.8 else 0 end,
       case i when 14 then 'TP014' when 15 then 'TPDUP' when 16 then 'tpdup' end,
       case when i in (14, 15, 16) then 6 else 0 end,
       case when i in (14, 15, 16) then 50 + i else 0 end
from generate_series(1, 19) as i;

insert into JvdBasicMultiCode (JvdSecondNo, JvdMercherdiseNo) values
    ('TM010', 'T010'), ('TM999', 'T999'), ('T001', 'T002');

insert into JvdPosSpecialPrice (JvdBranchNo, JvdMercherdiseNo, JvdSPtype, JvdSPprice, JvdBeginDate, JvdEndDate,
    JvdStartTime, JvdEndTime, JvdJvdMemo3) values
    ('01', 'T001', '0', 8,   current_date - 3, current_date + 3, null, null, '特价'),
    ('01', 'T002', '0', 8,   current_date - 9, current_date - 1, null, null, '已结束'),
    ('01', 'T003', '0', 8,   current_date + 1, current_date + 9, null, null, '未开始'),
    ('01', 'T004', '0', 8,   current_date, current_date, null, null, '当天'),
    ('01', 'T004', '0', 7,   current_date, current_date, to_char(localtimestamp - interval '1 hour', 'HH24:MI:SS'),
                             to_char(localtimestamp + interval '1 hour', 'HH24:MI:SS'), ' PE 时段'),
    ('01', 'T005', '0', 7,   current_date, current_date, to_char(localtimestamp + interval '1 hour', 'HH24:MI'),
                             to_char(localtimestamp + interval '2 hour', 'HH24:MI'), 'pe 时段'),
    ('01', 'T005', '0', 9,   current_date, current_date, null, null, null),
    ('02', 'T006', '0', 5,   current_date - 1, current_date + 1, null, null, '二店'),
    ('01', 'T006', '0', 6,   current_date - 1, current_date + 1, null, null, '一店'),
    ('01', 'T007', '0', 8,   current_date - 1, current_date + 1, null, null, null),
    ('01', 'T007', '0', 7.5, current_date - 1, current_date + 1, null, null, null),
    ('01', 'T008', '0', 0,   current_date - 1, current_date + 1, null, null, null),
    ('01', 'T010', '0', 9.5, current_date - 1, current_date + 1, null, null, null),
    ('01', 'T014', '0', 9,   current_date - 1, current_date + 1, null, null, null);

insert into JvdPosSpecialPrice (JvdBranchNo, JvdMercherdiseNo, JvdSPtype, JvdPresentStdDate, JvdPresentEndDate,
    JvdPresentMercherdise, JvdPresentQty, JvdPresentAmt, JvdSaleQQty) values
    ('01', 'T017', '3', current_date - 1, current_date + 1, ' T018/T019 ', '1/2', '0', 3),
    ('01', 'T017', '3', current_date - 1, current_date + 1, 'T001', '1', '0', 2),
    ('02', 'T017', '3', current_date - 1, current_date + 1, 'T002', '1', '0', 5),
    ('01', 'T018', '3', current_date - 9, current_date - 1, 'T001', '1', '0', 1);
)SQL";

// Every code the shop's data offers, and a few that find nothing or differ in case only.
const char* const kCodes = R"SQL(
select JvdMercherdiseNo::text from JvdBasicMercherdise
union all select lower(JvdMercherdiseNo::text) from JvdBasicMercherdise
union all select JvdMercherdiseSecondNo::text from JvdBasicMercherdise where JvdMercherdiseSecondNo is not null
union all select JvdBigMercherdiseNo::text from JvdBasicMercherdise where JvdBigMercherdiseNo is not null
union all select JvdSecondNo::text from JvdBasicMultiCode
union all values ('NOPE'), (''), ('T99'), ('tm010')
)SQL";

// Each arg() call fills the lowest numbered markers still left, so the calls must keep the order
// of the format text: six strings take %1 to %6, the two prices %7 and %8, and so on to %19. A
// field added in the middle means renumbering everything after it.
QString describe(const TGoodsInfo& g)
{
    return QStringLiteral("no=%1 second=%2 name=%3 class=%4 unit=%5 size=%6 price=%7 sale=%8 counter=%9 sup=%10 "
                          "big=%11/%12/%13 gift=%14/%15/%16/%17 spec=%18 card=%19")
        .arg(g.JvdMercherdiseNo, g.JvdMercherdiseSecondNo, g.JvdMercherdiseName, g.JvdMercherdiseClassNo,
             g.JvdUnit_no, g.JvdMercherdiseSize)
        .arg(g.JvdPrice)
        .arg(g.JvdSalePrice)
        .arg(g.JvdMercherdiseCounter, g.JvdMajorSup, g.JvdBigMercherdiseNo)
        .arg(g.JvdBigInvolveQty)
        .arg(g.JvdBigParentPrice)
        .arg(g.tp_giftitem, g.tp_giftqty, g.tp_giftamt)
        .arg(double(g.tp_saleQty))
        .arg(double(g.tp_specPrice))
        .arg(double(g.tp_cardPrice));
}

} // namespace

// The functions share one database and one set of local copies, and Qt Test runs them in the order
// of declaration. serverAnswers leaves T004 with a start time that makes the procedure fail, so a
// test that looks up T004 has to be declared before it.
class TestPgGoodsLookup : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_server, so that even without cleanupTestCase the connection is destroyed
    // before the database it is connected to.
    std::unique_ptr<qpos::test::PgTestServer> m_db;
    std::unique_ptr<qpos::ServerConnection> m_server;
    std::unique_ptr<qpos::test::FakeServices> m_fakes;
    // Indexed by table slot, the same numbering that LoadTableCopies fills and lookup() picks
    // from.
    std::array<qpos::MemTable, TableSlotCount> m_copies;
    TStoredProc m_spGoodsGet;

    // Joins the local copies, the server connection and the fake clock in one new lookup object,
    // so that both ways of looking up can be compared. It works only after initTestCase, which
    // creates the connection and the clock and fills the copies.
    TGoodsLookup lookup()
    {
        // The clock holds the server's own time, so the local side judges dates and daily windows
        // by the same "now" as the procedure.
        return TGoodsLookup(m_copies[3], m_copies[10], m_copies[6], m_spGoodsGet, m_server.get(), &m_fakes->clock);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverAndLocalAgree();
    void generatedCasesPriceAsMeant_data();
    void generatedCasesPriceAsMeant();
    void serverAnswers();
    void multiCodeOnServer();
};

void TestPgGoodsLookup::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ResetStationState();
    LoginOK = true;
    StationConfig config = StationConfig::defaults();
    config.passwordHashIterations = 1000;
    setStation(config);
    m_fakes = std::make_unique<qpos::test::FakeServices>();

    // The demo shop supplies the bulk of the goods; the generated cases add only 19.
    m_db = std::make_unique<qpos::test::PgTestServer>(qpos::test::PgTestServer::Content::Demo);
    m_server = std::make_unique<qpos::ServerConnection>();
    m_server->open(m_db->station());
    // The session's clock near noon, so that the daily windows around "now" stay within one day.
    const int utcHour = QDateTime::currentDateTimeUtc().time().hour();
    // The offset moves the session to the hour of noon: at 03:20 UTC it is 9, at 22:20 UTC it is
    // -10, and both give 12:20. It ranges from 12 down to -11.
    m_server->exec(QStringLiteral("set time zone %1").arg(12 - utcHour));
    // The zone is set again in the same batch as the inserts, because their current_date and
    // localtimestamp are worked out there. With a "now" of 12:20, the T004 window runs from 11:20
    // to 13:20 and the T005 window from 13:20 to 14:20.
    m_db->exec(QStringLiteral("set time zone %1;").arg(12 - utcHour) + QString::fromUtf8(kCases));

    // Asked of the server and not of the machine, whose zone, and so whose date, may differ from
    // the one just set.
    QSqlQuery now = m_server->exec(QStringLiteral("select to_char(localtimestamp, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')"));
    QVERIFY(now.first());
    m_fakes->clock.set(QDateTime::fromString(now.value(0).toString(), Qt::ISODateWithMs));

    // The local copies as a login makes them: copied into their files, then loaded.
    const QString app = m_dir.path() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(app + QStringLiteral("ZelkDLL")));
    // This has to come after the generated cases are inserted, or the local files would lack them
    // and the two lookups would disagree on every T code.
    CopyServerTables(*m_server, m_db->station(), app, true, nullptr);
    // One pointer for each slot; the vacant slot has no table and stays null.
    TableCopyTargets targets{};
    for (int s = 0; s < TableSlotCount; ++s)
        targets[s] = s == VacantTableSlot ? nullptr : &m_copies[s];
    LoadTableCopies(app, targets);
    // The 19 generated goods alone could not pass this, so it also shows that the demo shop's
    // goods reached the local copy.
    QVERIFY(m_copies[3].rowCount() > 100);
}

void TestPgGoodsLookup::cleanupTestCase()
{
    // The connection goes first, while the server it talks to still exists.
    m_server.reset();
    m_db.reset();
    m_fakes.reset();
}

// Looks up every code at two branches, once through the procedure and once in the local copies,
// and compares the whole records. The expected values are not checked here;
// generatedCasesPriceAsMeant pins those for the server side.
void TestPgGoodsLookup::serverAndLocalAgree()
{
    QStringList codes;
    for (QSqlQuery q = m_server->exec(QString::fromUtf8(kCodes)); q.next();)
        codes.append(q.value(0).toString());
    // Guards against a code query that returns little or nothing, with which the loops below would
    // pass without testing much.
    QVERIFY(codes.size() > 300);

    TGoodsLookup goodsLookup = lookup();
    // Counts hits over both branches, so its ceiling is twice the number of codes. With 400 codes
    // there are 800 lookups, and at least 401 of them must find something.
    int found = 0;
    // The longer number "0105" has to be served by the rows of branch 01, as the data row "branch
    // 01 of 0105" shows.
    for (const QString& branch : {QStringLiteral("0105"), QStringLiteral("02")}) {
        for (const QString& code : codes) {
            TGoodsInfo online;
            const TGoodsLookup::ServerAnswer answer = goodsLookup.FindGoodsOnServer(branch, code, 1, online);
            QVERIFY2(answer != TGoodsLookup::ServerAnswer::Failed, qPrintable(code));
            // The answer and the record must tell the same story: a goods number is filled in
            // exactly when the answer is Found.
            QCOMPARE(answer == TGoodsLookup::ServerAnswer::Found, !online.JvdMercherdiseNo.isEmpty());
            TGoodsInfo offline;
            goodsLookup.FindGoodsLocal(branch, code, QStringLiteral("barcode"), 1, offline);
            QVERIFY2(online == offline, qPrintable(QStringLiteral("branch %1 code '%2'\n  server %3\n  local  %4")
                                                        .arg(branch, code, describe(online), describe(offline))));
            found += online.JvdMercherdiseNo.isEmpty() ? 0 : 1;
        }
    }
    QVERIFY(found > codes.size());   // most codes find something at both branches
}

// Where no special price applies, specPrice is the retail price of 10, not 0; only goods that are
// not found give 0.
void TestPgGoodsLookup::generatedCasesPriceAsMeant_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("goodsNo");
    QTest::addColumn<double>("specPrice");
    QTest::addColumn<QString>("giftItem");

    QTest::newRow("in its dates") << "T001" << "01" << "T001" << 8.0 << "";
    QTest::newRow("ended") << "T002" << "01" << "T002" << 10.0 << "";
    QTest::newRow("not begun") << "T003" << "01" << "T003" << 10.0 << "";
    // T004 has an all-day price of 8 and a price of 7 for a window around now; the narrower one
    // wins.
    QTest::newRow("daily window in force wins") << "T004" << "01" << "T004" << 7.0 << "";
    // The window with price 7 starts an hour from now, so the all-day price of 9 still holds.
    QTest::newRow("daily window later today") << "T005" << "01" << "T005" << 9.0 << "";
    QTest::newRow("branch 01 of 0105") << "T006" << "0105" << "T006" << 6.0 << "";
    QTest::newRow("branch 02") << "T006" << "02" << "T006" << 5.0 << "";
    // Both rows are in force all day, and the one inserted later, 7.5, beats 8. Gift rules go the
    // other way: the first in force is taken.
    QTest::newRow("last of two") << "T007" << "01" << "T007" << 7.5 << "";
    QTest::newRow("price 0 is none") << "T008" << "01" << "T008" << 10.0 << "";
    QTest::newRow("second barcode") << "tm010" << "01" << "T010" << 9.5 << "";
    // Without regard to case this matches both OWNDUP of T012 and ownDup of T013; the lower goods
    // number decides.
    QTest::newRow("own code, first by goods number") << "ownDUP" << "01" << "T012" << 10.0 << "";
    QTest::newRow("package barcode") << "tpdup" << "01" << "T015" << 10.0 << "";
    // Branch 01 has two rules in force for T017. The first one counts, and its item list comes
    // back without the blanks stored around it.
    QTest::newRow("gift rule, first in force") << "T017" << "01" << "T017" << 10.0 << "T018/T019";
    QTest::newRow("gift rule of the other branch") << "T017" << "02" << "T017" << 10.0 << "T002";
    QTest::newRow("gift rule ended") << "T018" << "01" << "T018" << 10.0 << "";
    // TM999 is a known second barcode, but it points to T999, which is not among the goods, so the
    // record stays empty.
    QTest::newRow("second barcode of missing goods") << "TM999" << "01" << "" << 0.0 << "";
}

// Runs once for each data row and checks the server's record only. The answer itself is not looked
// at, since a blank goods number already marks the row that finds nothing.
void TestPgGoodsLookup::generatedCasesPriceAsMeant()
{
    // The cases above must really test what they are named for, or agreement would prove little.
    QFETCH(QString, code);
    QFETCH(QString, branch);
    QFETCH(QString, goodsNo);
    QFETCH(double, specPrice);
    QFETCH(QString, giftItem);
    TGoodsInfo gg;
    lookup().FindGoodsOnServer(branch, code, 1, gg);
    QCOMPARE(gg.JvdMercherdiseNo, goodsNo);
    QCOMPARE(double(gg.tp_specPrice), specPrice);
    QCOMPARE(gg.tp_giftitem, giftItem);
}

// One record is reused through all the calls, so that values left from an earlier answer would
// show up in the comparisons with an empty record.
void TestPgGoodsLookup::serverAnswers()
{
    TGoodsLookup goodsLookup = lookup();
    TGoodsInfo gg;
    QCOMPARE(goodsLookup.FindGoodsOnServer(QStringLiteral("01"), QStringLiteral("tp014"), 2, gg),
             TGoodsLookup::ServerAnswer::Found);
    // The package barcode comes back as it was typed, not as TP014, the way it is stored.
    QCOMPARE(gg.JvdBigMercherdiseNo, QStringLiteral("tp014"));
    QCOMPARE(gg.JvdBigInvolveQty, 6.0);
    // The generated parent price is 50 + i, so 64 for T014.
    QCOMPARE(gg.JvdBigParentPrice, 64.0);
    QCOMPARE(gg.JvdMercherdiseClassNo, QStringLiteral("0101"));   // trimmed as read
    QCOMPARE(gg.JvdPrice, 6.25);

    // A code with a quote is a value, never part of the statement.
    QCOMPARE(goodsLookup.FindGoodsOnServer(QStringLiteral("01"), QStringLiteral("T001' or ''='"), 1, gg),
             TGoodsLookup::ServerAnswer::NotFound);
    QVERIFY(gg == TGoodsInfo{});

    // A procedure that fails, then one that is missing: Failed, the record cleared.
    m_db->exec(QStringLiteral("update JvdPosSpecialPrice set JvdStartTime = 'morgens' where JvdMercherdiseNo = 'T004'"));
    // Filled beforehand, so that the comparison after the failed call proves the record was
    // cleared and not merely left untouched.
    gg.JvdMercherdiseNo = QStringLiteral("left over");
    // The stored start time 'morgens' cannot be read as a time, so the procedure breaks off with
    // an error for T004.
    QCOMPARE(goodsLookup.FindGoodsOnServer(QStringLiteral("01"), QStringLiteral("T004"), 1, gg),
             TGoodsLookup::ServerAnswer::Failed);
    QVERIFY(gg == TGoodsInfo{});

    // A second connection, because it is closed further down while multiCodeOnServer still needs
    // m_server open.
    qpos::ServerConnection other;
    other.open(m_db->station());
    TGoodsLookup otherLookup(m_copies[3], m_copies[10], m_copies[6], m_spGoodsGet, &other, &m_fakes->clock);
    // PostgreSQL tells functions apart by their argument types, so the rename names the full
    // signature.
    m_db->exec(QStringLiteral("alter function sp_jvd_getiteminfo(text, text, numeric, text) rename to gone"));
    QCOMPARE(otherLookup.FindGoodsOnServer(QStringLiteral("01"), QStringLiteral("T001"), 1, gg),
             TGoodsLookup::ServerAnswer::Failed);
    m_db->exec(QStringLiteral("alter function gone(text, text, numeric, text) rename to sp_jvd_getiteminfo"));
    // The same lookup object finds the goods again once the procedure is back, so a failure does
    // not stick to it.
    QCOMPARE(otherLookup.FindGoodsOnServer(QStringLiteral("01"), QStringLiteral("T001"), 1, gg),
             TGoodsLookup::ServerAnswer::Found);

    other.close();
    // The call before left a found record in gg, so the check below also shows that a closed
    // connection clears it.
    QCOMPARE(otherLookup.FindGoodsOnServer(QStringLiteral("01"), QStringLiteral("T001"), 1, gg),
             TGoodsLookup::ServerAnswer::Failed);
    QVERIFY(gg == TGoodsInfo{});
}

// The result comes back in goodsNo alone: either a goods number or one of the words
// "NotThisBarcode" and "Disconnect". A caller has to test for both words before using it as a
// goods number.
void TestPgGoodsLookup::multiCodeOnServer()
{
    QString goodsNo;
    GetGoodsNoByMultiCode(QStringLiteral("tm010"), m_server.get(), goodsNo);
    QCOMPARE(goodsNo, QStringLiteral("T010"));
    GetGoodsNoByMultiCode(QStringLiteral("T010"), m_server.get(), goodsNo);
    // T010 is a goods number and has no entry of its own among the second barcodes, so it is not
    // resolved to itself.
    QCOMPARE(goodsNo, QStringLiteral("NotThisBarcode"));

    ServerConn = m_server.get();   // no connection given: the station's server connection
    GetGoodsNoByMultiCode(QStringLiteral("TM010"), nullptr, goodsNo);
    QCOMPARE(goodsNo, QStringLiteral("T010"));
    // With neither an argument nor a station connection the lookup reports "Disconnect". Clearing
    // the global also keeps it from pointing to m_server after cleanupTestCase has destroyed it.
    ServerConn = nullptr;
    GetGoodsNoByMultiCode(QStringLiteral("TM010"), nullptr, goodsNo);
    QCOMPARE(goodsNo, QStringLiteral("Disconnect"));

    // Never opened, which must give the same word as having no connection.
    qpos::ServerConnection closed;
    GetGoodsNoByMultiCode(QStringLiteral("TM010"), &closed, goodsNo);
    QCOMPARE(goodsNo, QStringLiteral("Disconnect"));
}

QTEST_GUILESS_MAIN(TestPgGoodsLookup)
#include "tst_pg_goodslookup.moc"
