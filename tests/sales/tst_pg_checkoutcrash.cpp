// The station process killed (SIGKILL) at each step of a checkout, then started again with the
// upload that a login runs: a sale the cashier finished (stored locally) is on the server exactly
// once with its stored values and marked sent; a sale killed before its local commit is nowhere.
// The station is a child process of this program (the same binary with --station).
#include "CheckoutFixture.h"

#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "PgTestServer.h"
#include "SaleRecord.h"
#include "TestDoubles.h"
#include "untGlobal.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char* StationFlag = "--station";
const QByteArray LocalKey = "checkout-crash-key";
const QString FlowNo = QStringLiteral("0126030112000");

[[noreturn]] void die()
{
    ::kill(::getpid(), SIGKILL);
    ::_exit(99);   // not reached
}

// Passes every step to the server's own link and dies at the chosen one.
class DyingLink final : public SaleUploadLink {
public:
    DyingLink(SaleUploadLink& inner, QString step) : m_inner(inner), m_step(std::move(step)) {}
    void begin() override { m_inner.begin(); }
    void savepoint(const QString& name) override { m_inner.savepoint(name); }
    void rollbackToSavepoint(const QString& name) override { m_inner.rollbackToSavepoint(name); }
    void callMaster(TStoredProc& proc) override
    {
        m_inner.callMaster(proc);
        if (m_step == QLatin1String("server transaction"))
            die();   // a payment row written in an open server transaction
    }
    void callLine(TStoredProc& proc) override { m_inner.callLine(proc); }
    void callLines(TStoredProc& proc, const QList<QVariantHash>& lines) override { m_inner.callLines(proc, lines); }
    bool sendSale(TStoredProc& m, const QList<QVariantHash>& masters, TStoredProc& l,
                  const QList<QVariantHash>& lines) override
    {
        // The steps inside a transaction take the path that opens one.
        if (m_step == QLatin1String("server transaction") || m_step == QLatin1String("server commit"))
            return false;
        const bool sent = m_inner.sendSale(m, masters, l, lines);
        if (m_step == QLatin1String("mark"))
            die();   // committed on the server, the rows not yet marked
        return sent;
    }
    void commit() override
    {
        m_inner.commit();
        if (m_step == QLatin1String("server commit"))
            die();
    }
    void rollback() override { m_inner.rollback(); }

private:
    SaleUploadLink& m_inner;
    QString m_step;
};

class DyingDevices final : public CheckoutDevices {
public:
    explicit DyingDevices(QString step) : m_step(std::move(step)) {}
    void showAccepted(double) override {}
    void openCashDrawer() override {}
    void printLastAndFooter() override {}
    void printBill() override
    {
        if (m_step == QLatin1String("printing"))
            die();
    }
    void printReport(const qpos::ReportVariables&) override {}
    void goOffline() override { ::_exit(3); }   // the send failed: not what any step expects
    void clearEntry() override {}
    void tellPrinterFailure(const QString&) override {}

private:
    QString m_step;
};

// The station: a two-line sale paid in two ways, checked out online, killed at `step`.
int runStation(const QString& localPath, const QString& step)
{
    qpos::test::FakeServices fakes;
    fakes.clock.set(QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0, 250)));
    qpos::LocalDatabase local(localPath, LocalKey);
    LocalConn = &local;
    PosNo = QStringLiteral("01");
    BranchNo = QStringLiteral("0101");
    CashierID = QStringLiteral("A01");
    WorkMode = QStringLiteral("正常模式");
    BillPrinterType = QStringLiteral("通用");
    ReceiptPrintMode = PrintAtCheckout;

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    qpos::ServerSettings settings;
    settings.host = env.value(QStringLiteral("QPOS_CRASH_HOST"));
    settings.port = env.value(QStringLiteral("QPOS_CRASH_PORT")).toInt();
    settings.database = env.value(QStringLiteral("QPOS_CRASH_DB"));
    settings.user = env.value(QStringLiteral("QPOS_CRASH_USER"));
    settings.password = env.value(QStringLiteral("QPOS_CRASH_PASSWORD"));
    qpos::ServerConnection server;
    server.open(settings);
    IsLinked = true;

    CurrentSale sale(local);
    sale.setSheetNo(FlowNo);
    ringTwoLines(sale);
    sale.setSum(20.2);
    sale.setAccept(5);
    sale.setAccept1(15.2);
    sale.paymentForm1 = QStringLiteral("CRD");
    // The lines are stored as the sale is rung up; from here on only the checkout writes.
    DyingDevices devices(step);
    TStoredProc master, line;
    SaleCheckout checkout(sale, local, server, master, line, devices);
    ServerSaleLink real(server);
    DyingLink link(real, step);
    checkout.setUploadLink(&link);
    checkout.stepReached = [&](SaleCheckout::Step s) {
        if ((s == SaleCheckout::Step::Started && step == QLatin1String("before the local commit"))
            || (s == SaleCheckout::Step::StoredLocally && step == QLatin1String("local commit")))
            die();
    };
    checkout.CheckOut(2);
    return 0;
}

} // namespace

class TstPgCheckoutCrash : public QObject {
    Q_OBJECT

private slots:
    void killedAtEachStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("finished");   // the sale was stored before the process died
        QTest::newRow("before the local commit") << "before the local commit" << false;
        QTest::newRow("after the local commit") << "local commit" << true;
        QTest::newRow("during printing") << "printing" << true;
        QTest::newRow("during the server transaction") << "server transaction" << true;
        QTest::newRow("after the server commit") << "server commit" << true;
        QTest::newRow("before the mark") << "mark" << true;
        QTest::newRow("not killed") << "none" << true;
    }

    void killedAtEachStep()
    {
        QFETCH(QString, step);
        QFETCH(bool, finished);
        qpos::test::FakeServices fakes;
        qpos::test::PgTestServer pg;
        QTemporaryDir dir;
        const QString localPath = dir.filePath(QStringLiteral("ZelkPos.Dll"));
        createLocalDatabase(localPath, LocalKey);

        const qpos::ServerSettings station = pg.station();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QPOS_CRASH_HOST"), station.host);
        env.insert(QStringLiteral("QPOS_CRASH_PORT"), QString::number(station.port));
        env.insert(QStringLiteral("QPOS_CRASH_DB"), station.database);
        env.insert(QStringLiteral("QPOS_CRASH_USER"), station.user);
        env.insert(QStringLiteral("QPOS_CRASH_PASSWORD"), station.password);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(StationFlag), localPath, step});
        QVERIFY(child.waitForFinished(60000));
        if (step == QLatin1String("none")) {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        } else {
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }

        // The station starts again and sends what is unsent, as a login does.
        qpos::LocalDatabase local(localPath, LocalKey);
        qpos::ServerConnection server;
        server.open(station);
        TStoredProc master, line;
        BindSaleProcs(master, line, server);
        UploadUnsentSales(local, server, master, line, [](const QString&, const QString&) { return true; });

        qpos::ServerConnection admin;
        admin.open(pg.superuser());
        const QStringList stored = localMasters(local, FlowNo);
        if (!finished) {
            QCOMPARE(stored, QStringList());
            QCOMPARE(localLines(local, FlowNo), QStringList());
            QCOMPARE(serverMasters(admin, FlowNo), QStringList());
            QCOMPARE(serverLines(admin, FlowNo), QStringList());
            return;
        }
        QCOMPARE(stored.size(), 2);
        QCOMPARE(localLines(local, FlowNo).size(), 2);
        // Exactly once, with the stored values, and every row marked.
        QCOMPARE(serverMasters(admin, FlowNo), stored);
        QCOMPARE(serverLines(admin, FlowNo), localLines(local, FlowNo));
        QVERIFY(RetailMTable(local).unsent().empty());
        QCOMPARE(qpos::test::scalar(admin, QStringLiteral("select count(*) from JvdPosFlowLine")), 2);
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], StationFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runStation(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TstPgCheckoutCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pg_checkoutcrash.moc"
