// The deferred upload of unsent sales.
//
//   upload.deferred  UploadUnsentSales over unsent sales of 5 lines (one payment row each) in a
//                    local SQLCipher database made with the station's schema, in ms per sale;
//                    floor: the same sale functions, the master and its lines in one prepared
//                    statement on one connection, one statement per sale, and one local fsync per
//                    sale (the station marks each sent sale in one local transaction).
//
// Both sides log in over TCP as a station role to a back office that runs with fsync on (scripts/bench
// starts it so), each round into fresh databases made from qpos_template; both must end with every sale
// on the server once and the same amounts, and the upload must leave no local row unsent. The figure
// is printed as min, median and max over QPOS_BENCH_ROUNDS rounds (default 5) of QPOS_BENCH_SALES
// sales (default 2,000). --detail repeats the upload once more with every server step timed, and
// prints where the time goes (lines starting with '#').
#include "BenchSupport.h"

#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "Money.h"
#include "SaleRecord.h"
#include "ServerConnection.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <map>

namespace {

const QString kUploadDb = QStringLiteral("qpos_bench_upload");
const QString kFloorDb = QStringLiteral("qpos_bench_upload_floor");
const QString kDetailDb = QStringLiteral("qpos_bench_upload_detail");
const QByteArray kLocalKey = QByteArrayLiteral("bench-local-key");
constexpr int kLinesPerSale = 5;

int saleCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QPOS_BENCH_SALES", &ok);
    return ok && n > 0 ? n : 2000;
}

// Sales as checkout stores them while the server is away: one cash payment row, five lines, unsent.
void fillUnsentSales(qpos::LocalDatabase& db, int sales)
{
    RetailMTable masters(db);
    RetailDTable lines(db);
    const QDateTime start(QDate(2026, 2, 17), QTime(8, 30, 0));
    qpos::LocalTransaction tx(db);
    for (int s = 0; s < sales; ++s) {
        const QString flowNo = QStringLiteral("01") + QStringLiteral("%1").arg(2602170000LL + s, 11, 10, QLatin1Char('0'));
        const QDateTime when = start.addMSecs(qint64(s) * 2750 + s % 1000);
        double total = 0;
        for (int l = 0; l < kLinesPerSale; ++l) {
            const int goods = (s * 7 + l * 13) % 300000 + 1;
            const double price = ((goods * 37) % 9900 + 100) / 100.0;
            const double qty = l == 2 ? 1.5 : double(1 + (s + l) % 3);
            const double sum = roundMoney4(price * qty);
            total += sum;
            RetailDRow line;
            FillLocalSaleDetail(line, 99, 99, flowNo, QStringLiteral("01"),
                                QStringLiteral("69%1").arg(goods, 11, 10, QLatin1Char('0')), price, price, qty, sum,
                                QStringLiteral("A"), QStringLiteral("0001"), QString(),
                                QStringLiteral("G%1").arg(goods % 50, 3, 10, QLatin1Char('0')), when, QStringLiteral("0"));
            lines.append(line);
        }
        RetailMRow master;
        FillLocalSaleMaster(master, 99, 99, flowNo, total, QStringLiteral("01"), QStringLiteral("RMB"),
                            QStringLiteral("A"), QString(), QString(), QStringLiteral("RMB"), 1, std::ceil(total),
                            total, when, QStringLiteral("0001"), QStringLiteral("01"), QString(), QString(),
                            QStringLiteral(" "), QStringLiteral("0"), QStringLiteral("0"), false);
        masters.append(master);
    }
    tx.commit();
}

// One sale as the floor sends it: the master function and the line functions in one statement.
struct FloorSale {
    QString sql;
    QVariantList params;
};

std::vector<FloorSale> floorSales(qpos::LocalDatabase& db)
{
    std::map<QString, std::vector<RetailDRow>> linesBySale;
    for (RetailDRow& line : RetailDTable(db).all())
        linesBySale[line.JvdFlow_no].push_back(std::move(line));

    std::vector<FloorSale> sales;
    for (const RetailMRow& m : RetailMTable(db).unsent()) {
        const std::vector<RetailDRow>& lines = linesBySale.at(m.JvdFlow_no);
        FloorSale sale;
        QStringList calls{QStringLiteral("sp_jvd_xxx_flow(%1)").arg(bench::placeholders(20))};
        sale.params = {m.JvdFlow_id, m.JvdFlow_no, m.JvdSaleAmount, m.JvdBranchNo, m.JvdPayWay, m.JvdSellWay,
                       m.JvdCardNo, m.JvdVipNo, m.JvdCoinNo, m.JvdCoinRate, m.JvdCustomerAmount, m.JvdPayAmount,
                       m.JvdUserDate, m.JvdUserID, m.JvdShoppeNo, m.JvdSaleMan, m.JvdMemo, m.JvdSourceSheetNo,
                       m.JvdRemotFlag, m.JvdExchangeFlage};
        for (const RetailDRow& d : lines) {
            calls << QStringLiteral("sp_jvd_pos_flow(%1)").arg(bench::placeholders(14));
            sale.params << d.JvdFlow_id << d.JvdFlow_no << d.JvdBranchNo << d.JvdMercherdiseNo << d.JvdSprice
                        << d.JvdSalePrice << d.JvdSaleQty << d.JvdSaleMoney << d.JvdSellWay << d.JvdUserID
                        << d.JvdSaleMan << d.JvdShoppeNo << d.JvdUserDate << d.JvdRemotFlag;
        }
        sale.sql = QStringLiteral("select ") + calls.join(QStringLiteral(", "));
        sales.push_back(std::move(sale));
    }
    return sales;
}

// The local side of the floor: one synced write per sale on the disk of the local database.
class LocalSync {
public:
    explicit LocalSync(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw bench::BenchError(QStringLiteral("cannot open %1").arg(path));
    }
    ~LocalSync() { ::close(m_fd); }
    LocalSync(const LocalSync&) = delete;
    LocalSync& operator=(const LocalSync&) = delete;

    void syncOne()
    {
        static const char page[4096] = {};
        if (::pwrite(m_fd, page, sizeof page, off_t(m_count++ % 64) * off_t(sizeof page)) != off_t(sizeof page) ||
            ::fsync(m_fd) != 0)
            throw bench::BenchError(QStringLiteral("the local sync failed"));
    }

private:
    int m_fd = -1;
    qint64 m_count = 0;
};

// What the server holds: master rows, line rows, and their money, to compare both sides.
struct ServerTotals {
    qint64 masters = 0;
    qint64 lines = 0;
    QString amounts;

    // Read as the superuser: the stations may not read the sale tables.
    static ServerTotals of(const bench::Cluster& cluster, const QString& database)
    {
        qpos::ServerConnection server;
        server.open(cluster.settings(database));
        const qpos::MemTable t = server.queryTable(QStringLiteral(
            "select (select count(*) from JvdPosFlowMaster) as masters, (select count(*) from JvdPosFlowLine) as lines, "
            "(select coalesce(sum(JvdSaleAmount), 0)::text || '/' || count(distinct JvdFlow_no) from JvdPosFlowMaster) "
            "|| '/' || (select coalesce(sum(JvdSaleMoney), 0)::text || '/' || coalesce(sum(JvdSaleQty), 0)::text "
            "from JvdPosFlowLine) as amounts"));
        return {qint64(t.number(0, 0)), qint64(t.number(0, 1)), t.text(0, 2)};
    }
};

void checkOnServer(const char* side, const ServerTotals& got, int sales)
{
    if (got.masters != sales || got.lines != qint64(sales) * kLinesPerSale)
        throw bench::BenchError(QStringLiteral("%1: the server holds %2 sale rows and %3 lines, expected %4 and %5")
                                    .arg(QLatin1String(side)).arg(got.masters).arg(got.lines).arg(sales)
                                    .arg(qint64(sales) * kLinesPerSale));
}

// The production link with every server step timed (--detail).
class TimedLink final : public SaleUploadLink {
public:
    explicit TimedLink(qpos::ServerConnection& server) : m_inner(server) {}
    void begin() override { time(beginS, [&] { m_inner.begin(); }); }
    void savepoint(const QString& name) override { time(savepointS, [&] { m_inner.savepoint(name); }); }
    void rollbackToSavepoint(const QString& name) override
    {
        time(savepointS, [&] { m_inner.rollbackToSavepoint(name); });
    }
    void callMaster(TStoredProc& proc) override { time(masterS, [&] { m_inner.callMaster(proc); }); }
    void callLine(TStoredProc& proc) override { time(lineS, [&] { m_inner.callLine(proc); }); }
    void callLines(TStoredProc& proc, const QList<QVariantHash>& lines) override
    {
        time(lineS, [&] { m_inner.callLines(proc, lines); });
    }
    bool sendSale(TStoredProc& masterProc, const QList<QVariantHash>& masters, TStoredProc& lineProc,
                  const QList<QVariantHash>& lines) override
    {
        bool sent = false;
        time(saleS, [&] { sent = m_inner.sendSale(masterProc, masters, lineProc, lines); });
        return sent;
    }
    void commit() override { time(commitS, [&] { m_inner.commit(); }); }
    void rollback() override { m_inner.rollback(); }

    double beginS = 0, savepointS = 0, saleS = 0, masterS = 0, lineS = 0, commitS = 0;
    int calls = 0;
    double serverS() const { return beginS + savepointS + saleS + masterS + lineS + commitS; }

private:
    template <class F>
    void time(double& into, F&& f)
    {
        ++calls;
        into += bench::timeSeconds(f);
    }
    ServerSaleLink m_inner;
};

// The upload's local steps alone, per sale: the re-read of the sale's rows and lines, and the mark
// (one local transaction each), on the write-ahead log the station uses or (for comparison) on a
// rollback journal.
void localSteps(const QString& path, int sales, bool wal)
{
    qpos::LocalDatabase local(path, kLocalKey);
    local.execScript(wal ? QStringLiteral("PRAGMA journal_mode=WAL;") : QStringLiteral("PRAGMA journal_mode=DELETE;"));
    RetailMTable masters(local);
    RetailDTable lines(local);
    const std::vector<RetailMRow> rows = masters.unsent();
    size_t found = 0;
    const double reads = bench::timeSeconds([&] {
        for (const RetailMRow& row : rows)
            found += masters.rowsOfSale(row.JvdFlow_no).size() + lines.linesOfSale(row.JvdFlow_no).size();
    });
    const double marks = bench::timeSeconds([&] {
        for (const RetailMRow& row : rows)
            masters.markSentByRowIds({row.row_id});
    });
    if (found != size_t(sales) * (1 + kLinesPerSale))
        throw bench::BenchError(QStringLiteral("the local re-read found %1 rows").arg(found));
    std::printf("#   local, %s journal: re-read %.3f ms/sale, mark %.3f ms/sale\n", wal ? "WAL" : "rollback",
                reads * 1e3 / sales, marks * 1e3 / sales);
}

// CPU time of this process (user and system), to tell the station's own work from waiting.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A sale answered False: count it and stop the run.
bool stopOnFalse(int& falses)
{
    ++falses;
    return false;
}

// The station's connection: over TCP as a station role of its own.
// The bench's station role sends the sales of station 01 in this database.
void registerStation(const bench::Cluster& cluster, const QString& database)
{
    qpos::ServerConnection admin;
    admin.open(cluster.settings(database));
    admin.exec(QStringLiteral("insert into qpos_station_login (login, pos_no) values (?, '01')"), {bench::kBenchStationRole});
}

qpos::ServerSettings stationSettings(const bench::Cluster& cluster, const QString& password, const QString& database)
{
    qpos::ServerSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = cluster.port;
    s.database = database;
    s.user = bench::kBenchStationRole;
    s.password = password;
    return s;
}

struct Round {
    double upload = 0;   // s
    double floor = 0;    // s
};

Round runRound(const bench::Cluster& cluster, qpos::ServerConnection& admin, const QString& password,
               const QString& filledPath, const QString& localPath, const QString& syncPath,
               const std::vector<FloorSale>& floor, int sales)
{
    bench::recreateDatabase(admin, kUploadDb);
    bench::recreateDatabase(admin, kFloorDb);
    registerStation(cluster, kUploadDb);
    registerStation(cluster, kFloorDb);
    QFile::remove(localPath);
    if (!QFile::copy(filledPath, localPath))
        throw bench::BenchError(QStringLiteral("cannot copy the local database"));

    Round r;
    qpos::ServerConnection floorServer;
    floorServer.open(stationSettings(cluster, password, kFloorDb));
    {
        LocalSync local(syncPath);
        r.floor = bench::timeSeconds([&] {
            for (const FloorSale& sale : floor) {
                floorServer.run(sale.sql, sale.params);
                local.syncOne();
            }
        });
    }
    const ServerTotals floorTotals = ServerTotals::of(cluster, kFloorDb);
    checkOnServer("floor", floorTotals, sales);

    qpos::ServerConnection server;
    server.open(stationSettings(cluster, password, kUploadDb));
    TStoredProc masterProc, lineProc;
    BindSaleProcs(masterProc, lineProc, server);
    int falses = 0;
    UploadTally tally;
    {
        qpos::LocalDatabase local(localPath, kLocalKey);
        r.upload = bench::timeSeconds([&] {
            tally = UploadUnsentSales(local, server, masterProc, lineProc,
                                      [&](const QString&, const QString&) { return stopOnFalse(falses); });
        });
        if (!RetailMTable(local).unsent().empty())
            throw bench::BenchError(QStringLiteral("rows are still unsent after the upload"));
    }
    const ServerTotals uploadTotals = ServerTotals::of(cluster, kUploadDb);
    checkOnServer("upload", uploadTotals, sales);
    if (falses || tally.rowsUploaded != sales)
        throw bench::BenchError(QStringLiteral("the upload answered False"));
    if (uploadTotals.amounts != floorTotals.amounts)
        throw bench::BenchError(QStringLiteral("the upload and the floor stored different amounts: %1 and %2")
                                    .arg(uploadTotals.amounts, floorTotals.amounts));
    return r;
}

// The upload once more with every server step timed, and the local steps alone.
void printDetail(const bench::Cluster& cluster, qpos::ServerConnection& admin, const QString& password,
                 const QString& filledPath, const QString& scratch, int sales, double floorSeconds)
{
    const QString detailPath = scratch + QStringLiteral("/ZelkPosDetail.Dll");
    const QString localOnlyPath = scratch + QStringLiteral("/ZelkPosLocal.Dll");
    const QString walPath = scratch + QStringLiteral("/ZelkPosWal.Dll");
    for (const QString& copy : {detailPath, localOnlyPath, walPath})
        if (!QFile::copy(filledPath, copy))
            throw bench::BenchError(QStringLiteral("cannot copy the local database"));
    bench::recreateDatabase(admin, kDetailDb);
    registerStation(cluster, kDetailDb);
    qpos::ServerConnection detailServer;
    detailServer.open(stationSettings(cluster, password, kDetailDb));
    TStoredProc m, l;
    BindSaleProcs(m, l, detailServer);
    TimedLink link(detailServer);
    int falses = 0;
    {
        qpos::LocalDatabase local(detailPath, kLocalKey);
        const double cpuBefore = cpuSeconds();
        const double total = bench::timeSeconds([&] {
            UploadUnsentSales(local, link, m, l, [&](const QString&, const QString&) { return stopOnFalse(falses); });
        });
        const double cpu = cpuSeconds() - cpuBefore;
        std::printf("# upload of %d sales: %.2f s, %.3f ms per sale (%.3f ms of it this process's CPU), %d server steps\n",
                    sales, total, total * 1e3 / sales, cpu * 1e3 / sales, link.calls);
        const std::pair<const char*, double> parts[] = {
            {"begin", link.beginS}, {"whole-sale statements", link.saleS}, {"savepoints", link.savepointS},
            {"master calls", link.masterS}, {"line calls", link.lineS}, {"commit", link.commitS},
            {"outside the server steps (local reads, marks)", total - link.serverS()}};
        for (auto [what, s] : parts)
            std::printf("#   %-48s %8.2f s %8.3f ms/sale %5.1f %%\n", what, s, s * 1e3 / sales, 100 * s / total);
    }
    std::printf("# floor: %.3f ms per sale\n", floorSeconds * 1e3 / sales);
    localSteps(localOnlyPath, sales, false);
    localSteps(walPath, sales, true);
    std::fflush(stdout);
    detailServer.close();
    bench::dropDatabase(admin, kDetailDb);
}

int run(bool detail)
{
    bench::StderrPrompter prompter;
    qpos::services().prompter = &prompter;
    const int sales = saleCount();

    const bench::Cluster cluster = bench::Cluster::fromEnvironment();
    qpos::ServerConnection admin;
    admin.open(cluster.settings(QStringLiteral("postgres")));
    const QString password = bench::createStationRole(admin, bench::kBenchStationRole);

    QTemporaryDir scratch(bench::scratchRoot() + QStringLiteral("/upload-XXXXXX"));
    if (!scratch.isValid())
        throw bench::BenchError(QStringLiteral("cannot make a scratch folder"));
    // The unsent sales are made once; every round starts from a copy.
    const QString filledPath = scratch.filePath(QStringLiteral("ZelkPosFilled.Dll"));
    const QString localPath = scratch.filePath(QStringLiteral("ZelkPos.Dll"));
    const QString syncPath = scratch.filePath(QStringLiteral("floor-sync"));
    createLocalDatabase(filledPath, kLocalKey);
    std::vector<FloorSale> floor;
    {
        qpos::LocalDatabase local(filledPath, kLocalKey);
        fillUnsentSales(local, sales);
        // One file to copy: the write-ahead log goes back into the database.
        local.execScript(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
        floor = floorSales(local);
    }
    if (int(floor.size()) != sales)
        throw bench::BenchError(QStringLiteral("the local database holds %1 unsent sales, expected %2").arg(floor.size()).arg(sales));

    // A warm-up round, then the measured ones.
    runRound(cluster, admin, password, filledPath, localPath, syncPath, floor, sales);
    std::vector<double> upload, floorMs;
    const int n = bench::rounds(5);
    for (int r = 0; r < n; ++r) {
        const Round round = runRound(cluster, admin, password, filledPath, localPath, syncPath, floor, sales);
        upload.push_back(round.upload * 1e3 / sales);
        floorMs.push_back(round.floor * 1e3 / sales);
    }
    if (prompter.shown)
        throw bench::BenchError(QStringLiteral("the upload showed a message"));
    bench::printRounds("upload.deferred", upload, "ms/sale", 3, floorMs);

    if (detail)
        printDetail(cluster, admin, password, filledPath, scratch.path(), sales, bench::median(floorMs) * sales / 1e3);

    bench::dropDatabase(admin, kUploadDb);
    bench::dropDatabase(admin, kFloorDb);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments().contains(QStringLiteral("--detail")));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_upload: %s\n", e.what());
    }
    return 1;
}
