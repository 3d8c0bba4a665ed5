// The login's copy of the back-office tables into ZelkDLL, against a real PostgreSQL.
#include "AdoXml.h"
#include "MemTable.h"
#include "PasswordHash.h"
#include "PgTestServer.h"
#include "ProgramExit.h"
#include "ServerConnection.h"
#include "StationConfig.h"
#include "TableCopies.h"
#include "TestDoubles.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using qpos::MemColumn;
using qpos::MemTable;

namespace {

// Distinctive text on purpose: the cashier test searches the raw bytes of the written file for it,
// so a match cannot be a coincidence.
const char* const kPlainPassword = "plain-Secret-42";

// One row in each table that must not be empty, plus a cashier with a plain password (an old back
// office) and one whose password is already a hash.
QString requiredRows(const QString& hashedPassword)
{
    // Both values go in through one arg() call, so a percent sign inside the first could not be
    // taken for a place marker. The four cashiers cover a plain password, a finished hash, a
    // password with blanks around it and a null.
    return QStringLiteral(
               "insert into JvdSysConfig values ('pos_prn_title', '好又多', null);"
               "insert into JvdBasicCoin (JvdCoinNo, JvdCoinName) values ('RMB', '人民币');"
               "insert into JvdBasicStore (JvdBranchNo, JvdBranchName) values ('0001', '总店');"
               "insert into JvdBasicMercherdise (JvdMercherdiseNo, JvdMercherdiseName, JvdSalePrice, JvdProArea,"
               "  JvdVipPrice, JvdMajorSup) values ('6901', '可乐', 3.5, '广州', 3.2, 'S01');"
               "insert into JvdBasicPay (JvdPayWay, JvdPayName) values ('RMB', '现金');"
               "insert into JvdPosCasherInfo (JvdCashID, JvdCashName, JvdCashPass, JvdCashDegree, JvdCashStatus)"
               "  values ('01', '张三', '%1', '11111111111111111111111111', '正常'),"
               "         ('02', '李四', '%2', '1', '正常'),"
               "         ('03', '王五', ' spaced-Pw-9 ', '1', '正常'),"
               "         ('04', '赵六', null, '1', '正常');")
        .arg(QLatin1String(kPlainPassword), hashedPassword);
}

// The order counts, because the copied columns are joined and compared as one string. Case does
// not: both sides are lowered first, as PostgreSQL folds unquoted names.
const QStringList kGoodsColumns = {
    "JvdMercherdiseNo", "JvdMercherdiseSecondNo", "JvdMercherdiseName", "JvdMercherdiseClassNo", "JvdUnit_no",
    "JvdMercherdiseSize", "JvdPrice", "JvdSalePrice", "JvdBigMercherdiseNo", "JvdBigInvolveQty",
    "JvdBigParentPrice", "JvdMercherdiseCounter", "JvdVipPrice", "JvdMajorSup"};

QStringList columnNames(const MemTable& t)
{
    QStringList names;
    for (const MemColumn& c : t.columns())
        names << c.name;
    return names;
}

// Values come back in row order, so a comparison with a list checks the sorting as well as the
// content.
QStringList columnValues(const MemTable& t, QStringView column)
{
    QStringList values;
    const int c = t.requireColumn(column);
    for (int r = 0; r < t.rowCount(); ++r)
        values << t.text(r, c);
    return values;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each test runs on a database, a connection and a folder of its own, made in init(). It arranges
// the tables, runs the copy, then judges it by the files in ZelkDLL, the recorded prompts and
// LoginOK.
class TestPgTableCopies : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Ends with a slash, because file and folder names are appended to it directly.
    QString m_app;
    std::unique_ptr<qpos::test::PgTestServer> m_db;
    std::unique_ptr<qpos::ServerConnection> m_server;
    // Made once for the whole run and stored as cashier 02's password, so the cashier test can
    // check that a hash passes through unchanged.
    QString m_knownHash;

    // Every slot's file from an earlier login: one marker row.
    std::array<QByteArray, TableSlotCount> writeOldFiles()
    {
        std::array<QByteArray, TableSlotCount> bytes;
        for (int s = 0; s < TableSlotCount; ++s) {
            // The vacant slot has no file; its entry in the result stays an empty array.
            if (s == VacantTableSlot)
                continue;
            // The server tables have no column called marker, so its presence later tells an
            // untouched file from a freshly copied one.
            MemTable old({MemColumn{QStringLiteral("marker")}});
            old.appendRow({QStringLiteral("old")});
            qpos::ado_xml::save(old, TableFilePath(m_app, s));
            // Read back from disk rather than kept from memory, so later checks compare exactly
            // what the file held before the copy.
            bytes[s] = fileBytes(TableFilePath(m_app, s));
        }
        return bytes;
    }

    // Runs the copy (side by side, with the settings the connection was opened with); the code of
    // the ProgramExit it threw, if any.
    std::optional<int> copy(bool memberCardSwitch)
    {
        return copyWith(m_db->station(), memberCardSwitch);
    }

    // Takes the settings apart from the open connection, so a test can hand over a login that
    // differs from the one m_server already uses. An empty result means the copy ran to its end;
    // exceptions other than ProgramExit pass through to the test.
    std::optional<int> copyWith(const qpos::ServerSettings& settings, bool memberCardSwitch)
    {
        try {
            CopyServerTables(*m_server, settings, m_app, memberCardSwitch, nullptr);
        } catch (const qpos::ProgramExit& e) {
            return e.code;
        }
        return std::nullopt;
    }

    // After a copy that ended at `slot`: the files before it hold server rows, the others are as they were.
    void checkStoppedAt(int slot, const std::array<QByteArray, TableSlotCount>& before, bool skipSlot = false)
    {
        // With slot 4, for example, files 0 to 3 must be new and the files from 4 on must be byte
        // for byte the old ones. Passing TableSlotCount demands that the whole set is new.
        for (int s = 0; s < TableSlotCount; ++s) {
            // skipSlot is for the case where the test itself put a folder in place of that slot's
            // file, so there are no old bytes to compare.
            if (s == VacantTableSlot || (skipSlot && s == slot))
                continue;
            const QByteArray now = fileBytes(TableFilePath(m_app, s));
            if (s < slot) {
                QVERIFY2(now != before[s], qPrintable(TableFileName(s)));
                // Changed bytes alone could also mean a damaged file; loading it shows that it
                // parses and that the old marker column is gone.
                QCOMPARE(qpos::ado_xml::load(TableFilePath(m_app, s)).columnIndex(u"marker"), -1);
            } else {
                QVERIFY2(now == before[s], qPrintable(TableFileName(s)));
            }
        }
        noTemporaryFilesLeft();
    }

    void noTemporaryFilesLeft()
    {
        // Hidden files are listed too, so a leftover with a leading dot is found. Folders are not,
        // which lets the blocked slot of the failure test pass.
        const QStringList files = QDir(m_app + QStringLiteral("ZelkDLL")).entryList(QDir::Files | QDir::Hidden);
        for (const QString& f : files)
            QVERIFY2(f.endsWith(QLatin1String(".DLL")), qPrintable(f));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A cheap hash cost keeps the test quick; the rule is the same.
        StationConfig config = StationConfig::defaults();
        // The cashier test expects this number inside the stored hash ($1000$), so the two must
        // change together.
        config.passwordHashIterations = 1000;
        setStation(config);
        m_knownHash = qpos::password_hash::hash(QStringLiteral("other-Pass-7"), 1000);
    }

    void init()
    {
        ResetStationState();
        // Starts as true so that a false after the copy can only come from the copy.
        LoginOK = true;
        // The data tag is part of the name, so the rows of one test do not see each other's files.
        // The row "goods column gone" works in "failureAtASlot-goods column gone/"; a test without
        // data ends in a bare hyphen.
        m_app = m_dir.path() + QStringLiteral("/%1-%2/").arg(QTest::currentTestFunction(), QTest::currentDataTag());
        QVERIFY(QDir().mkpath(m_app + QStringLiteral("ZelkDLL")));
        m_db = std::make_unique<qpos::test::PgTestServer>();
        m_server = std::make_unique<qpos::ServerConnection>();
        m_server->open(m_db->station());
        m_db->exec(requiredRows(m_knownHash));
    }

    void cleanup()
    {
        // The connection is closed before the database it points to is given up.
        m_server.reset();
        m_db.reset();
    }

    void copiesEverySlot();
    void cashierFileHoldsOnlyHashes();
    void memberCardSwitch_data();
    void memberCardSwitch();
    void switchQueryFails();
    void emptyRequiredTableEndsTheProgram();
    void failureAtASlot_data();
    void failureAtASlot();
    void earlierSlotFinishingLast_data();
    void earlierSlotFinishingLast();
    void copiesAloneWhenNoMoreConnections();
};

void TestPgTableCopies::copiesEverySlot()
{
    // The special-price table is left empty on purpose. Of the five classes only those with 0 in
    // the last column should be copied, sorted by number: 02 (value 1) and 05 (value -1) drop out,
    // leaving 01, 03, 10.
    m_db->exec(QStringLiteral(
        "insert into JvdPosCounterInfo values ('C1', '一号柜', '0001');"
        "insert into JvdPosVipCard values ('V001', 'T1', 0.9, 0, '2026-01-01', '2027-01-01', '陈', '138');"
        "insert into JvdBasicMultiCode values ('6901-2', '6901');"
        "insert into JvdSysSalePromote (JvdPermitSend, JvdSpilth) values (true, 100);"
        "insert into JvdPosVipCardlx values ('T1', '金卡', 0.9);"
        "insert into JvdBasicClass values ('03', '饮料', 0), ('02', '停用', 1), ('01', '食品', 0), ('10', '日用', 0),"
        "  ('05', '隐藏', -1);"
        "insert into JvdPosTrader values ('S1', '小李', '0001', '正常');"));
    qpos::test::FakeServices fakes;

    QVERIFY(ReadMemberCardSwitch(*m_server));  // pos_load_vip absent
    CopiedTables copied = CopyServerTables(*m_server, m_db->station(), m_app, true, nullptr);
    QVERIFY(fakes.prompter.shown().empty());

    // The load takes the copied tables as they are; they equal what their files give.
    std::array<MemTable, TableSlotCount> held;
    // Two sets are loaded: one from the tables the copy returned, one from the files it wrote. The
    // station may start from either, so they must agree.
    std::array<MemTable, TableSlotCount> fromFiles;
    TableCopyTargets targets{};
    TableCopyTargets fileTargets{};
    for (int s = 0; s < TableSlotCount; ++s) {
        // The vacant slot gets a null target; its table in both arrays keeps its default, empty
        // state.
        targets[s] = s == VacantTableSlot ? nullptr : &held[s];
        fileTargets[s] = s == VacantTableSlot ? nullptr : &fromFiles[s];
        QCOMPARE(copied[s].has_value(), s != VacantTableSlot);
    }
    LoadTableCopies(m_app, targets, nullptr, &copied);
    LoadTableCopies(m_app, fileTargets);
    for (int s = 0; s < TableSlotCount; ++s) {
        if (s == VacantTableSlot)
            continue;
        QVERIFY(!copied[s].has_value());   // moved into the data module's table
        // Saving both tables and comparing the bytes checks columns, order and values in one step.
        // The scratch files go beside ZelkDLL, not into it.
        qpos::ado_xml::save(held[s], m_app + QStringLiteral("held.DLL"));
        qpos::ado_xml::save(fromFiles[s], m_app + QStringLiteral("files.DLL"));
        QVERIFY2(fileBytes(m_app + QStringLiteral("held.DLL")) == fileBytes(m_app + QStringLiteral("files.DLL")),
                 qPrintable(TableFileName(s)));
        // Closes the circle: the table held in memory, saved again, gives the very file the copy
        // wrote.
        QCOMPARE(fileBytes(m_app + QStringLiteral("held.DLL")), fileBytes(TableFilePath(m_app, s)));
    }
    // The indexes are there on the copied tables too.
    QCOMPARE(held[3].locate(held[3].requireColumn(u"JvdMercherdiseNo"), QStringLiteral("6901")), 0);

    // Indexed by slot: slot 5 has the four cashiers, slot 6 the empty special prices, slot 8 is
    // the vacant one and slot 13 has the three classes left of five.
    const int expectedRows[TableSlotCount] = {1, 1, 1, 1, 1, 4, 0, 1, 0, 1, 1, 1, 1, 3, 1};
    for (int s = 0; s < TableSlotCount; ++s)
        QCOMPARE(held[s].rowCount(), expectedRows[s]);

    // The goods file carries the fourteen columns of the copy, in order, whatever else the table has.
    QCOMPARE(columnNames(held[3]).join(',').toLower(), kGoodsColumns.join(',').toLower());
    QCOMPARE(held[3].text(0, held[3].requireColumn(u"JvdMajorSup")), QStringLiteral("S01"));
    QCOMPARE(held[9].columnCount(), 6);
    QCOMPARE(columnValues(held[13], u"JvdMercherdiseClassNo"), (QStringList{"01", "03", "10"}));
    // An empty special-price table still gets a file with its columns.
    QVERIFY(held[6].columnIndex(u"JvdSPprice") >= 0);
    QCOMPARE(held[11].flag(0, held[11].requireColumn(u"JvdPermitSend")), true);
    QCOMPARE(held[11].number(0, held[11].requireColumn(u"JvdSpilth")), 100.0);
}

void TestPgTableCopies::cashierFileHoldsOnlyHashes()
{
    qpos::test::FakeServices fakes;
    QCOMPARE(copy(true), std::optional<int>());

    const QString path = TableFilePath(m_app, CashierTableSlot);
    const QByteArray raw = fileBytes(path);
    // Checked on the raw bytes before parsing, so a plain password is found wherever in the file
    // it stands.
    QVERIFY(!raw.contains(kPlainPassword));
    QVERIFY(!raw.contains("spaced-Pw-9"));

    const MemTable cashiers = qpos::ado_xml::load(path);
    // Keyed by cashier number, so the checks do not depend on row order; the size of 4 below also
    // shows that no number is missing or doubled.
    QHash<QString, QString> pass;
    const int id = cashiers.requireColumn(u"JvdCashID");
    const int pw = cashiers.requireColumn(u"JvdCashPass");
    for (int r = 0; r < cashiers.rowCount(); ++r)
        pass.insert(cashiers.text(r, id), cashiers.text(r, pw));
    QCOMPARE(pass.size(), 4);
    for (const QString& stored : pass)
        QVERIFY(qpos::password_hash::isHashForm(stored));

    QVERIFY(pass["01"].startsWith(QStringLiteral("pbkdf2-sha256-verifier$1000$")));
    QVERIFY(qpos::password_hash::verify(QString::fromLatin1(kPlainPassword), pass["01"]));
    QCOMPARE(pass["02"], m_knownHash);  // a hash from the back office stays as it is
    QVERIFY(qpos::password_hash::verify(QStringLiteral("spaced-Pw-9"), pass["03"]));  // trimmed first
    // A null password is stored as the hash of an empty one, so an empty entry matches. The next
    // check shows that this hash does not accept just anything.
    QVERIFY(qpos::password_hash::verify(QString(), pass["04"]));
    QVERIFY(!qpos::password_hash::verify(QStringLiteral("x"), pass["04"]));
}

void TestPgTableCopies::memberCardSwitch_data()
{
    QTest::addColumn<QVariant>("value");   // invalid: no pos_load_vip row
    QTest::addColumn<bool>("filePresent");
    QTest::addColumn<bool>("switchOn");
    QTest::addColumn<bool>("copied");

    // A missing setting counts as switched on.
    QTest::newRow("absent, file present") << QVariant() << true << true << true;
    QTest::newRow("1, file present") << QVariant("1") << true << true << true;
    QTest::newRow("0, file present") << QVariant("0") << true << false << false;
    // Switched off spares the table only when there is a file to keep; without one the cards are
    // copied all the same.
    QTest::newRow("0, file absent") << QVariant("0") << false << false << true;
    // The value must be exactly "1": a blank before or after it means off.
    QTest::newRow("blank 1, file present") << QVariant(" 1") << true << false << false;
    QTest::newRow("1 blank, file present") << QVariant("1 ") << true << false << false;
    // A valid variant holding a null string, unlike the invalid one in the first row: it inserts a
    // setting whose value is null, and that means off.
    QTest::newRow("null value, file present") << QVariant(QString()) << true << false << false;
}

void TestPgTableCopies::memberCardSwitch()
{
    QFETCH(QVariant, value);
    QFETCH(bool, filePresent);
    QFETCH(bool, switchOn);
    QFETCH(bool, copied);

    // Stored in capitals: the back office matches the id without regard to case.
    if (value.isValid())
        m_db->exec(value.toString().isNull()
                       ? QStringLiteral("insert into JvdSysConfig values ('POS_LOAD_VIP', null, null)")
                       : QStringLiteral("insert into JvdSysConfig values ('POS_LOAD_VIP', '%1', null)")
                             .arg(value.toString()));
    // The table holds one card, so a fresh copy is easy to tell from the old marker file.
    m_db->exec(QStringLiteral("insert into JvdPosVipCard (JvdSaveCardID, JvdCardType) values ('V001', 'T1')"));
    const QString path = TableFilePath(m_app, MemberCardTableSlot);
    QByteArray before;
    if (filePresent) {
        before = writeOldFiles()[MemberCardTableSlot];
    }

    qpos::test::FakeServices fakes;
    const bool on = ReadMemberCardSwitch(*m_server);
    QCOMPARE(on, switchOn);
    QCOMPARE(copy(on), std::optional<int>());

    if (copied) {
        const MemTable cards = qpos::ado_xml::load(path);
        QCOMPARE(columnValues(cards, u"JvdSaveCardID"), QStringList{"V001"});
        QCOMPARE(cards.columnCount(), 6);
    } else {
        // Switched off with a file present: the old file must survive byte for byte.
        QCOMPARE(fileBytes(path), before);
    }
    // The other slots are copied whatever the switch.
    QCOMPARE(qpos::ado_xml::load(TableFilePath(m_app, 10)).columnIndex(u"marker"), -1);
}

void TestPgTableCopies::switchQueryFails()
{
    // A missing row means on, but a missing table is an error and must reach the caller as a
    // ServerError.
    m_db->exec(QStringLiteral("drop table JvdSysConfig cascade"));
    QVERIFY_THROWS_EXCEPTION(qpos::ServerError, ReadMemberCardSwitch(*m_server));
}

void TestPgTableCopies::emptyRequiredTableEndsTheProgram()
{
    // Takes away the one row that requiredRows() gave the payment table, which is slot 4.
    m_db->exec(QStringLiteral("delete from JvdBasicPay"));
    const auto before = writeOldFiles();
    qpos::test::FakeServices fakes;
    // Set before the copy runs, as the copy puts up its box and needs the reply while it is still
    // running.
    fakes.prompter.answer(qpos::PromptAnswer::Ok);

    QVERIFY(copy(true).has_value());
    QVERIFY(!LoginOK);
    QCOMPARE(fakes.prompter.shown().size(), std::size_t(1));
    const qpos::test::Prompt& box = fakes.prompter.shown().front();
    QCOMPARE(box.text, FormatMsg(64975, {QStringLiteral("付款方式表")}));
    // The line above compares with the program's own message text; this one checks independently
    // that the label really was filled in.
    QVERIFY(box.text.contains(QStringLiteral("<付款方式表>")));
    QCOMPARE(box.caption, LoadStr(msgid::Caption));
    QCOMPARE(box.icon, qpos::PromptIcon::Stop);
    checkStoppedAt(4, before);
}

void TestPgTableCopies::failureAtASlot_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("breakage");  // SQL to run, or "folder" to block the file

    QTest::newRow("sysconfig table gone") << 0 << "drop table JvdSysConfig cascade";
    // The table stays but lacks one of the fourteen columns the goods copy asks for, so the query
    // fails rather than coming back empty.
    QTest::newRow("goods column gone") << 3 << "alter table JvdBasicMercherdise drop column JvdVipPrice";
    QTest::newRow("special price table gone") << 6 << "drop table JvdPosSpecialPrice cascade";
    QTest::newRow("class file cannot be written") << 13 << "folder";
    QTest::newRow("trader table gone") << 14 << "drop table JvdPosTrader cascade";
}

void TestPgTableCopies::failureAtASlot()
{
    QFETCH(int, slot);
    QFETCH(QString, breakage);
    const auto before = writeOldFiles();
    if (breakage == QLatin1String("folder")) {
        QVERIFY(QFile::remove(TableFilePath(m_app, slot)));
        // A folder with something inside now has the file's name, so the finished file cannot take
        // its place.
        QVERIFY(QDir().mkpath(TableFilePath(m_app, slot) + QStringLiteral("/x")));
    } else {
        m_db->exec(breakage);
    }
    qpos::test::FakeServices fakes;
    fakes.prompter.answer(qpos::PromptAnswer::Ok);

    QVERIFY(copy(true).has_value());
    QVERIFY(!LoginOK);
    // Only the table's label: no server or file-system text reaches the cashier.
    QCOMPARE(fakes.prompter.texts(), QStringList{FormatMsg(64944, {TableSlotLabel(slot)})});
    QCOMPARE(fakes.prompter.shown().front().icon, qpos::PromptIcon::Stop);
    // In the folder case the test itself removed the old file, so that slot is left out of the
    // comparison.
    checkStoppedAt(slot, before, breakage == QLatin1String("folder"));
}

void TestPgTableCopies::earlierSlotFinishingLast_data()
{
    QTest::addColumn<bool>("goodsFail");
    QTest::addColumn<int>("reported");

    // Both slots fail, special prices (6) first in time, goods (3) last. Slot 3 is reported
    // because it comes first in slot order.
    QTest::newRow("goods fail after the special prices") << true << 3;
    // Goods succeed late, so slot 6 is the first failure in order, and the goods file must still
    // have been replaced.
    QTest::newRow("goods copied after the special prices failed") << false << 6;
}

// The goods query waits on a lock while the other slots go on, and the special-price slot fails in
// the meantime: the outcome is still that of a copy in slot order.
void TestPgTableCopies::earlierSlotFinishingLast()
{
    QFETCH(bool, goodsFail);
    QFETCH(int, reported);
    const auto before = writeOldFiles();
    // Makes slot 6 fail in both rows, while the goods query is still held up.
    m_db->exec(QStringLiteral("drop table JvdPosSpecialPrice cascade"));

    // The flags are shared by two threads: locked lets the main thread start the copy, sawWaiting
    // records that the goods query was really seen waiting.
    std::atomic<bool> locked{false};
    std::atomic<bool> sawWaiting{false};
    QString lockerError;
    std::thread locker([&] {
        try {
            qpos::ServerConnection own;
            // The lock needs a connection of its own: it lasts as long as this transaction, which
            // stays open while the copy runs on the main thread.
            own.open(m_db->superuser());
            own.begin();
            // Access exclusive is the mode that holds up even a plain select.
            own.exec(QStringLiteral("lock table JvdBasicMercherdise in access exclusive mode"));
            locked = true;
            // Until the goods query waits on the lock (or 20 s), then a little longer for the others.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!sawWaiting && std::chrono::steady_clock::now() < giveUp) {
                // pg_locks lists a request that is still waiting as not granted. The table name is
                // in lower case because that is how PostgreSQL stores it.
                const MemTable waiting = own.queryTable(QStringLiteral(
                    "select 1 from pg_locks where relation = 'jvdbasicmercherdise'::regclass and not granted"));
                sawWaiting = !waiting.isEmpty();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (goodsFail) {
                // Done in the transaction that holds the lock, so the waiting query goes on only
                // after the commit and then finds the column gone.
                own.exec(QStringLiteral("alter table JvdBasicMercherdise drop column JvdVipPrice"));
                own.commit();
            } else {
                // Frees the lock with the table unchanged, so the goods query goes on and
                // succeeds.
                own.rollback();
            }
        } catch (const std::exception& e) {
            lockerError = QString::fromUtf8(e.what());
            // Set on failure too, or the main thread would wait for the lock without end.
            locked = true;
        }
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    qpos::test::FakeServices fakes;
    fakes.prompter.answer(qpos::PromptAnswer::Ok);
    const std::optional<int> exitCode = copy(true);
    // Joined before any check, because a failed check returns at once and destroying a thread that
    // is still joinable ends the program. It also makes lockerError ready to read.
    locker.join();
    QVERIFY2(lockerError.isEmpty(), qPrintable(lockerError));
    // Without this the goods query might never have been held up, and the test would say nothing
    // about the order.
    QVERIFY(sawWaiting);

    QVERIFY(exitCode.has_value());
    QVERIFY(!LoginOK);
    QCOMPARE(fakes.prompter.texts(), QStringList{FormatMsg(64944, {TableSlotLabel(reported)})});
    // With slot 3 reported, the files from 3 on must be the old ones, even for slots whose queries
    // had time to finish during the wait.
    checkStoppedAt(reported, before);
}

// Connections of its own that the server refuses leave the whole copy to the caller's.
void TestPgTableCopies::copiesAloneWhenNoMoreConnections()
{
    const auto before = writeOldFiles();
    qpos::ServerSettings refused = m_db->station();
    // m_server was opened earlier with the right password and keeps working; only new connections
    // made from these settings are turned away.
    refused.password = QStringLiteral("not-the-password");
    qpos::test::FakeServices fakes;

    QCOMPARE(copyWith(refused, true), std::optional<int>());
    // The refusal is no error for the cashier: no box comes up and the login stands.
    QVERIFY(fakes.prompter.shown().empty());
    QVERIFY(LoginOK);
    // TableSlotCount lies past the last slot, so each file must hold server rows and none may
    // still be the old one.
    checkStoppedAt(TableSlotCount, before);
}

QTEST_MAIN(TestPgTableCopies)
#include "tst_pg_tablecopies.moc"
