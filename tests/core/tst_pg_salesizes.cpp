// Sales of every size reach the server once with their lines in order: a sale that fits one
// statement goes in one, a bigger one in a transaction group by group.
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

#include <memory>

using qpos::LocalDatabase;
using qpos::ServerConnection;

namespace {

// Used both to create the local file and to reopen it, so the two calls must keep passing the same
// key.
const QByteArray LocalKey = "sale-sizes-test-key";

// The production link, telling whether each sale went in one statement.
class WatchedLink final : public SaleUploadLink {
public:
    // The connection is only borrowed, so it has to outlive the link.
    explicit WatchedLink(ServerConnection& server) : m_inner(server) {}
    void begin() override { m_inner.begin(); }
    void savepoint(const QString& name) override { m_inner.savepoint(name); }
    void rollbackToSavepoint(const QString& name) override { m_inner.rollbackToSavepoint(name); }
    void callMaster(TStoredProc& proc) override { m_inner.callMaster(proc); }
    void callLine(TStoredProc& proc) override { m_inner.callLine(proc); }
    void callLines(TStoredProc& proc, const QList<QVariantHash>& lines) override { m_inner.callLines(proc, lines); }
    // Keeps the inner link's answer and passes it on unchanged, so the upload takes the same path
    // as without the watcher.
    bool sendSale(TStoredProc& masterProc, const QList<QVariantHash>& masters, TStoredProc& lineProc,
                  const QList<QVariantHash>& lines) override
    {
        // If this call throws, nothing is appended: the list covers only the calls that returned.
        const bool sent = m_inner.sendSale(masterProc, masters, lineProc, lines);
        answers << sent;
        return sent;
    }
    void commit() override { m_inner.commit(); }
    void rollback() override { m_inner.rollback(); }

    // One entry per returned sendSale, in call order; false means that the sale did not go in one
    // statement.
    QList<bool> answers;

private:
    ServerSaleLink m_inner;
};

} // namespace

class TestSaleSizes : public QObject {
    Q_OBJECT

private slots:
    void saleOfEverySize_data()
    {
        QTest::addColumn<int>("payments");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("oneStatement");
        QTest::newRow("1 payment, 1 line") << 1 << 1 << true;
        // Payment rows and lines count together: 2 + 14 = 16 still fits one statement, while the
        // next row's 1 + 16 = 17 does not. The two rows hold the limit from both sides, so a
        // changed limit needs new numbers here.
        QTest::newRow("2 payments, 14 lines: 16 calls") << 2 << 14 << true;
        QTest::newRow("1 payment, 16 lines: 17 calls") << 1 << 16 << false;
        QTest::newRow("2 payments, 40 lines") << 2 << 40 << false;
    }

    // Stores one sale locally, uploads it, then reads it back from the server. All fixtures are
    // locals, so every data row starts with an empty station and its own server fixture.
    void saleOfEverySize()
    {
        QFETCH(int, payments);
        QFETCH(int, lines);
        QFETCH(bool, oneStatement);
        qpos::test::FakeServices fakes;   // no box may come up
        qpos::test::PgTestServer pg;
        qpos::test::addFixtureSaveCard(pg);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ZelkPos.Dll"));
        createLocalDatabase(path, LocalKey);
        // Declared after the temporary directory, so it is destroyed before the directory is
        // removed.
        LocalDatabase local(path, LocalKey);

        const QString flowNo = QStringLiteral("0126021000007");
        // The 250 milliseconds are there to be checked: a time cut to whole seconds would fail the
        // comparison below.
        const QDateTime when(QDate(2026, 2, 10), QTime(9, 41, 7, 250));
        // Goods numbers out of order, one of them twice: the server keeps the station's order.
        QStringList goods;
        for (int l = 0; l < lines; ++l)
            goods << QStringLiteral("69%1").arg((l * 7919) % 97 + 1000, 11, 10, QLatin1Char('0'));
        if (lines > 3)
            goods[3] = goods.at(1);
        for (const QString& g : goods) {
            RetailDRow row;
            FillLocalSaleDetail(row, 99, 99, flowNo, QStringLiteral("01"), g, 2.5, 2.5, 1, 2.5, QStringLiteral("A"),
                                QStringLiteral("1001"), QString(), QStringLiteral("C01"), when, QStringLiteral("0"));
            RetailDTable(local).append(row);
        }
        // Two ways only, so a data row with more than 2 payments would index past the end.
        const QStringList payWays{QStringLiteral("RMB"), QStringLiteral("SAV")};
        for (int p = 0; p < payments; ++p) {
            RetailMRow row;
            // Each payment row carries the whole sale's total and an equal share as its payment:
            // 14 lines make 35, paid as 17.5 twice.
            FillLocalSaleMaster(row, 99, 99, flowNo, 2.5 * lines, QStringLiteral("01"), payWays.at(p),
                                QStringLiteral("A"), qpos::test::fixtureSaveCard(), QString(), QStringLiteral("RMB"), 1,
                                2.5 * lines / payments,
                                2.5 * lines / payments, when, QStringLiteral("1001"), QStringLiteral("01"), QString(),
                                QString(), QStringLiteral(" "), QStringLiteral("0"), QStringLiteral("0"), false);
            RetailMTable(local).append(row);
        }

        // Comes before the procedures and the link that use it, so it is destroyed after them.
        ServerConnection server;
        server.open(pg.station());
        TStoredProc master, line;
        BindSaleProcs(master, line, server);
        WatchedLink link(server);
        const UploadTally tally = UploadUnsentSales(local, link, master, line, [](const QString&, const QString&) {
            return false;
        });
        // Counts payment rows, not sales: the one sale with 2 payments gives 2.
        QCOMPARE(tally.rowsUploaded, payments);
        QCOMPARE(link.answers, QList<bool>{oneStatement});   // the second payment row finds the sale sent
        QVERIFY(RetailMTable(local).unsent().empty());

        // A second connection sees only what the upload has committed.
        ServerConnection admin;
        admin.open(pg.superuser());
        QStringList stored;
        QSqlQuery q = admin.exec(QStringLiteral("select JvdMercherdiseNo, to_char(JvdUserDate, 'HH24:MI:SS.MS') "
                                                "from JvdPosFlowLine where JvdFlow_no = ? order by JvdLineID"),
                                 {flowNo});
        while (q.next()) {
            stored << q.value(0).toString();
            QCOMPARE(q.value(1).toString(), QStringLiteral("09:41:07.250"));
        }
        // Also catches an empty result, for which the loop above checks nothing, since every data
        // row has at least one line.
        QCOMPARE(stored, goods);
        q = admin.exec(QStringLiteral("select count(*), count(distinct JvdStoredTx) from JvdPosFlowMaster where JvdFlow_no = ?"),
                       {flowNo});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), payments);
        // Both payment rows must share one JvdStoredTx value; count(distinct) ignores nulls, so a
        // column left null would give 0 and fail too.
        QCOMPARE(q.value(1).toInt(), 1);

        // Nothing is left to send.
        const UploadTally again = UploadUnsentSales(local, link, master, line, {});
        // Zero rows visited, not merely zero uploaded: the first run left no row marked unsent.
        QCOMPARE(again.rowsDone, 0);
    }
};

QTEST_MAIN(TestSaleSizes)
#include "tst_pg_salesizes.moc"
