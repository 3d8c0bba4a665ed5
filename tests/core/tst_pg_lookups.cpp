// The shared server routines against a real back office: values travel as bound parameters,
// results come back typed by name.
#include "MemTable.h"
#include "PgTestServer.h"
#include "ServerConnection.h"
#include "untGlobal.h"

#include <QSqlQuery>
#include <QtTest>

// Each test runs the shared routines over a new database and connection that init() builds and
// cleanup() takes down. The lookups without a connection argument rely on the global ServerConn,
// which points to m_server in between.
class TestPgLookups : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lookupValueByType_data();
    void lookupValueByType();
    void typedTextStaysData();
    void openDataSetFillsTable();
    void failuresAreThrown();

private:
    // Declared before the connection, so it is also destroyed after it.
    std::unique_ptr<qpos::test::PgTestServer> m_db;
    std::unique_ptr<qpos::ServerConnection> m_server;
};

void TestPgLookups::init()
{
    ResetStationState();
    m_db = std::make_unique<qpos::test::PgTestServer>();
    // The doubled quote is SQL escaping: the second goods number is stored as 69'02;--.
    m_db->exec(QStringLiteral(
        "insert into JvdBasicMercherdise (JvdMercherdiseNo, JvdMercherdiseName, JvdSalePrice) values "
        "('6901', '可口可乐', 3.5), ('69''02;--', '雪碧', 4.25)"));
    m_server = std::make_unique<qpos::ServerConnection>();
    m_server->open(m_db->station());
    ServerConn = m_server.get();
}

// The order matters: first the global pointer, then the connection it led to, then the database
// that connection was using.
void TestPgLookups::cleanup()
{
    ServerConn = nullptr;
    m_server.reset();
    m_db.reset();
}

// The type names come in mixed case, "string" here and "STRING" further down, and both are
// accepted.
void TestPgLookups::lookupValueByType_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("string") << "JvdMercherdiseName" << "string" << QVariant(QStringLiteral("可口可乐"));
    QTest::newRow("float") << "JvdSalePrice" << "FLOAT" << QVariant(3.5);
    QTest::newRow("unknown type gives nothing") << "JvdSalePrice" << "money" << QVariant();
}

void TestPgLookups::lookupValueByType()
{
    QFETCH(QString, field);
    QFETCH(QString, type);
    QFETCH(QVariant, expected);
    const QVariant value = GetLookupValue(
        QStringLiteral("select JvdMercherdiseNo, JvdMercherdiseName, JvdSalePrice from JvdBasicMercherdise where JvdMercherdiseNo = ?"),
        {QStringLiteral("6901")},
        field, type);
    // For an unknown type, a null, an invalid or an empty value all count as nothing. Prices are
    // compared as doubles, so the variant may hold another numeric type.
    if (!expected.isValid())
        QVERIFY(value.isNull() || !value.isValid() || value.toString().isEmpty());
    else if (expected.typeId() == QMetaType::Double)
        QCOMPARE(value.toDouble(), expected.toDouble());
    else
        QCOMPARE(value, expected);
}

void TestPgLookups::typedTextStaysData()
{
    // A goods number with a quote and a comment marker is only ever a value.
    const QVariant name = GetLookupValue(
        QStringLiteral("select JvdMercherdiseName from JvdBasicMercherdise where JvdMercherdiseNo = ?"),
        {QStringLiteral("69'02;--")}, QStringLiteral("JvdMercherdiseName"), QStringLiteral("STRING"));
    QCOMPARE(name.toString(), QStringLiteral("雪碧"));

    // Spliced into the statement, this text would make the condition true for both rows and count
    // 2. As a bound value it is one long goods number that matches none.
    QSqlQuery query = RunSQL(*m_server, QStringLiteral("select count(*) from JvdBasicMercherdise where JvdMercherdiseNo = ?"),
                             {QStringLiteral("6901' or '1'='1")}, true);
    QCOMPARE(query.value(0).toInt(), 0);
}

void TestPgLookups::openDataSetFillsTable()
{
    qpos::MemTable table;
    QVERIFY(OpenADODataSet(table, QStringLiteral("select JvdMercherdiseNo, JvdSalePrice from JvdBasicMercherdise "
                                                 "where JvdSalePrice > ? order by JvdSalePrice"), {3.0}));
    QCOMPARE(table.rowCount(), 2);
    // The columns are asked for in upper and lower case on purpose: finding them does not depend
    // on case. The sort puts 3.5 in row 0 and 4.25 in row 1.
    QCOMPARE(table.text(0, table.requireColumn(u"JVDMERCHERDISENO")), QStringLiteral("6901"));
    QCOMPARE(table.number(1, table.requireColumn(u"jvdsaleprice")), 4.25);
}

void TestPgLookups::failuresAreThrown()
{
    qpos::MemTable table;
    QVERIFY_THROWS_EXCEPTION(qpos::ServerError, OpenADODataSet(table, QStringLiteral("select * from NoSuchTable")));
    QVERIFY_THROWS_EXCEPTION(qpos::ServerError,
                             GetLookupValue(QStringLiteral("select 1 as a"), {}, QStringLiteral("b"), QStringLiteral("STRING")));
    // Closed last, since the two checks above need a working connection to fail for their own
    // reasons: a missing table and a field absent from the result.
    m_server->close();
    QVERIFY_THROWS_EXCEPTION(qpos::ServerError,
                             RunSQL(*m_server, QStringLiteral("select 1"), {}, true));
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestPgLookups)
#include "tst_pg_lookups.moc"
