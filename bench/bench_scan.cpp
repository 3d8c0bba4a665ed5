// A scanned code through the sales screen, with 1,000,000 goods in the local copies and on the
// server: from the Enter key in edtEnter to the line stored in RetailTemp, the totals set and the
// grid showing the row (the events the key leaves behind processed).
//
//   scan.offline.p50, .p99   offline, the local copies answer; floor: one locate() of the goods
//                            number in the loaded goods copy plus one insert of the line into a
//                            local database of the station's schema on the same disk
//   scan.online.p99          online, the back office's procedure answers over TCP with a station
//                            role; floor: one call of the lookup procedure plus that insert
//
// Each scan is measured and then its floor, side by side, so both see the same machine. The codes
// are a fixed random mix of goods numbers, second barcodes and own codes, typed
// into the field before the clock starts. Every 100 lines the sale starts again, outside the timing.
//
// The back office (bench/generate_backoffice.sql scaled to 1,000,000 goods) goes into the database
// qpos_scan of the cluster in $QPOS_PGDIR and is kept there while its generator and row counts match.
#include "BenchSupport.h"

#include "../tests/sales/SalesFixture.h"
#include "EntryField.h"
#include "GoodsLookup.h"
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "MemTable.h"
#include "PasswordHash.h"
#include "ServerCalls.h"
#include "ServerConnection.h"
#include "TableCopies.h"
#include "untGlobal.h"
#include "untMain.h"

#include "ui_untMain.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include <array>
#include <cstdio>
#include <random>

namespace {

const QString kDatabase = QStringLiteral("qpos_scan");
constexpr int kGoods = 1000000;
// The generator's scale for kGoods goods (300,000 at scale 1); the other tables grow with it.
const QString kScale = QStringLiteral("3.3333333334");
constexpr int kScans = 3000;
constexpr int kLinesPerSale = 100;
const QByteArray kLocalKey = QByteArrayLiteral("bench-scan-local-key");

void ensureBackOffice(const bench::Cluster& cluster)
{
    qpos::ServerConnection admin;
    admin.open(cluster.settings(QStringLiteral("postgres")));
    const QString version = bench::generatorVersion(kScale.toLatin1());
    const qpos::MemTable found = admin.queryTable(
        QStringLiteral("select coalesce(shobj_description(oid, 'pg_database'), '') from pg_database where datname = ?"),
        {kDatabase});
    if (!found.isEmpty() && found.text(0, 0) == version) {
        qpos::ServerConnection db;
        db.open(cluster.settings(kDatabase));
        const qpos::MemTable n = db.queryTable(QStringLiteral("select count(*) from JvdBasicMercherdise"));
        if (!n.isEmpty() && qint64(n.number(0, 0)) == kGoods)
            return;
    }
    std::fprintf(stderr, "generating a back office of %d goods in database %s (kept while this cluster runs)...\n",
                 kGoods, qPrintable(kDatabase));
    bench::recreateDatabase(admin, kDatabase);
    const QString hash = qpos::password_hash::hash(QStringLiteral("1234"));
    cluster.psql(kDatabase, {QStringLiteral("-v"), QStringLiteral("cashier_hash=") + hash, QStringLiteral("-v"),
                             QStringLiteral("scale=") + kScale, QStringLiteral("-f"), bench::generatorPath()});
    admin.exec(QStringLiteral("comment on database %1 is '%2'").arg(kDatabase, version));
}

// A fixed mix of the codes a till scans: mostly goods numbers, some second barcodes and own codes
// (as the generator makes them). No package barcodes: the screen tells the cashier about each
// package in a box, which is the cashier's time, not the scan's.
QStringList scanCodes()
{
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> goods(1, kGoods);
    QStringList codes;
    for (int i = 0; i < kScans; ++i) {
        const int n = goods(rng);
        switch (i % 10) {
        case 7: codes.append(QStringLiteral("68") + QString::number(n % 100000 + 1).rightJustified(11, u'0')); break;
        case 9: codes.append(QString::number(n).rightJustified(8, u'0')); break;
        default: codes.append(QStringLiteral("69") + QString::number(n).rightJustified(11, u'0')); break;
        }
    }
    return codes;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Samples {
    std::vector<double> value;
    std::vector<double> floor;
    std::vector<double> handled;   // the Enter key's handling alone, before the events it left behind
};

// A figure beside its floor. A floor above the value it bounds means the run was disturbed: the
// caller measures again.
bool floorHolds(const Samples& s, double p)
{
    return percentile(s.floor, p) <= percentile(s.value, p);
}

// One scan through the screen: the code typed, then the timed Enter. The line must be stored.
void scanThroughScreen(TfrmMain& form, const QString& code, Samples& s)
{
    EntryField* edit = form.ui()->edtEnter;
    QTest::keyClicks(edit, code);
    QCoreApplication::processEvents();
    const int before = form.sale().lineCount();
    const auto start = std::chrono::steady_clock::now();
    QTest::keyClick(edit, Qt::Key_Return);
    s.handled.push_back(msSince(start));
    QCoreApplication::processEvents();
    s.value.push_back(msSince(start));
    if (form.sale().lineCount() != before + 1 || form.ui()->DBGrid1->model()->rowCount() != before + 1)
        throw bench::BenchError(QStringLiteral("scanning %1 added no line").arg(code));
}

// perf's control fifo ($QPOS_BENCH_PERF_FIFO, `perf record -D -1 --control fifo:FIFO`): the
// profile is switched on for the measured pass named by $QPOS_BENCH_PERF_PASS (offline, online).
class PerfControl {
public:
    PerfControl() : m_fifo(qEnvironmentVariable("QPOS_BENCH_PERF_FIFO")), m_pass(qEnvironmentVariable("QPOS_BENCH_PERF_PASS")) {}
    void set(const char* pass, bool on) const
    {
        if (m_fifo.isEmpty() || m_pass != QLatin1String(pass))
            return;
        QFile fifo(m_fifo);
        if (fifo.open(QIODevice::WriteOnly))
            fifo.write(on ? "enable\n" : "disable\n");
    }

private:
    QString m_fifo, m_pass;
};

int run(bool detail)
{
    const bench::Cluster cluster = bench::Cluster::fromEnvironment();
    ensureBackOffice(cluster);

    // The station: local database, data module, a cashier with every right (the tests' station).
    // Declared first: it outlives the station's connection.
    qpos::CallThread serverThread("server calls");
    SalesStation station;
    bench::StderrPrompter prompter;
    qpos::services().prompter = &prompter;
    TMainDM& dm = station.dm;

    // The copies as a login makes them, read from the server by the superuser.
    {
        qpos::ServerConnection admin;
        const qpos::ServerSettings settings = cluster.settings(kDatabase);
        admin.open(settings);
        LoginOK = true;
        CopyServerTables(admin, settings, AppPath, true, nullptr);
    }
    LoadTableCopies(AppPath, dm.TableCopies());
    if (dm.dtGoods.rowCount() != kGoods)
        throw bench::BenchError(QStringLiteral("the goods copy holds %1 rows").arg(dm.dtGoods.rowCount()));

    // Online the station logs in over TCP with a role of its own, as in a shop. The floor calls on a
    // connection of its own from this thread.
    qpos::ServerConnection floorServer;
    {
        qpos::ServerConnection admin;
        admin.open(cluster.settings(QStringLiteral("postgres")));
        qpos::ServerSettings online;
        online.host = QStringLiteral("127.0.0.1");
        online.port = cluster.port;
        online.database = kDatabase;
        online.user = bench::kBenchStationRole;
        online.password = bench::createStationRole(admin, bench::kBenchStationRole);
        // As the station runs it: the connection on a thread of its own, the screen waiting for it.
        dm.ADOCnServer.setCallThread(&serverThread);
        qpos::onServerThread(dm.ADOCnServer, [&] { dm.ADOCnServer.open(online); });
        floorServer.open(online);
    }

    // The floor's insert goes into a database of its own, so the sale on the screen keeps its lines.
    const QString floorPath = AppPath + QStringLiteral("ZelkDLL/floor.Dll");
    createLocalDatabase(floorPath, kLocalKey);
    qpos::LocalDatabase floorDb(floorPath, kLocalKey);
    RetailTempTable floorLines(floorDb);

    TfrmMain form;
    form.show();
    QApplication::setActiveWindow(&form);
    QCoreApplication::processEvents();

    const QStringList codes = scanCodes();
    const int goodsNo = dm.dtGoods.requireColumn(u"JvdMercherdiseNo");

    auto measure = [&](bool online) {
        IsLinked = online;
        form.set_IsConnect(online);
        Samples s;
        for (const QString& code : codes) {
            if (form.sale().lineCount() == kLinesPerSale) {
                ClearSaleTemp();
                form.sale().reloadLines();
                form.IniMyFlag();
                floorLines.deleteAll();
            }
            scanThroughScreen(form, code, s);
            if (IsLinked != online)
                throw bench::BenchError(QStringLiteral("the station went offline at %1").arg(code));
            const RetailTempRow line = form.sale().lines().back();

            const auto start = std::chrono::steady_clock::now();
            if (online) {
                QSqlQuery& q = floorServer.callProcedure(QString::fromLatin1(GoodsLookupProcName),
                                                            {{QStringLiteral("as_tp_branchno"), BranchNo},
                                                             {QStringLiteral("as_tp_itemno"), code},
                                                             {QStringLiteral("an_tp_saleqty"), 1.0}});
                if (!q.first())
                    throw bench::BenchError(QStringLiteral("no row for %1").arg(code));
            } else if (dm.dtGoods.locate(goodsNo, line.g_BarCode) < 0) {
                throw bench::BenchError(QStringLiteral("locate missed %1").arg(line.g_BarCode));
            }
            floorLines.append(line);
            s.floor.push_back(msSince(start));
        }
        return s;
    };

    // A warm-up pass of each, then the measured ones. A floor above its figure means the machine
    // disturbed the run: it is measured again, at most three times.
    measure(false);
    measure(true);
    const PerfControl perf;
    Samples offline, online;
    for (int attempt = 0; attempt < 3; ++attempt) {
        perf.set("offline", true);
        offline = measure(false);
        perf.set("offline", false);
        if (floorHolds(offline, 0.5) && floorHolds(offline, 0.99))
            break;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        perf.set("online", true);
        online = measure(true);
        perf.set("online", false);
        if (floorHolds(online, 0.99))
            break;
    }
    if (prompter.shown)
        throw bench::BenchError(QStringLiteral("a box was shown during the scans"));

    bench::printFigure("scan.offline.p50", percentile(offline.value, 0.5), percentile(offline.floor, 0.5), "ms", 3);
    bench::printFigure("scan.offline.p99", percentile(offline.value, 0.99), percentile(offline.floor, 0.99), "ms", 3);
    bench::printFigure("scan.online.p99", percentile(online.value, 0.99), percentile(online.floor, 0.99), "ms", 3);
    if (detail) {
        // The key's handling (lookup, pricing, stored line, totals) apart from the repaint that follows.
        for (const auto& [name, s] : {std::pair{"offline", &offline}, std::pair{"online", &online}}) {
            std::printf("# scan.%s.handled p50 %.3f p99 %.3f ms; repaint p50 %.3f ms; floor p50 %.3f ms\n", name,
                        percentile(s->handled, 0.5), percentile(s->handled, 0.99),
                        percentile(s->value, 0.5) - percentile(s->handled, 0.5), percentile(s->floor, 0.5));
        }
    }

    ClearSaleTemp();
    form.sale().reloadLines();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    try {
        return run(app.arguments().contains(QStringLiteral("--detail")));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scan: %s\n", e.what());
    }
    return 1;
}
