// The screen of the real station program while it waits for a back office behind a frozen link,
// watched from outside the program (the X server's DAMAGE extension, tests/support/PaintProbe):
//
//   freeze.max   the longest gap between paints of the sales screen while a lookup and a checkout's
//                send wait on a frozen proxy, ms; floor: the longest gap of the same screen idle for
//                as long, in the same round.
//   freeze.free  from the key (the scan's Enter, the payment's Enter) to the screen taking keys
//                again: a code typed right after the key stored as a line, ms.
//   freeze.deadline  the sales screen's deadline the station ran with (Station.ini [Server]
//                SaleCallTimeoutMs, set here so that the figures stay comparable), ms.
//
// Each round starts the program twice (a wait leaves the station offline until its next start): once
// for the lookup, once for the checkout. It runs on its own demo back office and X server; the
// cluster of scripts/bench is not used. Rounds: QPOS_BENCH_ROUNDS (default 3).
#include "BenchSupport.h"

#include "DemoStation.h"
#include "LocalTables.h"
#include "PaintProbe.h"
#include "TcpProxy.h"

#include <QApplication>
#include <QTest>

#include <algorithm>

using namespace std::chrono_literals;
using qpos::test::PaintProbe;
using qpos::test::waitUntil;

namespace {

const QString& Soda = qpos::test::DemoSoda;
const QString& Tissues = qpos::test::DemoTissues;
constexpr auto StepTimeout = 60s;
// Set explicitly: freeze.free is mostly this wait, whatever a new station's default is.
constexpr auto SaleDeadline = 3000ms;

double msBetween(PaintProbe::Clock::time_point from, PaintProbe::Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Wait {
    double gap = 0;      // longest gap between paints during the wait
    double idleGap = 0;  // the same screen idle for as long
    double free = 0;     // the key to the screen taking keys again
};

class FreezeRun {
public:
    FreezeRun()
    {
        m_station.prepare();
        m_proxy = std::make_unique<qpos::test::TcpProxy>(m_station.cluster().port());
        m_station.useServerPort(m_proxy->port());
        m_station.setSaleCallTimeout(SaleDeadline);
    }

    // One start of the program: login, then `wait` on the sales screen; the way out leaves the
    // unsent sales for the next start.
    Wait measure(bool checkout)
    {
        m_proxy->freeze(false);
        if (!m_station.launch())
            throw bench::BenchError(QStringLiteral("the station did not start"));
        login();
        PaintProbe probe(x().display(), x().focusedWindowId());
        if (checkout) {
            m_station.scan(Soda);
            require(waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout), "the line never came");
        }
        // The idle floor: the same screen, the same probe, as long as a wait lasts.
        const auto idleFrom = PaintProbe::Clock::now();
        QTest::qWait(3500);
        Wait w;
        w.idleGap = double(probe.longestGap(idleFrom, PaintProbe::Clock::now()).count());

        m_proxy->freeze(true);
        if (checkout) {
            m_station.payInCash(QStringLiteral("10"));
        } else {
            m_station.scan(Soda);
        }
        const auto key = PaintProbe::Clock::now();
        m_station.scan(Tissues);
        require(waitUntil([&] {
                    const std::vector<RetailTempRow> lines = RetailTempTable(*m_station.local()).all();
                    return !lines.empty() && lines.back().g_BarCode == Tissues;
                }, StepTimeout),
                "the code typed during the wait never reached the sale");
        const auto freeAt = PaintProbe::Clock::now();
        w.free = msBetween(key, freeAt);
        w.gap = double(probe.longestGap(key, freeAt).count());
        m_proxy->freeze(false);
        leave();
        return w;
    }

private:
    qpos::test::XSession& x() { return m_station.x(); }

    static void require(bool ok, const char* what)
    {
        if (!ok)
            throw bench::BenchError(QString::fromUtf8(what));
    }

    void login()
    {
        require(m_station.logInToSalesScreen(1500ms), "no sales screen");
        QTest::qWait(1000);
    }

    // Pays what is on the screen (offline now), then leaves through the exit dialog without sending.
    void leave()
    {
        m_station.payInCash(QStringLiteral("20"));
        QTest::qWait(1000);
        require(m_station.startExit(), "no offer to send");
        x().key(QStringLiteral("space"));   // No, the default: the next start sends them
        require(m_station.program().waitForFinished(60000), "the program did not end");
    }

    qpos::test::DemoStation m_station;
    std::unique_ptr<qpos::test::TcpProxy> m_proxy;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    try {
        FreezeRun run;
        std::vector<double> gaps, idleGaps, frees;
        const int rounds = bench::rounds(3);
        for (int round = 0; round < rounds; ++round) {
            const Wait lookup = run.measure(false);
            const Wait checkout = run.measure(true);
            gaps.push_back(std::max(lookup.gap, checkout.gap));
            idleGaps.push_back(std::max(lookup.idleGap, checkout.idleGap));
            frees.push_back(std::max(lookup.free, checkout.free));
        }
        bench::printRounds("freeze.max", gaps, "ms", 0, idleGaps);
        bench::printRounds("freeze.free", frees, "ms", 0);
        bench::printFigure("freeze.deadline", double(SaleDeadline.count()), "ms", 0);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_freeze: %s\n", e.what());
        return 1;
    }
}
