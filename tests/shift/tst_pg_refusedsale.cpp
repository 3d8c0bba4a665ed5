// The real station program with a stored sale that the back office refuses for its values (an amount
// beyond its numeric(16,4) columns) between two others: the login tells of it, sends the two others
// and comes up online; and the till refuses the price that made such a sale, 2 x 999,999,999,999.
// Driven only through the keys, on an X server without a screen, against the demo shop.
#include "DemoStation.h"
#include "LocalTables.h"
#include "SaleFixtures.h"

#include <QTest>

using namespace std::chrono_literals;
using qpos::test::StepTimeout;
using qpos::test::waitUntil;

namespace {

const QString Before = QStringLiteral("0126020900001");
const QString Refused = QStringLiteral("0126020900002");
const QString After = QStringLiteral("0126020900003");
const QString Tomato = QStringLiteral("400002");   // 6.58 in the demo shop
constexpr auto DialogSettle = 2000ms;

} // namespace

class TestPgRefusedSale : public QObject {
    Q_OBJECT

    qpos::test::DemoStation m_station;
    qpos::test::StepChain m_steps;

    qpos::test::XSession& x() { return m_station.x(); }

    qlonglong mastersOf(const QString& flowNo) const
    {
        return m_station.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster where JvdFlow_no = ?"),
                                  {flowNo});
    }

private slots:
    void initTestCase()
    {
        try {
            m_station.prepare();
            const std::unique_ptr<qpos::LocalDatabase> local = m_station.local();
            qpos::test::storeUnsentSale(*local, Before, {QStringLiteral("RMB")}, 1);
            qpos::test::storeUnsentSale(*local, Refused, {QStringLiteral("RMB"), QStringLiteral("SAV")}, 2);
            qpos::test::makeSaleUnstorable(*local, Refused);
            qpos::test::storeUnsentSale(*local, After, {QStringLiteral("RMB")}, 1);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(m_station.launch());
    }

    void cleanup()
    {
        if (m_steps.failureToReport())
            m_station.reportFailure(QStringLiteral("refused-sale-failure"));
    }

    // The login tells of the refused sale in one box and comes up online; the two others are on the
    // back office once, the refused one waits unsent in the local database.
    void loginSetsTheRefusedSaleAside()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(m_station.logIn(QStringLiteral("01"), QStringLiteral("1234"), DialogSettle),
                 "the login dialog never had the focus");
        QVERIFY2(m_station.confirmMessage(DialogSettle), "the refused sale was not told of");
        QVERIFY2(x().waitForFocus(QStringLiteral("前台POS"), 120s), "the sales screen never had the focus");
        QCOMPARE(mastersOf(Before), 1);
        QCOMPARE(mastersOf(Refused), 0);
        QCOMPARE(mastersOf(After), 1);
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 2);
        const std::vector<RetailMRow> unsent = RetailMTable(*m_station.local()).unsent();
        QCOMPARE(unsent.size(), size_t(2));
        QCOMPARE(unsent.front().JvdFlow_no, Refused);
        endStep();
    }

    // Two tomatoes, then the price 999,999,999,999: the price key's input error, the line as it was.
    void tillRefusesAnAmountTheBackOfficeCannotStore()
    {
        BEGIN_STEP(m_steps);
        x().key(QStringLiteral("KP_Multiply"));
        x().type(QStringLiteral("2"));
        x().key(QStringLiteral("Return"));
        m_station.scan(Tomato);
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout), "the line never came");
        x().key(QStringLiteral("KP_Divide"));
        x().type(QStringLiteral("999999999999"));
        x().key(QStringLiteral("Return"));
        QVERIFY2(m_station.confirmMessage(DialogSettle), "the price was not refused");
        const std::vector<RetailTempRow> lines = RetailTempTable(*m_station.local()).all();
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines.front().g_Qty, 2.0);
        QCOMPARE(lines.front().g_Price, 6.58);
        endStep();
    }

private:
    void endStep() { m_steps.end(); }
};

QTEST_GUILESS_MAIN(TestPgRefusedSale)
#include "tst_pg_refusedsale.moc"
