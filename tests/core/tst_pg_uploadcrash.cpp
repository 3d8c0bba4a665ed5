// The back office dies hard (pg_ctl stop -m immediate) in the middle of a deferred upload of many
// sales. After a restart, one more run leaves every sale on the server exactly once and every local
// row marked. This program runs a PostgreSQL cluster of its own: the shared test server is never
// stopped.
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "PgTestServer.h"
#include "SaleRecord.h"
#include "ServerConnection.h"
#include "TestDoubles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using qpos::LocalDatabase;
using qpos::ServerConnection;

namespace {

const QByteArray LocalKey = "upload-crash-test-key";
const QString PgBin = QStringLiteral("/usr/lib/postgresql/15/bin");
constexpr int SaleCount = 300;
constexpr int LinesPerSale = 3;

// Runs a program as the OS user postgres, as scripts/backoffice does.
int runAsPostgres(const QStringList& command, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (geteuid() == 0)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command);
    else
        p.start(QStringLiteral("sudo"), QStringList{QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command);
    if (!p.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Stops the server from its own thread once told to, while the upload goes on.
class HardStopper {
public:
    explicit HardStopper(QString dataDir) : m_dataDir(std::move(dataDir)), m_thread([this] { run(); }) {}
    ~HardStopper()
    {
        trigger();
        wait();
    }
    void trigger()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_triggered = true;
        }
        m_cv.notify_one();
    }
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    int exitCode() const { return m_exitCode; }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_triggered; });
        lock.unlock();
        m_exitCode = runAsPostgres({PgBin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_dataDir,
                                    QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate"),
                                    QStringLiteral("-w")});
    }

    QString m_dataDir;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_triggered = false;
    std::atomic<int> m_exitCode{-2};
    std::thread m_thread;   // last: starts once the members above exist
};

// Passes every step on and pulls the trigger at the n-th master call.
class TriggerLink final : public SaleUploadLink {
public:
    TriggerLink(SaleUploadLink& inner, int triggerAtMaster, std::function<void()> trigger)
        : m_inner(inner), m_at(triggerAtMaster), m_trigger(std::move(trigger))
    {
    }
    void begin() override { m_inner.begin(); }
    void savepoint(const QString& name) override { m_inner.savepoint(name); }
    void rollbackToSavepoint(const QString& name) override { m_inner.rollbackToSavepoint(name); }
    void callMaster(TStoredProc& proc) override
    {
        if (++m_masters == m_at)
            m_trigger();
        m_inner.callMaster(proc);
    }
    void callLine(TStoredProc& proc) override { m_inner.callLine(proc); }
    void commit() override { m_inner.commit(); }
    void rollback() override { m_inner.rollback(); }

private:
    SaleUploadLink& m_inner;
    int m_at;
    int m_masters = 0;
    std::function<void()> m_trigger;
};

} // namespace

class TestUploadCrash : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_clusterDir{QDir::tempPath() + QStringLiteral("/qpos-uploadcrash-XXXXXX")};
    bool m_started = false;

    QString script() const { return QStringLiteral(QPOS_SOURCE_DIR "/scripts/backoffice"); }
    QString dataDir() const { return m_clusterDir.path() + QStringLiteral("/data"); }

    void restartServer()
    {
        QString out;
        const int rc = runAsPostgres({PgBin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDir(),
                                      QStringLiteral("-l"), m_clusterDir.path() + QStringLiteral("/log/server.log"),
                                      QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                                      QStringLiteral("start")},
                                     &out);
        QVERIFY2(rc == 0, qPrintable(out));
    }

    static void storeSales(LocalDatabase& db)
    {
        const QDateTime base(QDate(2026, 2, 9), QTime(9, 0, 0, 0));
        for (int s = 0; s < SaleCount; ++s) {
            const QString flowNo = QStringLiteral("01%1").arg(s, 11, 10, QLatin1Char('0'));
            const QDateTime when = base.addMSecs(qint64(s) * 1237);
            // Every third sale was paid in two ways.
            QList<QPair<QString, double>> payments{{QStringLiteral("RMB"), 10.0 + s}};
            if (s % 3 == 0)
                payments = {{QStringLiteral("RMB"), 4.0 + s}, {QStringLiteral("SAV"), 6.0}};
            for (const auto& p : payments) {
                RetailMRow row;
                FillLocalSaleMaster(row, 99, 99, flowNo, 10.0 + s, QStringLiteral("01"), p.first, QStringLiteral("A"),
                                    QString(), QString(), QStringLiteral("RMB"), 1, p.second, p.second, when,
                                    QStringLiteral("1001"), QStringLiteral("01"), QString(), QString(),
                                    QStringLiteral(" "), QStringLiteral("0"), QStringLiteral("0"), false);
                RetailMTable(db).append(row);
            }
            for (int l = 0; l < LinesPerSale; ++l) {
                RetailDRow row;
                // Two identical lines in every sale: a resend must not be taken for a new line.
                const QString goods = QStringLiteral("69%1").arg(l == 2 ? 1 : 0, 11, 10, QLatin1Char('0'));
                FillLocalSaleDetail(row, 99, 99, flowNo, QStringLiteral("01"), goods, 1.5, 1.5, 1, 1.5,
                                    QStringLiteral("A"), QStringLiteral("1001"), QString(), QStringLiteral("C01"),
                                    when, QStringLiteral("0"));
                RetailDTable(db).append(row);
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_clusterDir.isValid());
        // The server runs as postgres and must reach its folders.
        QFile::setPermissions(m_clusterDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                       | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                       | QFileDevice::ExeOther);
        QProcess start;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A port of its own, so that it never meets the shared test server's lock files.
        env.insert(QStringLiteral("QPOS_PG_PORT"), QStringLiteral("55461"));
        start.setProcessEnvironment(env);
        start.setProcessChannelMode(QProcess::MergedChannels);
        start.start(script(), {QStringLiteral("start"), m_clusterDir.path()});
        QVERIFY(start.waitForFinished(300000));
        QVERIFY2(start.exitStatus() == QProcess::NormalExit && start.exitCode() == 0,
                 start.readAll().constData());
        m_started = true;
        // PgTestServer finds the cluster through QPOS_PGDIR: in this process, ours.
        qputenv("QPOS_PGDIR", QFile::encodeName(m_clusterDir.path()));

        // The throwaway cluster acknowledges commits before their WAL is written
        // (synchronous_commit off): a crash then loses sales the server said it stored, which no
        // station can make good. A real back office keeps it on, and so does this test.
        ServerConnection admin;
        qpos::ServerSettings settings;
        settings.host = qpos::test::PgTestServer::socketDir();
        settings.port = qpos::test::PgTestServer::port();
        settings.database = QStringLiteral("postgres");
        settings.user = QStringLiteral("postgres");
        admin.open(settings);
        admin.exec(QStringLiteral("alter system set synchronous_commit = on"));
        admin.exec(QStringLiteral("select pg_reload_conf()"));
    }

    void cleanupTestCase()
    {
        if (m_started) {
            QProcess stop;
            stop.start(script(), {QStringLiteral("stop"), m_clusterDir.path()});
            stop.waitForFinished(120000);
        }
    }

    void hardStopMidUpload_data()
    {
        QTest::addColumn<int>("stopAtMaster");
        QTest::newRow("early") << 10;
        QTest::newRow("half way") << 150;
    }

    void hardStopMidUpload()
    {
        QFETCH(int, stopAtMaster);
        qpos::test::FakeServices fakes;   // no box may come up
        qpos::test::PgTestServer pg;

        QTemporaryDir localDir;
        const QString path = localDir.filePath(QStringLiteral("ZelkPos.Dll"));
        createLocalDatabase(path, LocalKey);
        LocalDatabase local(path, LocalKey);
        storeSales(local);
        const int localRows = int(RetailMTable(local).unsent().size());
        const int localLines = int(RetailDTable(local).all().size());
        QCOMPARE(localLines, SaleCount * LinesPerSale);

        {
            ServerConnection server;
            server.open(pg.station());
            TStoredProc master, line;
            BindSaleProcs(master, line, server);

            HardStopper stopper(dataDir());
            ServerSaleLink real(server);
            TriggerLink link(real, stopAtMaster, [&] { stopper.trigger(); });
            bool interrupted = false;
            try {
                UploadUnsentSales(local, link, master, line, [](const QString&, const QString&) { return false; });
            } catch (const qpos::ServerError&) {
                interrupted = true;
            }
            stopper.wait();
            QCOMPARE(stopper.exitCode(), 0);
            QVERIFY2(interrupted, "the upload ended before the server went down");
        }

        restartServer();
        ServerConnection admin;
        admin.open(pg.superuser());
        auto count = [&](const QString& sql) {
            QSqlQuery q = admin.exec(sql);
            return q.next() ? q.value(0).toInt() : -1;
        };
        const int storedBefore = count(QStringLiteral("select count(*) from JvdPosFlowMaster"));
        int markedBefore = 0;
        for (const RetailMRow& r : RetailMTable(local).all())
            markedBefore += r.send_success ? 1 : 0;
        // Stopped in the middle: some sales went, not all; nothing is marked that the server lacks.
        QVERIFY2(storedBefore > 0 && storedBefore < localRows, qPrintable(QString::number(storedBefore)));
        QVERIFY2(markedBefore <= storedBefore,
                 qPrintable(QStringLiteral("%1 rows marked, %2 stored").arg(markedBefore).arg(storedBefore)));

        ServerConnection server;
        server.open(pg.station());
        TStoredProc master, line;
        BindSaleProcs(master, line, server);
        const UploadTally tally = UploadUnsentSales(local, server, master, line,
                                                    [](const QString&, const QString&) { return false; });
        QCOMPARE(tally.rowsDone, localRows - markedBefore);
        QCOMPARE(tally.rowsUploaded, tally.rowsDone);

        QCOMPARE(count(QStringLiteral("select count(*) from JvdPosFlowMaster")), localRows);
        QCOMPARE(count(QStringLiteral("select count(*) from JvdPosFlowLine")), localLines);
        QCOMPARE(count(QStringLiteral("select count(distinct JvdFlow_no) from JvdPosFlowMaster")), SaleCount);
        // Every sale has its own lines once: none missing, none doubled.
        QCOMPARE(count(QStringLiteral("select count(*) from (select JvdFlow_no from JvdPosFlowLine "
                                      "group by JvdFlow_no having count(*) <> %1) x").arg(LinesPerSale)),
                 0);
        // All lines of a sale came in one transaction.
        QCOMPARE(count(QStringLiteral("select count(*) from (select JvdFlow_no from JvdPosFlowLine "
                                      "group by JvdFlow_no having count(distinct JvdStoredTx) <> 1) x")),
                 0);
        QVERIFY(RetailMTable(local).unsent().empty());
        QCOMPARE(int(RetailMTable(local).all().size()), localRows);
    }
};

QTEST_MAIN(TestUploadCrash)
#include "tst_pg_uploadcrash.moc"
