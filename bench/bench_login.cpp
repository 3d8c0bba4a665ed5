// The login's table copies against a large back office.
//
//   login.online   ReadMemberCardSwitch + CopyServerTables + LoadTableCopies (member cards copied),
//                  floor: the same queries through psql \copy to /dev/null plus a parse-only pugixml
//                  pass over the written files
//   login.offline  LoadTableCopies alone, floor: the parse-only pass
//   login.memory   MemTable::memoryUsage of the loaded copies; .rss and .peak: resident-set growth of
//                  a fresh process over the load, at its end and at its highest
//   lookup.goods   locate on the indexed goods number, median ns of random look-ups,
//                  floor: QHash<QString,int> over the same keys
//
// The back office (bench/generate_backoffice.sql) goes into the database qpos_bench of the cluster in
// $QPOS_PGDIR and is kept there: a later run reuses it when its generator and row counts still match.
// Options: --detail prints a per-table breakdown after the figures (lines starting with '#').
#include "BenchSupport.h"

#include "AdoXml.h"
#include "MemTable.h"
#include "PasswordHash.h"
#include "ProgramExit.h"
#include "ServerConnection.h"
#include "TableCopies.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>

#include <pugixml.hpp>

#include <array>
#include <cstdio>
#include <exception>
#include <random>

namespace {

const QString kDatabase = QStringLiteral("qpos_bench");

struct ExpectedCount {
    const char* table;
    qint64 rows;
};
// The counts a cached back office must still have.
constexpr ExpectedCount kExpected[] = {
    {"JvdBasicMercherdise", 300000}, {"JvdPosVipCard", 500000}, {"JvdBasicMultiCode", 100000},
    {"JvdPosSpecialPrice", 20000},   {"JvdPosCasherInfo", 1000}, {"JvdBasicClass", 2000},
};

bool cachedBackOfficeFits(const bench::Cluster& cluster, qpos::ServerConnection& admin, const QString& version)
{
    const qpos::MemTable found = admin.queryTable(
        QStringLiteral("select coalesce(shobj_description(oid, 'pg_database'), '') from pg_database where datname = ?"),
        {kDatabase});
    if (found.isEmpty() || found.text(0, 0) != version)
        return false;
    qpos::ServerConnection db;
    db.open(cluster.settings(kDatabase));
    for (const ExpectedCount& e : kExpected) {
        const qpos::MemTable n = db.queryTable(QStringLiteral("select count(*) from ") + QLatin1String(e.table));
        if (n.isEmpty() || qint64(n.number(0, 0)) != e.rows)
            return false;
    }
    return true;
}

void ensureBackOffice(const bench::Cluster& cluster)
{
    qpos::ServerConnection admin;
    admin.open(cluster.settings(QStringLiteral("postgres")));
    const QString version = bench::generatorVersion();
    if (cachedBackOfficeFits(cluster, admin, version))
        return;
    std::fprintf(stderr, "generating the back office in database %s (kept while this cluster runs)...\n", qPrintable(kDatabase));
    bench::recreateDatabase(admin, kDatabase);
    // Every cashier gets the hash of "1234": the back office stores hashes only.
    const QString hash = qpos::password_hash::hash(QStringLiteral("1234"));
    cluster.psql(kDatabase, {QStringLiteral("-v"), QStringLiteral("cashier_hash=") + hash, QStringLiteral("-f"),
                             bench::generatorPath()});
    // The version is hex digits only.
    admin.exec(QStringLiteral("comment on database %1 is '%2'").arg(kDatabase, version));
}

using Tables = std::array<qpos::MemTable, TableSlotCount>;

TableCopyTargets targetsOf(Tables& tables)
{
    TableCopyTargets targets{};
    for (int slot = 0; slot < TableSlotCount; ++slot)
        targets[slot] = TableSlots()[slot].vacant() ? nullptr : &tables[slot];
    return targets;
}

void dropAll(Tables& tables)
{
    for (qpos::MemTable& t : tables)
        t = qpos::MemTable();
}

std::vector<int> usedSlots()
{
    std::vector<int> used;
    for (int slot = 0; slot < TableSlotCount; ++slot)
        if (!TableSlots()[slot].vacant())
            used.push_back(slot);
    return used;
}

// Parse-only pugixml pass over one file, as the floor of its load.
double parseOnly(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return bench::timeSeconds([&] {
        pugi::xml_document doc;
        const pugi::xml_parse_result r = doc.load_file(native.constData());
        if (!r)
            throw bench::BenchError(QStringLiteral("pugixml cannot parse %1: %2").arg(path, QString::fromUtf8(r.description())));
    });
}

double parseOnlyAll(const QString& appPath)
{
    double total = 0;
    for (int slot : usedSlots())
        total += parseOnly(TableFilePath(appPath, slot));
    return total;
}

// The slot's copy query through psql, rows thrown away; returns the seconds and checks the row count.
double psqlCopy(const bench::Cluster& cluster, int slot, qint64 expectedRows)
{
    const bench::Cluster::PsqlRun run = cluster.psql(
        kDatabase, {QStringLiteral("-c"), QStringLiteral("\\copy (%1) to '/dev/null'").arg(TableSlotQuery(slot))});
    const QString expected = QStringLiteral("COPY %1").arg(expectedRows);
    if (!run.out.contains(expected))
        throw bench::BenchError(QStringLiteral("psql copied another row count for %1: %2 (loaded %3)")
                                    .arg(TableFileName(slot), run.out.trimmed())
                                    .arg(expectedRows));
    return run.seconds;
}

// `settings`: those `server` was opened with, for the copy's own connections.
double onlineLogin(qpos::ServerConnection& server, const qpos::ServerSettings& settings, const QString& appPath,
                   Tables& tables)
{
    dropAll(tables);
    return bench::timeSeconds([&] {
        if (!ReadMemberCardSwitch(server))
            throw bench::BenchError(QStringLiteral("the member-card switch is off in the generated back office"));
        CopyServerTables(server, settings, appPath, true, nullptr);
        LoadTableCopies(appPath, targetsOf(tables));
    });
}

double offlineLogin(const QString& appPath, Tables& tables)
{
    dropAll(tables);
    return bench::timeSeconds([&] { LoadTableCopies(appPath, targetsOf(tables)); });
}

// Every loaded copy holds as many rows as its copy query gives on the server.
std::array<qint64, TableSlotCount> serverRowCounts(qpos::ServerConnection& server)
{
    std::array<qint64, TableSlotCount> rows{};
    for (int slot : usedSlots()) {
        const qpos::MemTable n = server.queryTable(QStringLiteral("select count(*) from (%1) q").arg(TableSlotQuery(slot)));
        rows[slot] = qint64(n.number(0, 0));
    }
    return rows;
}

void checkLoaded(const Tables& tables, const std::array<qint64, TableSlotCount>& rows)
{
    for (int slot : usedSlots())
        if (tables[slot].rowCount() != rows[slot])
            throw bench::BenchError(QStringLiteral("%1 loaded %2 rows, the back office gives %3")
                                        .arg(TableFileName(slot)).arg(tables[slot].rowCount()).arg(rows[slot]));
}

// The memory figures, measured in a fresh process so nothing of the copy is counted.
int memoryChild(const QString& appPath)
{
    Tables tables;
    const qint64 before = bench::residentBytes();
    const bool peakReset = bench::resetPeakResident();
    LoadTableCopies(appPath, targetsOf(tables));
    const qint64 after = bench::residentBytes();
    const qint64 peak = bench::peakResidentBytes();
    qint64 usage = 0;
    for (const qpos::MemTable& t : tables)
        usage += t.memoryUsage();
    bench::printFigure("login.memory", usage / bench::MiB, "MB", 1);
    bench::printFigure("login.memory.rss", (after - before) / bench::MiB, "MB", 1);
    // Without the reset the peak counts from process start, which is close to `before` here.
    if (!peakReset)
        std::fprintf(stderr, "bench_login: the peak resident set could not be reset; it counts from process start\n");
    if (peak > 0)
        bench::printFigure("login.memory.peak", (peak - before) / bench::MiB, "MB", 1);
    return 0;
}

void runMemoryChild(const QString& appPath)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), appPath});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw bench::BenchError(QStringLiteral("the memory run failed"));
    std::fputs(child.readAllStandardOutput().constData(), stdout);
    std::fflush(stdout);
}

// Median ns per look-up over batches of random existing goods numbers, for locate and for a QHash.
void lookupGoods(const qpos::MemTable& goods)
{
    const int column = goods.requireColumn(u"JvdMercherdiseNo");
    const int rows = goods.rowCount();
    QStringList keys;
    keys.reserve(rows);
    QHash<QString, int> plain;
    plain.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        keys << goods.text(row, column);
        plain.insert(keys.back(), row);
    }

    constexpr int kBatches = 2001;
    constexpr int kBatch = 500;
    std::mt19937 random(20260217);
    std::uniform_int_distribution<int> pick(0, rows - 1);
    std::vector<int> order(size_t(kBatches) * kBatch);
    for (int& i : order)
        i = pick(random);

    auto measure = [&](auto&& find) {
        std::vector<double> perLookup;
        perLookup.reserve(kBatches);
        qint64 misses = 0;
        for (int b = 0; b < kBatches; ++b) {
            const int* batch = order.data() + size_t(b) * kBatch;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kBatch; ++i)
                misses += find(keys[batch[i]]) != batch[i];
            perLookup.push_back(bench::seconds(std::chrono::steady_clock::now() - start) * 1e9 / kBatch);
        }
        if (misses)
            throw bench::BenchError(QStringLiteral("%1 look-ups found the wrong row").arg(misses));
        return bench::median(perLookup);
    };
    const double located = measure([&](const QString& key) { return goods.locate(column, key); });
    const double hashed = measure([&](const QString& key) { return plain.value(key, -1); });
    bench::printFigure("lookup.goods", located, hashed, "ns", 1);
}

// Where the time of one online login goes, table by table (--detail).
void printDetail(const bench::Cluster& cluster, qpos::ServerConnection& server, const QString& appPath)
{
    std::printf("# %-26s %9s %9s %9s %9s %9s %9s %8s\n", "table", "rows", "query s", "save s", "MB", "load s",
                "parse s", "psql s");
    for (int slot : usedSlots()) {
        const QString path = TableFilePath(appPath, slot);
        qpos::MemTable table;
        const double query = bench::timeSeconds([&] { table = server.queryTable(TableSlotQuery(slot)); });
        const double save = bench::timeSeconds([&] { qpos::ado_xml::save(table, path); });
        const double load = bench::timeSeconds([&] { table = qpos::ado_xml::load(path); });
        const double parse = parseOnly(path);
        const double psql = psqlCopy(cluster, slot, table.rowCount());
        std::printf("# %-26s %9d %9.3f %9.3f %9.1f %9.3f %9.3f %8.3f\n", qPrintable(TableFileName(slot)),
                    table.rowCount(), query, save, QFileInfo(path).size() / bench::MiB, load, parse, psql);
    }
    std::fflush(stdout);
}

int run(bool detail)
{
    bench::StderrPrompter prompter;
    qpos::services().prompter = &prompter;

    const bench::Cluster cluster = bench::Cluster::fromEnvironment();
    ensureBackOffice(cluster);

    QTemporaryDir station(bench::scratchRoot() + QStringLiteral("/login-XXXXXX"));
    if (!station.isValid() || !QDir(station.path()).mkpath(QStringLiteral("ZelkDLL")))
        throw bench::BenchError(QStringLiteral("cannot make a station folder"));
    const QString appPath = station.path() + u'/';

    const qpos::ServerSettings settings = cluster.settings(kDatabase);
    qpos::ServerConnection server;
    server.open(settings);

    Tables tables;
    const std::array<qint64, TableSlotCount> rows = serverRowCounts(server);
    onlineLogin(server, settings, appPath, tables);   // warms the server's cache and writes the files
    checkLoaded(tables, rows);

    const int n = bench::rounds(3);
    std::vector<double> online, onlineFloor, offline, parse;
    for (int r = 0; r < n; ++r) {
        online.push_back(onlineLogin(server, settings, appPath, tables));
        double copies = 0;
        for (int slot : usedSlots())
            copies += psqlCopy(cluster, slot, rows[slot]);
        const double parsed = parseOnlyAll(appPath);
        onlineFloor.push_back(copies + parsed);
        offline.push_back(offlineLogin(appPath, tables));
        parse.push_back(parseOnlyAll(appPath));
    }
    checkLoaded(tables, rows);
    if (prompter.shown)
        throw bench::BenchError(QStringLiteral("the login showed a message"));

    bench::printFigure("login.online", bench::median(online), bench::median(onlineFloor), "s", 2);
    bench::printFigure("login.offline", bench::median(offline), bench::median(parse), "s", 2);
    runMemoryChild(appPath);
    lookupGoods(tables[3]);
    if (detail)
        printDetail(cluster, server, appPath);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == QLatin1String("--memory"))
            return memoryChild(args[2]);
        return run(args.contains(QStringLiteral("--detail")));
    } catch (const qpos::ProgramExit& e) {
        std::fprintf(stderr, "bench_login: the login ended the program (code %d)\n", e.code);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_login: %s\n", e.what());
    }
    return 1;
}
