// Checkout of a 20-line sale.
//
//   checkout.online.p99   TfrmMain::CheckOut on the sales screen, online: the sale stored locally,
//                         the drawer and the whole receipt written to a capture port, the sale sent
//                         to the back office over TCP and marked; ms per checkout. Floor: one durable local commit
//                         of the same rows (StoreSaleUnsent into a database of the station's schema),
//                         the same bytes written to a capture file the same way (the drawer's pulse and
//                         the receipt, a write each on a thread of its own) and one server transaction
//                         with the same rows (one statement, prepared).
//   checkout.online.display.p99  the same and then the change on the pole display, a serial model on
//                         a pseudo-terminal (the payment entry's refresh after the checkout).
//   checkout.offline.p99  the same offline; floor: the durable local commit and the printing.
//   checkout.tills32.p99  32 station processes, each with its own local database and login role,
//                         checking out at once against the one back office; ms per checkout, and
//                         the sales stored per second over the whole run. Afterwards every sale
//                         must be on the server exactly once and every local row marked sent.
//
// Each checkout is measured and then its floor, side by side, so both see the same machine.
#include "BenchSupport.h"
#include "../tests/sales/SalesFixture.h"

#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "PrinterPort.h"
#include "PseudoTerminal.h"
#include "ReceiptLayout.h"
#include "ReceiptPrinterSession.h"
#include "SaleCheckout.h"
#include "SaleRecord.h"
#include "SaleStore.h"
#include "ServerCalls.h"
#include "ServerConnection.h"
#include "StationConfig.h"
#include "untGlobal.h"
#include "untMain.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

const QString kScreenDb = QStringLiteral("qpos_bench_checkout");
const QString kFloorDb = QStringLiteral("qpos_bench_checkout_floor");
const QString kTillsDb = QStringLiteral("qpos_bench_tills");
const QByteArray kLocalKey = QByteArrayLiteral("bench-checkout-local-key");
constexpr int kLines = 20;
constexpr int kTills = 32;

int salesPerFigure()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QPOS_BENCH_SALES", &ok);
    return ok && n > 0 ? n : 300;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Twenty lines of varied goods, amounts and counters, as a scan would have left them.
std::vector<RetailTempRow> twentyLines(int sale)
{
    std::vector<RetailTempRow> lines;
    for (int l = 0; l < kLines; ++l) {
        RetailTempRow r;
        const int goods = (sale * 31 + l * 17) % 300000 + 1;
        r.g_BarCode = QStringLiteral("69%1").arg(goods, 11, 10, QLatin1Char('0'));
        r.g_Name = QStringLiteral("商品%1").arg(goods);
        r.g_SalePrice = ((goods * 37) % 9900 + 100) / 100.0;
        r.g_Price = r.g_SalePrice;
        r.g_Qty = l % 5 == 2 ? 1.5 : double(1 + l % 3);
        r.g_Sum = std::round(r.g_Price * r.g_Qty * 100) / 100;
        r.g_Counter = QStringLiteral("G%1").arg(goods % 50, 3, 10, QLatin1Char('0'));
        r.g_Unit = QStringLiteral("个");
        lines.push_back(r);
    }
    return lines;
}

// The floor's server side: the master and line functions with the stored values, one statement.
void sendInOneStatement(qpos::ServerConnection& server, const StoredSale& s)
{
    QStringList calls;
    QVariantList params;
    for (const StoredPayment& p : s.payments) {
        calls << QStringLiteral("sp_jvd_xxx_flow(%1)").arg(bench::placeholders(20));
        params << 99 << s.flowNo << s.saleAmount << s.branchNo << p.payWay << s.sellWay << s.cardNo << s.vipNo
               << s.coinNo << s.coinRate << p.customerAmount << p.payAmount << s.userDate << s.userId << s.shoppeNo
               << s.saleMan << s.memo << s.sourceSheetNo << QStringLiteral("0") << QStringLiteral("0");
    }
    for (const StoredLine& l : s.lines) {
        calls << QStringLiteral("sp_jvd_pos_flow(%1)").arg(bench::placeholders(14));
        params << 99 << s.flowNo << s.branchNo << l.goodsNo << l.listPrice << l.salePrice << l.qty << l.money
               << l.sellWay << s.userId << s.saleMan << l.counter << s.userDate << QStringLiteral("0");
    }
    server.run(QStringLiteral("select ") + calls.join(QStringLiteral(", ")), params);
}

void registerLogin(const bench::Cluster& cluster, const QString& database, const QString& login, const QString& posNo)
{
    qpos::ServerConnection admin;
    admin.open(cluster.settings(database));
    admin.exec(QStringLiteral("insert into qpos_station_login (login, pos_no) values (?, ?)"), {login, posNo});
}

qpos::ServerSettings loginSettings(const bench::Cluster& cluster, const QString& database, const QString& user,
                                   const QString& password)
{
    qpos::ServerSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = cluster.port;
    s.database = database;
    s.user = user;
    s.password = password;
    return s;
}

qint64 serverScalar(const bench::Cluster& cluster, const QString& database, const QString& sql)
{
    qpos::ServerConnection admin;
    admin.open(cluster.settings(database));
    const qpos::MemTable t = admin.queryTable(sql);
    return t.isEmpty() ? -1 : qint64(t.number(0, 0));
}

// Every sale on the server once: as many payment rows as sales, none doubled, 20 lines each.
void checkServer(const bench::Cluster& cluster, const QString& database, qint64 sales)
{
    const qint64 masters = serverScalar(cluster, database, QStringLiteral("select count(*) from JvdPosFlowMaster"));
    const qint64 distinct = serverScalar(
        cluster, database, QStringLiteral("select count(distinct (JvdFlow_no, JvdShoppeNo)) from JvdPosFlowMaster"));
    const qint64 lines = serverScalar(cluster, database, QStringLiteral("select count(*) from JvdPosFlowLine"));
    if (masters != sales || distinct != sales || lines != sales * kLines)
        throw bench::BenchError(QStringLiteral("%1: the server holds %2 sale rows (%3 sales) and %4 lines, expected %5")
                                    .arg(database).arg(masters).arg(distinct).arg(lines).arg(sales));
}

// ---- the sales screen, online and offline

struct Samples {
    std::vector<double> value;
    std::vector<double> floor;
    std::vector<double> withDisplay;   // and the pole display's refresh after it
};

// A capture file for LPT1: a port never makes a file that is not there, and a checkout whose
// receipt cannot be written would be timed without its printing.
QString capturePrinterFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw bench::BenchError(QStringLiteral("cannot make the printer's capture file %1").arg(path));
    return path;
}

qint64 printedBytes(const QString& path)
{
    return QFileInfo(path).size();
}

// The bytes written to `path` since `mark`; the mark moves past them.
QByteArray printedSince(const QString& path, qint64& mark)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(mark))
        throw bench::BenchError(QStringLiteral("cannot read the printer's capture file %1").arg(path));
    const QByteArray bytes = file.readAll();
    mark += bytes.size();
    return bytes;
}

// The floor's printing: what a checkout printed, written as the checkout writes it (the drawer's pulse,
// then the receipt, a write each through the printer's thread).
void printLikeTheCheckout(qpos::CallThread& printer, const QString& path, const QByteArray& printed)
{
    const QByteArray pulse = ReceiptLayout::drawerPulse();
    if (!printed.startsWith(pulse))
        throw bench::BenchError(QStringLiteral("the checkout did not open the drawer"));
    const auto write = [&](const QByteArray& bytes) {
        printer.run([&] { PrinterPort::writeDevice(path, bytes, PrinterPort::DefaultTimeoutMs); });
    };
    write(pulse);
    write(printed.mid(pulse.size()));
}

int runScreen(const bench::Cluster& cluster, qpos::ServerConnection& admin, bool detail)
{
    bench::recreateDatabase(admin, kScreenDb);
    bench::recreateDatabase(admin, kFloorDb);
    const QString password = bench::createStationRole(admin, bench::kBenchStationRole);
    registerLogin(cluster, kScreenDb, bench::kBenchStationRole, QStringLiteral("01"));
    registerLogin(cluster, kFloorDb, bench::kBenchStationRole, QStringLiteral("01"));

    // Declared first: it outlives the station's connection.
    qpos::CallThread serverThread("server calls");
    SalesStation station;
    bench::StderrPrompter prompter;
    qpos::services().prompter = &prompter;
    // The station's test clock moves on by itself while a new sale number is waited for, so a new
    // sale starts at once (outside the timing anyway).

    // The receipt goes to a capture file on LPT1, the pole display to a pseudo-terminal on COM1.
    qpos::test::PseudoTerminal pty;
    if (!pty.isOpen())
        throw bench::BenchError(QStringLiteral("no pseudo-terminal"));
    StationConfig config = StationConfig::defaults();
    const QString printerFile = capturePrinterFile(AppPath + QStringLiteral("printer.bin"));
    const QString floorPaper = capturePrinterFile(AppPath + QStringLiteral("floor-printer.bin"));
    qpos::CallThread floorPrinter("floor printer");
    qint64 printedMark = 0;
    config.ports.insert(QStringLiteral("LPT1"), printerFile);
    config.ports.insert(QStringLiteral("COM1"), pty.devicePath());
    setStation(config);
    BillPrinterType = QStringLiteral("通用");
    BillPrinterPort = QStringLiteral("LPT1");
    ReceiptPrintMode = PrintAtCheckout;
    CustomerScreenType = QStringLiteral("DIY-POS PD-VFD8C");
    CustomerScreenPort = QStringLiteral("COM1");

    TMainDM& dm = station.dm;
    // As the station runs it: the connection on a thread of its own, the screen waiting for it.
    dm.ADOCnServer.setCallThread(&serverThread);
    qpos::onServerThread(dm.ADOCnServer, [&] {
        dm.ADOCnServer.open(loginSettings(cluster, kScreenDb, bench::kBenchStationRole, password));
    });
    qpos::ServerConnection floorServer;
    floorServer.open(loginSettings(cluster, kFloorDb, bench::kBenchStationRole, password));
    const QString floorPath = AppPath + QStringLiteral("ZelkDLL/floor.Dll");
    createLocalDatabase(floorPath, kLocalKey);
    qpos::LocalDatabase floorDb(floorPath, kLocalKey);

    IsLinked = true;
    TfrmMain form;
    form.show();
    QApplication::setActiveWindow(&form);
    QCoreApplication::processEvents();

    int saleNo = 0;
    qint64 onlineSales = 0;
    qsizetype displayed = 0;
    auto measure = [&](bool online, int sales) {
        IsLinked = online;
        form.set_IsConnect(online);
        Samples s;
        for (int i = 0; i < sales; ++i) {
            // A new sale of twenty lines, paid in cash, outside the timing.
            ClearSaleTemp();
            form.IniMyFlag();
            form.sale().reloadLines();
            {
                qpos::LocalTransaction lines(*dm.ADOCnLocal);   // one sync for the twenty lines
                for (const RetailTempRow& line : twentyLines(++saleNo))
                    form.sale().appendLine(line);
                lines.commit();
            }
            const double total = form._Sum();
            form.set_accept(std::ceil(total / 10) * 10);
            form.set_Change(form._accept() - total);

            const auto start = std::chrono::steady_clock::now();
            form.CheckOut(1);
            s.value.push_back(msSince(start));
            // Then, as the payment entry goes on, the change on the pole display.
            form.sale().isCheckOut = true;
            form.ShowOnCustomerDisplay();
            QCoreApplication::processEvents();
            s.withDisplay.push_back(msSince(start));
            if (IsLinked != online)
                throw bench::BenchError(QStringLiteral("the station went offline during a checkout"));
            const std::vector<RetailMRow> stored = RetailMTable(*dm.ADOCnLocal).rowsOfSale(form._SheetNo());
            if (stored.size() != 1 || stored[0].send_success != online)
                throw bench::BenchError(QStringLiteral("sale %1 was not stored as expected").arg(form._SheetNo()));
            onlineSales += online ? 1 : 0;

            const StoredSale same = form.checkout().storedSale(stored[0].JvdUserDate, false);
            const QByteArray printed = printedSince(printerFile, printedMark);
            const auto floorStart = std::chrono::steady_clock::now();
            StoreSaleUnsent(floorDb, same);
            printLikeTheCheckout(floorPrinter, floorPaper, printed);
            if (online)
                sendInOneStatement(floorServer, same);
            s.floor.push_back(msSince(floorStart));
            displayed += pty.take(0).size();   // the display reads its line, outside the timing
        }
        return s;
    };

    measure(true, 20);   // warm-up
    const int sales = salesPerFigure();
    const Samples online = measure(true, sales);
    const Samples offline = measure(false, sales);
    ClearSaleTemp();
    form.sale().reloadLines();
    if (prompter.shown)
        throw bench::BenchError(QStringLiteral("a box was shown during the checkouts"));
    if (printedBytes(printerFile) == 0)
        throw bench::BenchError(QStringLiteral("no receipt was printed"));
    if (displayed + pty.take(50).size() == 0)
        throw bench::BenchError(QStringLiteral("the display received nothing"));
    checkServer(cluster, kScreenDb, onlineSales);

    bench::printFigure("checkout.online.p99", percentile(online.value, 0.99), percentile(online.floor, 0.99), "ms", 2);
    bench::printFigure("checkout.online.display.p99", percentile(online.withDisplay, 0.99), "ms", 2);
    bench::printFigure("checkout.offline.p99", percentile(offline.value, 0.99), percentile(offline.floor, 0.99), "ms", 2);
    if (detail) {
        for (const auto& [name, samples] : {std::pair{"online", &online}, std::pair{"offline", &offline}})
            std::printf("# %s: p50 %.2f ms (floor %.2f), with the display refresh p50 %.2f ms\n", name,
                        percentile(samples->value, 0.5), percentile(samples->floor, 0.5),
                        percentile(samples->withDisplay, 0.5));
    }
    qpos::onServerThread(dm.ADOCnServer, [&] { dm.ADOCnServer.close(); });
    floorServer.close();
    bench::dropDatabase(admin, kScreenDb);
    bench::dropDatabase(admin, kFloorDb);
    return 0;
}

// ---- 32 tills

// One till: the receipt to a capture file, the display left out (no screen); the checkout as the
// screen runs it. Waits for "go" on stdin, prints one latency per line, then "done".
class TillDevices final : public CheckoutDevices {
public:
    TillDevices(CurrentSale& sale, ReceiptPrinterSession& receipts) : m_sale(sale), m_receipts(receipts) {}
    void showAccepted(double) override {}
    void openCashDrawer() override { m_receipts.OpenCashDrawer(); }
    void printLastAndFooter() override {}
    void printBill() override
    {
        ReceiptSale r;
        r._SaleMode = m_sale.saleMode();
        r._SheetNo = m_sale.sheetNo();
        r._count = m_sale.count;
        r._Sum = m_sale.sum();
        r._accept = m_sale.accept();
        r._currency = m_sale.currency;
        r._Change = m_sale.change();
        for (const RetailTempRow& row : m_sale.lines())
            r.lines.push_back(ReceiptLine::fromRow(row));
        m_receipts.PrintBill(r);
    }
    void printReport(const qpos::ReportVariables&) override {}
    void goOffline() override { offline = true; }
    void clearEntry() override {}
    void tellPrinterFailure(const QString&) override { ++printerFailures; }
    bool offline = false;
    int printerFailures = 0;

private:
    CurrentSale& m_sale;
    ReceiptPrinterSession& m_receipts;
};

int runTill(const QString& posNo, const QString& folder, int sales)
{
    bench::StderrPrompter prompter;
    qpos::services().prompter = &prompter;
    const bench::Cluster cluster = bench::Cluster::fromEnvironment();
    const QString localPath = folder + QStringLiteral("/ZelkPos.Dll");
    createLocalDatabase(localPath, kLocalKey);
    qpos::LocalDatabase local(localPath, kLocalKey);
    LocalConn = &local;
    PosNo = posNo;
    BranchNo = QStringLiteral("01");
    CashierID = QStringLiteral("0001");
    WorkMode = QStringLiteral("正常模式");
    BillPrinterType = QStringLiteral("通用");
    BillPrinterPort = QStringLiteral("LPT1");
    ReceiptPrintMode = PrintAtCheckout;
    StationConfig config = StationConfig::defaults();
    const QString printerFile = capturePrinterFile(folder + QStringLiteral("/printer.bin"));
    config.ports.insert(QStringLiteral("LPT1"), printerFile);
    setStation(config);
    StationReceipts receipts;

    qpos::ServerConnection server;
    server.open(loginSettings(cluster, kTillsDb, QStringLiteral("qpos_bench_till") + posNo,
                              qEnvironmentVariable("QPOS_TILL_PASSWORD")));
    IsLinked = true;
    TStoredProc master, line;
    BindSaleProcs(master, line, server);

    CurrentSale sale(local);
    TillDevices devices(sale, receipts.session());
    SaleCheckout checkout(sale, local, server, master, line, devices);
    std::vector<double> ms;
    auto one = [&](int n) {
        // A sale number of the bench's own: a new one from the clock may wait up to 100 ms.
        // The last sale's lines go and the next one's come in one local transaction: one sync.
        sale.setSheetNo(posNo + QStringLiteral("%1").arg(n, 11, 10, QLatin1Char('0')));
        sale.setSum(0);
        sale.count = 0;
        {
            qpos::LocalTransaction lines(local);
            RetailTempTable(local).deleteAll();
            sale.reloadLines();
            for (const RetailTempRow& l : twentyLines(n))
                sale.appendLine(l);
            lines.commit();
        }
        sale.setAccept(std::ceil(sale.sum()));
        sale.setChange(sale.accept() - sale.sum());
        const auto start = std::chrono::steady_clock::now();
        checkout.CheckOut(1);
        return msSince(start);
    };
    one(0);   // warm-up, stored and sent like the others
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    for (int n = 1; n <= sales; ++n)
        ms.push_back(one(n));
    if (devices.offline || !RetailMTable(local).unsent().empty() || prompter.shown)
        throw bench::BenchError(QStringLiteral("till %1 left sales unsent").arg(posNo));
    if (devices.printerFailures != 0 || printedBytes(printerFile) == 0)
        throw bench::BenchError(QStringLiteral("till %1 did not print its receipts").arg(posNo));
    for (double v : ms)
        std::cout << v << '\n';
    std::cout << "done" << std::endl;
    return 0;
}

int runTills(const bench::Cluster& cluster, qpos::ServerConnection& admin)
{
    bench::recreateDatabase(admin, kTillsDb);
    const int sales = std::max(10, salesPerFigure() / 8);
    QTemporaryDir scratch(bench::scratchRoot() + QStringLiteral("/tills-XXXXXX"));
    std::vector<std::unique_ptr<QProcess>> tills;
    for (int t = 1; t <= kTills; ++t) {
        const QString posNo = QStringLiteral("%1").arg(t, 2, 10, QLatin1Char('0'));
        const QString role = QStringLiteral("qpos_bench_till") + posNo;
        const QString password = bench::createStationRole(admin, role);
        registerLogin(cluster, kTillsDb, role, posNo);
        const QString folder = scratch.filePath(posNo);
        QDir().mkpath(folder);
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QPOS_TILL_PASSWORD"), password);   // never on the command line
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->setReadChannel(QProcess::StandardOutput);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--till"), posNo, folder, QString::number(sales)});
        tills.push_back(std::move(p));
    }
    for (auto& p : tills) {
        while (!p->canReadLine())
            if (!p->waitForReadyRead(120000))
                throw bench::BenchError(QStringLiteral("a till did not get ready: %1")
                                            .arg(QString::fromUtf8(p->readAllStandardError())));
        if (p->readLine().trimmed() != "ready")
            throw bench::BenchError(QStringLiteral("a till said something else than ready"));
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto& p : tills)
        p->write("go\n");
    std::vector<double> ms;
    for (auto& p : tills) {
        if (!p->waitForFinished(600000) || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            throw bench::BenchError(QStringLiteral("a till failed: %1").arg(QString::fromUtf8(p->readAllStandardError())));
    }
    const double wallS = msSince(start) / 1000;
    for (auto& p : tills) {
        const QList<QByteArray> lines = p->readAllStandardOutput().split('\n');
        int n = 0;
        bool done = false;
        for (const QByteArray& line : lines) {
            if (line.trimmed() == "done")
                done = true;
            else if (!line.trimmed().isEmpty()) {
                ms.push_back(line.toDouble());
                ++n;
            }
        }
        if (!done || n != sales)
            throw bench::BenchError(QStringLiteral("a till reported %1 checkouts").arg(n));
    }
    checkServer(cluster, kTillsDb, qint64(kTills) * (sales + 1));
    bench::printFigure("checkout.tills32.p99", percentile(ms, 0.99), "ms", 2);
    bench::printFigure("checkout.tills32.rate", double(kTills) * sales / wallS, "sales/s", 1);
    bench::dropDatabase(admin, kTillsDb);
    return 0;
}

int run(bool detail)
{
    const bench::Cluster cluster = bench::Cluster::fromEnvironment();
    qpos::ServerConnection admin;
    admin.open(cluster.settings(QStringLiteral("postgres")));
    runScreen(cluster, admin, detail);
    return runTills(cluster, admin);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--till") == 0) {
        QCoreApplication app(argc, argv);
        try {
            return runTill(QString::fromLatin1(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_checkout till: %s\n", e.what());
        }
        return 1;
    }
    QApplication app(argc, argv);
    try {
        return run(app.arguments().contains(QStringLiteral("--detail")));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_checkout: %s\n", e.what());
    }
    return 1;
}
