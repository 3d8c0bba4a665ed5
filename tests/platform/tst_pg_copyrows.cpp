// A table transfer (Transfer::WhileRowsFlow) comes through COPY and is decoded straight into the
// table: it must give the very table the driver's row-by-row read gives, the same file bytes, and
// the same table again when that file is loaded.
#include "AdoXml.h"
#include "CopyTextRows.h"
#include "MemTable.h"
#include "PgTestServer.h"
#include "ServerConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using qpos::FieldType;
using qpos::MemColumn;
using qpos::MemTable;
using qpos::ServerConnection;
using qpos::test::PgTestServer;

namespace {

// Every column type of the back office and a few more, nulls, texts the XML file and the COPY text
// form must both escape, wall-clock times the zone skips, and a value of each kind at its edge.
const char* const kFixture =
    "create extension if not exists citext;\n"
    "create table every_type (\n"
    "    id integer not null, name text, code citext, short varchar(12), flag boolean, small smallint,\n"
    "    big bigint, single real, wide double precision, price numeric(16,4), loose numeric,\n"
    "    day date, stamp timestamp, raw bytea);\n"
    "insert into every_type values\n"
    "  (1, 'plain', 'AbC', 'short', true, -32768, 9223372036854775807, 1.1, 0.1, 12.3456, 1e-7,\n"
    "   '2026-02-17', '2026-03-29 02:30:00.1239', '\\x00ff41'),\n"
    "  (2, E'<&>''\" tab\\there\\nline\\rcr back\\\\slash', 'Ǆ中文', '好又多', false, 32767, -9223372036854775808,\n"
    "   -0, 1e300, -999999999999.9999, 123456789012345678901234567890,\n"
    "   '0001-01-01', '9999-12-31 23:59:59.999999', ''),\n"
    "  (3, null, null, null, null, null, null, null, null, null, null, null, null, null),\n"
    "  (4, '\\N', '\\\\N', '', false, 0, 0, 0, 0, 0, 0, 'infinity', '-infinity', '\\x5c4e'),\n"
    "  (5, E'emoji 😀 and \\x01 control', ' spaced ', '  ', true, 1, 1, 3.4e38, 1e-300, 0.0001, 0.5,\n"
    "   '2026-10-25', '2026-10-25 02:30:00', '\\x0a09'),\n"
    "  (6, 'old times', 'bc', 'x', true, 2, 2, 2, 2, 2, 2, '0044-03-15 BC', '0044-03-15 12:00:00 BC', '\\x');\n";

const QString kQuery = QStringLiteral("select * from every_type order by id");

QByteArray savedBytes(const MemTable& table, const QString& path)
{
    qpos::ado_xml::save(table, path);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Cell by cell, with the columns' names and types; a failure names the first cell that differs.
void compareTables(const MemTable& actual, const MemTable& expected)
{
    QCOMPARE(actual.columnCount(), expected.columnCount());
    QCOMPARE(actual.rowCount(), expected.rowCount());
    for (int c = 0; c < expected.columnCount(); ++c) {
        const MemColumn& a = actual.columns().at(c);
        const MemColumn& e = expected.columns().at(c);
        QCOMPARE(a.name, e.name);
        QCOMPARE(a.type, e.type);
        QCOMPARE(a.maxLength, e.maxLength);
        QCOMPARE(a.precision, e.precision);
        QCOMPARE(a.scale, e.scale);
        QCOMPARE(a.nullable, e.nullable);
        for (int r = 0; r < expected.rowCount(); ++r) {
            const QString where = QStringLiteral("row %1 column %2").arg(r + 1).arg(e.name);
            QVERIFY2(actual.isNull(r, c) == expected.isNull(r, c), qPrintable(where));
            QVERIFY2(actual.value(r, c) == expected.value(r, c), qPrintable(where));
        }
    }
}

MemTable decoderTable()
{
    return MemTable({MemColumn{QStringLiteral("t")}, MemColumn{QStringLiteral("n"), FieldType::Integer},
                     MemColumn{QStringLiteral("r"), FieldType::Decimal, -1, 16, 4},
                     MemColumn{QStringLiteral("b"), FieldType::Boolean},
                     MemColumn{QStringLiteral("d"), FieldType::DateTime}});
}

} // namespace

class TestPgCopyRows : public QObject {
    Q_OBJECT

private slots:
    void copyEqualsTheDriversRead()
    {
        PgTestServer db;
        db.exec(QString::fromUtf8(kFixture));
        ServerConnection server;
        server.open(db.station());
        db.exec(QStringLiteral("grant select on every_type to public"));

        const MemTable byDriver = server.queryTable(kQuery);
        const MemTable byCopy = server.queryTable(kQuery, {}, ServerConnection::Transfer::WhileRowsFlow);
        QCOMPARE(byCopy.rowCount(), 6);
        compareTables(byCopy, byDriver);

        // Spot checks that the fixture reaches the cases it is there for.
        const int name = byCopy.requireColumn(u"name");
        QCOMPARE(byCopy.text(1, name), QStringLiteral("<&>'\" tab\there\nline\rcr back\\slash"));
        QCOMPARE(byCopy.text(3, name), QStringLiteral("\\N"));
        QVERIFY(byCopy.isNull(2, name));
        QCOMPARE(byCopy.text(4, name), QStringLiteral("emoji 😀 and \x01 control"));
        QCOMPARE(byCopy.text(1, byCopy.requireColumn(u"code")), QStringLiteral("Ǆ中文"));
        const int stamp = byCopy.requireColumn(u"stamp");
        QCOMPARE(byCopy.wallClock(0, stamp), MemTable::wallClockMs(QDate(2026, 3, 29), QTime(2, 30, 0, 123)));
        QVERIFY(byCopy.isNull(3, stamp));   // -infinity
        QCOMPARE(byCopy.value(0, byCopy.requireColumn(u"raw")).toByteArray(), QByteArray("\x00\xff\x41", 3));
        QCOMPARE(byCopy.value(3, byCopy.requireColumn(u"raw")).toByteArray(), QByteArray("\\N"));

        // The same file bytes, and loading the file gives the copied table again.
        QTemporaryDir dir;
        const QByteArray copyFile = savedBytes(byCopy, dir.filePath(QStringLiteral("copy.DLL")));
        QCOMPARE(copyFile, savedBytes(byDriver, dir.filePath(QStringLiteral("driver.DLL"))));
        compareTables(qpos::ado_xml::load(dir.filePath(QStringLiteral("copy.DLL"))), byCopy);

        // Without a date column the driver reads the statement as it stands; the copy still agrees.
        const QString plain = QStringLiteral("select id, name, short, price, flag from every_type order by id");
        compareTables(server.queryTable(plain, {}, ServerConnection::Transfer::WhileRowsFlow), server.queryTable(plain));
    }

    // A copy that fails half way leaves the connection ready for the next call.
    void failureHalfWay_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("server error after some rows") << "select 1 / (500 - g) as n from generate_series(1, 1000) g"
                                                      << "22012";
        QTest::newRow("a value the table cannot hold") << "select case when g = 700 then 'NaN'::float8 else g end as x "
                                                          "from generate_series(1, 1000) g"
                                                       << "unconvertible";
        QTest::newRow("no such table") << "select * from no_such_table" << "42P01";
    }

    void failureHalfWay()
    {
        QFETCH(QString, query);
        QFETCH(QString, outcome);
        PgTestServer db;
        ServerConnection server;
        server.open(db.station());

        QString failure = QStringLiteral("ok");
        try {
            server.queryTable(query, {}, ServerConnection::Transfer::WhileRowsFlow);
        } catch (const qpos::ServerError& e) {
            failure = e.sqlState();
        } catch (const qpos::MemTableError&) {
            failure = QStringLiteral("unconvertible");
        }
        QCOMPARE(failure, outcome);
        QVERIFY(server.isOpen());
        const MemTable next = server.queryTable(QStringLiteral("select g from generate_series(1, 3) g"), {},
                                                ServerConnection::Transfer::WhileRowsFlow);
        QCOMPARE(next.rowCount(), 3);
        // The statement time-out lifted for the transfer is back.
        QCOMPARE(qpos::test::scalar(server, QStringLiteral("select (current_setting('statement_timeout') <> '0')::int")), 1);
    }

    // The text form's escapes, nulls and field counts, without a server.
    void decodesTheTextForm()
    {
        MemTable t = decoderTable();
        qpos::CopyTextRows rows(t);
        rows.append("a\\tb\\\\c\\nd\\101\\x41\t42\t-12.5000\tt\t2026-02-17 08:30:00.5\n");
        rows.append("\\N\t\\N\t\\N\t\\N\t\\N");
        rows.append("\\\\N\t0\t0\tf\t2026-02-17");
        QCOMPARE(t.rowCount(), 3);
        QCOMPARE(t.text(0, 0), QStringLiteral("a\tb\\c\ndAA"));
        QCOMPARE(t.integer(0, 1), 42);
        QCOMPARE(t.number(0, 2), -12.5);
        QCOMPARE(t.flag(0, 3), true);
        QCOMPARE(t.wallClock(0, 4), MemTable::wallClockMs(QDate(2026, 2, 17), QTime(8, 30, 0, 500)));
        for (int c = 0; c < t.columnCount(); ++c)
            QVERIFY(t.isNull(1, c));
        QCOMPARE(t.text(2, 0), QStringLiteral("\\N"));
        QCOMPARE(t.flag(2, 3), false);
    }

    void malformedRowsAreNotKept_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("a field short") << QByteArray("x\t1\t1\tt");
        QTest::newRow("a field over") << QByteArray("x\t1\t1\tt\t\\N\tmore");
        QTest::newRow("integer out of range") << QByteArray("x\t2147483648\t1\tt\t\\N");
        QTest::newRow("not a number") << QByteArray("x\t1\t1,5\tt\t\\N");
        QTest::newRow("not a flag") << QByteArray("x\t1\t1\ttrue\t\\N");
    }

    void malformedRowsAreNotKept()
    {
        QFETCH(QByteArray, line);
        MemTable t = decoderTable();
        qpos::CopyTextRows rows(t);
        rows.append("kept\t1\t1\tt\t\\N");
        QVERIFY_THROWS_EXCEPTION(qpos::MemTableError, rows.append(std::string_view(line.constData(), size_t(line.size()))));
        QCOMPARE(t.rowCount(), 1);
        QCOMPARE(t.text(0, 0), QStringLiteral("kept"));
    }
};

QTEST_MAIN(TestPgCopyRows)
#include "tst_pg_copyrows.moc"
