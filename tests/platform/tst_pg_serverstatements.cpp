// The server connection's kept statements, its calls of many procedures in one statement, and the
// timestamps of queryTable, on a real PostgreSQL.
#include "PgTestServer.h"
#include "ServerConnection.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTest>

#include <cstdlib>
#include <ctime>
#include <functional>

using qpos::FieldType;
using qpos::MemTable;
using qpos::ServerConnection;
using qpos::ServerError;
using qpos::test::PgTestServer;
using qpos::test::outcome;
using qpos::test::scalar;

namespace {

// Warnings of the SQL driver ("Unable to free statement") while a test runs.
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;
void recordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// Procedures that record their calls in order: log_a(k, tag default 'a'), log_b(k) (fails for k < 0).
const char* const kLogSchema = R"(
    create table call_log (n integer generated always as identity primary key, who text, k integer);
    create function log_a(k integer, tag text default 'a') returns void language sql volatile as
      $$ insert into call_log (who, k) values (tag, k) $$;
    create function log_b(k integer) returns void language plpgsql volatile as $$
    begin
        if k < 0 then
            raise exception using errcode = 'QP002', message = 'refused';
        end if;
        insert into call_log (who, k) values ('b', k);
    end $$;
)";

QStringList callLog(ServerConnection& server)
{
    QStringList calls;
    QSqlQuery q = server.exec(QStringLiteral("select who, k from call_log order by n"));
    while (q.next())
        calls << q.value(0).toString() + q.value(1).toString();
    return calls;
}

} // namespace

class TestServerStatements : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A zone that skips an hour, for the wall-clock cases; the connections take it as their
        // session zone.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        g_previousHandler = qInstallMessageHandler(recordWarnings);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }
    void init() { g_warnings.clear(); }

    // A statement run again is not prepared again, its values are the new ones, and a wrong number
    // of values is refused instead of being made up from the last call's.
    void keptStatementTakesNewValues()
    {
        PgTestServer db;
        db.exec(QStringLiteral("create table t (id integer generated always as identity, v text, n numeric, at timestamp)"));
        ServerConnection server;
        server.open(db.superuser());
        const QString insert = QStringLiteral("insert into t (v, n, at) values (?, ?, ?)");
        const QString awkward = QStringLiteral("O'Brien \\ x'); drop table t; -- 收银");
        const QDateTime when(QDate(2026, 2, 9), QTime(10, 5, 5, 123));
        server.run(insert, {awkward, 1.25, when});
        server.run(insert, {QVariant(), 2.5, QDateTime()});
        server.run(insert, {QStringLiteral("third"), 3, when.addDays(1)});

        QCOMPARE(scalar(server, QStringLiteral("select count(*) from pg_prepared_statements where statement like '%insert into t%'")), 1);
        QSqlQuery q = server.exec(QStringLiteral("select v, n::text, to_char(at, 'YYYY-MM-DD HH24:MI:SS.MS') from t order by id"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), awkward);
        QCOMPARE(q.value(1).toString(), QStringLiteral("1.25"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("2026-02-09 10:05:05.123"));
        QVERIFY(q.next());
        QVERIFY(q.isNull(0));
        QVERIFY(q.isNull(2));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("third"));

        QCOMPARE(outcome([&] { server.run(insert, {QStringLiteral("short")}); }), QStringLiteral("failed"));
        QCOMPARE(scalar(server, QStringLiteral("select count(*) from t")), 3);
    }

    // Kept statements that fail inside a transaction (as a resent sale does) leave the connection
    // usable, and nothing is freed while the transaction is aborted.
    void failuresInsideTransactions()
    {
        PgTestServer db;
        db.exec(QString::fromLatin1(kLogSchema));
        ServerConnection server;
        server.open(db.superuser());
        const QString call = QStringLiteral("select log_b(?)");

        // The first call of a text fails: nothing is kept of it.
        server.begin();
        QCOMPARE(outcome([&] { server.run(call, {-1}); }), QStringLiteral("QP002"));
        server.rollback();

        server.begin();
        server.savepoint(QStringLiteral("a"));
        server.run(call, {1});
        server.savepoint(QStringLiteral("b"));
        QCOMPARE(outcome([&] { server.run(call, {-2}); }), QStringLiteral("QP002"));
        server.rollbackToSavepoint(QStringLiteral("b"));
        server.run(call, {3});
        server.commit();

        QCOMPARE(callLog(server), (QStringList{QStringLiteral("b1"), QStringLiteral("b3")}));
        QCOMPARE(scalar(server, QStringLiteral("select count(*) from pg_prepared_statements where statement like '%log_b%'")), 1);
        server.close();
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    // The parameter list read in the same round trip as the call follows every change of the
    // procedure on the server: a new parameter with a default, another result, a renamed parameter.
    void listReadWithTheCallFollowsTheProcedure()
    {
        PgTestServer db;
        auto define = [&](const QString& signature, const QString& result, const QString& body) {
            db.exec(QStringLiteral("drop function if exists probe; create function probe(%1) returns table (%2) "
                                   "language sql as $$ %3 $$").arg(signature, result, body));
        };
        define(QStringLiteral("a text"), QStringLiteral("r text"), QStringLiteral("select 'v1:' || a"));
        ServerConnection server;
        server.open(db.superuser());
        const auto call = [&](const QVariantHash& params) {
            QSqlQuery& q = server.refreshAndCallProcedure(QStringLiteral("Probe;1"), params);
            return q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
        };

        QCOMPARE(call({{QStringLiteral("@A"), QStringLiteral("x")}}), QStringLiteral("v1:x"));
        // Together from the second call on; a quote and a backslash come back as they went.
        QCOMPARE(call({{QStringLiteral("a"), QStringLiteral("O'B\\n")}}), QStringLiteral("v1:O'B\\n"));
        QCOMPARE(scalar(server, QStringLiteral("select count(*) from pg_prepared_statements where name like 'qpos_together_%'")), 2);

        define(QStringLiteral("a text, b text default 'd'"), QStringLiteral("r text"), QStringLiteral("select 'v2:' || a || b"));
        QCOMPARE(call({{QStringLiteral("a"), QStringLiteral("z")}}), QStringLiteral("v2:zd"));
        QCOMPARE(server.procedureParameters(QStringLiteral("Probe;1")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(call({{QStringLiteral("a"), QStringLiteral("z")}, {QStringLiteral("b"), QStringLiteral("e")}}), QStringLiteral("v2:ze"));

        define(QStringLiteral("a text"), QStringLiteral("n integer, r text"), QStringLiteral("select 7, 'v3:' || a"));
        QSqlQuery& q = server.refreshAndCallProcedure(QStringLiteral("Probe;1"), {{QStringLiteral("a"), QStringLiteral("w")}});
        QVERIFY(q.next());
        QCOMPARE(q.value(QStringLiteral("n")).toInt(), 7);
        QCOMPARE(q.value(QStringLiteral("r")).toString(), QStringLiteral("v3:w"));

        define(QStringLiteral("renamed text"), QStringLiteral("r text"), QStringLiteral("select 'v4:' || renamed"));
        QCOMPARE(outcome([&] { call({{QStringLiteral("a"), QStringLiteral("w")}}); }), QStringLiteral("42703"));
        QCOMPARE(call({{QStringLiteral("renamed"), QStringLiteral("u")}}), QStringLiteral("v4:u"));

        db.exec(QStringLiteral("drop function probe"));
        QCOMPARE(outcome([&] { call({{QStringLiteral("renamed"), QStringLiteral("u")}}); }), QStringLiteral("42883"));
        // The connection stays usable.
        QCOMPARE(scalar(server, QStringLiteral("select 5")), 5);
        define(QStringLiteral("renamed text"), QStringLiteral("r text"), QStringLiteral("select 'v5:' || renamed"));
        QCOMPARE(call({{QStringLiteral("renamed"), QStringLiteral("t")}}), QStringLiteral("v5:t"));
        QCOMPARE(call({{QStringLiteral("renamed"), QStringLiteral("s")}}), QStringLiteral("v5:s"));
    }

    // A kept statement whose result changed shape on the server is prepared afresh: at once outside a
    // transaction; inside one the call fails (the transaction is lost anyway) and the next one is new.
    void changedFunctionIsPreparedAfresh()
    {
        PgTestServer db;
        db.exec(QStringLiteral("create function answer(k integer) returns integer language sql as $$ select 42 + k $$"));
        ServerConnection server;
        server.open(db.superuser());
        QSqlQuery* q = &server.callProcedure(QStringLiteral("Answer;1"), {{QStringLiteral("@k"), 0}});
        QVERIFY(q->next());
        QCOMPARE(q->value(0).toInt(), 42);
        server.run(QStringLiteral("select * from answer(?)"), {1});

        db.exec(QStringLiteral("drop function answer(integer); "
                               "create function answer(k integer) returns table (a integer, b text) language sql "
                               "as $$ select k, 'x'::text $$"));
        q = &server.callProcedure(QStringLiteral("Answer;1"), {{QStringLiteral("@k"), 7}});
        QVERIFY(q->next());
        QCOMPARE(q->value(QStringLiteral("b")).toString(), QStringLiteral("x"));
        QCOMPARE(q->value(QStringLiteral("a")).toInt(), 7);

        // The other kept statement still has the old shape.
        server.begin();
        QCOMPARE(outcome([&] { server.run(QStringLiteral("select * from answer(?)"), {2}); }), QStringLiteral("0A000"));
        server.rollback();
        QCOMPARE(outcome([&] { server.run(QStringLiteral("select * from answer(?)"), {3}); }), QStringLiteral("ok"));
    }

    // Many calls of several procedures keep their order across the runs of one statement and across
    // statements; a call leaving out a parameter with a default starts a run of its own.
    void callsKeepTheirOrder()
    {
        PgTestServer db;
        db.exec(QString::fromLatin1(kLogSchema));
        ServerConnection server;
        server.open(db.superuser());

        QList<ServerConnection::ProcedureCall> calls;
        QStringList expected;
        auto a = [&](int k, const QString& tag = QString()) {
            QVariantHash params{{QStringLiteral("@K"), k}};
            if (!tag.isNull())
                params.insert(QStringLiteral("tag"), tag);
            calls.append({QStringLiteral("Log_A;1"), params});
            expected << (tag.isNull() ? QStringLiteral("a") : tag) + QString::number(k);
        };
        auto b = [&](int k) {
            calls.append({QStringLiteral("log_b"), {{QStringLiteral("k"), k}}});
            expected << QStringLiteral("b%1").arg(k);
        };
        for (int k = 0; k < 3; ++k)
            a(k);
        b(3);
        b(4);
        a(5, QStringLiteral("t"));
        for (int k = 6; k < 26; ++k)
            a(k);
        for (int k = 26; k < 41; ++k)
            b(k);

        server.runProcedureCalls(calls);
        QCOMPARE(callLog(server), expected);
        // Still checked as a single call is: a parameter the procedure does not have.
        QCOMPARE(outcome([&] {
                     server.runProcedureCalls({{QStringLiteral("log_b"), {{QStringLiteral("nosuch"), 1}}}});
                 }),
                 QStringLiteral("42703"));
    }

    // At once: one statement, its own transaction. A failing call leaves nothing of the others; more
    // calls than one statement holds are refused before anything is sent.
    void callsAtOnceAreAllOrNothing()
    {
        PgTestServer db;
        db.exec(QString::fromLatin1(kLogSchema));
        ServerConnection server;
        server.open(db.superuser());

        QList<ServerConnection::ProcedureCall> calls;
        for (int k = 1; k < ServerConnection::kCallsPerStatement; ++k)
            calls.append({QStringLiteral("log_a"), {{QStringLiteral("k"), k}}});
        calls.append({QStringLiteral("log_b"), {{QStringLiteral("k"), -1}}});
        QCOMPARE(outcome([&] { server.runProcedureCallsAtOnce(calls); }), QStringLiteral("QP002"));
        QCOMPARE(callLog(server), QStringList());

        calls.last() = {QStringLiteral("log_b"), {{QStringLiteral("k"), 16}}};
        QVERIFY(server.runProcedureCallsAtOnce(calls));
        QCOMPARE(callLog(server).size(), ServerConnection::kCallsPerStatement);
        QCOMPARE(callLog(server).last(), QStringLiteral("b16"));

        calls.append({QStringLiteral("log_b"), {{QStringLiteral("k"), 17}}});
        QVERIFY(!server.runProcedureCallsAtOnce(calls));
        QCOMPARE(callLog(server).size(), ServerConnection::kCallsPerStatement);
    }

    void refusedForItsValues_data()
    {
        QTest::addColumn<QString>("sql");       // <terminated>: the server ends the session first
        QTest::addColumn<QString>("sqlState");  // empty: not compared
        QTest::addColumn<bool>("refused");
        QTest::newRow("numeric overflow") << "select 1999999999998::numeric(16,4)" << "22003" << true;
        QTest::newRow("division by zero") << "select 1 / (? - 1)" << "22012" << true;
        QTest::newRow("not a number") << "select ('x' || ?)::integer" << "22P02" << true;
        QTest::newRow("null where none may be") << "insert into kinds (k) values (null)" << "23502" << true;
        QTest::newRow("key already there") << "insert into kinds (k) values (?)" << "23505" << true;
        QTest::newRow("sale functions' refusal") << "select raise_state('QP003')" << "QP003" << true;
        QTest::newRow("already stored") << "select raise_state('QP001')" << "QP001" << false;
        QTest::newRow("conflict") << "select raise_state('QP002')" << "QP002" << false;
        QTest::newRow("a plain exception") << "select raise_state('P0001')" << "P0001" << false;
        QTest::newRow("a missing function") << "select no_such_function(?)" << "42883" << false;
        QTest::newRow("statement time-out") << "select pg_sleep(? * 5)" << "57014" << false;
        QTest::newRow("session ended by the server") << "<terminated>" << "" << false;
    }

    // Which failures are the server refusing the values sent (a sale so refused is set aside), told
    // from the answers of a real PostgreSQL; a link that drops or a call that runs out of time never is.
    void refusedForItsValues()
    {
        QFETCH(QString, sql);
        QFETCH(QString, sqlState);
        QFETCH(bool, refused);
        PgTestServer db;
        db.exec(QStringLiteral(
            "create table kinds (k integer not null primary key); insert into kinds values (1); "
            "create function raise_state(state text) returns void language plpgsql as "
            "$$ begin raise exception using errcode = state, message = 'answered ' || state; end $$;"));
        qpos::ServerSettings settings = db.superuser();
        settings.statementTimeoutMs = 200;
        ServerConnection server;
        server.open(settings);
        if (sql == QLatin1String("<terminated>")) {
            const qlonglong pid = scalar(server, QStringLiteral("select pg_backend_pid()"));
            ServerConnection admin;
            admin.open(db.superuser());
            QCOMPARE(scalar(admin, QStringLiteral("select count(*) where pg_terminate_backend(?)"), {pid}), 1);
            sql = QStringLiteral("select ?");
        }
        try {
            server.run(sql, sql.contains(QLatin1Char('?')) ? QVariantList{1} : QVariantList{});
            QFAIL("the statement did not fail");
        } catch (const ServerError& e) {
            if (!sqlState.isEmpty())
                QCOMPARE(e.sqlState(), sqlState);
            QCOMPARE(e.isRefusedForValues(), refused);
        }
    }

    void timestampsAreWallClock_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<QString>("wallClock");   // empty: null

        QTest::newRow("timestamp") << "timestamp '2026-02-17 08:30:00.123'" << false << FieldType::DateTime
                                   << "2026-02-17T08:30:00.123";
        QTest::newRow("in a transaction") << "timestamp '2026-02-17 08:30:00.123'" << true << FieldType::DateTime
                                          << "2026-02-17T08:30:00.123";
        QTest::newRow("microseconds cut") << "timestamp '2026-12-31 23:59:59.9996'" << false << FieldType::DateTime
                                          << "2026-12-31T23:59:59.999";
        // The hour the zone skips: the driver's own conversion loses it.
        QTest::newRow("skipped hour") << "timestamp '2026-03-29 02:30:00'" << false << FieldType::DateTime
                                      << "2026-03-29T02:30:00.000";
        QTest::newRow("date") << "date '2026-02-17'" << false << FieldType::Date << "2026-02-17T00:00:00.000";
        QTest::newRow("infinity") << "'infinity'::timestamp" << false << FieldType::DateTime << "";
        QTest::newRow("null") << "null::timestamp" << false << FieldType::DateTime << "";
    }

    void timestampsAreWallClock()
    {
        QFETCH(QString, expression);
        QFETCH(bool, inTransaction);
        QFETCH(FieldType, type);
        QFETCH(QString, wallClock);
        PgTestServer db;
        ServerConnection server;
        server.open(db.superuser());
        QCOMPARE(scalar(server, QStringLiteral("select count(*) where current_setting('TimeZone') = 'Europe/Berlin'")), 1);

        if (inTransaction)
            server.begin();
        const MemTable t = server.queryTable(
            QStringLiteral("select 'x'::text as before, %1 as \"When \"\"odd\"\"\", 7 as after where ? = 1").arg(expression),
            {1});
        if (inTransaction)
            server.commit();
        QCOMPARE(t.rowCount(), 1);
        QCOMPARE(t.columnCount(), 3);
        QCOMPARE(t.columns().at(1).name, QStringLiteral("When \"odd\""));
        QCOMPARE(t.columns().at(1).type, type);
        QCOMPARE(t.text(0, 0), QStringLiteral("x"));
        QCOMPARE(t.number(0, 2), 7.0);
        if (wallClock.isEmpty()) {
            QVERIFY(t.isNull(0, 1));
        } else {
            const QDateTime expected = QDateTime::fromString(wallClock, Qt::ISODateWithMs);
            QCOMPARE(t.wallClock(0, 1), MemTable::wallClockMs(expected.date(), expected.time()));
        }
    }

    // What the column look-up cannot wrap still runs as it stands; an ordered result keeps its order.
    void queryShapes()
    {
        PgTestServer db;
        ServerConnection server;
        server.open(db.superuser());

        const MemTable ordered = server.queryTable(QStringLiteral(
            "select g, timestamp '2026-01-01' + g * interval '1 hour' as t from generate_series(1, 50) g order by g desc"));
        QCOMPARE(ordered.rowCount(), 50);
        for (int r = 0; r < 50; ++r) {
            QCOMPARE(ordered.number(r, 0), double(50 - r));
            QCOMPARE(ordered.wallClock(r, 1), MemTable::wallClockMs(QDate(2026, 1, 1)) + qint64(50 - r) * 3600000);
        }

        const MemTable shown = server.queryTable(QStringLiteral("show timezone"));
        QCOMPARE(shown.text(0, 0), QStringLiteral("Europe/Berlin"));
        const MemTable withComment = server.queryTable(
            QStringLiteral("select timestamp '2026-02-17 08:30:00' as t; -- the till's clock"));
        QCOMPARE(withComment.wallClock(0, 0), MemTable::wallClockMs(QDate(2026, 2, 17), QTime(8, 30)));
        QCOMPARE(outcome([&] { server.queryTable(QStringLiteral("select * from no_such_table")); }), QStringLiteral("42P01"));
    }
};

QTEST_MAIN(TestServerStatements)
#include "tst_pg_serverstatements.moc"
