// The local database's schema and its tables.
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "Money.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include <memory>

namespace {

// The fixture creates the file with this key and opens it again with the same one. A test that
// calls createLocalDatabase itself passes it too, so a refusal there comes from the existing file
// and not from a different key.
const QByteArray kKey = QByteArrayLiteral("test-key-localtables");

// Builds a local-time value down to the millisecond, so at(2026, 2, 9, 10, 15, 30, 250) is
// 10:15:30.250. The milliseconds matter to the round-trip and boundary tests, which compare the
// full value.
QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// A fresh database in a temporary folder for one test. The order of the members is needed: they
// are destroyed in reverse, so db closes the file before dir removes the folder under it. A test
// may reset db early to look at the closed file.
struct LocalFixture {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<qpos::LocalDatabase> db;
    LocalFixture()
    {
        // Nothing here makes the subfolder, so createLocalDatabase has to cope with a parent
        // folder that does not exist yet.
        path = dir.filePath(QStringLiteral("ZelkDLL/ZelkPos.Dll"));
        createLocalDatabase(path, kKey);
        // The tests work through this second opening, so the schema they see was read back from
        // the finished file.
        db = std::make_unique<qpos::LocalDatabase>(path, kKey);
    }
};

// One payment row of a sale; a sale paid two ways has two such rows under one number. The amount
// goes into the sale, customer and pay columns alike, and tests that need them to differ change
// the row afterwards. The row_id and send_success fields are left at their defaults: append
// returns the id, and the round trip expects the flag to read back as false.
RetailMRow saleRow(const QString& flowNo, const QString& payWay, double amount)
{
    RetailMRow r;
    r.JvdTransNo = 99;
    r.JvdFlow_id = 99;
    r.JvdFlow_no = flowNo;
    r.JvdSaleAmount = amount;
    r.JvdBranchNo = QStringLiteral("0001");
    r.JvdPayWay = payWay;
    r.JvdSellWay = QStringLiteral("A");
    r.JvdCoinNo = QStringLiteral("RMB");
    r.JvdCoinRate = 1;
    r.JvdCustomerAmount = amount;
    r.JvdPayAmount = amount;
    r.JvdUserDate = at(2026, 2, 9, 10, 15, 30, 250);
    r.JvdUserID = QStringLiteral("01");
    r.JvdShoppeNo = QStringLiteral("01");
    // A single blank, not an empty text: the round trip checks that it comes back untrimmed.
    r.JvdSourceSheetNo = QStringLiteral(" ");
    r.JvdRemotFlag = QStringLiteral("0");
    r.JvdExchangeFlage = QStringLiteral("0");
    return r;
}

QStringList columnsOf(const qpos::LocalDatabase& db, const QString& table)
{
    QStringList names;
    const qpos::LocalRows rows = db.query(QStringLiteral("pragma table_info(%1)").arg(table));
    for (size_t i = 0; i < rows.size(); ++i)
        names << rows.value(i, u"name").toString();
    return names;
}

} // namespace

// Each test makes its own temporary folder and database, so the tests share no rows and can run
// alone or in another order.
class TestLocalTables : public QObject {
    Q_OBJECT

private slots:
    void schemaColumns_data();
    void schemaColumns();
    void schemaIndexes();
    void createRefusesAnExistingFile();
    void createLeavesNothingWhenItFails();
    void retailMRoundTrip();
    void moneyColumnsKeepFourDecimals_data();
    void moneyColumnsKeepFourDecimals();
    void unsentInSaleOrderAndMarking();
    void markingJoinsTheCallersTransaction();
    void sentBeforeBoundary();
    void retailDLines();
    void settingRow();
    void currentSaleTables();
    void suspendedSales();
    void giftTables();
};

// One row a table, with the columns in the exact order of the schema. The comparison is between
// ordered lists, so a moved column fails just as a missing or renamed one does.
void TestLocalTables::schemaColumns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("Setting") << "Setting" << QStringList{
        "Pos_NO", "BillPrinterType", "BillPrinterInterface", "CustomerScreenType", "CustomerScreenInterface",
        "PrintMode", "Key_Quantity", "Key_Price", "Key_SelfDefCode", "Key_Undo", "Key_Zap", "Key_Discount",
        "Key_HangUp", "Key_GoodsReturn", "Key_Present", "Key_CheckOut", "Key_RMB", "Key_HK", "Key_Dollar",
        "Key_Check", "Key_CreditCard", "Key_OpenMoneyBox", "Key_MemberCard", "Key_Loss", "Key_Department",
        "Key_PaymentForm", "Key_MyLocate", "Key_ChangePassword", "Key_CounterNO", "Key_SaveCard", "Key_Zzzs",
        "IsWindowPrint", "IsPrintCode", "Key_huanhuo", "PrintName"};
    QTest::newRow("RetailM") << "RetailM" << QStringList{
        "row_id", "JvdFlow_id", "JvdFlow_no", "JvdSaleAmount", "JvdBranchNo", "JvdPayWay", "JvdSellWay", "JvdCardNo",
        "JvdVipNo", "JvdCoinNo", "JvdCoinRate", "JvdCustomerAmount", "JvdPayAmount", "JvdUserDate", "JvdUserID",
        "JvdShoppeNo", "JvdSaleMan", "JvdMemo", "JvdSourceSheetNo", "JvdRemotFlag", "JvdExchangeFlage",
        "send_success", "JvdTransNo"};
    QTest::newRow("RetailD") << "RetailD" << QStringList{
        "row_id", "JvdFlow_id", "JvdFlow_no", "JvdBranchNo", "JvdMercherdiseNo", "JvdSprice", "JvdSalePrice",
        "JvdSaleQty", "JvdSaleMoney", "JvdSellWay", "JvdUserID", "JvdSaleMan", "JvdMajorSup", "JvdShoppeNo",
        "JvdPrice", "JvdUserDate", "JvdRemotFlag", "JvdTransNo"};
    QTest::newRow("RetailTemp") << "RetailTemp" << QStringList{
        "ID", "NO", "g_BarCode", "g_SelDefCode", "g_Name", "g_ClassNO", "g_Qty", "g_Price", "g_Sum", "g_SalePrice",
        "g_SpecPrice", "g_CardPrice", "g_Discount", "g_PriceType", "g_Unit", "g_Size", "g_Counter", "g_MainSupcust",
        "g_InPrice"};
    QTest::newRow("HungUpM") << "HungUpM"
                             << QStringList{"FlowNO", "g_Discount", "Operator", "Storage", "OperateTime", "Sum"};
    QTest::newRow("HungUpD") << "HungUpD" << QStringList{
        "ID", "FlowNO", "g_BarCode", "g_Name", "g_ClassNO", "g_Qty", "g_Price", "g_Sum", "g_SalePrice", "g_SpecPrice",
        "g_CardPrice", "g_Discount", "g_PriceType", "g_SelDefCode", "g_Unit", "g_Size", "g_Counter", "g_MainSupcust",
        "g_InPrice"};
    QTest::newRow("Retail_Present") << "Retail_Present" << QStringList{"item_no", "sale_qty", "gift_item", "gift_qty"};
    QTest::newRow("curPresent") << "curPresent" << QStringList{
        "ID", "NO", "AboutID", "AboutItem", "g_BarCode", "g_Name", "g_SelDefCode", "g_ClassNO", "g_Unit", "g_Size",
        "g_Qty", "g_Price", "g_Sum", "g_SalePrice", "g_SpecPrice", "g_CardPrice", "g_Discount", "g_PriceType",
        "g_Counter", "g_MainSupcust", "g_InPrice"};
}

void TestLocalTables::schemaColumns()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    LocalFixture local;
    QCOMPARE(columnsOf(*local.db, table), columns);
    QVERIFY(LocalTableNames().contains(table));
    // The number of data rows above. A table added to the schema without a row there fails here
    // instead of going unchecked.
    QCOMPARE(LocalTableNames().size(), 8);
}

// Turns each index into a text such as "RetailM(send_success,JvdFlow_no)" and compares the whole
// set, then checks the version stamp, the plan of the sale number lookup and the repair of a
// missing index.
void TestLocalTables::schemaIndexes()
{
    LocalFixture local;
    QStringList indexed;
    for (const QString& table : LocalTableNames()) {
        const qpos::LocalRows indexes = local.db->query(QStringLiteral("pragma index_list(%1)").arg(table));
        for (size_t i = 0; i < indexes.size(); ++i) {
            // SQLite marks an index made by CREATE INDEX with origin "c"; those it makes by itself
            // for UNIQUE or PRIMARY KEY carry "u" or "pk" and are not part of the list below.
            if (indexes.value(i, u"origin").toString() != QLatin1String("c"))
                continue;   // only the indexes made by the schema
            QStringList cols;
            const qpos::LocalRows info = local.db->query(
                QStringLiteral("pragma index_info(%1)").arg(indexes.value(i, u"name").toString()));
            // index_info lists the columns in key order, so the text also fixes which column
            // leads. An index on (JvdFlow_no,send_success) would not match.
            for (size_t c = 0; c < info.size(); ++c)
                cols << info.value(c, u"name").toString();
            indexed << table + QLatin1Char('(') + cols.join(QLatin1Char(',')) + QLatin1Char(')');
        }
    }
    // Sorted because neither the order of the tables nor the order in which SQLite lists indexes
    // is part of the check.
    indexed.sort();
    QCOMPARE(indexed, (QStringList{"HungUpD(FlowNO)", "HungUpM(FlowNO)", "RetailD(JvdFlow_no)", "RetailM(JvdFlow_no,JvdPayWay)",
                                   "RetailM(JvdUserDate)", "RetailM(send_success,JvdFlow_no)",
                                   "Retail_Present(item_no)"}));
    // Creation has to stamp the file with the current schema version, not only build the tables.
    QCOMPARE(local.db->scalar(QStringLiteral("pragma user_version")).toInt(), LocalSchemaVersion);

    // A new sale number is checked against every stored one: by index, never by reading the tables.
    const qpos::LocalRows plan = local.db->query(QStringLiteral("explain query plan ") + SaleNumberInUseSql(),
                                                 {QString(), QString(), QString()});
    QStringList steps;
    for (size_t i = 0; i < plan.size(); ++i) {
        const QString step = plan.value(i, u"detail").toString();
        // A plan may hold other steps, such as the one that joins the parts of a compound query.
        // Only the steps that name a sale table are kept.
        if (step.contains(QLatin1String("Retail")) || step.contains(QLatin1String("HungUp")))
            steps << step;
    }
    // The statement looks in three places, so a lookup that is dropped or added shows up here
    // before the loop judges the kind of access.
    QCOMPARE(steps.size(), 3);
    // SQLite writes SEARCH for a keyed lookup and SCAN for a walk through the rows. INDEX is asked
    // for as well, since a search by row id would not name one.
    for (const QString& step : steps)
        QVERIFY2(step.startsWith(QLatin1String("SEARCH")) && step.contains(QLatin1String("INDEX")), qPrintable(step));

    // A database made before the suspended-sale index gets it when the station opens it.
    local.db->execScript(QStringLiteral("drop index HungUpM_sale;"));
    // Dropping the index left user_version at the current number, so the upgrade has to put the
    // index back even in a file that is already stamped as up to date.
    upgradeLocalSchema(*local.db);
    QVERIFY(local.db->scalar(QStringLiteral("select count(*) from sqlite_master where name = 'HungUpM_sale'")).toInt() == 1);
}

// Creating over an existing file must throw LocalDatabaseExists, leave the bytes as they were and
// add no other file to the folder. Otherwise a station that ran the creation twice would lose its
// sales.
void TestLocalTables::createRefusesAnExistingFile()
{
    LocalFixture local;
    RetailMTable(*local.db).append(saleRow(QStringLiteral("0126040000053"), QStringLiteral("RMB"), 10));
    // Closes the database first, so that the bytes read below are those of a file nobody holds
    // open.
    local.db.reset();
    QFile file(local.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QVERIFY_THROWS_EXCEPTION(LocalDatabaseExists, createLocalDatabase(local.path, kKey));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // Hidden files are listed too, so a leftover work file with a leading dot would also be seen.
    QCOMPARE(QDir(QFileInfo(local.path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("ZelkPos.Dll")});
}

// The third argument fills the new database before the creation counts as done. When it throws,
// the same exception has to reach the caller and the folder has to be empty, although a row had
// already been saved.
void TestLocalTables::createLeavesNothingWhenItFails()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZelkPos.Dll"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, createLocalDatabase(path, kKey, [](qpos::LocalDatabase& db) {
                                 SettingRow row;
                                 row.Pos_NO = QStringLiteral("01");
                                 SettingTable(db).save(row);
                                 throw std::runtime_error("disk full");
                             }));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // and a second try succeeds
    createLocalDatabase(path, kKey);
    // Since an existing file is refused, this second creation also shows that the failed one left
    // nothing in its way.
    QVERIFY(QFile::exists(path));
}

// Writes a row, reads it back by id and compares field by field, with values chosen to show a lost
// zero, a trimmed blank, swapped columns or lost milliseconds.
void TestLocalTables::retailMRoundTrip()
{
    LocalFixture local;
    RetailMTable table(*local.db);
    RetailMRow row = saleRow(QStringLiteral("0126040000053"), QStringLiteral("RMB"), 88.5);
    row.JvdCardNo = QStringLiteral("8001");
    // Pasted into the SQL text, the quote would end the literal early. The value has to come back
    // letter for letter, which holds when it is bound as a parameter.
    row.JvdVipNo = QStringLiteral("V'01; drop table RetailM; --");
    row.JvdSaleMan = QStringLiteral("007");
    row.JvdMemo = QStringLiteral("主管");
    // Differs from the sale amount of 88.5, so that two swapped amount columns would be noticed.
    row.JvdCustomerAmount = 100;
    const qint64 id = table.append(row);
    QVERIFY(id > 0);

    const std::optional<RetailMRow> back = table.byRowId(id);
    QVERIFY(back);
    QCOMPARE(back->row_id, id);
    QCOMPARE(back->JvdFlow_no, QStringLiteral("0126040000053"));   // the leading zero stays
    QCOMPARE(back->JvdFlow_id, 99);
    QCOMPARE(back->JvdTransNo, qint64(99));
    QCOMPARE(back->JvdSaleAmount, 88.5);
    QCOMPARE(back->JvdCustomerAmount, 100.0);
    QCOMPARE(back->JvdCoinRate, 1.0);
    QCOMPARE(back->JvdUserDate, at(2026, 2, 9, 10, 15, 30, 250));   // milliseconds kept
    QCOMPARE(back->JvdVipNo, row.JvdVipNo);
    QCOMPARE(back->JvdSaleMan, QStringLiteral("007"));
    QCOMPARE(back->JvdMemo, QStringLiteral("主管"));
    QCOMPARE(back->JvdSourceSheetNo, QStringLiteral(" "));
    QCOMPARE(back->JvdExchangeFlage, QStringLiteral("0"));
    QCOMPARE(back->send_success, false);
    QCOMPARE(table.all().size(), size_t(1));
    // The column has to keep the number as text. With a numeric type SQLite would turn
    // 0126040000053 into the integer 126040000053 and the leading zero would be gone.
    QCOMPARE(local.db->scalar(QStringLiteral("select typeof(JvdFlow_no) from RetailM")).toString(),
             QStringLiteral("text"));

    RetailMRow sent = saleRow(QStringLiteral("0126040000054"), QStringLiteral("RMB"), 1);
    // The second row covers the other half of the two fields: a set flag, and a date that is
    // missing.
    sent.send_success = true;
    sent.JvdUserDate = QDateTime();   // no date: stored as null
    const qint64 sentId = table.append(sent);
    QVERIFY(table.byRowId(sentId)->send_success);
    QVERIFY(!table.byRowId(sentId)->JvdUserDate.isValid());
    // This id lies beyond the last one given out. An unknown id gives an empty optional, which
    // callers have to test before they use the row.
    QVERIFY(!table.byRowId(sentId + 100));
}

// Pairs of a value and what a four-decimal column must hold after it. The rule is to round on the
// decimal digits, half away from zero.
void TestLocalTables::moneyColumnsKeepFourDecimals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");
    QTest::newRow("two decimals stay") << 12.34 << 12.34;
    QTest::newRow("half up at the 5th place") << 1.00005 << 1.0001;
    // the binary values of these lie just below the half: rounding the scaled double gets them wrong
    QTest::newRow("half just below in binary") << 12.34565 << 12.3457;
    QTest::newRow("small half just below in binary") << 0.00015 << 0.0002;
    // Both signs round alike: the result is -12.3457, where rounding halves upward would give
    // -12.3456.
    QTest::newRow("negative half away from zero") << -12.34565 << -12.3457;
    // The digits after the fourth place are 49, below half, so they are dropped. Rounding in two
    // steps would go wrong here: first to 2.34565, then to 2.3457.
    QTest::newRow("below half") << 2.345649 << 2.3456;
    // The sum is held as 0.30000000000000004; the stray digits lie far behind the fourth place.
    QTest::newRow("binary noise") << 0.1 + 0.2 << 0.3;
    QTest::newRow("large") << 123456789.12345 << 123456789.1235;
    // The fifth place is 4, so nothing is left. A comparison with 0.0 leaves no tolerance, so the
    // result has to be exactly zero.
    QTest::newRow("tiny") << 0.00004 << 0.0;
    QTest::newRow("one ulp above 2.0001") << std::nextafter(2.0001, 3.0) << 2.0001;
    // In scientific form this is 1.235e-1. The places have to be counted from the decimal point
    // and not from the first digit, or a digit that belongs to the result would be cut.
    QTest::newRow("four decimals, exponent -1") << 0.1235 << 0.1235;
}

// Sends one value through four rounded columns of RetailM, four of RetailD and roundMoney4 itself.
// The three have to agree, or an amount worked out in memory would differ from the same amount
// read back.
void TestLocalTables::moneyColumnsKeepFourDecimals()
{
    QFETCH(double, value);
    QFETCH(double, stored);
    LocalFixture local;
    RetailMRow m = saleRow(QStringLiteral("0126040000053"), QStringLiteral("RMB"), value);
    // saleRow sets the rate to 1, so it is replaced here to take the rate column through the same
    // rounding.
    m.JvdCoinRate = value;
    // Two separate table objects do the writing and the reading. That works because the row lives
    // in the database and the id from append is all that passes between them.
    const RetailMRow backM = *RetailMTable(*local.db).byRowId(RetailMTable(*local.db).append(m));
    QCOMPARE(backM.JvdSaleAmount, stored);
    QCOMPARE(backM.JvdPayAmount, stored);
    QCOMPARE(backM.JvdCustomerAmount, stored);
    QCOMPARE(backM.JvdCoinRate, stored);

    RetailDRow d;
    d.JvdFlow_no = m.JvdFlow_no;
    d.JvdSprice = d.JvdSalePrice = d.JvdSaleQty = d.JvdSaleMoney = value;
    d.JvdPrice = value;   // a float column: kept as it is
    RetailDTable(*local.db).append(d);
    // at(0) throws when no line is found, so a failed append ends the test here instead of reading
    // past the end of an empty vector.
    const RetailDRow backD = RetailDTable(*local.db).linesOfSale(m.JvdFlow_no).at(0);
    QCOMPARE(backD.JvdSprice, stored);
    QCOMPARE(backD.JvdSalePrice, stored);
    QCOMPARE(backD.JvdSaleQty, stored);
    QCOMPARE(backD.JvdSaleMoney, stored);
    // JvdPrice is optional, so this comparison needs the column to have been stored and not left
    // null.
    QCOMPARE(*backD.JvdPrice, value);
    QCOMPARE(roundMoney4(value), stored);
    // The same after rounding a value with a long exponent: nothing of an earlier call is read.
    QCOMPARE(roundMoney4(-1.5e-300), -0.0);
    QCOMPARE(roundMoney4(value), stored);
}

// Follows the path of rows to the back office: unsent rows come out by sale number, are marked by
// row id and leave the list. Deleting by row id is checked on the same table.
void TestLocalTables::unsentInSaleOrderAndMarking()
{
    LocalFixture local;
    RetailMTable table(*local.db);
    // written out of order; the two-way sale's rows written card first
    table.append(saleRow(QStringLiteral("0126040000300"), QStringLiteral("RMB"), 3));
    const qint64 card = table.append(saleRow(QStringLiteral("0126040000100"), QStringLiteral("CRD"), 1));
    const qint64 cash = table.append(saleRow(QStringLiteral("0126040000100"), QStringLiteral("RMB"), 1));
    // This number is the lowest, yet it must not appear in the list, because its row is already
    // sent.
    RetailMRow sent = saleRow(QStringLiteral("0126040000050"), QStringLiteral("RMB"), 5);
    sent.send_success = true;
    table.append(sent);
    table.append(saleRow(QStringLiteral("20260305090407045"), QStringLiteral("RMB"), 2));   // an exchange

    std::vector<RetailMRow> unsent = table.unsent();
    QStringList order;
    for (const RetailMRow& r : unsent)
        order << r.JvdFlow_no + QLatin1Char('/') + r.JvdPayWay;
    // The order is that of the numbers and not of the writing: 0126040000300 was appended first
    // and comes third, and the longer exchange number starting with 2 comes last.
    QCOMPARE(order, (QStringList{"0126040000100/CRD", "0126040000100/RMB", "0126040000300/RMB",
                                 "20260305090407045/RMB"}));

    // a sale's rows, found whatever the case of the number
    QCOMPARE(table.rowsOfSale(QStringLiteral("0126040000100")).size(), size_t(2));
    table.append(saleRow(QStringLiteral("abc1"), QStringLiteral("RMB"), 1));
    // Stored as abc1 and asked for as ABC1, so the lookup has to ignore case.
    QCOMPARE(table.rowsOfSale(QStringLiteral("ABC1")).size(), size_t(1));

    QCOMPARE(table.markSentByRowIds({card, cash}), 2);
    QVERIFY(table.byRowId(card)->send_success && table.byRowId(cash)->send_success);
    // Five unsent rows had been written by now, counting abc1; the two just marked leave three.
    QCOMPARE(table.unsent().size(), size_t(3));
    QCOMPARE(table.markSentByRowIds({}), 0);

    // many ids at once go through in chunks
    std::vector<qint64> many;
    // The numbers run from 0126050000000 to 0126050001199. SQLite builds with the long-standing
    // limit of 999 bound parameters could not take 1200 ids in one statement, and the returned
    // count has to be the sum over the parts.
    for (int i = 0; i < 1200; ++i)
        many.push_back(table.append(saleRow(QStringLiteral("0126050%1").arg(i, 6, 10, QLatin1Char('0')),
                                            QStringLiteral("RMB"), 1)));
    QCOMPARE(table.markSentByRowIds(many), 1200);
    QCOMPARE(table.unsent().size(), size_t(3));
    QCOMPARE(table.deleteByRowIds(many), 1200);
    // What stays is the six rows written before the loop: five from the start of the test and
    // abc1.
    QCOMPARE(table.all().size(), size_t(6));
}

// SQLite refuses a BEGIN inside an open transaction, so the marking must not start one of its own
// when the caller has one, and must not commit the caller's either.
void TestLocalTables::markingJoinsTheCallersTransaction()
{
    LocalFixture local;
    RetailMTable table(*local.db);
    const qint64 id = table.append(saleRow(QStringLiteral("0126040000100"), QStringLiteral("RMB"), 1));
    {
        qpos::LocalTransaction tx(*local.db);
        QCOMPARE(table.markSentByRowIds({id}), 1);
        // The same connection sees its own uncommitted change. The check after the block shows
        // that it is undone once tx goes out of scope without a commit.
        QVERIFY(table.byRowId(id)->send_success);
        // not committed: rolled back with the caller's transaction
    }
    QVERIFY(!table.byRowId(id)->send_success);
    // Also shows that the transaction has really ended, so the next statement does not run inside
    // it by mistake.
    QVERIFY(!local.db->inTransaction());
}

// sentBefore takes sent rows strictly earlier than the limit. A is one millisecond before midnight
// and is found; B is exactly at midnight and is not. D is the oldest but has not been sent.
void TestLocalTables::sentBeforeBoundary()
{
    LocalFixture local;
    RetailMTable table(*local.db);
    auto add = [&](const QString& no, const QDateTime& when, bool sent) {
        RetailMRow r = saleRow(no, QStringLiteral("RMB"), 1);
        r.JvdUserDate = when;
        r.send_success = sent;
        return table.append(r);
    };
    add(QStringLiteral("A"), at(2026, 2, 28, 23, 59, 59, 999), true);   // before the limit
    add(QStringLiteral("B"), at(2026, 3, 1, 0, 0, 0, 0), true);         // at the limit: stays
    add(QStringLiteral("C"), at(2026, 3, 1, 8, 0, 0, 0), true);
    add(QStringLiteral("D"), at(2025, 1, 1, 8, 0, 0, 0), false);        // unsent: never purged
    const std::vector<RetailMRow> old = table.sentBefore(QDate(2026, 3, 1).startOfDay());
    QCOMPARE(old.size(), size_t(1));
    QCOMPARE(old.front().JvdFlow_no, QStringLiteral("A"));
}

// Three lines for two sales: the first two belong to 0126040000100 and the third to 0126040000200,
// so that reading and deleting by sale number can be seen to leave the other sale alone.
void TestLocalTables::retailDLines()
{
    LocalFixture local;
    RetailDTable lines(*local.db);
    for (int i = 0; i < 3; ++i) {
        RetailDRow d;
        d.JvdTransNo = d.JvdFlow_id = 99;
        d.JvdFlow_no = i < 2 ? QStringLiteral("0126040000100") : QStringLiteral("0126040000200");
        d.JvdBranchNo = QStringLiteral("0001");
        d.JvdMercherdiseNo = QStringLiteral("000%1").arg(i);
        d.JvdSprice = 3.5;
        d.JvdSalePrice = 3.15;
        d.JvdSaleQty = 2;
        d.JvdSaleMoney = 6.3;
        d.JvdSellWay = i == 1 ? QStringLiteral("C") : QStringLiteral("A");
        d.JvdUserID = QStringLiteral("01");
        d.JvdShoppeNo = QStringLiteral("G1");
        d.JvdUserDate = at(2026, 2, 9, 10, 15, 30, 250);
        d.JvdRemotFlag = QStringLiteral("0");
        lines.append(d);
    }
    const std::vector<RetailDRow> sale = lines.linesOfSale(QStringLiteral("0126040000100"));
    QCOMPARE(sale.size(), size_t(2));
    // A sale's lines come back in the order they were entered, shown by rising row ids.
    QVERIFY(sale[0].row_id < sale[1].row_id);
    QCOMPARE(sale[0].JvdMercherdiseNo, QStringLiteral("0000"));
    QCOMPARE(sale[1].JvdSellWay, QStringLiteral("C"));
    QCOMPARE(sale[0].JvdSalePrice, 3.15);
    QCOMPARE(sale[0].JvdTransNo, qint64(99));
    QCOMPARE(sale[0].JvdUserDate, at(2026, 2, 9, 10, 15, 30, 250));
    QVERIFY(!sale[0].JvdPrice.has_value());   // never filled: stays null
    // An unset text reads as empty, while the unset price above stays apart from a price of zero.
    QVERIFY(sale[0].JvdMajorSup.isEmpty());
    QCOMPARE(lines.deleteSale(QStringLiteral("0126040000100")), 2);
    QCOMPARE(lines.all().size(), size_t(1));
}

// The table holds one row of station settings. save inserts it the first time and replaces it
// afterwards, and first returns it or nothing.
void TestLocalTables::settingRow()
{
    LocalFixture local;
    SettingTable setting(*local.db);
    QVERIFY(!setting.first());   // an empty table is valid

    SettingRow row;
    row.Pos_NO = QStringLiteral("01");
    row.BillPrinterType = QStringLiteral("无");
    row.BillPrinterInterface = QStringLiteral("lpt1");
    row.PrintMode = QStringLiteral("扫描时打印小票");
    row.Key_Quantity = QStringLiteral("q");
    row.Key_PaymentForm = QStringLiteral("f");
    row.Key_huanhuo = QStringLiteral("h");
    row.IsPrintCode = true;
    row.PrintName = QStringLiteral("receipt");
    setting.save(row);
    std::optional<SettingRow> back = setting.first();
    QVERIFY(back);
    QCOMPARE(back->Pos_NO, QStringLiteral("01"));
    QCOMPARE(back->BillPrinterType, QStringLiteral("无"));
    QCOMPARE(back->PrintMode, QStringLiteral("扫描时打印小票"));
    QCOMPARE(back->Key_Quantity, QStringLiteral("q"));
    QCOMPARE(back->Key_PaymentForm, QStringLiteral("f"));
    QCOMPARE(back->Key_huanhuo, QStringLiteral("h"));
    QVERIFY(back->IsPrintCode);
    QVERIFY(!back->IsWindowPrint);
    QVERIFY(back->Key_Price.isEmpty());

    row.Pos_NO = QStringLiteral("02");
    row.IsPrintCode = false;
    row.IsWindowPrint = true;
    setting.save(row);   // replaces the row, never adds a second
    QCOMPARE(local.db->scalar(QStringLiteral("select count(*) from Setting")).toInt(), 1);
    back = setting.first();
    QCOMPARE(back->Pos_NO, QStringLiteral("02"));
    QVERIFY(!back->IsPrintCode && back->IsWindowPrint);

    // a row with nulls (as another tool may leave it) reads as empty texts and false flags
    local.db->exec(QStringLiteral("delete from Setting"));
    // Nulls come from outside the program, so the reading side has to accept them even where save
    // would write an empty text.
    local.db->exec(QStringLiteral("insert into Setting (Pos_NO) values (null)"));
    back = setting.first();
    QVERIFY(back && back->Pos_NO.isEmpty() && back->Key_Quantity.isEmpty() && !back->IsPrintCode);
}

// Lines of the sale in progress. No ID is set on the struct, so appending the same object twice
// gives two rows with rising IDs, and all returns them in that order.
void TestLocalTables::currentSaleTables()
{
    LocalFixture local;
    RetailTempTable temp(*local.db);
    RetailTempRow line;
    line.NO = 1;
    line.g_BarCode = QStringLiteral("00123");
    line.g_Name = QStringLiteral("毛巾 \"大\"");
    line.g_Qty = 1.5;
    line.g_Price = 9.9;
    // 1.5 times 9.9 is 14.85. The discount of 0.9 is not worked in, because the table stores the
    // sum it is given and calculates nothing.
    line.g_Sum = 14.85;
    line.g_Discount = 0.9;   // the discount factor keeps its fraction
    line.g_PriceType = 2;
    const qint64 first = temp.append(line);
    line.NO = 2;
    const qint64 second = temp.append(line);
    QVERIFY(second > first);
    const std::vector<RetailTempRow> rows = temp.all();
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].ID, first);
    QCOMPARE(rows[0].g_BarCode, QStringLiteral("00123"));
    QCOMPARE(rows[0].g_Name, QStringLiteral("毛巾 \"大\""));
    QCOMPARE(rows[0].g_Discount, 0.9);
    QCOMPARE(rows[0].g_Sum, 14.85);
    QCOMPARE(rows[1].NO, 2);
    QCOMPARE(rows[1].g_PriceType, 2);
    temp.deleteAll();
    QCOMPARE(temp.count(), 0);
}

// A suspended sale is one HungUpM row and its HungUpD lines, joined by FlowNO.
void TestLocalTables::suspendedSales()
{
    LocalFixture local;
    HungUpMTable hungM(*local.db);
    HungUpDTable hungD(*local.db);
    // The numbers go in neither rising nor falling, and the three share one OperateTime. So the
    // expected order of 300, 200, 100 can come only from FlowNO and not from the time or the order
    // of writing.
    for (const char* no : {"0126040000100", "0126040000300", "0126040000200"}) {
        HungUpMRow m;
        m.FlowNO = QString::fromLatin1(no);
        m.g_Discount = 0.95;
        m.Operator = QStringLiteral("01");
        m.OperateTime = at(2026, 2, 9, 11, 0, 0, 5);
        m.Sum = 20.5;
        hungM.append(m);
        // The line's discount of 0.9 differs from the sale's 0.95, so a mix-up of the two tables
        // would show.
        HungUpDRow d;
        d.FlowNO = m.FlowNO;
        d.g_BarCode = QStringLiteral("6901");
        d.g_Discount = 0.9;
        hungD.append(d);
    }
    const std::vector<HungUpMRow> all = hungM.all();
    QCOMPARE(all.size(), size_t(3));
    QCOMPARE(all[0].FlowNO, QStringLiteral("0126040000300"));   // newest first
    QCOMPARE(all[2].FlowNO, QStringLiteral("0126040000100"));
    QCOMPARE(all[0].OperateTime, at(2026, 2, 9, 11, 0, 0, 5));
    QCOMPARE(all[0].g_Discount, 0.95);
    QCOMPARE(all[0].Sum, 20.5);
    const std::vector<HungUpDRow> lines = hungD.linesOf(QStringLiteral("0126040000200"));
    QCOMPARE(lines.size(), size_t(1));   // only that sale's lines
    QCOMPARE(lines[0].g_Discount, 0.9);
}

// Covers the gift rules, looked up by item number whatever its case, and the gifts chosen for the
// current sale.
void TestLocalTables::giftTables()
{
    LocalFixture local;
    RetailPresentTable rules(*local.db);
    RetailPresentRow rule;
    rule.item_no = QStringLiteral("ab01");
    rule.sale_qty = 3;
    // The rule keeps its gifts as one comma-separated text, and the quantities likewise, so
    // gift_qty is a text while sale_qty is a number.
    rule.gift_item = QStringLiteral("G1,G2");
    rule.gift_qty = QStringLiteral("1,2");
    rules.append(rule);
    const std::optional<RetailPresentRow> found = rules.find(QStringLiteral("AB01"));
    QVERIFY(found);
    QCOMPARE(found->gift_item, QStringLiteral("G1,G2"));
    QCOMPARE(found->sale_qty, 3.0);
    QVERIFY(!rules.find(QStringLiteral("ab02")));

    CurPresentTable gifts(*local.db);
    CurPresentRow gift;
    gift.NO = 1;
    gift.AboutID = 7;
    gift.AboutItem = QStringLiteral("ab01");
    gift.g_BarCode = QStringLiteral("G1");
    gift.g_Qty = 1;
    gift.g_SalePrice = 4.5;
    gift.g_Discount = 0.5;
    const qint64 id = gifts.append(gift);
    const std::vector<CurPresentRow> back = gifts.all();
    QCOMPARE(back.size(), size_t(1));
    QCOMPARE(back[0].ID, id);
    QCOMPARE(back[0].AboutID, 7);
    QCOMPARE(back[0].g_SalePrice, 4.5);
    QCOMPARE(back[0].g_Discount, 0.5);
    gifts.deleteAll();
    rules.deleteAll();
    // A count cannot be negative, so a sum of zero means that both tables are empty.
    QCOMPARE(gifts.count() + rules.count(), 0);
}

// Supplies main() with an application object. The moc output has to be included below because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestLocalTables)
#include "tst_localtables.moc"
