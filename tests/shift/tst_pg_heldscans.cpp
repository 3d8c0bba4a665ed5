// The real station program, its link to the back office frozen (a TCP proxy that stops passing
// anything on): a code the local copies do not hold is scanned, and three more follow while its lookup
// waits for the sales screen's deadline. The box saying the goods is unknown gets none of the codes
// typed during the wait: it stays until the cashier closes it, and then the three codes become three
// lines, in their order. The sale is counted on the screen's table, on the receipt and, once the link
// is back and the way out has sent it, on the back office. Driven only through the keys, on an X server
// without a screen.
#include "DemoStation.h"
#include "LocalTables.h"
#include "TcpProxy.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using qpos::test::StepTimeout;
using qpos::test::waitUntil;

namespace {

const QString Unknown = QStringLiteral("6977777777770");   // no goods of the demo shop
const QString Tomato = QStringLiteral("400002");            // 西红柿 by its goods number
const QString Cucumber = QStringLiteral("400003");          // 黄瓜
const QString& Soda = qpos::test::DemoSoda;
const QString& Tissues = qpos::test::DemoTissues;
// The sales screen's deadline, set in the station's Station.ini: the test does not rely on the default.
constexpr auto SaleDeadline = 3000ms;
constexpr auto DialogSettle = 2000ms;
// How long the box must stay up on its own: a code fed to it would have closed it by then.
constexpr auto BoxStays = 1500ms;

} // namespace

class TestPgHeldScans : public QObject {
    Q_OBJECT

    qpos::test::DemoStation m_station;
    qpos::test::StepChain m_steps;
    std::unique_ptr<qpos::test::TcpProxy> m_proxy;
    qsizetype m_paperMark = 0;
    QStringList m_names;   // the sale's goods, in the order of its lines

    qpos::test::XSession& x() { return m_station.x(); }
    std::vector<RetailTempRow> saleLines() const { return RetailTempTable(*m_station.local()).all(); }

    static QStringList namesOf(const std::vector<RetailTempRow>& lines)
    {
        QStringList names;
        for (const RetailTempRow& line : lines)
            names << line.g_Name;
        return names;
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
            m_station.reportFailure(QStringLiteral("heldscans-failure"));
    }

    void loginOnline()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(m_station.logInToSalesScreen(DialogSettle), "the sales screen never had the focus");
        QTest::qWait(1000);
        endStep();
    }

    // The unknown code's lookup meets the frozen link; the three codes typed within the next second
    // wait for it, and for the box it ends in. Closed, the box gives way to three lines in order; a
    // code scanned after it follows them.
    void codesTypedDuringTheWaitOutliveTheBox()
    {
        BEGIN_STEP(m_steps);
        m_paperMark = m_station.printed().size();
        m_proxy->freeze(true);
        QElapsedTimer clock;
        clock.start();
        m_station.scan(Unknown);
        m_station.scan(Tomato);
        m_station.scan(Cucumber);
        m_station.scan(Soda);
        const qint64 typed = clock.elapsed();
        qInfo("four codes typed in %lld ms", typed);
        QVERIFY2(typed < SaleDeadline.count(), "the codes were not all typed during the wait");
        QVERIFY2(x().waitForFocus(QStringLiteral("提示"), SaleDeadline + StepTimeout), "no box for the unknown goods");
        qInfo("the box showed after %lld ms", clock.elapsed());
        QTest::qWait(int(BoxStays.count()));
        QVERIFY2(x().focusedWindowName().contains(QStringLiteral("提示")), "a code typed during the wait closed the box");
        QCOMPARE(m_station.linesOnScreen(), 0);

        x().key(QStringLiteral("Return"));   // the cashier closes it
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 3; }, StepTimeout),
                 qPrintable(QStringLiteral("%1 lines after the box").arg(m_station.linesOnScreen())));
        QCOMPARE(namesOf(saleLines()),
                 (QStringList{QStringLiteral("西红柿"), QStringLiteral("黄瓜"), QStringLiteral("可乐味汽水")}));
        QVERIFY(x().focusedWindowName().contains(QStringLiteral("前台POS")));

        m_station.scan(Tissues);
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 4; }, StepTimeout), "the code after the box was lost");
        const std::vector<RetailTempRow> lines = saleLines();
        QCOMPARE(lines.back().g_BarCode, Tissues);
        m_names = namesOf(lines);
        qInfo("lines on the screen's table: %d (%s)", int(lines.size()), qPrintable(m_names.join(QLatin1Char(' '))));
        endStep();
    }

    // Offline now: the sale is paid and stored unsent, its receipt listing the four lines.
    void saleIsStoredWithItsLines()
    {
        BEGIN_STEP(m_steps);
        m_station.payInCash(QStringLiteral("50"));
        QVERIFY2(waitUntil([&] { return RetailMTable(*m_station.local()).unsent().size() == 1; }, StepTimeout),
                 "the sale was not stored unsent");
        QCOMPARE(int(RetailDTable(*m_station.local()).all().size()), 4);
        const QString paper = m_station.paperSince(m_paperMark);
        qsizetype at = 0;
        for (const QString& name : std::as_const(m_names)) {
            at = paper.indexOf(name, at);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("%1 not on the receipt in its place:\n%2").arg(name, paper)));
        }
        endStep();
    }

    // The link back, the way out sends the sale: the back office holds it once, with its four lines.
    void wayOutSendsTheSale()
    {
        BEGIN_STEP(m_steps);
        m_proxy->freeze(false);
        QVERIFY2(m_station.startExit(), "no offer to send the unsent sales");
        x().keys({QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(waitUntil([&] { return m_station.salesOnServer() == 1; }, 60s), "the sale never reached the back office");
        QVERIFY2(x().waitForWindow(QStringLiteral("提示"), StepTimeout), "no message of the sales sent");
        x().key(QStringLiteral("space"));
        QVERIFY2(m_station.program().waitForFinished(60000), "the program did not end");
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 4);
        QVERIFY(RetailMTable(*m_station.local()).unsent().empty());
        qInfo("on the back office: %lld sale, %lld lines: %s", m_station.salesOnServer(),
              m_station.onServer(QStringLiteral("select count(*) from JvdPosFlowLine")),
              qPrintable(m_station.linesOnServer(m_station.lastSaleOnServer())));
        endStep();
    }

private:
    void endStep() { m_steps.end(); }
};

QTEST_GUILESS_MAIN(TestPgHeldScans)
#include "tst_pg_heldscans.moc"
