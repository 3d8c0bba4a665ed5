// A scanned code turned into a stored sale line, with 1,000,000 goods in the local copies and on the
// server.
//
//   scan.lookup.offline.p50, .p99   TGoodsLookup::FindGoodsLocal + the line stored in RetailTemp;
//                                   floor: one locate() of the goods number in the loaded goods copy
//                                   plus one insert of the line into RetailTemp
//   scan.lookup.online.p99          TGoodsLookup::FindGoodsOnServer + the line stored;
//                                   floor: one call of the lookup procedure plus that insert
//
// Each code is measured and then its floor, side by side, so both see the same machine. The codes
// are a fixed random mix of goods numbers, second barcodes, package barcodes and own codes. Every
// 100 lines the sale is emptied, outside the timing.
//
// The back office (bench/generate_backoffice.sql scaled to 1,000,000 goods) goes into the database
// qpos_scan of the cluster in $QPOS_PGDIR and is kept there while its generator and row counts match.
#include "BenchSupport.h"

#include "GoodsLookup.h"
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "MemTable.h"
#include "PasswordHash.h"
#include "SaleRecord.h"
#include "ServerConnection.h"
#include "StationConfig.h"
#include "TableCopies.h"
#include "TestDoubles.h"
#include "untGlobal.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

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

// A fixed mix of the codes a till scans: mostly goods numbers, some second barcodes, package
// barcodes and own codes (as the generator makes them).
QStringList scanCodes()
{
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> goods(1, kGoods);
    QStringList codes;
    for (int i = 0; i < kScans; ++i) {
        const int n = goods(rng);
        switch (i % 10) {
        case 7: codes.append(QStringLiteral("68") + QString::number(n % 100000 + 1).rightJustified(11, u'0')); break;
        case 8: codes.append(QStringLiteral("79") + QString::number((n - 1) / 10 * 10 + 10).rightJustified(11, u'0')); break;
        case 9: codes.append(QString::number(n).rightJustified(8, u'0')); break;
        default: codes.append(QStringLiteral("69") + QString::number(n).rightJustified(11, u'0')); break;
        }
    }
    return codes;
}

// The line a scan stores, from the goods record.
RetailTempRow lineOf(const TGoodsInfo& gg, int no)
{
    RetailTempRow row;
    row.NO = no;
    row.g_BarCode = gg.JvdMercherdiseNo;
    row.g_SelDefCode = gg.JvdMercherdiseSecondNo;
    row.g_Name = gg.JvdMercherdiseName;
    row.g_ClassNO = gg.JvdMercherdiseClassNo;
    row.g_Qty = 1;
    row.g_Price = double(gg.tp_specPrice);
    row.g_Sum = row.g_Price;
    row.g_SalePrice = gg.JvdSalePrice;
    row.g_SpecPrice = double(gg.tp_specPrice);
    row.g_CardPrice = double(gg.tp_cardPrice);
    row.g_Discount = 1;
    row.g_Unit = gg.JvdUnit_no;
    row.g_Size = gg.JvdMercherdiseSize;
    row.g_Counter = gg.JvdMercherdiseCounter;
    row.g_MainSupcust = gg.JvdMajorSup;
    row.g_InPrice = gg.JvdPrice;
    return row;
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
};

// A figure beside its floor. A floor above the value it bounds means the run was disturbed: the
// caller measures again.
bool floorHolds(const Samples& s, double p)
{
    return percentile(s.floor, p) <= percentile(s.value, p);
}

int run()
{
    bench::StderrPrompter prompter;
    qpos::services().prompter = &prompter;
    const bench::Cluster cluster = bench::Cluster::fromEnvironment();
    ensureBackOffice(cluster);

    QTemporaryDir scratch(bench::scratchRoot() + QStringLiteral("/scan-XXXXXX"));
    if (!scratch.isValid())
        throw bench::BenchError(QStringLiteral("no scratch folder"));
    const QString app = scratch.path() + QLatin1Char('/');
    QDir().mkpath(app + QStringLiteral("ZelkDLL"));

    // The local copies as a login makes them.
    qpos::ServerConnection server;
    const qpos::ServerSettings settings = cluster.settings(kDatabase);
    server.open(settings);
    LoginOK = true;
    CopyServerTables(server, settings, app, true, nullptr);
    std::array<qpos::MemTable, TableSlotCount> copies;
    TableCopyTargets targets{};
    for (int s = 0; s < TableSlotCount; ++s)
        targets[s] = s == VacantTableSlot ? nullptr : &copies[s];
    LoadTableCopies(app, targets);
    const qpos::MemTable& goods = copies[3];
    if (goods.rowCount() != kGoods)
        throw bench::BenchError(QStringLiteral("the goods copy holds %1 rows").arg(goods.rowCount()));

    const QString localPath = app + QStringLiteral("ZelkDLL/ZelkPos.Dll");
    createLocalDatabase(localPath, kLocalKey);
    qpos::LocalDatabase local(localPath, kLocalKey);
    RetailTempTable retailTemp(local);

    TStoredProc spGoodsGet;
    TGoodsLookup lookup(goods, copies[10], copies[6], spGoodsGet, &server);
    const QStringList codes = scanCodes();
    const int goodsNo = goods.requireColumn(u"JvdMercherdiseNo");
    const QString branch = QStringLiteral("01");

    // One scan and its floor per code; a code that the lookup does not find is a broken run.
    auto measure = [&](bool online) {
        Samples s;
        int lines = 0;
        for (const QString& code : codes) {
            if (lines == kLinesPerSale) {
                retailTemp.deleteAll();
                lines = 0;
            }
            TGoodsInfo gg;
            auto start = std::chrono::steady_clock::now();
            if (online) {
                if (lookup.FindGoodsOnServer(branch, code, 1, gg) != TGoodsLookup::ServerAnswer::Found)
                    throw bench::BenchError(QStringLiteral("the server did not find %1").arg(code));
            } else {
                lookup.FindGoodsLocal(branch, code, QStringLiteral("barcode"), 1, gg);
            }
            retailTemp.append(lineOf(gg, ++lines));
            s.value.push_back(msSince(start));
            if (gg.JvdMercherdiseNo.isEmpty())
                throw bench::BenchError(QStringLiteral("the local copies did not find %1").arg(code));

            const TGoodsInfo found = gg;
            start = std::chrono::steady_clock::now();
            if (online) {
                QSqlQuery q = server.callProcedure(QString::fromLatin1(GoodsLookupProcName),
                                                   {{QStringLiteral("as_tp_branchno"), branch},
                                                    {QStringLiteral("as_tp_itemno"), code},
                                                    {QStringLiteral("an_tp_saleqty"), 1.0}});
                if (!q.first())
                    throw bench::BenchError(QStringLiteral("no row for %1").arg(code));
            } else if (goods.locate(goodsNo, found.JvdMercherdiseNo) < 0) {
                throw bench::BenchError(QStringLiteral("locate missed %1").arg(found.JvdMercherdiseNo));
            }
            retailTemp.append(lineOf(found, ++lines));
            s.floor.push_back(msSince(start));
        }
        retailTemp.deleteAll();
        return s;
    };

    // A warm-up pass of each, then the measured ones.
    measure(false);
    measure(true);
    Samples offline, online;
    for (int attempt = 0; attempt < 3; ++attempt) {
        offline = measure(false);
        if (floorHolds(offline, 0.5) && floorHolds(offline, 0.99))
            break;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        online = measure(true);
        if (floorHolds(online, 0.99))
            break;
    }
    if (!floorHolds(offline, 0.5) || !floorHolds(offline, 0.99) || !floorHolds(online, 0.99))
        throw bench::BenchError(QStringLiteral("a floor stayed above its figure in three runs: the machine is too busy"));

    bench::printFigure("scan.lookup.offline.p50", percentile(offline.value, 0.5), percentile(offline.floor, 0.5), "ms", 3);
    bench::printFigure("scan.lookup.offline.p99", percentile(offline.value, 0.99), percentile(offline.floor, 0.99), "ms", 3);
    bench::printFigure("scan.lookup.online.p99", percentile(online.value, 0.99), percentile(online.floor, 0.99), "ms", 3);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scan: %s\n", e.what());
    }
    return 1;
}
