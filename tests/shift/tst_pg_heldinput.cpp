// The real station program with a scanner that keeps scanning. While the member-card dialog waits for
// a back office that has stopped answering (its server process held for three seconds), the card and
// two codes are typed: the card is taken, the dialog closes and the two codes become lines on the sales
// screen, in their order. Then a code scanned while the box about an unknown code shows does not close
// the box; the cashier closes it and the code becomes a line. The lines are counted on the screen's
// table and, after the checkout, on the back office. Driven only through the keys, on an X server
// without a screen.
#include "DemoStation.h"
#include "LocalTables.h"

#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace std::chrono_literals;
using qpos::test::StepTimeout;
using qpos::test::waitUntil;

namespace {

const QString Unknown = QStringLiteral("6999999999999");   // no goods of the demo shop
const QString Tomato = QStringLiteral("400002");            // 西红柿 by its goods number
const QString Cucumber = QStringLiteral("400003");          // 黄瓜
const QString MemberCard = QStringLiteral("88000001");
const QString& Soda = qpos::test::DemoSoda;
const QString& Tissues = qpos::test::DemoTissues;
constexpr auto DialogSettle = 2000ms;
constexpr auto ServerHeld = 3000ms;
// How long a box must stay up on its own: a code fed to it would have closed it by then.
constexpr auto BoxStays = 1500ms;

QStringList namesOf(const std::vector<RetailTempRow>& lines)
{
    QStringList names;
    for (const RetailTempRow& line : lines)
        names << line.g_Name;
    return names;
}

} // namespace

class TestPgHeldInput : public QObject {
    Q_OBJECT

    qpos::test::DemoStation m_station;
    qpos::test::StepChain m_steps;

    qpos::test::XSession& x() { return m_station.x(); }
    QStringList saleNames() const { return namesOf(RetailTempTable(*m_station.local()).all()); }


private slots:
    void initTestCase()
    {
        try {
            m_station.prepare();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(m_station.launch());
    }

    void cleanup()
    {
        m_station.letServerGo();
        if (m_steps.failureToReport())
            m_station.reportFailure(QStringLiteral("heldinput-failure"));
    }

    void loginOnline()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(m_station.logInToSalesScreen(DialogSettle), "the sales screen never had the focus");
        QTest::qWait(1000);
        endStep();
    }

    // The card check waits for the held server; the card's Enter and the two codes scanned after it
    // are typed meanwhile. The dialog closes with the card taken, and the codes become the sale's
    // next lines, in their order.
    void codesScannedWhileTheCardIsCheckedBecomeLines()
    {
        BEGIN_STEP(m_steps);
        m_station.scan(Cucumber);
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout), "no line for the first code");
        x().type(QStringLiteral("m"));   // the member-card key
        QVERIFY2(m_station.waitForDialog(QStringLiteral("会员卡"), StepTimeout, DialogSettle), "no member-card dialog");
        QVERIFY2(m_station.holdServer(), "no server process of the station");
        QElapsedTimer held;
        held.start();
        m_station.scan(MemberCard);
        m_station.scan(Tomato);
        m_station.scan(Soda);
        qInfo("card and two codes typed in %lld ms", held.elapsed());
        QVERIFY2(held.elapsed() < ServerHeld.count(), "the codes were not all typed while the server was held");
        QTest::qWait(int(ServerHeld.count() - held.elapsed()));
        QCOMPARE(m_station.linesOnScreen(), 1);
        m_station.letServerGo();

        QVERIFY2(x().waitForFocus(QStringLiteral("前台POS"), StepTimeout), "the member-card dialog did not close");
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 3; }, StepTimeout),
                 qPrintable(QStringLiteral("%1 lines after the dialog").arg(m_station.linesOnScreen())));
        QCOMPARE(saleNames(), (QStringList{QStringLiteral("黄瓜"), QStringLiteral("西红柿"), QStringLiteral("可乐味汽水")}));
        endStep();
    }

    // The box about an unknown code stays up when a code is scanned at it; closed with Enter on its
    // own, it gives way to that code's line (the tissues, at the card's member price).
    void codeScannedAtTheBoxBecomesALine()
    {
        BEGIN_STEP(m_steps);
        m_station.scan(Unknown);
        QVERIFY2(x().waitForFocus(QStringLiteral("提示"), StepTimeout), "no box for the unknown goods");
        QTest::qWait(1000);
        m_station.scan(Tissues);
        QTest::qWait(int(BoxStays.count()));
        QVERIFY2(x().focusedWindowName().contains(QStringLiteral("提示")), "the scanned code closed the box");
        QCOMPARE(m_station.linesOnScreen(), 3);

        x().key(QStringLiteral("Return"));   // the cashier closes it
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 4; }, StepTimeout), "the code scanned at the box was lost");
        QVERIFY(x().waitForFocus(QStringLiteral("前台POS"), StepTimeout));
        const std::vector<RetailTempRow> lines = RetailTempTable(*m_station.local()).all();
        QCOMPARE(lines.back().g_BarCode, Tissues);
        QCOMPARE(lines.back().g_Price, 11.6);
        qInfo("lines on the screen's table: %s", qPrintable(saleNames().join(QLatin1Char(' '))));
        endStep();
    }

    // Paid online: the back office holds the sale once, with its four lines and the card.
    void saleReachesTheBackOfficeWhole()
    {
        BEGIN_STEP(m_steps);
        m_station.payInCash(QStringLiteral("100"));
        QVERIFY2(waitUntil([&] { return m_station.salesOnServer() == 1; }, StepTimeout), "the sale never reached the back office");
        const QString sale = m_station.lastSaleOnServer();
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = ?"), {sale}), 4);
        QCOMPARE(m_station.textOnServer(QStringLiteral("select JvdVipNo from JvdPosFlowMaster where JvdFlow_no = ?"), {sale}),
                 MemberCard);
        qInfo("on the back office: %s", qPrintable(m_station.linesOnServer(sale)));
        QVERIFY(RetailMTable(*m_station.local()).unsent().empty());
        endStep();
    }

private:
    void endStep() { m_steps.end(); }
};

QTEST_GUILESS_MAIN(TestPgHeldInput)
#include "tst_pg_heldinput.moc"
