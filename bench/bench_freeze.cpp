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
//   freeze.password  the longest gap between paints of the login dialog while it checks a wrong
//                password (the demo cashier's hash, 600,000 rounds), from the OK key to the box that
//                says so, ms; floor: the longest gap of the same dialog idle for 2 s.
//
// Each round starts the program twice (a wait leaves the station offline until its next start): once
// for the lookup, its login trying a wrong password first, once for the checkout. It runs on its own
// demo back office and X server; the cluster of scripts/bench is not used. Rounds: QPOS_BENCH_ROUNDS
// (default 3).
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

struct PasswordCheck {
    double gap = 0;      // longest gap between paints of the login dialog during the check
    double idleGap = 0;  // the same dialog idle for as long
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

    // One start of the program: login (a wrong password tried first when `password` is given), then
    // `wait` on the sales screen; the way out leaves the unsent sales for the next start.
    Wait measure(bool checkout, PasswordCheck* password = nullptr)
    {
        m_proxy->freeze(false);
        if (!m_station.launch())
            throw bench::BenchError(QStringLiteral("the station did not start"));
        if (password)
            *password = wrongPasswordFirst();
        else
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

    // The login dialog checks a wrong password of the demo cashier; the box that says so is closed, and
    // the right password typed over the wrong one logs in.
    PasswordCheck wrongPasswordFirst()
    {
        require(m_station.waitForDialog(QStringLiteral("登陆"), StepTimeout, 1500ms), "no login dialog");
        PaintProbe probe(x().display(), x().focusedWindowId());
        const auto idleFrom = PaintProbe::Clock::now();
        QTest::qWait(2000);
        PasswordCheck check;
        check.idleGap = double(probe.longestGap(idleFrom, PaintProbe::Clock::now()).count());

        x().type(QStringLiteral("01"));
        x().key(QStringLiteral("Tab"));
        x().type(QStringLiteral("9999"));
        x().key(QStringLiteral("Return"));   // to OK
        const auto key = PaintProbe::Clock::now();
        x().key(QStringLiteral("Return"));   // OK: the check
        require(x().waitForFocus(QStringLiteral("提示"), StepTimeout), "no box about the wrong password");
        check.gap = double(probe.longestGap(key, PaintProbe::Clock::now()).count());

        require(m_station.confirmMessage(500ms), "the box stayed");
        require(x().waitForFocus(QStringLiteral("登陆"), StepTimeout), "the login dialog lost the keyboard");
        // The focus is back in the password field, after the wrong one.
        x().keys({QStringLiteral("BackSpace"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace"),
                  QStringLiteral("BackSpace")});
        x().type(QStringLiteral("1234"));
        x().keys({QStringLiteral("Return"), QStringLiteral("Return")});
        require(x().waitForFocus(QStringLiteral("前台POS"), 120s), "no sales screen");
        QTest::qWait(1000);
        return check;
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
        std::vector<double> gaps, idleGaps, frees, passwordGaps, passwordIdleGaps;
        const int rounds = bench::rounds(3);
        for (int round = 0; round < rounds; ++round) {
            PasswordCheck password;
            const Wait lookup = run.measure(false, &password);
            passwordGaps.push_back(password.gap);
            passwordIdleGaps.push_back(password.idleGap);
            const Wait checkout = run.measure(true);
            gaps.push_back(std::max(lookup.gap, checkout.gap));
            idleGaps.push_back(std::max(lookup.idleGap, checkout.idleGap));
            frees.push_back(std::max(lookup.free, checkout.free));
        }
        bench::printRounds("freeze.max", gaps, "ms", 0, idleGaps);
        bench::printRounds("freeze.free", frees, "ms", 0);
        bench::printFigure("freeze.deadline", double(SaleDeadline.count()), "ms", 0);
        bench::printRounds("freeze.password", passwordGaps, "ms", 0, passwordIdleGaps);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_freeze: %s\n", e.what());
        return 1;
    }
}
