// The login against a large back office, at a scale of the generated shop (--scale 0.33, 1 or 3).
//
// The station's real path, in a fresh process per round (the program itself with --station), in a
// station folder with its own Station.ini, local database and DB.ini, logging in over TCP as a
// station role of its own:
//   login.start       process start to the login dialog on screen
//   login.online      the dialog's OK to the shift ready (password check, InitSystemData: sale
//                     procedures, member-card switch, the copy, the load, local tables, system
//                     variables, upload, purge), member cards copied
//                     floor: the same copy queries over as many connections, the rows fetched as
//                     the copy fetches them (COPY) and dropped, the same bytes written and synced
//                     per table (the load takes the copied tables: no file is parsed online)
//   login.offline     the same with the back office away (DB.ini names a port nobody listens on)
//                     floor: that parse alone
//   login.exitsave    the exit-time save of the loaded tables, on the exit path's worker thread
//   login.peak        the whole process's peak resident set at the shift ready
//   login.perrow      its growth from the dialog to the shift ready, per loaded row
// In this process:
//   login.load        LoadTableCopies alone, floor: the parse alone
//   lookup.goods      locate on the indexed goods number, ns per look-up, floor: a QHash
//
// Every figure is printed as min, median and max over QPOS_BENCH_ROUNDS rounds (default 5), after
// a warm-up round. The back office (bench/generate_backoffice.sql) goes into database
// qpos_bench_s<scale> of the cluster in $QPOS_PGDIR; it is kept while its generator and row counts
// match, and the other scales' databases are dropped when it is made (they are large).
// --detail prints a per-table breakdown (lines starting with '#').
#include "BenchSupport.h"

#include "AdoXml.h"
#include "ExitTrd.h"
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "MemTable.h"
#include "PasswordHash.h"
#include "ProgramExit.h"
#include "ServerConnection.h"
#include "StationApplication.h"
#include "StationConfig.h"
#include "TableCopies.h"
#include "untGlobal.h"
#include "untLogin.h"
#include "untMainDM.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QLineEdit>
#include <QSqlDriver>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <random>

#include <libpq-fe.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kCashierId = QStringLiteral("0001");
const QString kCashierPassword = QStringLiteral("1234");

struct Scale {
    QString text;   // as given: "0.33", "1", "3"
    double factor = 1;

    QString database() const { return QStringLiteral("qpos_bench_s") + QString(text).remove(u'.'); }
    qint64 rows(qint64 atScaleOne) const { return std::llround(double(atScaleOne) * factor); }

    static Scale parse(const QString& text)
    {
        for (const char* known : {"0.33", "1", "3"})
            if (text == QLatin1String(known))
                return {text, text.toDouble()};
        throw bench::BenchError(QStringLiteral("--scale must be 0.33, 1 or 3"));
    }
};

struct ExpectedCount {
    const char* table;
    qint64 rowsAtScaleOne;
    bool scaled;
};
// The counts a cached back office must still have.
constexpr ExpectedCount kExpected[] = {
    {"JvdBasicMercherdise", 300000, true}, {"JvdPosVipCard", 500000, true}, {"JvdBasicMultiCode", 100000, true},
    {"JvdPosSpecialPrice", 20000, true},   {"JvdPosCasherInfo", 1000, true}, {"JvdBasicClass", 2000, false},
};

bool cachedBackOfficeFits(const bench::Cluster& cluster, qpos::ServerConnection& admin, const Scale& scale,
                          const QString& version)
{
    const qpos::MemTable found = admin.queryTable(
        QStringLiteral("select coalesce(shobj_description(oid, 'pg_database'), '') from pg_database where datname = ?"),
        {scale.database()});
    if (found.isEmpty() || found.text(0, 0) != version)
        return false;
    qpos::ServerConnection db;
    db.open(cluster.settings(scale.database()));
    for (const ExpectedCount& e : kExpected) {
        const qpos::MemTable n = db.queryTable(QStringLiteral("select count(*) from ") + QLatin1String(e.table));
        if (n.isEmpty() || qint64(n.number(0, 0)) != (e.scaled ? scale.rows(e.rowsAtScaleOne) : e.rowsAtScaleOne))
            return false;
    }
    return true;
}

void ensureBackOffice(const bench::Cluster& cluster, const Scale& scale)
{
    qpos::ServerConnection admin;
    admin.open(cluster.settings(QStringLiteral("postgres")));
    const QString version = bench::generatorVersion(scale.text.toLatin1());
    if (cachedBackOfficeFits(cluster, admin, scale, version))
        return;
    // One generated shop at a time: at scale 3 it takes about a gigabyte.
    const qpos::MemTable others = admin.queryTable(
        QStringLiteral("select datname from pg_database where datname like 'qpos\\_bench\\_s%'"));
    for (int row = 0; row < others.rowCount(); ++row)
        bench::dropDatabase(admin, others.text(row, 0));
    std::fprintf(stderr, "generating the back office at scale %s in database %s (kept while this cluster runs)...\n",
                 qPrintable(scale.text), qPrintable(scale.database()));
    bench::recreateDatabase(admin, scale.database());
    // Every cashier gets the hash of the password, as the station makes them: the back office
    // stores hashes only.
    const QString hash = qpos::password_hash::hash(kCashierPassword, Station().passwordHashIterations);
    cluster.psql(scale.database(), {QStringLiteral("-v"), QStringLiteral("scale=") + scale.text, QStringLiteral("-v"),
                                    QStringLiteral("cashier_hash=") + hash, QStringLiteral("-f"), bench::generatorPath()});
    // The version is hex digits only.
    admin.exec(QStringLiteral("comment on database %1 is '%2'").arg(scale.database(), version));
}

std::vector<int> usedSlots()
{
    std::vector<int> used;
    for (int slot : TableSlotsLargestFirst())
        if (!TableSlots()[slot].vacant())
            used.push_back(slot);
    return used;
}

using RowCounts = std::array<qint64, TableSlotCount>;

// What each copy query gives on the server.
RowCounts serverRowCounts(qpos::ServerConnection& server)
{
    RowCounts rows{};
    for (int slot : usedSlots()) {
        const qpos::MemTable n = server.queryTable(QStringLiteral("select count(*) from (%1) q").arg(TableSlotQuery(slot)));
        rows[size_t(slot)] = qint64(n.number(0, 0));
    }
    return rows;
}

qint64 totalRows(const RowCounts& rows)
{
    qint64 total = 0;
    for (qint64 n : rows)
        total += n;
    return total;
}

// Runs work(thread) on `threads` threads (the caller's is thread 0) and waits for them.
template <class Work>
void onThreads(int threads, const Work& work)
{
    std::vector<std::unique_ptr<QThread>> started;
    for (int i = 1; i < threads; ++i) {
        started.emplace_back(QThread::create([&work, i] { work(i); }));
        started.back()->start();
    }
    work(0);
    for (const auto& t : started)
        t->wait();
}

// ---- the station's real path, in a process of its own --------------------------------------------

// The boxes of a login: none online; offline the start-up's two (the server is away, and the
// question whether to go on stand-alone, answered Yes).
class LoginPrompter final : public qpos::Prompter {
public:
    qpos::PromptAnswer message(QWidget*, const QString& caption, const QString& text, qpos::PromptIcon,
                               qpos::PromptButtons buttons, std::optional<qpos::PromptAnswer>) override
    {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(QString(text).replace(u'\r', u' ')));
        ++shown;
        return buttons == qpos::PromptButtons::YesNo ? qpos::PromptAnswer::Yes : qpos::PromptAnswer::Ok;
    }
    std::optional<QString> input(QWidget*, const QString&, const QString&, const QString&, bool) override
    {
        ++shown;
        return std::nullopt;
    }
    int shown = 0;
};

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The station's start and login as app/main.cpp runs them, the cashier typing at the dialog. Prints
// "key value" lines for the parent: times on the monotonic clock (shared by the processes), bytes, rows.
int stationChild(int argc, char** argv, const QString& folder)
{
    qpos::GuardedApplication app(argc, argv);
    SetUpStationApplication(app);
    LoginPrompter prompter;
    qpos::services().prompter = &prompter;

    setStation(StationConfig::load(folder));
    TMainDM dataModule;
    MainDM = &dataModule;
    dataModule.DataModuleCreate(folder);

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    qint64 dialogAt = 0, okAt = 0, readyAt = 0, residentAtDialog = 0;
    QString failure;
    QTimer::singleShot(0, dialog, [&] {
        dialogAt = monotonicNs();
        residentAtDialog = bench::residentBytes();
        dialog->edtOperator->setText(kCashierId);
        dialog->edtPassword->setText(kCashierPassword);
        okAt = monotonicNs();
        try {
            dialog->btnOK->click();
        } catch (const qpos::ProgramExit& e) {
            failure = QStringLiteral("the login ended the program (code %1)").arg(e.code);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        readyAt = monotonicNs();
        if (dialog && dialog->isVisible())
            dialog->reject();
    });
    dialog->exec();
    if (dialog)
        delete dialog.data();
    if (!failure.isEmpty() || !LoginOK)
        throw bench::BenchError(QStringLiteral("the login failed: %1").arg(failure.isEmpty() ? QStringLiteral("not accepted") : failure));
    const qint64 peak = bench::peakResidentBytes();

    const std::array<const qpos::MemTable*, TableSlotCount> tables = std::as_const(dataModule).TableCopies();
    QStringList rows;
    for (int slot = 0; slot < TableSlotCount; ++slot)
        rows << QString::number(tables[size_t(slot)] ? tables[size_t(slot)]->rowCount() : 0);
    // The exit-time save as the exit dialog runs it: its worker thread, the main thread waiting.
    TrdExit exitWorker(AppPath, TrdExit::LoadedTables(tables));
    QStringList notSaved;
    QObject::connect(&exitWorker, &TrdExit::SaveFailed, &exitWorker, [&](const QString& path) { notSaved << path; },
                     Qt::DirectConnection);
    const qint64 saveFrom = monotonicNs();
    exitWorker.start();
    exitWorker.wait();
    const qint64 saveTo = monotonicNs();
    if (!notSaved.isEmpty())
        throw bench::BenchError(QStringLiteral("the exit-time save failed: %1").arg(notSaved.join(u' ')));

    std::printf("dialog %lld\nok %lld\nready %lld\nsave %lld\npeak %lld\nresidentAtDialog %lld\nlinked %d\nboxes %d\nrows %s\n",
                qlonglong(dialogAt), qlonglong(okAt), qlonglong(readyAt), qlonglong(saveTo - saveFrom), qlonglong(peak),
                qlonglong(residentAtDialog), IsLinked ? 1 : 0, prompter.shown, qPrintable(rows.join(u',')));
    return 0;
}

struct StationRound {
    double start = 0;      // s, process start to the dialog
    double login = 0;      // s, OK to the shift ready
    double save = 0;       // s, the exit-time save
    double peakMB = 0;
    double bytesPerRow = 0;
};

StationRound runStation(const QString& folder, bool online, const RowCounts& expected)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // QPOS_BENCH_STATION_WRAPPER runs the station's process under a profiler, e.g.
    // "perf record -g -o /tmp/station.data --" (split at blanks).
    QStringList command = qEnvironmentVariable("QPOS_BENCH_STATION_WRAPPER").split(u' ', Qt::SkipEmptyParts);
    command << QCoreApplication::applicationFilePath() << QStringLiteral("--station") << folder;
    const QString program = command.takeFirst();
    const qint64 spawnAt = monotonicNs();
    child.start(program, command);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw bench::BenchError(QStringLiteral("the station's %1 login failed").arg(online ? "online" : "offline"));
    QHash<QString, QString> out;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const int blank = line.indexOf(' ');
        if (blank > 0)
            out.insert(QString::fromLatin1(line.left(blank)), QString::fromLatin1(line.mid(blank + 1)));
    }
    if (out.value(QStringLiteral("linked")) != (online ? QLatin1String("1") : QLatin1String("0")))
        throw bench::BenchError(QStringLiteral("the station did not log in %1").arg(online ? "online" : "offline"));
    if (out.value(QStringLiteral("boxes")).toInt() != (online ? 0 : 2))
        throw bench::BenchError(QStringLiteral("the login showed another number of boxes: %1").arg(out.value(QStringLiteral("boxes"))));
    const QStringList rows = out.value(QStringLiteral("rows")).split(u',');
    qint64 loaded = 0;
    for (int slot : usedSlots()) {
        const qint64 n = rows.value(slot).toLongLong();
        if (n != expected[size_t(slot)])
            throw bench::BenchError(QStringLiteral("%1 loaded %2 rows, the back office gives %3")
                                        .arg(TableFileName(slot)).arg(n).arg(expected[size_t(slot)]));
        loaded += n;
    }
    auto ns = [&](const char* key) { return out.value(QLatin1String(key)).toLongLong(); };
    StationRound r;
    r.start = (ns("dialog") - spawnAt) / 1e9;
    r.login = (ns("ready") - ns("ok")) / 1e9;
    r.save = ns("save") / 1e9;
    r.peakMB = ns("peak") / bench::MiB;
    r.bytesPerRow = double(ns("peak") - ns("residentAtDialog")) / double(std::max<qint64>(loaded, 1));
    return r;
}

// A station folder as station-init makes it (Station.ini with its own keys, the local database with
// station number 01) and DB.ini naming the back office over TCP with the station's role.
class StationFolder {
public:
    StationFolder(const bench::Cluster& cluster, const Scale& scale)
        : m_dir(bench::scratchRoot() + QStringLiteral("/login-XXXXXX")), m_cluster(cluster), m_scale(scale)
    {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("ZelkDLL")))
            throw bench::BenchError(QStringLiteral("cannot make a station folder"));
        StationConfig::writeNew(path() + QLatin1String(StationConfig::FileName));
        setStation(StationConfig::load(path()));
        createLocalDatabase(LocalDatabasePath(path()), Station().localDbKey, [](qpos::LocalDatabase& db) {
            SettingRow row;
            row.Pos_NO = QStringLiteral("01");
            SettingTable(db).save(row);
        });
        qpos::ServerConnection admin;
        admin.open(cluster.settings(QStringLiteral("postgres")));
        m_password = bench::createStationRole(admin, bench::kBenchStationRole);
    }

    QString path() const { return m_dir.path() + u'/'; }

    // DB.ini with the back office, or with a port nobody listens on.
    void pointAtBackOffice(bool reachable)
    {
        const int port = reachable ? m_cluster.port : unusedPort();
        WriteDbIni(DbIniPath(path()), DbIniValues{QStringLiteral("127.0.0.1,%1").arg(port), bench::kBenchStationRole, m_password,
                                                  m_scale.database()});
    }

    // The settings the station makes of its DB.ini.
    qpos::ServerSettings stationSettings() const
    {
        const DbIniValues ini = ReadDbIni(DbIniPath(path()));
        return MakeServerSettings(ini.server, ini.database, ini.user, ini.password);
    }

private:
    static int unusedPort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            throw bench::BenchError(QStringLiteral("cannot find an unused port"));
        return probe.serverPort();
    }

    QTemporaryDir m_dir;
    const bench::Cluster& m_cluster;
    Scale m_scale;
    QString m_password;
};

// ---- the floors -----------------------------------------------------------------------------------

void writeAndSync(const QString& path, qint64 size)
{
    static const std::vector<char> block(size_t(4) << 20, 'x');
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw bench::BenchError(QStringLiteral("cannot write %1").arg(path));
    for (qint64 left = size; left > 0;) {
        const ssize_t n = ::write(fd, block.data(), size_t(std::min<qint64>(left, qint64(block.size()))));
        if (n <= 0) {
            ::close(fd);
            throw bench::BenchError(QStringLiteral("cannot write %1").arg(path));
        }
        left -= n;
    }
    ::fsync(fd);
    ::close(fd);
    ::unlink(name.constData());
}

// Every table file parsed by the loader's parser on the load's threads, nothing kept.
double parseFloor(const QString& appPath, const RowCounts& expected)
{
    const std::vector<int> jobs = usedSlots();
    std::atomic<size_t> next{0};
    std::atomic<int> wrong{-1};
    const double seconds = bench::timeSeconds([&] {
        onThreads(TableLoadThreads(int(jobs.size())), [&](int) {
            for (size_t i = next++; i < jobs.size(); i = next++)
                if (qpos::ado_xml::parseOnly(TableFilePath(appPath, jobs[i])) != expected[size_t(jobs[i])])
                    wrong = jobs[i];
        });
    });
    if (wrong >= 0)
        throw bench::BenchError(QStringLiteral("the parse floor read another row count in %1").arg(TableFileName(wrong)));
    return seconds;
}

// Every row of `query` fetched as the station's copy fetches a table (one COPY stream on the
// driver's own libpq connection) and dropped; the number of rows.
qint64 fetchAndDrop(qpos::ServerConnection& connection, const QString& query)
{
    const QVariant handle = connection.database().driver()->handle();
    PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
    const QByteArray statement = (QStringLiteral("copy (\n") + query + QStringLiteral("\n) to stdout")).toUtf8();
    qint64 rows = 0;
    if (!PQsendQuery(conn, statement.constData()))
        return -1;
    while (PGresult* result = PQgetResult(conn)) {
        const bool copying = PQresultStatus(result) == PGRES_COPY_OUT;
        PQclear(result);
        if (!copying)
            continue;
        char* line = nullptr;
        for (int n = PQgetCopyData(conn, &line, 0); n > 0; n = PQgetCopyData(conn, &line, 0)) {
            ++rows;
            PQfreemem(line);
        }
    }
    return rows;
}

// The copy's floor: the copy queries on as many connections (the first one open already, as the
// station's is), every row fetched the station's way and dropped, then as many bytes as the table's
// file written and synced.
double copyFloor(qpos::ServerConnection& first, const qpos::ServerSettings& settings, const QString& appPath,
                 const RowCounts& expected)
{
    const std::vector<int> jobs = usedSlots();
    std::array<qint64, TableSlotCount> bytes{};
    for (int slot : jobs)
        bytes[size_t(slot)] = QFileInfo(TableFilePath(appPath, slot)).size();
    std::atomic<size_t> next{0};
    std::atomic<int> wrong{-1};
    auto takeSlots = [&](qpos::ServerConnection& connection, int thread) {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const int slot = jobs[i];
            const qint64 rows = fetchAndDrop(connection, TableSlotQuery(slot));
            if (rows != expected[size_t(slot)])
                wrong = slot;
            writeAndSync(appPath + QStringLiteral("ZelkDLL/floor-%1.tmp").arg(thread), bytes[size_t(slot)]);
        }
    };
    const double seconds = bench::timeSeconds([&] {
        onThreads(TableCopyThreads(int(jobs.size())), [&](int thread) {
            if (thread == 0) {
                takeSlots(first, thread);
                return;
            }
            qpos::ServerConnection own;
            own.open(settings);
            takeSlots(own, thread);
        });
    });
    if (wrong >= 0)
        throw bench::BenchError(QStringLiteral("the copy floor fetched another row count from %1").arg(TableFileName(wrong)));
    return seconds;
}

// ---- in this process --------------------------------------------------------------------------------

using Tables = std::array<qpos::MemTable, TableSlotCount>;

TableCopyTargets targetsOf(Tables& tables)
{
    TableCopyTargets targets{};
    for (int slot = 0; slot < TableSlotCount; ++slot)
        targets[size_t(slot)] = TableSlots()[size_t(slot)].vacant() ? nullptr : &tables[size_t(slot)];
    return targets;
}

// ns per look-up of random existing goods numbers (median over batches), for locate and for a QHash.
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

// Where the time of the copy and the load goes, table by table (--detail).
void printDetail(qpos::ServerConnection& server, const QString& appPath)
{
    std::printf("# %-26s %9s %9s %9s %9s %9s\n", "table", "rows", "query s", "MB", "parse s", "load s");
    for (int slot : usedSlots()) {
        const QString path = TableFilePath(appPath, slot);
        qpos::MemTable table;
        const double query = bench::timeSeconds([&] { table = server.queryTable(TableSlotQuery(slot)); });
        const double parse = bench::timeSeconds([&] { qpos::ado_xml::parseOnly(path); });
        const double load = bench::timeSeconds([&] { table = qpos::ado_xml::load(path); });
        std::printf("# %-26s %9d %9.3f %9.1f %9.3f %9.3f\n", qPrintable(TableFileName(slot)), table.rowCount(), query,
                    QFileInfo(path).size() / bench::MiB, parse, load);
    }
    std::fflush(stdout);
}

int run(const Scale& scale, bool detail)
{
    bench::StderrPrompter prompter;
    qpos::services().prompter = &prompter;

    const bench::Cluster cluster = bench::Cluster::fromEnvironment();
    ensureBackOffice(cluster, scale);
    StationFolder station(cluster, scale);
    station.pointAtBackOffice(true);
    const QString appPath = station.path();
    const qpos::ServerSettings settings = station.stationSettings();

    qpos::ServerConnection server;
    server.open(settings);
    const RowCounts rows = serverRowCounts(server);
    std::printf("# scale %s: %lld rows in the table copies\n", qPrintable(scale.text), qlonglong(totalRows(rows)));
    // The warm-up writes the files and warms the server's cache.
    runStation(appPath, true, rows);

    const int n = bench::rounds(5);
    std::vector<double> start, online, onlineFloor, offline, offlineFloor, exitSave, peak, perRow, load, parse;
    Tables tables;
    for (int r = 0; r < n; ++r) {
        station.pointAtBackOffice(true);
        const StationRound on = runStation(appPath, true, rows);
        start.push_back(on.start);
        online.push_back(on.login);
        exitSave.push_back(on.save);
        peak.push_back(on.peakMB);
        perRow.push_back(on.bytesPerRow);
        onlineFloor.push_back(copyFloor(server, settings, appPath, rows));

        station.pointAtBackOffice(false);
        offline.push_back(runStation(appPath, false, rows).login);
        offlineFloor.push_back(parseFloor(appPath, rows));

        tables = Tables();
        load.push_back(bench::timeSeconds([&] { LoadTableCopies(appPath, targetsOf(tables)); }));
        parse.push_back(parseFloor(appPath, rows));
    }
    if (prompter.shown)
        throw bench::BenchError(QStringLiteral("the benchmark showed a message"));

    const std::string prefix = "s" + scale.text.toStdString() + ".";
    bench::printRounds(prefix + "login.start", start, "s", 3);
    bench::printRounds(prefix + "login.online", online, "s", 2, onlineFloor);
    bench::printRounds(prefix + "login.offline", offline, "s", 2, offlineFloor);
    bench::printRounds(prefix + "login.exitsave", exitSave, "s", 2);
    bench::printRounds(prefix + "login.peak", peak, "MB", 1);
    bench::printRounds(prefix + "login.perrow", perRow, "B", 0);
    bench::printRounds(prefix + "login.load", load, "s", 2, parse);
    lookupGoods(tables[3]);
    if (detail)
        printDetail(server, appPath);
    return 0;
}

QString argumentAfter(const QStringList& args, const QString& name)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

} // namespace

int main(int argc, char** argv)
{
    // The station's own process gets the station's application object.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--station") == 0) {
            try {
                return stationChild(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "bench_login --station: %s\n", e.what());
            } catch (const qpos::ProgramExit& e) {
                std::fprintf(stderr, "bench_login --station: the station ended (code %d)\n", e.code);
            }
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        const QString scale = argumentAfter(args, QStringLiteral("--scale"));
        return run(Scale::parse(scale.isEmpty() ? QStringLiteral("1") : scale), args.contains(QStringLiteral("--detail")));
    } catch (const qpos::ProgramExit& e) {
        std::fprintf(stderr, "bench_login: the login ended the program (code %d)\n", e.code);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_login: %s\n", e.what());
    }
    return 1;
}
