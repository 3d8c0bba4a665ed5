// What a new cashier presses in the first hour, on the real program: the built QuorvelPOS in a station
// folder of its own against the demo shop, on an X server without a screen, driven only by keys sent
// through the X server. A dropped-down payment-way list takes Enter (and Tab) at once and goes on to its amount,
// so keys typed right after it are the amount (the list from Up in the first amount, the second list a
// short amount opens, and the list dropped down again after each of its refusals); a suspended sale
// leaves neither its discount factor nor its quantity to the next customer. The cashier is the
// supervisor, typed in lower case: the sales are found under her on the back office.
//
// The steps run in order and share the one station process; once a step fails, the later ones are
// skipped. A failing step leaves a dump of the screen in the test's folder (read it with
// `convert cashierkeys-failure.xwd cashierkeys-failure.png`).
#include "DemoStation.h"
#include "LocalTables.h"

#include <QTest>

using namespace std::chrono_literals;
using qpos::test::StepTimeout;
using qpos::test::waitUntil;

namespace {

// Demo goods: a can of soda at 2.50, tissues at 12.90.
const QString Soda = QStringLiteral("6900000000052");
const QString Tissues = QStringLiteral("6900000000106");
const QString SalesScreen = QStringLiteral("前台POS");
// The time a list or field just opened is given before keys are typed into it.
constexpr int Settle = 1500;

} // namespace

class TestPgCashierKeys : public QObject {
    Q_OBJECT

    qpos::test::DemoStation m_station;
    qpos::test::StepChain m_steps;
    qlonglong m_salesSent = 0;
    qsizetype m_paperMark = 0;

    qpos::test::XSession& x() { return m_station.x(); }
    void endStep() { m_steps.end(); }

    // Scans `code` into an empty sale and waits for its line.
    bool scanFirst(const QString& code)
    {
        m_paperMark = m_station.printed().size();
        m_station.scan(code);
        return waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout);
    }

    // The next customer's `code` (the key that leaves the change view first), then the checkout key:
    // the payment panel opens with the total selected in the first amount.
    bool payFor(const QString& code)
    {
        x().key(QStringLiteral("Return"));
        if (!scanFirst(code))
            return false;
        x().key(QStringLiteral("KP_Add"));
        QTest::qWait(Settle);
        return true;
    }

    // Up in the first amount drops the first list down on its first entry; `downs` Downs and one
    // Enter choose an entry and go back to the amount.
    void chooseFirstWay(int downs)
    {
        press({QStringLiteral("Up")});
        QStringList keys(downs, QStringLiteral("Down"));
        x().keys(keys << QStringLiteral("Return"));
    }

    // Keys, then time for what they open to settle.
    void press(const QStringList& keys)
    {
        x().keys(keys);
        QTest::qWait(Settle);
    }

    // Answers an OK-only message box with its OK once it has the keyboard.
    bool confirmMessage() { return m_station.confirmMessage(std::chrono::milliseconds(Settle)); }

    // The sale just paid is on the back office exactly once, with these lines and payment rows
    // (DemoStation::linesOnServer and paymentsOnServer).
    void checkSaleOnServer(const QString& lines, const QString& payments)
    {
        const qlonglong expected = m_salesSent + 1;
        QVERIFY2(waitUntil([&] { return m_station.salesOnServer() >= expected; }, StepTimeout),
                 "the sale never reached the back office: the keys typed after the list were lost");
        QTest::qWait(300);   // a second sale sent by mistake would show now
        QCOMPARE(m_station.salesOnServer(), expected);
        m_salesSent = expected;
        const QString sale = m_station.lastSaleOnServer();
        QCOMPARE(m_station.linesOnServer(sale), lines);
        QCOMPARE(m_station.paymentsOnServer(sale), payments);
    }

    // The paper since the step's first scan holds every one of `parts`.
    void checkPaper(const QStringList& parts)
    {
        const bool all = waitUntil([&] {
            const QString text = m_station.paperSince(m_paperMark);
            return std::all_of(parts.begin(), parts.end(), [&](const QString& p) { return text.contains(p); });
        }, StepTimeout);
        QVERIFY2(all, qPrintable(m_station.paperSince(m_paperMark)));
    }

private slots:
    void initTestCase()
    {
        try {
            m_station.prepare();
            x().movePointer(0, 0);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(m_station.launch());
    }

    void cleanup()
    {
        if (m_steps.failureToReport())
            m_station.reportFailure(QStringLiteral("cashierkeys-failure"));
    }

    // The supervisor A01, typed as a01.
    void login()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(m_station.logIn(QStringLiteral("a01"), QStringLiteral("0000"), std::chrono::milliseconds(Settle)),
                 "the login dialog never had the focus");
        QVERIFY2(x().waitForFocus(SalesScreen, 120s), "the sales screen never had the focus");
        QTest::qWait(Settle);
        endStep();
    }

    // Up in the first amount drops the first list down (人民币现金, 现金, 银行卡, ...); two Downs come to
    // the bank card, and one Enter takes it and goes back to the amount, selected: 2.5 and Enter pay.
    void firstListTakesEnterAtOnce()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(payFor(Soda), "the soda never reached the sale");
        chooseFirstWay(2);
        x().type(QStringLiteral("2.5"));
        x().key(QStringLiteral("Return"));
        checkSaleOnServer(QStringLiteral("6900000000052 1 x 2.50 = 2.50 A"), QStringLiteral("CRD 2.50/2.50"));
        endStep();
    }

    // The sale just paid joins the cashier table on the back office (its text columns compare with
    // regard to case) and its receipt names the cashier as that table spells her.
    void theSaleJoinsItsCashier()
    {
        BEGIN_STEP(m_steps);
        QCOMPARE(m_station.textOnServer(QStringLiteral(
                     "select c.JvdCashName from JvdPosFlowMaster m join JvdPosCasherInfo c on m.JvdUserID = c.JvdCashID "
                     "where m.JvdFlow_no = ?"), {m_station.lastSaleOnServer()}),
                 QStringLiteral("赵敏"));
        QVERIFY2(m_station.paperSince(m_paperMark).contains(QStringLiteral("工号:A01")),
                 qPrintable(m_station.paperSince(m_paperMark)));
        endStep();
    }

    // Tab in the dropped-down first list takes the bank card and moves on to the amount, as from the
    // closed list: 2.5 and Enter pay.
    void tabLeavesADroppedList()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(payFor(Soda), "the soda never reached the sale");
        press({QStringLiteral("Up")});
        x().keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Tab")});
        x().type(QStringLiteral("2.5"));
        x().key(QStringLiteral("Return"));
        checkSaleOnServer(QStringLiteral("6900000000052 1 x 2.50 = 2.50 A"), QStringLiteral("CRD 2.50/2.50"));
        endStep();
    }

    // 5.00 in cash is short of 12.90: the second list opens dropped down on its first way with the
    // rest in the second amount. Enter at once goes to the amount: 7.9 typed there is the amount. Cash
    // twice is refused (两种付款方式不能相同) and the list drops down again; Down to the bank card and
    // one Enter go back to the amount, and Enter pays.
    void secondListTakesEnterAtOnce()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(payFor(Tissues), "the tissues never reached the sale");
        x().type(QStringLiteral("5"));
        press({QStringLiteral("Return")});
        x().key(QStringLiteral("Return"));
        x().type(QStringLiteral("7.9"));
        x().key(QStringLiteral("Return"));
        QVERIFY2(confirmMessage(), "no refusal of the same way twice");
        QTest::qWait(Settle);
        x().keys({QStringLiteral("Down"), QStringLiteral("Return"), QStringLiteral("Return")});
        checkSaleOnServer(QStringLiteral("6900000000106 1 x 12.90 = 12.90 A"),
                          QStringLiteral("CRD 7.90/7.90, RMB 5.00/5.00"));
        endStep();
    }

    // The bank card first (1.00), then the bank card chosen again in the second list: leaving it says
    // 第二付款方式不能继续用[CRD]方式 and drops it down again on its first way; Down three times to
    // the cheque and one Enter go to the amount, and Enter pays.
    void secondListAfterTheSameWayTwice()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(payFor(Soda), "the soda never reached the sale");
        chooseFirstWay(2);
        x().type(QStringLiteral("1"));
        press({QStringLiteral("Return")});
        x().keys({QStringLiteral("Down"), QStringLiteral("Return")});
        QVERIFY2(confirmMessage(), "no refusal of the bank card twice");
        QTest::qWait(Settle);
        x().keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return"),
                  QStringLiteral("Return")});
        checkSaleOnServer(QStringLiteral("6900000000052 1 x 2.50 = 2.50 A"), QStringLiteral("CHK 1.50/1.50, CRD 1.00/1.00"));
        endStep();
    }

    // The stored-value card chosen in the first list, and its dialog cancelled: 您没有输入有效的储值卡号
    // drops the first list down again on cash; one Enter goes to the amount, and 10 pays in cash.
    void firstListAfterNoStoredValueCard()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(payFor(Soda), "the soda never reached the sale");
        chooseFirstWay(3);
        QVERIFY2(m_station.waitForDialog(QStringLiteral("储值卡"), StepTimeout, std::chrono::milliseconds(Settle)),
                 "no stored-value card dialog");
        x().key(QStringLiteral("alt+c"));   // 取消
        QVERIFY2(confirmMessage(), "no message that no card was given");
        QTest::qWait(Settle);
        x().key(QStringLiteral("Return"));
        x().type(QStringLiteral("10"));
        x().key(QStringLiteral("Return"));
        checkSaleOnServer(QStringLiteral("6900000000052 1 x 2.50 = 2.50 A"), QStringLiteral("RMB 2.50/10.00"));
        endStep();
    }

    // Two for every new line, then the soda at a line discount of 0.8 (2 x 2.00), and the sale is
    // suspended. The next customer's soda is one at 2.50: on the line the screen shows, on the paper
    // and on the back office.
    void suspensionLeavesNoDiscountOrQuantity()
    {
        BEGIN_STEP(m_steps);
        x().key(QStringLiteral("Return"));
        QTest::qWait(Settle);
        x().key(QStringLiteral("KP_Multiply"));   // the quantity key "*", before the first line
        x().type(QStringLiteral("2"));
        x().key(QStringLiteral("Return"));
        QVERIFY2(scanFirst(Soda), "the soda never reached the sale");
        x().type(QStringLiteral("d"));   // the line-discount key
        x().type(QStringLiteral("0.8"));
        x().key(QStringLiteral("Return"));
        QVERIFY2(waitUntil([&] {
                     const std::vector<RetailTempRow> lines = RetailTempTable(*m_station.local()).all();
                     return lines.size() == 1 && lines.front().g_Qty == 2 && lines.front().g_Price == 2.0;
                 }, StepTimeout),
                 "the soda never came to 2 x 2.00");
        x().type(QStringLiteral("h"));
        QVERIFY2(confirmMessage(), "no message of the suspension");   // 挂单成功！
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 0; }, StepTimeout), "the sale was not put aside");

        QVERIFY2(scanFirst(Soda), "the next customer's soda never reached the sale");
        const std::vector<RetailTempRow> lines = RetailTempTable(*m_station.local()).all();
        QCOMPARE(lines.front().g_Qty, 1.0);
        QCOMPARE(lines.front().g_Price, 2.5);
        QCOMPARE(lines.front().g_Discount, 1.0);
        m_station.payInCash(QStringLiteral("10"));
        checkSaleOnServer(QStringLiteral("6900000000052 1 x 2.50 = 2.50 A"), QStringLiteral("RMB 2.50/10.00"));
        if (QTest::currentTestFailed())
            return;
        checkPaper({QStringLiteral("1 可乐味汽水\n"), QStringLiteral(" 2.50*1.00     2.50\n"), QStringLiteral("总计 RMB      2.50\n")});
        if (QTest::currentTestFailed())
            return;
        // The suspended sale keeps what it had.
        const std::unique_ptr<qpos::LocalDatabase> local = m_station.local();
        const std::vector<HungUpMRow> held = HungUpMTable(*local).all();
        QCOMPARE(held.size(), size_t(1));
        const std::vector<HungUpDRow> suspended = HungUpDTable(*local).linesOf(held.front().FlowNO);
        QCOMPARE(suspended.size(), size_t(1));
        QCOMPARE(suspended.front().g_Qty, 2.0);
        QCOMPARE(suspended.front().g_Price, 2.0);
        endStep();
    }
};

QTEST_GUILESS_MAIN(TestPgCashierKeys)
#include "tst_pg_cashierkeys.moc"
