// The real station program waiting for a back office whose link is frozen (a TCP proxy between them
// that still accepts what arrives and passes nothing on): at each wait the window goes on painting,
// watched from outside the program through the X server's DAMAGE extension; the sales screen takes
// keys again within its deadline plus a second, the keys typed meanwhile in their order; and every
// sale ends up on the back office exactly once.
//
// The walk: a checkout whose send meets the frozen link (the sale stays stored, unsent); the way out
// with its reconnect meeting it too; a new start whose login sends what waits; a scan whose lookup
// meets the frozen link, with the next code typed during the wait; the way out sending that sale;
// a last start whose login's table copy, crawling, meets the frozen link. Between them, a receipt
// printer that takes nothing while a sale is scanned and paid.
#include "DemoStation.h"
#include "LocalTables.h"
#include "PaintProbe.h"
#include "StuckFifo.h"
#include "TcpProxy.h"

#include <QFile>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using qpos::test::PaintProbe;
using qpos::test::StepTimeout;
using qpos::test::waitUntil;

namespace {

const QString& Soda = qpos::test::DemoSoda;
const QString& Tissues = qpos::test::DemoTissues;
constexpr auto DialogSettle = 2000ms;
// The sales screen's deadline (set in Station.ini: the default is 15 s) and the second the screen may
// take beyond it.
constexpr auto SaleDeadline = 3000ms;
constexpr auto FreeWithin = SaleDeadline + 1000ms;
// The receipt printer's deadline (PrinterPort::DefaultTimeoutMs).
constexpr auto PrinterDeadline = 5000ms;
// The longest a window may go without a paint while it waits.
constexpr auto PaintEvery = 250ms;

} // namespace

class TestPgFreeze : public QObject {
    Q_OBJECT

    qpos::test::DemoStation m_station;
    qpos::test::StepChain m_steps;
    std::unique_ptr<qpos::test::TcpProxy> m_proxy;
    std::unique_ptr<PaintProbe> m_probe;
    std::chrono::milliseconds m_idleGap{0};

    qpos::test::XSession& x() { return m_station.x(); }

    qlonglong salesOnServer() const
    {
        return m_station.onServer(QStringLiteral("select count(distinct JvdFlow_no) from JvdPosFlowMaster"));
    }

    // Watches the window that has the keyboard now; the longest gap of it idle for two seconds is the
    // machine's own share, which a wait may add to on a busy machine.
    void watchFocusedWindow()
    {
        m_probe = std::make_unique<PaintProbe>(x().display(), x().focusedWindowId());
        const auto from = PaintProbe::Clock::now();
        QTest::qWait(2000);
        m_idleGap = m_probe->longestGap(from, PaintProbe::Clock::now());
    }

    // The window painted at least every PaintEvery from `from` until now (on a machine so busy that
    // the idle window itself went longer, twice its idle gap).
    void checkPainting(PaintProbe::Clock::time_point from, const char* what)
    {
        const std::chrono::milliseconds gap = m_probe->longestGap(from, PaintProbe::Clock::now());
        const std::chrono::milliseconds allowed = std::max<std::chrono::milliseconds>(PaintEvery, 2 * m_idleGap);
        qInfo("%s: longest gap between paints %lld ms (idle %lld ms)", what, qlonglong(gap.count()),
              qlonglong(m_idleGap.count()));
        QVERIFY2(gap <= allowed, qPrintable(QStringLiteral("%1: no paint for %2 ms (idle %3 ms)")
                                                .arg(QLatin1String(what))
                                                .arg(gap.count())
                                                .arg(m_idleGap.count())));
    }

    static std::chrono::milliseconds since(PaintProbe::Clock::time_point t)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(PaintProbe::Clock::now() - t);
    }

    std::vector<RetailTempRow> linesOnScreen() const { return RetailTempTable(*m_station.local()).all(); }

    void login()
    {
        QVERIFY2(m_station.logInToSalesScreen(DialogSettle), "the sales screen never had the focus");
        QTest::qWait(1000);
        watchFocusedWindow();
    }

    // The way out, taking the offer to send the unsent sales.
    void startTheWayOut()
    {
        QVERIFY2(m_station.startExit(), "no offer to send the unsent sales");
        x().keys({QStringLiteral("Tab"), QStringLiteral("space")});
    }

private slots:
    void initTestCase()
    {
        try {
            m_station.prepare();
            m_proxy = std::make_unique<qpos::test::TcpProxy>(m_station.cluster().port());
            m_station.useServerPort(m_proxy->port());
            m_station.setSaleCallTimeout(SaleDeadline);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(m_station.launch());
    }

    void cleanup()
    {
        if (m_steps.failureToReport())
            m_station.reportFailure(QStringLiteral("freeze-failure"));
    }

    void loginOnline()
    {
        BEGIN_STEP(m_steps);
        login();
        endStep();
    }

    // The sale is stored before the send; the send meets the frozen link and gives up after the sales
    // screen's deadline, the station going offline. The code scanned during the wait starts the next
    // sale once the screen is free, priced from the local copies.
    void checkoutSendMeetsFrozenLink()
    {
        BEGIN_STEP(m_steps);
        m_station.scan(Soda);
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout), "the line never came");
        m_proxy->freeze(true);
        m_station.payInCash(QStringLiteral("10"));
        const auto paid = PaintProbe::Clock::now();
        m_station.scan(Tissues);
        QVERIFY2(waitUntil([&] {
                     const std::vector<RetailTempRow> lines = linesOnScreen();
                     return lines.size() == 1 && lines.front().g_BarCode == Tissues;
                 }, StepTimeout),
                 "the code typed during the send never started the next sale");
        const std::chrono::milliseconds free = since(paid);
        qInfo("checkout's send: the screen took keys again after %lld ms", qlonglong(free.count()));
        checkPainting(paid, "checkout's send");
        QVERIFY2(free <= FreeWithin, qPrintable(QStringLiteral("the screen took keys again after %1 ms").arg(free.count())));
        const std::vector<RetailMRow> stored = RetailMTable(*m_station.local()).unsent();
        QCOMPARE(int(stored.size()), 1);
        QCOMPARE(salesOnServer(), 0);
        // Offline now: the second sale is paid and stored unsent at once.
        m_station.payInCash(QStringLiteral("20"));
        QVERIFY2(waitUntil([&] { return RetailMTable(*m_station.local()).unsent().size() == 2; }, StepTimeout),
                 "the offline sale was not stored");
        endStep();
    }

    // The way out: the reconnect meets the frozen link and waits for its connection time-out, the
    // progress dialog painting; the cashier cancels further attempts and the program ends.
    void exitReconnectMeetsFrozenLink()
    {
        BEGIN_STEP(m_steps);
        startTheWayOut();
        QVERIFY2(x().waitForFocus(QStringLiteral("系统退出"), StepTimeout), "no progress dialog");
        m_probe = std::make_unique<PaintProbe>(x().display(), x().focusedWindowId());
        const auto from = PaintProbe::Clock::now();
        QVERIFY2(x().waitForFocus(QStringLiteral("提示"), 60s), "the failed attempt was not told");
        checkPainting(from, "exit's reconnect");
        x().keys({QStringLiteral("Tab"), QStringLiteral("space")});   // Cancel: no further attempt
        QVERIFY2(x().waitForWindow(QStringLiteral("提示"), StepTimeout), "no message that the sales wait");
        x().key(QStringLiteral("space"));
        QVERIFY2(m_station.program().waitForFinished(60000), "the program did not end");
        QCOMPARE(m_station.program().exitCode(), 0);
        QCOMPARE(int(RetailMTable(*m_station.local()).unsent().size()), 2);
        QCOMPARE(salesOnServer(), 0);
        endStep();
    }

    // A new start with the link back: the login sends the two waiting sales.
    void loginSendsWhatWaits()
    {
        BEGIN_STEP(m_steps);
        m_proxy->freeze(false);
        QVERIFY(m_station.launch());
        login();
        QVERIFY2(waitUntil([&] { return salesOnServer() == 2; }, StepTimeout), "the waiting sales were not sent");
        QVERIFY(RetailMTable(*m_station.local()).unsent().empty());
        endStep();
    }

    // The receipt printer takes nothing (off line, its buffer full): the sale's header waits for it
    // until its deadline, the window painting, and the code scanned meanwhile follows; the rest of the
    // sale's printing is not tried; the checkout stores and sends the sale and then tells the cashier.
    void scanAndCheckoutMeetStuckPrinter()
    {
        BEGIN_STEP(m_steps);
        const QString paper = m_station.printerFile();
        const QString kept = paper + QStringLiteral(".kept");
        QVERIFY(QFile::rename(paper, kept));
        {
            qpos::test::StuckFifo printer(paper);
            QVERIFY2(printer.ready(), "no FIFO for the printer");
            m_station.scan(Soda);
            const auto scanned = PaintProbe::Clock::now();
            m_station.scan(Tissues);
            QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 2; }, StepTimeout), "the lines never came");
            const std::chrono::milliseconds free = since(scanned);
            qInfo("stuck printer: the screen took keys again after %lld ms", qlonglong(free.count()));
            checkPainting(scanned, "stuck printer");
            QVERIFY2(free <= PrinterDeadline + 1000ms,
                     qPrintable(QStringLiteral("the screen took keys again after %1 ms").arg(free.count())));
            const std::vector<RetailTempRow> lines = linesOnScreen();
            QCOMPARE(lines.at(0).g_BarCode, Soda);
            QCOMPARE(lines.at(1).g_BarCode, Tissues);
            m_station.payInCash(QStringLiteral("20"));
            QVERIFY2(m_station.confirmMessage(500ms), "the printer's failure was not told");
            QVERIFY2(waitUntil([&] { return salesOnServer() == 3; }, StepTimeout), "the sale was not sent");
            QVERIFY(RetailMTable(*m_station.local()).unsent().empty());
            QVERIFY(QFile::remove(paper));
        }
        QVERIFY(QFile::rename(kept, paper));
        endStep();
    }

    // The lookup meets the frozen link: after the sales screen's deadline the line is priced from the
    // local copies; the code scanned during the wait follows it, in its order.
    void lookupMeetsFrozenLink()
    {
        BEGIN_STEP(m_steps);
        m_proxy->freeze(true);
        m_station.scan(Soda);
        const auto scanned = PaintProbe::Clock::now();
        m_station.scan(Tissues);
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() >= 1; }, StepTimeout), "the line never came");
        const std::chrono::milliseconds free = since(scanned);
        qInfo("lookup: the screen took keys again after %lld ms", qlonglong(free.count()));
        checkPainting(scanned, "lookup");
        QVERIFY2(free <= FreeWithin, qPrintable(QStringLiteral("the screen took keys again after %1 ms").arg(free.count())));
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 2; }, StepTimeout), "the second code was lost");
        const std::vector<RetailTempRow> lines = linesOnScreen();
        QCOMPARE(lines.at(0).g_BarCode, Soda);
        QCOMPARE(lines.at(1).g_BarCode, Tissues);
        m_station.payInCash(QStringLiteral("20"));
        QVERIFY2(waitUntil([&] { return RetailMTable(*m_station.local()).unsent().size() == 1; }, StepTimeout),
                 "the sale was not stored unsent");
        endStep();
    }

    // The link back, the way out sends the last sale; every sale is on the back office once.
    void exitSendsTheLastSale()
    {
        BEGIN_STEP(m_steps);
        m_proxy->freeze(false);
        startTheWayOut();
        QVERIFY2(waitUntil([&] { return salesOnServer() == 4; }, 60s), "the last sale never reached the back office");
        QVERIFY2(x().waitForWindow(QStringLiteral("提示"), StepTimeout), "no message of the sales sent");
        x().key(QStringLiteral("space"));
        QVERIFY2(m_station.program().waitForFinished(60000), "the program did not end");
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 4);
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 6);
        QVERIFY(RetailMTable(*m_station.local()).unsent().empty());
        endStep();
    }

    // The copy crawls through the proxy and freezes halfway: the login dialog paints until the copy's
    // deadline ends it (a slow copy would go on; a stalled one cannot), then the program ends with
    // the copy's message. The table files of the last good copy stay.
    void loginCopyMeetsFrozenLink()
    {
        BEGIN_STEP(m_steps);
        m_proxy->throttle(2048);
        QVERIFY(m_station.launch());
        QVERIFY2(m_station.waitForDialog(QStringLiteral("登陆"), 60s, DialogSettle), "no login dialog");
        m_probe = std::make_unique<PaintProbe>(x().display(), x().focusedWindowId());
        QVERIFY(m_station.logIn(QStringLiteral("01"), QStringLiteral("1234"), 0ms));
        QVERIFY2(waitUntil([&] {
                     // The server has sent a table; the station still reads it through the crawling link.
                     return m_station.onServer(QStringLiteral("select count(*) from pg_stat_activity where usename = "
                                                              "'station01' and query ilike 'copy%'"))
                         > 0;
                 }, 60s),
                 "the copy never began");
        m_proxy->freeze(true);
        const auto from = PaintProbe::Clock::now();
        QVERIFY2(x().waitForWindow(QStringLiteral("提示"), 120s), "the stalled copy was not told");
        checkPainting(from, "login's copy");
        x().key(QStringLiteral("space"));
        QVERIFY2(m_station.program().waitForFinished(60000), "the program did not end");
        QVERIFY(QFile::exists(m_station.folder() + QStringLiteral("ZelkDLL/JvdBasicMercherdise.DLL")));
        m_proxy->freeze(false);
        m_proxy->throttle(0);
        endStep();
    }

private:
    void endStep() { m_steps.end(); }
};

QTEST_GUILESS_MAIN(TestPgFreeze)
#include "tst_pg_freeze.moc"
