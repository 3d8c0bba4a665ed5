// The deferred upload of stored sales against a real back office: every sale reaches the server
// exactly once, whatever step of an upload fails.
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "PgTestServer.h"
#include "SaleFixtures.h"
#include "SaleRecord.h"
#include "ServerConnection.h"
#include "TestDoubles.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using qpos::LocalDatabase;
using qpos::ServerConnection;
using qpos::ServerError;

namespace {

const QByteArray LocalKey = "sale-upload-test-key";

struct Payment {
    QString payWay;
    double customerAmount;
    double payAmount;
};

struct Line {
    QString goods;
    double price;
    double qty;
    QString sellWay = QStringLiteral("A");
};

QDateTime saleTime(int minute)
{
    return QDateTime(QDate(2026, 2, 9), QTime(10, minute, 5, 123));
}

// A stored sale as the checkout writes it: one RetailM row per payment way, one RetailD row per line.
void storeSale(LocalDatabase& db, const QString& flowNo, const QList<Payment>& payments, const QList<Line>& lines,
               const QDateTime& when, bool sent = false, const QString& cardNo = QString())
{
    double total = 0;
    for (const Line& l : lines)
        total += l.sellWay == QLatin1String("C") ? 0 : l.price * l.qty;
    // A sale paid by stored-value card names the card, as the till does.
    const bool byCard = std::any_of(payments.begin(), payments.end(),
                                    [](const Payment& p) { return p.payWay == QLatin1String("SAV"); });
    const QString card = cardNo.isEmpty() && byCard ? qpos::test::fixtureSaveCard() : cardNo;
    for (const Payment& p : payments) {
        RetailMRow row;
        FillLocalSaleMaster(row, 99, 99, flowNo, total, QStringLiteral("01"), p.payWay, QStringLiteral("A"),
                            card, QStringLiteral("VIP001"), QStringLiteral("RMB"), 1, p.customerAmount,
                            p.payAmount, when, QStringLiteral("1001"), flowNo.left(2), QString(), QString(),
                            QStringLiteral(" "), QStringLiteral("0"), QStringLiteral("0"), sent);
        RetailMTable(db).append(row);
    }
    for (const Line& l : lines) {
        RetailDRow row;
        const bool gift = l.sellWay == QLatin1String("C");
        FillLocalSaleDetail(row, 99, 99, flowNo, QStringLiteral("01"), l.goods, l.price, l.price, l.qty,
                            gift ? 0 : l.price * l.qty, l.sellWay, QStringLiteral("1001"), QString(),
                            QStringLiteral("C01"), when, QStringLiteral("0"));
        RetailDTable(db).append(row);
    }
}

// A sale paid in two ways, with two identical lines and a gift line.
const QString TwoWaySale = QStringLiteral("0126020910050");
const QString LaterSale = QStringLiteral("0126020910151");

void storeTwoWaySale(LocalDatabase& db, bool row1Sent = false)
{
    storeSale(db, TwoWaySale,
              {{QStringLiteral("RMB"), 50, 37.60005}, {QStringLiteral("SAV"), 12.4, 12.4}},
              {{QStringLiteral("6901234567890"), 12.5, 2},
               {QStringLiteral("6901234567890"), 12.5, 2},
               {QStringLiteral("6909999000011"), 3.2, 1, QStringLiteral("C")}},
              saleTime(5));
    if (row1Sent) {
        const auto rows = RetailMTable(db).rowsOfSale(TwoWaySale);
        RetailMTable(db).markSentByRowIds({rows.at(0).row_id});
    }
}

const QString EarlierSale = QStringLiteral("0126020910001");

void storeEarlierSale(LocalDatabase& db)
{
    storeSale(db, EarlierSale, {{QStringLiteral("RMB"), 5, 5}}, {{QStringLiteral("6900000000024"), 5, 1}}, saleTime(1));
}

void storeLaterSale(LocalDatabase& db)
{
    storeSale(db, LaterSale, {{QStringLiteral("RMB"), 10, 8.8}}, {{QStringLiteral("6900000000017"), 8.8, 1}},
              saleTime(15));
}

// Wraps the real link: records every step, and throws at step `failAt` (before or after doing it).
// With `wholeSale` a sale first goes as one statement (step "sale"), as the station sends it; without,
// the link cannot, and every sale goes group by group.
class FailingLink final : public SaleUploadLink {
public:
    explicit FailingLink(SaleUploadLink& inner) : m_inner(inner) {}

    int failAt = 0;
    bool failAfter = false;
    bool wholeSale = false;
    QStringList steps;

    bool sendSale(TStoredProc& masterProc, const QList<QVariantHash>& masters, TStoredProc& lineProc,
                  const QList<QVariantHash>& lines) override
    {
        bool sent = false;
        if (wholeSale)
            step(QStringLiteral("sale"), [&] { sent = m_inner.sendSale(masterProc, masters, lineProc, lines); });
        return sent;
    }

    void begin() override { step(QStringLiteral("begin"), [&] { m_inner.begin(); }); }
    void savepoint(const QString& name) override { step(QStringLiteral("savepoint"), [&] { m_inner.savepoint(name); }); }
    void rollbackToSavepoint(const QString& name) override
    {
        step(QStringLiteral("rollback to savepoint"), [&] { m_inner.rollbackToSavepoint(name); });
    }
    void callMaster(TStoredProc& proc) override { step(QStringLiteral("master"), [&] { m_inner.callMaster(proc); }); }
    void callLine(TStoredProc& proc) override { step(QStringLiteral("line"), [&] { m_inner.callLine(proc); }); }
    void commit() override { step(QStringLiteral("commit"), [&] { m_inner.commit(); }); }
    void rollback() override
    {
        steps << QStringLiteral("rollback");
        m_inner.rollback();
    }

private:
    template <typename F>
    void step(const QString& name, F&& f)
    {
        steps << name;
        const bool fail = steps.size() == failAt;
        if (fail && !failAfter)
            throw ServerError(QStringLiteral("injected failure before ") + name);
        f();
        if (fail && failAfter)
            throw ServerError(QStringLiteral("injected failure after ") + name);
    }
    SaleUploadLink& m_inner;
};

} // namespace

class TestSaleUpload : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<qpos::test::PgTestServer> m_pg;
    std::unique_ptr<ServerConnection> m_server;
    std::unique_ptr<ServerConnection> m_admin;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LocalDatabase> m_local;
    std::unique_ptr<qpos::test::FakeServices> m_fakes;
    TStoredProc m_master;
    TStoredProc m_line;

    int serverInt(const QString& sql, const QVariantList& params = {})
    {
        QSqlQuery q = m_admin->exec(sql, params);
        if (!q.next())
            return -1;
        return q.value(0).toInt();
    }
    int serverMasters(const QString& flowNo)
    {
        return serverInt(QStringLiteral("select count(*) from JvdPosFlowMaster where JvdFlow_no = ?"), {flowNo});
    }
    int serverLines(const QString& flowNo)
    {
        return serverInt(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = ?"), {flowNo});
    }
    // Rows of the sale that still read unsent locally.
    int unsentRows(const QString& flowNo)
    {
        int n = 0;
        for (const RetailMRow& r : RetailMTable(*m_local).rowsOfSale(flowNo))
            n += r.send_success ? 0 : 1;
        return n;
    }
    // Sends the sale's rows directly, in a committed transaction of another connection: what an older
    // run left on the server.
    // With `lastLineOnly` the amount differs in the last line alone, with `linesOnly` in the lines alone.
    void sendDirectly(const QString& flowNo, const QList<int>& masterRows, bool withLines, double amountDelta = 0,
                      bool lastLineOnly = false, bool linesOnly = false)
    {
        ServerConnection other;
        other.open(m_pg->station());
        TStoredProc m, l;
        BindSaleProcs(m, l, other);
        const auto rows = RetailMTable(*m_local).rowsOfSale(flowNo);
        other.begin();
        for (int i : masterRows) {
            const RetailMRow& r = rows.at(i);
            SetSaleMasterParams(m, r.JvdFlow_id, r.JvdFlow_no, r.JvdSaleAmount + (linesOnly ? 0 : amountDelta), r.JvdBranchNo,
                                r.JvdPayWay, r.JvdSellWay, r.JvdCardNo, r.JvdVipNo, r.JvdCoinNo, r.JvdCoinRate,
                                r.JvdCustomerAmount, r.JvdPayAmount, r.JvdUserDate, r.JvdUserID, r.JvdShoppeNo,
                                r.JvdSaleMan, r.JvdMemo, r.JvdSourceSheetNo, r.JvdRemotFlag, r.JvdExchangeFlage);
            m.execute();
        }
        if (withLines) {
            const std::vector<RetailDRow> lines = RetailDTable(*m_local).linesOfSale(flowNo);
            for (const RetailDRow& d : lines) {
                const double delta = !lastLineOnly || &d == &lines.back() ? amountDelta : 0;
                SetSaleDetailParams(l, d.JvdFlow_id, d.JvdFlow_no, d.JvdBranchNo, d.JvdMercherdiseNo, d.JvdSprice,
                                    d.JvdSalePrice, d.JvdSaleQty, d.JvdSaleMoney + delta, d.JvdSellWay, d.JvdUserID,
                                    d.JvdSaleMan, d.JvdShoppeNo, d.JvdUserDate, d.JvdRemotFlag);
                l.execute();
            }
        }
        other.commit();
    }
    UploadTally runUpload(SaleUploadLink& link, const UploadOnFalse& onFalse = {})
    {
        UploadOnFalse answer = onFalse;
        if (!answer) {
            answer = [](const QString& flowNo, const QString&) {
                QTest::qFail(qPrintable(QStringLiteral("unexpected False for ") + flowNo), __FILE__, __LINE__);
                return false;
            };
        }
        return UploadUnsentSales(*m_local, link, m_master, m_line, answer);
    }
    // The run set aside the one sale `flowNo` for `why`, and showed nothing.
    void checkSetAsideQuietly(const UploadTally& tally, const QString& flowNo, SaleUploadResult why)
    {
        QCOMPARE(tally.setAside.size(), size_t(1));
        QCOMPARE(tally.setAside.front().flowNo, flowNo);
        QCOMPARE(tally.setAside.front().why, why);
        QVERIFY(m_fakes->prompter.shown().empty());
    }
    UploadTally runUpload()
    {
        ServerSaleLink link(*m_server);
        return runUpload(link);
    }

private slots:
    void init()
    {
        ForgetReportedSales();
        m_fakes = std::make_unique<qpos::test::FakeServices>();
        m_pg = std::make_unique<qpos::test::PgTestServer>();
        qpos::test::addFixtureSaveCard(*m_pg);
        m_server = std::make_unique<ServerConnection>();
        m_server->open(m_pg->station());
        m_admin = std::make_unique<ServerConnection>();
        m_admin->open(m_pg->superuser());
        BindSaleProcs(m_master, m_line, *m_server);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        const QString path = m_dir->filePath(QStringLiteral("ZelkPos.Dll"));
        createLocalDatabase(path, LocalKey);
        m_local = std::make_unique<LocalDatabase>(path, LocalKey);
    }

    void cleanup()
    {
        m_local.reset();
        m_dir.reset();
        m_master.bind(nullptr, QString());
        m_line.bind(nullptr, QString());
        m_admin.reset();
        m_server.reset();
        m_pg.reset();
        m_fakes.reset();
    }

    void procedureObject()
    {
        QCOMPARE(m_master.parameterNames().size(), 20);
        QCOMPARE(m_line.parameterNames().size(), 14);
        QVERIFY_THROWS_EXCEPTION(ServerError, m_master.setParam(QStringLiteral("@NoSuchParam"), 1));
        m_master.setParam(QStringLiteral("JVDFLOW_NO"), QStringLiteral("x"));
        QCOMPARE(m_master.param(QStringLiteral("@JvdFlow_no")).toString(), QStringLiteral("x"));

        TStoredProc missing(m_server.get(), QStringLiteral("Sp_Jvd_NoSuch_Flow;1"));
        QVERIFY_THROWS_EXCEPTION(ServerError, missing.refresh());
        TStoredProc unbound;
        QVERIFY_THROWS_EXCEPTION(ServerError, unbound.refresh());
    }

    // A sale sent at once from the checkout's values and later resent from its stored rows is the
    // same sale, also for amounts that lie just below a half in the fifth decimal.
    void sentAtOnceThenResent_data()
    {
        QTest::addColumn<double>("amount");
        QTest::newRow("2.00005 less an ulp") << std::nextafter(2.00005, 0.0);
        QTest::newRow("0.12345 less an ulp") << std::nextafter(0.12345, 0.0);
        QTest::newRow("1234.56785 less an ulp") << std::nextafter(1234.56785, 0.0);
        QTest::newRow("99.99995 less an ulp, carries") << std::nextafter(99.99995, 0.0);
        QTest::newRow("negative") << -std::nextafter(37.60005, 0.0);
        QTest::newRow("plain") << 12.5;
    }
    void sentAtOnceThenResent()
    {
        QFETCH(double, amount);
        const QString flowNo = QStringLiteral("0126020910777");
        const QDateTime when = saleTime(7);
        m_server->begin();
        SetSaleMasterParams(m_master, 5, flowNo, amount, QStringLiteral("01"), QStringLiteral("RMB"),
                            QStringLiteral("A"), QString(), QString(), QStringLiteral("RMB"), 1, amount, amount, when,
                            QStringLiteral("1001"), QStringLiteral("01"), QString(), QString(), QString(),
                            QStringLiteral("0"), QStringLiteral("0"));
        m_master.execute();
        SetSaleDetailParams(m_line, 5, flowNo, QStringLiteral("01"), QStringLiteral("6901234567890"), amount, amount,
                            amount, amount, QStringLiteral("A"), QStringLiteral("1001"), QString(),
                            QStringLiteral("01"), when, QStringLiteral("0"));
        m_line.execute();
        m_server->commit();

        RetailMRow row;
        FillLocalSaleMaster(row, 1, 5, flowNo, amount, QStringLiteral("01"), QStringLiteral("RMB"),
                            QStringLiteral("A"), QString(), QString(), QStringLiteral("RMB"), 1, amount, amount, when,
                            QStringLiteral("1001"), QStringLiteral("01"), QString(), QString(), QString(),
                            QStringLiteral("0"), QStringLiteral("0"), false);
        RetailMTable(*m_local).append(row);
        RetailDRow line;
        FillLocalSaleDetail(line, 1, 5, flowNo, QStringLiteral("01"), QStringLiteral("6901234567890"), amount, amount,
                            amount, amount, QStringLiteral("A"), QStringLiteral("1001"), QString(),
                            QStringLiteral("01"), when, QStringLiteral("0"));
        RetailDTable(*m_local).append(line);

        const UploadTally tally = runUpload();   // a False here ("conflict") fails the test
        QCOMPARE(tally.rowsUploaded, 1);
        QCOMPARE(unsentRows(flowNo), 0);
        QCOMPARE(serverMasters(flowNo), 1);
        QCOMPARE(serverLines(flowNo), 1);
        QCOMPARE(serverInt(QStringLiteral("select count(*) from JvdPosFlowMaster where JvdSaleAmount = ?::numeric"),
                           {QString::number(row.JvdSaleAmount, 'f', 4)}),
                 1);
    }

    // Both payment rows and every line (two identical ones among them) reach the server once; the
    // second row of the sale finds itself sent and costs no server call.
    void twoWaySaleUploaded()
    {
        storeTwoWaySale(*m_local);
        storeLaterSale(*m_local);

        ServerSaleLink real(*m_server);
        FailingLink link(real);
        const UploadTally tally = runUpload(link);
        QCOMPARE(tally.rowsDone, 3);
        QCOMPARE(tally.rowsUploaded, 3);
        QCOMPARE(link.steps.count(QStringLiteral("begin")), 2);
        QCOMPARE(link.steps.count(QStringLiteral("master")), 3);
        QCOMPARE(link.steps.count(QStringLiteral("line")), 4);
        QVERIFY(!link.steps.contains(QStringLiteral("rollback")));

        QCOMPARE(serverMasters(TwoWaySale), 2);
        QCOMPARE(serverLines(TwoWaySale), 3);
        QCOMPARE(serverMasters(LaterSale), 1);
        QCOMPARE(serverLines(LaterSale), 1);
        QCOMPARE(unsentRows(TwoWaySale), 0);
        QCOMPARE(unsentRows(LaterSale), 0);

        // What the server holds is what the station stored: the amount tendered per row, the
        // time to the millisecond, money at four decimals, the blank source sheet.
        QSqlQuery q = m_admin->exec(QStringLiteral(
            "select JvdPayWay, JvdCustomerAmount::text, JvdPayAmount::text, JvdSaleAmount::text, "
            "       to_char(JvdUserDate, 'YYYY-MM-DD HH24:MI:SS.MS'), JvdSourceSheetNo, JvdVipNo, JvdShoppeNo "
            "  from JvdPosFlowMaster where JvdFlow_no = ? order by JvdPayWay"), {TwoWaySale});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("RMB"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("50.0000"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("37.6001"));
        QCOMPARE(q.value(3).toString(), QStringLiteral("50.0000"));
        QCOMPARE(q.value(4).toString(), QStringLiteral("2026-02-09 10:05:05.123"));
        QCOMPARE(q.value(5).toString(), QStringLiteral(" "));
        QCOMPARE(q.value(6).toString(), QStringLiteral("VIP001"));
        QCOMPARE(q.value(7).toString(), QStringLiteral("01"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("SAV"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("12.4000"));
        QCOMPARE(serverInt(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = ? "
                                          "and JvdSellWay = 'C' and JvdSaleMoney = 0 and JvdShoppeNo = 'C01'"),
                           {TwoWaySale}),
                 1);

        // Nothing is left to send: the next run makes no server call.
        FailingLink again(real);
        const UploadTally second = runUpload(again);
        QCOMPARE(second.rowsDone, 0);
        QVERIFY(again.steps.isEmpty());
        QCOMPARE(serverMasters(TwoWaySale), 2);
        QCOMPARE(serverLines(TwoWaySale), 3);
    }

    // The same sale's second row with PrevFlowNo of another sale, or called after its first row was
    // sent: whole-sale sending leaves nothing to double.
    void secondRowAlone()
    {
        storeTwoWaySale(*m_local);
        QVERIFY(UploadSaleRecord(TwoWaySale, QStringLiteral("sav"), QStringLiteral("0100000000000"), *m_local,
                                 m_master, m_line, *m_server));
        QCOMPARE(serverMasters(TwoWaySale), 2);
        QCOMPARE(serverLines(TwoWaySale), 3);
        QCOMPARE(unsentRows(TwoWaySale), 0);
        QVERIFY(UploadSaleRecord(TwoWaySale, QStringLiteral("RMB"), QString(), *m_local, m_master, m_line,
                                 *m_server));
        QCOMPARE(serverMasters(TwoWaySale), 2);
        QCOMPARE(serverLines(TwoWaySale), 3);
    }

    void failureAtEachStep_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<bool>("failAfter");
        QTest::addColumn<bool>("storedByFailedRun");
        // The steps of the two-way sale: begin, savepoint, master, savepoint, master, savepoint,
        // line, line, line, commit.
        const char* names[] = {"begin", "savepoint m1", "master 1", "savepoint m2", "master 2",
                               "savepoint lines", "line 1", "line 2", "line 3", "commit"};
        for (int k = 1; k <= 10; ++k) {
            QTest::addRow("before %s", names[k - 1]) << k << false << false;
            // After the step was done the server still holds nothing, except after the commit: the
            // answer to a commit that did happen was lost.
            QTest::addRow("after %s", names[k - 1]) << k << true << (k == 10);
        }
    }

    void failureAtEachStep()
    {
        QFETCH(int, failAt);
        QFETCH(bool, failAfter);
        QFETCH(bool, storedByFailedRun);
        storeTwoWaySale(*m_local);
        storeLaterSale(*m_local);

        ServerSaleLink real(*m_server);
        FailingLink failing(real);
        failing.failAt = failAt;
        failing.failAfter = failAfter;
        QVERIFY_THROWS_EXCEPTION(ServerError, runUpload(failing));
        QVERIFY(failing.steps.contains(QStringLiteral("rollback")));

        QCOMPARE(serverMasters(TwoWaySale), storedByFailedRun ? 2 : 0);
        QCOMPARE(serverLines(TwoWaySale), storedByFailedRun ? 3 : 0);
        QCOMPARE(unsentRows(TwoWaySale), 2);
        // The run stopped at the failing sale: the later one was not touched.
        QCOMPARE(serverMasters(LaterSale), 0);
        QCOMPARE(unsentRows(LaterSale), 1);

        // The connection is usable again and the next run sends everything, once.
        const UploadTally tally = runUpload();
        QCOMPARE(tally.rowsUploaded, 3);
        QCOMPARE(serverMasters(TwoWaySale), 2);
        QCOMPARE(serverLines(TwoWaySale), 3);
        QCOMPARE(serverMasters(LaterSale), 1);
        QCOMPARE(serverLines(LaterSale), 1);
        QCOMPARE(unsentRows(TwoWaySale), 0);
        QCOMPARE(unsentRows(LaterSale), 0);
    }

    // The local mark fails after the commit: the error reaches the caller with the sale on the server;
    // the next run is told the sale is there and only marks it.
    void markFailsAfterCommit()
    {
        storeTwoWaySale(*m_local);
        m_local->execScript(QStringLiteral(
            "create trigger refuse_mark before update on RetailM "
            "begin select raise(abort, 'disk full'); end;"));

        ServerSaleLink real(*m_server);
        FailingLink first(real);
        first.wholeSale = true;
        QVERIFY_THROWS_EXCEPTION(qpos::LocalDbError, runUpload(first));
        QCOMPARE(first.steps, QStringList{QStringLiteral("sale")});   // sent as the station sends it
        QCOMPARE(serverMasters(TwoWaySale), 2);
        QCOMPARE(serverLines(TwoWaySale), 3);
        QCOMPARE(unsentRows(TwoWaySale), 2);   // one local transaction: neither row marked

        m_local->execScript(QStringLiteral("drop trigger refuse_mark;"));
        FailingLink link(real);
        link.wholeSale = true;
        const UploadTally tally = runUpload(link);
        QCOMPARE(tally.rowsUploaded, 2);
        // The whole-sale statement is told the sale is there; group by group, the two masters are
        // skipped and the lines match the stored ones as a whole and add nothing.
        QCOMPARE(link.steps.value(0), QStringLiteral("sale"));
        QCOMPARE(link.steps.value(1), QStringLiteral("begin"));
        QCOMPARE(link.steps.count(QStringLiteral("rollback to savepoint")), 2);
        QCOMPARE(serverMasters(TwoWaySale), 2);
        QCOMPARE(serverLines(TwoWaySale), 3);
        QCOMPARE(unsentRows(TwoWaySale), 0);
    }

    void wholeSaleStatementFails_data()
    {
        QTest::addColumn<bool>("failAfter");
        QTest::newRow("before the statement") << false;
        // Stored, and the answer lost: the next run is told so and only marks the rows.
        QTest::newRow("answer lost after the statement") << true;
    }

    // The statement that sends a whole sale fails: the error reaches the caller, no row is marked,
    // and the next run leaves the sale on the server once with every row marked.
    void wholeSaleStatementFails()
    {
        QFETCH(bool, failAfter);
        storeTwoWaySale(*m_local);
        storeLaterSale(*m_local);

        ServerSaleLink real(*m_server);
        FailingLink failing(real);
        failing.wholeSale = true;
        failing.failAt = 1;
        failing.failAfter = failAfter;
        QVERIFY_THROWS_EXCEPTION(ServerError, runUpload(failing));
        QCOMPARE(failing.steps, QStringList{QStringLiteral("sale")});
        QCOMPARE(serverMasters(TwoWaySale), failAfter ? 2 : 0);
        QCOMPARE(serverLines(TwoWaySale), failAfter ? 3 : 0);
        QCOMPARE(unsentRows(TwoWaySale), 2);
        QCOMPARE(serverMasters(LaterSale), 0);

        FailingLink again(real);
        again.wholeSale = true;
        const UploadTally tally = runUpload(again);
        QCOMPARE(tally.rowsUploaded, 3);
        // A sale the server lacks goes as one statement and nothing else.
        QCOMPARE(again.steps.count(QStringLiteral("begin")), failAfter ? 1 : 0);
        QCOMPARE(serverMasters(TwoWaySale), 2);
        QCOMPARE(serverLines(TwoWaySale), 3);
        QCOMPARE(serverMasters(LaterSale), 1);
        QCOMPARE(serverLines(LaterSale), 1);
        QCOMPARE(unsentRows(TwoWaySale), 0);
        QCOMPARE(unsentRows(LaterSale), 0);
    }

    void olderRunSentPart_data()
    {
        QTest::addColumn<bool>("row1Marked");
        QTest::addColumn<QList<int>>("sentMasters");
        QTest::addColumn<bool>("sentLines");
        QTest::addColumn<int>("visited");
        // The older run stored row 1 and the lines and marked row 1, then failed on row 2.
        QTest::newRow("row 1 and lines sent, row 1 marked") << true << QList<int>{0} << true << 1;
        // The same, but the older run died before its mark.
        QTest::newRow("row 1 and lines sent, nothing marked") << false << QList<int>{0} << true << 2;
        // Everything on the server, nothing marked.
        QTest::newRow("whole sale sent, nothing marked") << false << QList<int>{0, 1} << true << 2;
    }

    // What an older run left on the server is recognised: the missing row is stored, the lines are
    // not doubled, every row ends marked.
    void olderRunSentPart()
    {
        QFETCH(bool, row1Marked);
        QFETCH(QList<int>, sentMasters);
        QFETCH(bool, sentLines);
        QFETCH(int, visited);
        storeTwoWaySale(*m_local, row1Marked);
        sendDirectly(TwoWaySale, sentMasters, sentLines);

        const UploadTally tally = runUpload();
        QCOMPARE(tally.rowsDone, visited);
        QCOMPARE(tally.rowsUploaded, visited);
        QCOMPARE(serverMasters(TwoWaySale), 2);
        QCOMPARE(serverLines(TwoWaySale), 3);
        QCOMPARE(serverInt(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = ? "
                                          "and JvdMercherdiseNo = '6901234567890'"), {TwoWaySale}),
                 2);
        QCOMPARE(unsentRows(TwoWaySale), 0);
    }

    void conflict_data()
    {
        QTest::addColumn<QList<int>>("heldMasters");
        QTest::addColumn<bool>("heldLines");
        QTest::addColumn<bool>("lastLineOnly");
        QTest::addColumn<bool>("linesOnly");
        QTest::newRow("a payment row with another amount") << QList<int>{0} << false << false << false;
        // Lines go only to a sale with a master row.
        QTest::newRow("lines with other amounts") << QList<int>{0} << true << false << true;
        QTest::newRow("the last line with another amount") << QList<int>{0, 1} << true << true << false;
    }

    // The server holds a key of the sale with other content: nothing of the sale is stored, its rows
    // stay unsent, and the run sets it aside for its caller to report, without a question, and goes
    // on. UploadSaleRecord, the checkout's way, tells the cashier which sale itself.
    void conflict()
    {
        QFETCH(QList<int>, heldMasters);
        QFETCH(bool, heldLines);
        QFETCH(bool, lastLineOnly);
        QFETCH(bool, linesOnly);
        storeTwoWaySale(*m_local);
        storeLaterSale(*m_local);
        sendDirectly(TwoWaySale, heldMasters, heldLines, 1.0, lastLineOnly, linesOnly);

        ServerSaleLink link(*m_server);
        const UploadTally tally = runUpload(link);   // a question here fails the test
        QCOMPARE(tally.rowsDone, 3);
        QCOMPARE(tally.rowsUploaded, 1);
        checkSetAsideQuietly(tally, TwoWaySale, SaleUploadResult::Conflict);

        // Only what was there before.
        QCOMPARE(serverMasters(TwoWaySale), int(heldMasters.size()));
        QCOMPARE(serverLines(TwoWaySale), heldLines ? 3 : 0);
        QCOMPARE(unsentRows(TwoWaySale), 2);
        QCOMPARE(serverMasters(LaterSale), 1);
        QCOMPARE(unsentRows(LaterSale), 0);

        m_fakes->prompter.answer(qpos::PromptAnswer::Ok);
        QVERIFY(!UploadSaleRecord(TwoWaySale, QStringLiteral("RMB"), QString(), *m_local, m_master, m_line,
                                  *m_server));
        QCOMPARE(m_fakes->prompter.shown().size(), size_t(1));
        const qpos::test::Prompt& box = m_fakes->prompter.shown().front();
        QCOMPARE(box.caption, QStringLiteral("提示"));
        QVERIFY2(box.text.contains(TwoWaySale) && box.text.contains(QStringLiteral("不一致")), qPrintable(box.text));
        QCOMPARE(serverMasters(TwoWaySale), int(heldMasters.size()));
        QCOMPARE(unsentRows(TwoWaySale), 2);
    }

    void refusedSaleIsSetAside_data()
    {
        QTest::addColumn<bool>("wholeSale");
        QTest::addColumn<bool>("lineBeyond");   // a line's amount, else a payment row's amount tendered
        QTest::newRow("a line, in one statement") << true << true;
        QTest::newRow("a line, group by group") << false << true;
        QTest::newRow("a payment row, in one statement") << true << false;
        QTest::newRow("a payment row, group by group") << false << false;
    }

    // A sale paid in two ways whose values the server refuses (a numeric overflow), between two
    // others: nothing of it is stored, both its rows stay unsent, the two others are sent once, and the
    // run neither asks nor shows anything. Every later run tries it again.
    void refusedSaleIsSetAside()
    {
        QFETCH(bool, wholeSale);
        QFETCH(bool, lineBeyond);
        storeEarlierSale(*m_local);
        storeSale(*m_local, TwoWaySale,
                  {{QStringLiteral("RMB"), lineBeyond ? 20 : 1e13, 12.5}, {QStringLiteral("SAV"), 12.5, 12.5}},
                  {{QStringLiteral("6901234567890"), 12.5, 2}}, saleTime(5));
        if (lineBeyond)
            qpos::test::makeSaleUnstorable(*m_local, TwoWaySale);
        storeLaterSale(*m_local);

        ServerSaleLink real(*m_server);
        FailingLink link(real);
        link.wholeSale = wholeSale;
        const UploadTally tally = runUpload(link);   // a question here fails the test
        QCOMPARE(tally.rowsDone, 4);
        QCOMPARE(tally.rowsUploaded, 2);
        checkSetAsideQuietly(tally, TwoWaySale, SaleUploadResult::Refused);
        QCOMPARE(link.steps.count(QStringLiteral("rollback")), wholeSale ? 0 : 1);

        QCOMPARE(serverMasters(TwoWaySale), 0);
        QCOMPARE(serverLines(TwoWaySale), 0);
        QCOMPARE(unsentRows(TwoWaySale), 2);
        for (const QString& sent : {EarlierSale, LaterSale}) {
            QCOMPARE(serverMasters(sent), 1);
            QCOMPARE(serverLines(sent), 1);
            QCOMPARE(unsentRows(sent), 0);
        }

        // The next run meets it again, and only it.
        const UploadTally again = runUpload(link);
        QCOMPARE(again.rowsDone, 2);
        QCOMPARE(again.rowsUploaded, 0);
        QCOMPARE(again.setAside.size(), size_t(1));
        QCOMPARE(serverMasters(TwoWaySale), 0);
    }

    // The checkout's way: UploadSaleRecord answers False for a refused sale and tells the cashier,
    // once in a run of the program, whichever upload met the sale first.
    void refusedSaleToldOncePerRun()
    {
        storeEarlierSale(*m_local);
        qpos::test::makeSaleUnstorable(*m_local, EarlierSale);
        storeTwoWaySale(*m_local);
        sendDirectly(TwoWaySale, {0}, false, 1.0);

        m_fakes->prompter.answer(qpos::PromptAnswer::Ok);
        QVERIFY(!UploadSaleRecord(EarlierSale, QStringLiteral("RMB"), QString(), *m_local, m_master, m_line,
                                  *m_server));
        QCOMPARE(m_fakes->prompter.texts(),
                 QStringList{QStringLiteral("服务器拒收单号%1的数据（其中有服务器不能保存的数值），未能回传，"
                                            "仍保留在本机，请与系统管理员联系。").arg(EarlierSale)});
        QCOMPARE(m_fakes->prompter.shown().front().caption, QStringLiteral("提示"));
        QCOMPARE(unsentRows(EarlierSale), 1);

        // A run meets both: only the conflict is new to the cashier, and a second run tells nothing.
        const UploadTally tally = runUpload();
        QCOMPARE(tally.setAside.size(), size_t(2));
        m_fakes->prompter.answer(qpos::PromptAnswer::Ok);
        ReportSetAsideSales(tally.setAside);
        QCOMPARE(m_fakes->prompter.shown().size(), size_t(2));
        QVERIFY(m_fakes->prompter.texts().last().contains(TwoWaySale));
        ReportSetAsideSales(runUpload().setAside);
        QVERIFY(!UploadSaleRecord(EarlierSale, QStringLiteral("RMB"), QString(), *m_local, m_master, m_line,
                                  *m_server));
        QCOMPARE(m_fakes->prompter.shown().size(), size_t(2));

        // The next start of the program tells them again, one box per kind naming its sales.
        ForgetReportedSales();
        m_fakes->prompter.answer(qpos::PromptAnswer::Ok).answer(qpos::PromptAnswer::Ok);
        ReportSetAsideSales({{EarlierSale, SaleUploadResult::Refused},
                             {TwoWaySale, SaleUploadResult::Conflict},
                             {LaterSale, SaleUploadResult::Refused}});
        const QStringList texts = m_fakes->prompter.texts().mid(2);
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts.at(0).startsWith(QStringLiteral("单号%1的数据与服务器").arg(TwoWaySale)), qPrintable(texts.at(0)));
        QVERIFY2(texts.at(1).startsWith(QStringLiteral("服务器拒收单号%1、%2的数据").arg(EarlierSale, LaterSale)),
                 qPrintable(texts.at(1)));
    }

    void saleWithoutLines_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("go on") << true;
        QTest::newRow("stop") << false;
    }

    // A stored sale without lines: False without a server call, asked once for its two rows; the
    // answer decides whether the later sale goes.
    void saleWithoutLines()
    {
        QFETCH(bool, goOn);
        storeSale(*m_local, TwoWaySale, {{QStringLiteral("RMB"), 10, 5}, {QStringLiteral("SAV"), 5, 5}}, {},
                  saleTime(5));
        storeLaterSale(*m_local);

        ServerSaleLink real(*m_server);
        FailingLink link(real);
        int asked = 0;
        const UploadTally tally = runUpload(link, [&](const QString& flowNo, const QString&) {
            ++asked;
            return flowNo == TwoWaySale && goOn;
        });
        QCOMPARE(asked, 1);
        QCOMPARE(tally.rowsDone, goOn ? 3 : 1);
        QCOMPARE(tally.rowsUploaded, goOn ? 1 : 0);
        QCOMPARE(link.steps.count(QStringLiteral("begin")), goOn ? 1 : 0);
        QCOMPARE(serverMasters(TwoWaySale), 0);
        QCOMPARE(unsentRows(TwoWaySale), 2);
        QCOMPARE(unsentRows(LaterSale), goOn ? 0 : 1);

        FailingLink direct(real);
        QVERIFY(!UploadSaleRecord(TwoWaySale, QStringLiteral("RMB"), QString(), *m_local, m_master, m_line, direct));
        QVERIFY(direct.steps.isEmpty());
    }

    // Station 01 stored rows under a number of station 02's form, and keeps its line locked in an open
    // transaction. Station 02's own sale of that number still goes up whole, as 02's, at once.
    void anotherStationsRowsUnderOurNumberBlockNothing()
    {
        const QString number = QStringLiteral("0226020910050");
        const Line sold{QStringLiteral("6901234567890"), 12.5, 2};
        storeSale(*m_local, number, {{QStringLiteral("RMB"), 30, 25}}, {sold}, saleTime(5));   // station 02's

        ServerConnection one;
        one.open(m_pg->createRole(QStringLiteral("pw-01"), QStringLiteral("01")));
        TStoredProc oneMaster, oneLine;
        BindSaleProcs(oneMaster, oneLine, one);
        const auto plant = [&] {
            const RetailMRow r = RetailMTable(*m_local).rowsOfSale(number).front();
            SetSaleMasterParams(oneMaster, r.JvdFlow_id, number, -500, r.JvdBranchNo, r.JvdPayWay, r.JvdSellWay,
                                r.JvdCardNo, r.JvdVipNo, r.JvdCoinNo, r.JvdCoinRate, -500, -500, r.JvdUserDate,
                                r.JvdUserID, QStringLiteral("01"), r.JvdSaleMan, r.JvdMemo, r.JvdSourceSheetNo,
                                r.JvdRemotFlag, r.JvdExchangeFlage);
            oneMaster.execute();
            const RetailDRow d = RetailDTable(*m_local).linesOfSale(number).front();
            SetSaleDetailParams(oneLine, d.JvdFlow_id, number, d.JvdBranchNo, d.JvdMercherdiseNo, d.JvdSprice,
                                d.JvdSalePrice, d.JvdSaleQty, d.JvdSaleMoney, d.JvdSellWay, d.JvdUserID, d.JvdSaleMan,
                                d.JvdShoppeNo, d.JvdUserDate, d.JvdRemotFlag);
            oneLine.execute();
        };
        one.begin();
        plant();
        one.commit();
        one.begin();
        oneLine.execute();   // the same line again: claims its own, holds the sale's lock

        ServerConnection two;
        two.open(m_pg->createRole(QStringLiteral("pw-02"), QStringLiteral("02")));
        two.exec(QStringLiteral("set lock_timeout = '3s'"));   // a wait on 01 fails at once
        TStoredProc twoMaster, twoLine;
        BindSaleProcs(twoMaster, twoLine, two);
        const UploadTally tally = UploadUnsentSales(*m_local, two, twoMaster, twoLine, [](const QString& flowNo, const QString&) {
            QTest::qFail(qPrintable(QStringLiteral("unexpected False for ") + flowNo), __FILE__, __LINE__);
            return false;
        });
        QCOMPARE(tally.rowsUploaded, 1);
        QCOMPARE(unsentRows(number), 0);
        one.commit();

        QCOMPARE(serverInt(QStringLiteral("select count(*) from JvdPosFlowMaster where JvdFlow_no = ? and JvdShoppeNo = '02'"
                                          " and JvdSaleAmount = 25"), {number}),
                 1);
        QCOMPARE(serverInt(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = ? and JvdPosNo = '02'"),
                           {number}),
                 1);
        QCOMPARE(serverInt(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = ? and JvdPosNo = '01'"),
                           {number}),
                 1);
        // Sent again (its mark lost), 02's sale is recognised as its own, not as a conflict.
        m_local->exec(QStringLiteral("update RetailM set send_success = 0 where JvdFlow_no = ?"), {number});
        QCOMPARE(UploadUnsentSales(*m_local, two, twoMaster, twoLine, {}).rowsUploaded, 1);
        QCOMPARE(unsentRows(number), 0);
        QCOMPARE(serverInt(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = ?"), {number}), 2);
    }

    // A payment by stored-value card lowers the card on the server once: the checkout's send whose
    // answer was lost and the deferred upload of the same sale debit it once.
    void cardPaymentDebitedOnceWhateverTheResends()
    {
        m_admin->exec(QStringLiteral("update JvdPosSaveCard set JvdDualAmt = 100 where JvdSaveCardID = '9900000001'"));
        const auto balance = [&] {
            return serverInt(QStringLiteral("select round(JvdDualAmt * 100) from JvdPosSaveCard"));
        };
        const QString first = QStringLiteral("0126020910060");
        storeSale(*m_local, first, {{QStringLiteral("SAV"), 60, 60}, {QStringLiteral("RMB"), 20, 15}},
                  {{QStringLiteral("6901234567890"), 12.5, 6}}, saleTime(6), false, QStringLiteral("9900000001"));
        sendDirectly(first, {0, 1}, true);
        QCOMPARE(balance(), 4000);

        QCOMPARE(runUpload().rowsUploaded, 2);
        QCOMPARE(unsentRows(first), 0);
        QCOMPARE(balance(), 4000);

        // Another till took the same card meanwhile: the sale goes up, the card below zero.
        const QString second = QStringLiteral("0126020910061");
        storeSale(*m_local, second, {{QStringLiteral("SAV"), 60, 60}}, {{QStringLiteral("6901234567890"), 12.5, 4.8}},
                  saleTime(7), false, QStringLiteral("9900000001"));
        QCOMPARE(runUpload().rowsUploaded, 1);
        QCOMPARE(balance(), -2000);
        QCOMPARE(serverMasters(second), 1);
    }

    // The stop predicate is asked before every row; rows are visited in ascending sale number.
    void stopPredicateAndOrder()
    {
        storeLaterSale(*m_local);   // written first, sent second
        storeTwoWaySale(*m_local);
        QStringList order;
        int rows = 0;
        const UploadTally tally = UploadUnsentSales(
            *m_local, *m_server, m_master, m_line, {}, [&] { return rows == 2; },
            [&](const UploadTally& t) {
                rows = t.rowsDone;
                order << QString::number(t.rowsUploaded);
            });
        QCOMPARE(tally.rowsDone, 2);
        QCOMPARE(order, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(unsentRows(TwoWaySale), 0);
        QCOMPARE(unsentRows(LaterSale), 1);
    }
};

QTEST_MAIN(TestSaleUpload)
#include "tst_pg_saleupload.moc"
