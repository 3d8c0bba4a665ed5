// Server calls through a real TCP link that stalls or crawls: every call ends within its deadline,
// and a table that still arrives is never cut.
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "PgTestServer.h"
#include "SaleRecord.h"
#include "ServerCalls.h"
#include "ServerConnection.h"
#include "TcpProxy.h"
#include "TestDoubles.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using qpos::ServerConnection;
using qpos::ServerError;
using qpos::ServerSettings;

namespace {

// The station's settings through the proxy, with short time-outs: 1 s on the server, 1 s margin.
ServerSettings throughProxy(const qpos::test::PgTestServer& db, const qpos::test::TcpProxy& proxy)
{
    ServerSettings settings = db.station();
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = proxy.port();
    settings.statementTimeoutMs = 1000;
    settings.clientMarginMs = 1000;
    return settings;
}

} // namespace

class TestDeadline : public QObject {
    Q_OBJECT

private slots:
    void frozenLinkEndsTheCall_data();
    void frozenLinkEndsTheCall();
    void slowCopyIsNotCut();
    void shorterDeadlineOnTheConnectionsThread();
};

void TestDeadline::frozenLinkEndsTheCall_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("login's server clock") << "clock";
    QTest::newRow("table copy") << "copy";
    QTest::newRow("sale upload") << "upload";
    QTest::newRow("commit") << "commit";
    QTest::newRow("procedure call") << "procedure";
}

void TestDeadline::frozenLinkEndsTheCall()
{
    QFETCH(QString, call);
    qpos::test::FakeServices fakes;
    qpos::test::PgTestServer db;
    qpos::test::TcpProxy proxy(qpos::test::PgTestServer::port());
    ServerConnection server;
    server.open(throughProxy(db, proxy));

    QTemporaryDir dir;
    const QString localPath = dir.filePath(QStringLiteral("ZelkPos.Dll"));
    createLocalDatabase(localPath, "deadline-key");
    qpos::LocalDatabase local(localPath, "deadline-key");
    TStoredProc master, line;
    BindSaleProcs(master, line, server);
    RetailMRow row;
    FillLocalSaleMaster(row, 1, 1, QStringLiteral("0126020910001"), 5, QStringLiteral("01"), QStringLiteral("RMB"),
                        QStringLiteral("A"), {}, {}, QStringLiteral("RMB"), 1, 5, 5, QDateTime::currentDateTime(),
                        QStringLiteral("01"), QStringLiteral("01"), {}, {}, {}, QStringLiteral("0"),
                        QStringLiteral("0"), false);
    RetailMTable(local).append(row);
    RetailDRow lineRow;
    FillLocalSaleDetail(lineRow, 1, 1, row.JvdFlow_no, QStringLiteral("01"), QStringLiteral("6900000000014"), 5, 5, 1,
                        5, QStringLiteral("A"), QStringLiteral("01"), {}, QStringLiteral("01"), row.JvdUserDate,
                        QStringLiteral("0"));
    RetailDTable(local).append(lineRow);
    if (call == QLatin1String("commit"))
        server.begin();

    proxy.freeze(true);
    const std::function<void()> calls[] = {
        [&] { server.queryTable(QStringLiteral("select getdate() as mydate")); },
        [&] {
            server.queryTable(QStringLiteral("select g from generate_series(1, 1000) g"), {},
                              ServerConnection::Transfer::WhileRowsFlow);
        },
        [&] { UploadUnsentSales(local, server, master, line, {}); },
        [&] { server.commit(); },
        [&] { server.callProcedure(QStringLiteral("Sp_Jvd_MemberCard_Info;1"), {{QStringLiteral("card_no"), "1"}}); },
    };
    const QStringList names{"clock", "copy", "upload", "commit", "procedure"};
    QElapsedTimer waited;
    waited.start();
    try {
        calls[names.indexOf(call)]();
        QFAIL("the call ended without an error");
    } catch (const ServerError& e) {
        QVERIFY2(!e.isRefusedForValues(), "a link that froze is never a refusal of the sale's values");
    }
    // 1 s on the server and 1 s margin; the whole upload may add a call or two of its own.
    QVERIFY2(waited.elapsed() < 8000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(waited.elapsed() >= 1900);
    QVERIFY(!server.isOpen());   // the link is given up: the caller goes offline
    QCOMPARE(RetailMTable(local).unsent().size(), size_t(1));
}

void TestDeadline::slowCopyIsNotCut()
{
    qpos::test::PgTestServer db;
    qpos::test::TcpProxy proxy(qpos::test::PgTestServer::port());
    ServerConnection server;
    server.open(throughProxy(db, proxy));
    // About 800 kB at 200 kB/s: four seconds, longer than the statement time-out and the deadline.
    const QString big = QStringLiteral("select g, repeat('x', 200) as filler from generate_series(1, 4000) g");
    proxy.throttle(200 * 1024);
    QElapsedTimer took;
    took.start();
    const qpos::MemTable table = server.queryTable(big, {}, ServerConnection::Transfer::WhileRowsFlow);
    QCOMPARE(table.rowCount(), 4000);
    QVERIFY2(took.elapsed() > 2500, "the link was not slow: the test shows nothing");

    // The statement time-out is back for every other call, and an ordinary call is still bounded.
    proxy.throttle(0);
    QCOMPARE(server.queryTable(QStringLiteral("select current_setting('statement_timeout') as t")).text(0, 0),
             QStringLiteral("1s"));
    proxy.throttle(200 * 1024);
    QVERIFY_THROWS_EXCEPTION(ServerError, server.queryTable(big));
}

// The sales screen's calls: on the connection's own thread, cut after their shorter deadline, told in
// the station's words; the connection refuses a call from another thread.
void TestDeadline::shorterDeadlineOnTheConnectionsThread()
{
    qpos::test::PgTestServer db;
    qpos::test::TcpProxy proxy(qpos::test::PgTestServer::port());
    qpos::CallThread thread;
    ServerConnection server;
    server.setCallThread(&thread);
    ServerSettings settings = throughProxy(db, proxy);
    settings.statementTimeoutMs = 15000;   // the station's own: 20 s with the margin
    qpos::onServerThread(server, [&] { server.open(settings); });
    QVERIFY_THROWS_EXCEPTION(ServerError, server.queryTable(QStringLiteral("select 1")));
    QCOMPARE(qpos::onServerThread(server, [&] { return server.queryTable(QStringLiteral("select 7 as n")).text(0, 0); }),
             QStringLiteral("7"));

    proxy.freeze(true);
    QElapsedTimer waited;
    waited.start();
    try {
        qpos::onServerThread(server, [&] { server.queryTable(QStringLiteral("select getdate() as mydate")); },
                             std::chrono::milliseconds(1500));
        QFAIL("the call over the frozen link did not fail");
    } catch (const ServerError& e) {
        QCOMPARE(e.kind(), ServerError::Kind::Deadline);
        QCOMPARE(e.cashierText(), QStringLiteral("数据库服务器2秒内没有应答，连接已断开。"));
    }
    QVERIFY2(waited.elapsed() >= 1400 && waited.elapsed() < 6000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(!qpos::onServerThread(server, [&] { return server.isOpen(); }));
    try {
        qpos::onServerThread(server, [&] { server.queryTable(QStringLiteral("select 1")); });
        QFAIL("a closed connection answered");
    } catch (const ServerError& e) {
        QCOMPARE(e.cashierText(), QStringLiteral("无法连接数据库服务器。"));
        QVERIFY(!e.cashierText().contains(QStringLiteral("127.0.0.1")));
    }
    proxy.freeze(false);
}

QTEST_MAIN(TestDeadline)
#include "tst_pg_deadline.moc"
