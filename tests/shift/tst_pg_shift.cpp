// A whole shift on the real station program: the built QuorvelPOS runs in a station folder of its own
// against the demo shop on a PostgreSQL cluster of this test, on an X server without a screen, and is
// driven only through its keys, as a cashier drives it: a cash sale, a sale that earns gifts, a member
// card, a sale paid in two ways, a sale suspended and recalled, an exchange, a reprint, the takings
// slip, a sale while the back office is down, and the way out that sends it. What the shift leaves is
// read where a shop would look: the back office's sale tables, the station's local database and the
// bytes that reached the receipt printer, read as the paper shows them.
//
// The steps run in order and share the one station process; once a step fails, the later ones are
// skipped. A failing step leaves a dump of the screen in the test's folder (read it with
// `convert shift-failure.xwd shift-failure.png`).
#include "DemoStation.h"
#include "LocalTables.h"

#include <QFile>
#include <QLocale>
#include <QTest>

#include <algorithm>

using namespace std::chrono_literals;
using qpos::test::StepTimeout;
using qpos::test::waitUntil;

namespace {

// Demo goods: a can of soda; beer with a gift rule (3 cans: a cup and two packs of tissues); tissues
// with a member price of 11.60.
const QString Soda = QStringLiteral("6900000000052");
const QString Beer = QStringLiteral("6900000000083");
const QString Tissues = QStringLiteral("6900000000106");
// How long a dialog that has the keyboard is given to set its own focus field before keys are typed.
constexpr auto DialogSettle = 2000ms;

} // namespace

class TestPgShift : public QObject {
    Q_OBJECT

    qpos::test::DemoStation m_station;
    qpos::test::StepChain m_steps;
    qlonglong m_salesSent = 0;     // sales on the back office so far
    qsizetype m_paperMark = 0;     // where the current step's paper begins
    QString m_giftSale;            // the number of the sale with gifts, reprinted later

    qpos::test::XSession& x() { return m_station.x(); }

    // ---- where the shift leaves its traces

    qlonglong salesOnServer() const { return m_station.salesOnServer(); }

    // Waits for the next sale on the back office (exactly one more) and returns its number.
    QString nextSaleOnServer()
    {
        const qlonglong expected = m_salesSent + 1;
        if (!waitUntil([&] { return salesOnServer() >= expected; }, StepTimeout))
            return {};
        QTest::qWait(300);   // a second sale sent by mistake would show now
        if (salesOnServer() != expected)
            return {};
        m_salesSent = expected;
        return m_station.lastSaleOnServer();
    }

    QString paymentsOf(const QString& flowNo) const { return m_station.paymentsOnServer(flowNo); }
    QString linesOf(const QString& flowNo) const { return m_station.linesOnServer(flowNo); }
    QString newPaper() const { return m_station.paperSince(m_paperMark); }

    // Waits until the step's paper holds every one of `parts`.
    bool newPaperHas(const QStringList& parts) const
    {
        return waitUntil([&] {
            const QString text = newPaper();
            return std::all_of(parts.begin(), parts.end(), [&](const QString& p) { return text.contains(p); });
        }, StepTimeout);
    }

    // The step's paper holds a receipt with `parts` that closes with the total, the amount received and
    // the change, as the 32-column paper aligns them.
    void checkReceipt(QStringList parts, const QString& total, const QString& received, const QString& change) const
    {
        parts << QStringLiteral("总计 RMB") + total.rightJustified(10) << QStringLiteral("实收 RMB") + received.rightJustified(10)
              << QStringLiteral("找零 RMB") + change.rightJustified(10);
        QVERIFY2(newPaperHas(parts), qPrintable(newPaper()));
    }

    // The lines of the sale with gifts as its receipt prints them: the beer, then the gifts at 0.00.
    static QStringList giftReceipt()
    {
        return {QStringLiteral("经典啤酒    4.50*3.00    13.50"), QStringLiteral("该单附带以下赠品："),
                QStringLiteral("精美水杯    0.00*1.00     0.00"), QStringLiteral("便携纸巾    0.00*2.00     0.00")};
    }

    // The sale just paid reaches the back office exactly once, with these lines and payment rows (see
    // DemoStation::linesOnServer and paymentsOnServer); its number in `number`.
    void checkSaleOnServer(const QString& lines, const QString& payments, QString* number = nullptr)
    {
        const QString sale = nextSaleOnServer();
        QVERIFY2(!sale.isEmpty(), "the sale never reached the back office once");
        QCOMPARE(linesOf(sale), lines);
        QCOMPARE(paymentsOf(sale), payments);
        if (number)
            *number = sale;
    }

    // ---- the steps' frame

    void endStep() { m_steps.end(); }

    // A step's start: the paper printed from here on is the step's own.
    void beginPaper() { m_paperMark = m_station.printed().size(); }

    // Presses keys in a dialog once it has the focus, after it has had time to set its own focus field.
    bool inDialog(const QString& title) { return m_station.waitForDialog(title, StepTimeout, DialogSettle); }

    // Answers an OK-only message box ("提示") with its default button and waits until it is gone.
    bool confirmMessage() { return m_station.confirmMessage(DialogSettle); }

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
        if (m_steps.failureToReport())
            m_station.reportFailure(QStringLiteral("shift-failure"));
    }

    // The cashier logs in online; the table copies are made and the sales screen comes up.
    void login()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(m_station.logIn(QStringLiteral("01"), QStringLiteral("1234"), DialogSettle),
                 "the login dialog never had the focus");
        QVERIFY2(x().waitForFocus(QStringLiteral("前台POS"), 120s), "the sales screen never had the focus");
        QVERIFY(QFile::exists(m_station.folder() + QStringLiteral("ZelkDLL/JvdBasicMercherdise.DLL")));
        endStep();
    }

    // Goods are scanned; each line is priced from the back office and printed while scanning.
    void scanGoods()
    {
        BEGIN_STEP(m_steps);
        beginPaper();
        m_station.scan(QStringLiteral("400002"));
        m_station.scan(QStringLiteral("400003"));
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 2; }, StepTimeout),
                 "the two lines never reached the sale");
        // The first line goes to paper once the second is added.
        QVERIFY2(waitUntil([&] { return m_station.paper().contains(QStringLiteral("西红柿")); }, StepTimeout),
                 qPrintable(m_station.paper()));
        const std::vector<RetailTempRow> lines = RetailTempTable(*m_station.local()).all();
        QCOMPARE(lines.at(0).g_BarCode, QStringLiteral("400002"));
        QCOMPARE(lines.at(1).g_BarCode, QStringLiteral("400003"));
        endStep();
    }

    // The checkout key opens the payment panel with the rounded total; 20 in cash checks out: the
    // sale is on the back office once, stored locally as sent, and the receipt shows the change.
    void payInCash()
    {
        BEGIN_STEP(m_steps);
        m_station.payInCash(QStringLiteral("20"));
        checkSaleOnServer(QStringLiteral("400002 1 x 6.58 = 6.58 A; 400003 1 x 5.98 = 5.98 A"),
                          QStringLiteral("RMB 12.60/20.00"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_station.onServer(QStringLiteral("select round(sum(JvdSaleAmount) * 100) from JvdPosFlowMaster")), 1260);
        QVERIFY2(waitUntil([&] { return RetailMTable(*m_station.local()).all().size() == 1; }, StepTimeout),
                 "not stored locally");
        QVERIFY(RetailMTable(*m_station.local()).unsent().empty());
        checkReceipt({QStringLiteral("西红柿      6.58*1.00"), QStringLiteral("黄瓜        5.98*1.00")}, QStringLiteral("12.60"),
                     QStringLiteral("20.00"), QStringLiteral("7.40"));
        endStep();
    }

    // Three cans of beer meet the gift rule: the checkout adds a cup and two packs of tissues, shown
    // under the payment panel, printed under the gift heading and stored as gift lines of the sale.
    void saleWithGifts()
    {
        BEGIN_STEP(m_steps);
        beginPaper();
        m_station.scan(Beer);
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout),
                 "the beer never reached the sale");
        x().key(QStringLiteral("KP_Multiply"));   // the quantity key "*"
        x().type(QStringLiteral("3"));
        x().key(QStringLiteral("Return"));
        QVERIFY2(waitUntil([&] {
                     const std::vector<RetailTempRow> lines = RetailTempTable(*m_station.local()).all();
                     return lines.size() == 1 && lines.front().g_Qty == 3;
                 }, StepTimeout), "the quantity never reached the line");
        m_station.payInCash(QStringLiteral("20"));
        checkSaleOnServer(QStringLiteral("6900000000083 3 x 4.50 = 13.50 A; 6909990000028 1 x 0.00 = 0.00 C; "
                                         "6909990000035 2 x 0.00 = 0.00 C"),
                          QStringLiteral("RMB 13.50/20.00"), &m_giftSale);
        if (QTest::currentTestFailed())
            return;
        checkReceipt(giftReceipt(), QStringLiteral("13.50"), QStringLiteral("20.00"), QStringLiteral("6.50"));
        if (QTest::currentTestFailed())
            return;
        // The gifts come after the goods and before the total.
        const QString text = newPaper();
        QVERIFY2(text.indexOf(QStringLiteral("经典啤酒")) < text.indexOf(QStringLiteral("该单附带以下赠品："))
                     && text.indexOf(QStringLiteral("便携纸巾")) < text.indexOf(QStringLiteral("总计 RMB")),
                 qPrintable(text));
        endStep();
    }

    // The tissues are scanned at their price, then the demo member card 88000001 reprices them at the
    // member price; the receipt shows that price, the card and its points, and the sale carries the card.
    void memberCard()
    {
        BEGIN_STEP(m_steps);
        beginPaper();
        m_station.scan(Tissues);
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout),
                 "the tissues never reached the sale");
        QCOMPARE(RetailTempTable(*m_station.local()).all().front().g_Price, 12.9);
        x().type(QStringLiteral("m"));   // the member-card key
        QVERIFY2(inDialog(QStringLiteral("会员卡")), "no member-card dialog");
        x().type(QStringLiteral("88000001"));
        x().key(QStringLiteral("Return"));
        QVERIFY2(x().waitForFocus(QStringLiteral("前台POS"), StepTimeout), "the member-card dialog did not close");
        QVERIFY2(waitUntil([&] { return RetailTempTable(*m_station.local()).all().front().g_Price == 11.6; }, StepTimeout),
                 "the line never got the member price");
        m_station.payInCash(QStringLiteral("20"));
        QString sale;
        checkSaleOnServer(QStringLiteral("6900000000106 1 x 11.60 = 11.60 A"), QStringLiteral("RMB 11.60/20.00"), &sale);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_station.textOnServer(QStringLiteral("select JvdVipNo from JvdPosFlowMaster where JvdFlow_no = ?"),
                                        {sale}),
                 QStringLiteral("88000001"));
        checkReceipt({QStringLiteral("无香抽纸   11.60*1.00"), QStringLiteral("会员卡号：  88000001"),
                      QStringLiteral("上次积分：     29.00")},
                     QStringLiteral("11.60"), QStringLiteral("20.00"), QStringLiteral("8.40"));
        endStep();
    }

    // 5.00 in cash does not cover 12.90: the second way opens with the rest; the stored-value card
    // (third in the second list) asks for the card, 9900000001 with 500.00 on it pays the 7.90.
    void payInTwoWays()
    {
        BEGIN_STEP(m_steps);
        beginPaper();
        m_station.scan(Tissues);
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout),
                 "the tissues never reached the sale");
        m_station.payInCash(QStringLiteral("5"));
        // The second list opens dropped down on its first way (cash): down twice to the stored-value
        // card, and Enter takes it and leaves the list for the second amount: the card is asked for.
        QTest::qWait(1500);
        x().keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        QVERIFY2(inDialog(QStringLiteral("储值卡")), "no stored-value card dialog");
        x().type(QStringLiteral("9900000001"));
        x().keys({QStringLiteral("Return"), QStringLiteral("Return")});   // to OK, and OK
        QVERIFY2(confirmMessage(), "no message of the card's balance");   // 该卡尚有余额 500.00
        QVERIFY2(x().waitForFocus(QStringLiteral("前台POS"), StepTimeout), "the stored-value card dialog did not close");
        QTest::qWait(1000);
        x().key(QStringLiteral("Return"));   // the second amount, 7.90 as offered
        QString sale;
        checkSaleOnServer(QStringLiteral("6900000000106 1 x 12.90 = 12.90 A"), QStringLiteral("RMB 5.00/5.00, SAV 7.90/7.90"),
                          &sale);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_station.textOnServer(QStringLiteral("select JvdCardNo from JvdPosFlowMaster"
                                                       " where JvdFlow_no = ? and JvdPayWay = 'SAV'"),
                            {sale}),
                 QStringLiteral("9900000001"));
        checkReceipt({QStringLiteral("无香抽纸   12.90*1.00")}, QStringLiteral("12.90"), QStringLiteral("12.90"),
                     QStringLiteral("0.00"));
        endStep();
    }

    // The hang-up key puts a sale aside (the screen is empty for the next customer), and on the empty
    // sale lists the suspended sales: Enter, Enter takes it back; then it is paid like any other.
    void suspendAndRecall()
    {
        BEGIN_STEP(m_steps);
        beginPaper();
        m_station.scan(Soda);
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout),
                 "the soda never reached the sale");
        x().type(QStringLiteral("h"));
        QVERIFY2(confirmMessage(), "no message of the suspension");   // 挂单成功！
        QVERIFY2(waitUntil([&] {
                     return m_station.linesOnScreen() == 0 && HungUpMTable(*m_station.local()).count() == 1;
                 }, StepTimeout),
                 "the sale was not put aside");
        x().type(QStringLiteral("h"));
        QVERIFY2(inDialog(QStringLiteral("挂单与解挂")), "no list of suspended sales");
        x().keys({QStringLiteral("Return"), QStringLiteral("Return")});
        QVERIFY2(confirmMessage(), "no message of the recall");   // 取单成功！
        QVERIFY2(waitUntil([&] {
                     return m_station.linesOnScreen() == 1 && HungUpMTable(*m_station.local()).count() == 0;
                 }, StepTimeout),
                 "the sale was not taken back");
        QVERIFY2(x().waitForFocus(QStringLiteral("前台POS"), StepTimeout), "the list did not close");
        m_station.payInCash(QStringLiteral("10"));
        checkSaleOnServer(QStringLiteral("6900000000052 1 x 2.50 = 2.50 A"), QStringLiteral("RMB 2.50/10.00"));
        if (QTest::currentTestFailed())
            return;
        // The receipt begun before the suspension is voided, begun again on the recall and finished.
        checkReceipt({QStringLiteral("可乐味汽水")}, QStringLiteral("2.50"), QStringLiteral("10.00"), QStringLiteral("7.50"));
        if (QTest::currentTestFailed())
            return;
        const QString text = newPaper();
        QVERIFY2(text.count(QStringLiteral("单号:")) == 2 && text.count(QStringLiteral("以上打印作废！")) == 1
                     && text.indexOf(QStringLiteral("以上打印作废！")) < text.lastIndexOf(QStringLiteral("单号:"))
                     && text.count(QStringLiteral("可乐味汽水")) == 1,
                 qPrintable(text));
        endStep();
    }

    // The exchange key on the empty sale: 400002 comes back, 400003 goes out, each priced from the
    // back office as its code is entered; OK records a return and a sale on the back office at once
    // and prints the exchange slip.
    void exchange()
    {
        BEGIN_STEP(m_steps);
        beginPaper();
        x().type(QStringLiteral("e"));
        QVERIFY2(inDialog(QStringLiteral("换货")), "no exchange dialog");
        x().type(QStringLiteral("400002"));
        x().key(QStringLiteral("Return"));   // priced; on to its price
        QTest::qWait(1000);
        x().keys({QStringLiteral("Return"), QStringLiteral("Return")});   // price, quantity 1
        x().type(QStringLiteral("400003"));
        x().key(QStringLiteral("Return"));
        QTest::qWait(1000);
        x().keys({QStringLiteral("Return"), QStringLiteral("Return")});   // price, quantity 1: on OK
        x().key(QStringLiteral("space"));
        QVERIFY2(x().waitForFocus(QStringLiteral("前台POS"), StepTimeout), "the exchange dialog did not close");
        QVERIFY2(waitUntil([&] { return salesOnServer() == m_salesSent + 2; }, StepTimeout),
                 "the exchange never reached the back office");
        m_salesSent += 2;
        QCOMPARE(m_station.textOnServer(QStringLiteral("select string_agg(m.JvdSellWay || ' ' || l.JvdMercherdiseNo || ' '"
                                           " || to_char(m.JvdSaleAmount, 'FM990.00'), ', ' order by m.JvdFlow_no)"
                                           " from JvdPosFlowMaster m join JvdPosFlowLine l using (JvdFlow_no)"
                                           " where m.JvdMasterID > (select max(JvdMasterID) - 2 from JvdPosFlowMaster)")),
                 QStringLiteral("B 400002 6.58, A 400003 5.98"));
        QVERIFY2(newPaperHas({QStringLiteral("!!!!本单是换货单!!!!"), QStringLiteral("原商品"), QStringLiteral("400002    6.58  1  6.58"),
                              QStringLiteral("新商品"), QStringLiteral("400003    5.98  1  5.98"),
                              QStringLiteral("原商品和新商品差额：差价为：0.6")}),
                 qPrintable(newPaper()));
        endStep();
    }

    // The reprint key on the empty sale lists the stored sales; the number of the sale with gifts,
    // searched for, is printed again whole: its lines, its gifts, its total, payment and change.
    void reprint()
    {
        BEGIN_STEP(m_steps);
        QVERIFY(!m_giftSale.isEmpty());
        beginPaper();
        x().type(QStringLiteral("b"));
        QVERIFY2(inDialog(QStringLiteral("打印小票")), "no list of stored sales");
        x().keys({QStringLiteral("Return"), QStringLiteral("Return")});   // the lines, then the number field
        x().type(m_giftSale);
        x().key(QStringLiteral("Return"));   // searched; on to the print button
        QTest::qWait(1000);
        x().key(QStringLiteral("Return"));
        QVERIFY2(inDialog(QStringLiteral("提示")), "no question before the reprint");
        x().key(QStringLiteral("Return"));   // 是
        checkReceipt(giftReceipt() << QStringLiteral("单号:") + m_giftSale, QStringLiteral("13.50"), QStringLiteral("20.00"),
                     QStringLiteral("6.50"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(confirmMessage(), "no message of the reprint");   // 已打印，请检查小票！
        x().key(QStringLiteral("Escape"));
        QVERIFY2(x().waitForFocus(QStringLiteral("前台POS"), StepTimeout), "the list of stored sales did not close");
        QCOMPARE(salesOnServer(), m_salesSent);   // a reprint is no sale
        endStep();
    }

    // The takings key prints the day's takings of this station per cashier with the cashier's float
    // from PosSetPara.ini: the five sales paid so far (the online exchange is the back office's).
    void takingsSlip()
    {
        BEGIN_STEP(m_steps);
        beginPaper();
        QFile ini(m_station.folder() + QStringLiteral("PosSetPara.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[01]\r\nstandbyAmt=100\r\n");
        ini.close();
        x().type(QStringLiteral("j"));
        // 12.60 + 13.50 + 11.60 + (5.00 + 7.90) + 2.50 = 53.10, and the float of 100.
        // The day in the short date form of the station's Chinese locale ("2026/3/5").
        const QString today = QLocale(QLocale::Chinese, QLocale::China).toString(QDate::currentDate(), QLocale::ShortFormat);
        QVERIFY2(newPaperHas({QStringLiteral("前台收银清单报表"), QStringLiteral("台号: 01  日期: ") + today + QLatin1Char('\n'),
                              QStringLiteral("01       53.1"),
                              QStringLiteral("备用金额  ：100"), QStringLiteral("合计金额: 153.10")}),
                 qPrintable(newPaper()));
        QVERIFY2(waitUntil([&] {
                     QFile f(m_station.folder() + QStringLiteral("PosSetPara.ini"));
                     return f.open(QIODevice::ReadOnly) && f.readAll().contains("Current_date=over");
                 }, StepTimeout), "the print was not recorded in PosSetPara.ini");
        endStep();
    }

    // The back office goes down: the next scan waits for its deadline once, the station goes offline
    // and prices from its local copies; the sale is paid and stored unsent. The server comes back.
    void sellWhileTheServerIsDown()
    {
        BEGIN_STEP(m_steps);
        beginPaper();
        QCOMPARE(m_station.cluster().stopHard(), 0);
        m_station.scan(QStringLiteral("400002"));
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 1; }, 90s), "the line never reached the sale offline");
        m_station.payInCash(QStringLiteral("10"));
        QVERIFY2(waitUntil([&] { return RetailMTable(*m_station.local()).unsent().size() == 1; }, StepTimeout),
                 "the offline sale was not stored unsent");
        checkReceipt({QStringLiteral("西红柿      6.58*1.00")}, QStringLiteral("6.60"), QStringLiteral("10.00"),
                     QStringLiteral("3.40"));
        if (QTest::currentTestFailed())
            return;
        try {
            m_station.cluster().restart();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        endStep();
    }

    // Esc on the empty sale asks whether to leave (Cancel is the default: Tab to OK), then the
    // exit-choice dialog's first choice leaves the program. It finds the unsent sale and offers to
    // send it (No is the default: Tab to Yes); once it is on the back office, OK ends the program.
    void leaveThroughTheExitDialog()
    {
        BEGIN_STEP(m_steps);
        x().key(QStringLiteral("Escape"));   // the next sale starts, empty, and Esc asks at once
        QVERIFY2(x().waitForWindow(QStringLiteral("提示"), StepTimeout), "no exit question");
        x().keys({QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(x().waitForWindow(QStringLiteral("退出选项"), StepTimeout), "no exit-choice dialog");
        x().keys({QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(x().waitForWindow(QStringLiteral("提示"), 60s), "no offer to send the unsent sale");
        x().keys({QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(waitUntil([&] { return salesOnServer() == m_salesSent + 1; }, 60s),
                 "the offline sale never reached the back office");
        QVERIFY2(x().waitForWindow(QStringLiteral("提示"), StepTimeout), "no message of the sales sent");
        x().key(QStringLiteral("space"));
        QVERIFY2(m_station.program().waitForFinished(60000), "the program did not end");
        QCOMPARE(m_station.program().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_station.program().exitCode(), 0);
        // Every finished sale is on the back office exactly once: eight sales (the exchange is two),
        // nine payment rows (one sale was paid in two ways), eleven lines (two of them gifts).
        QCOMPARE(salesOnServer(), 8);
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 9);
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 11);
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*) from (select JvdFlow_no, JvdMercherdiseNo"
                                                   " from JvdPosFlowLine group by 1, 2 having count(*) > 1) twice")),
                 0);
        const QString offline = m_station.lastSaleOnServer();
        QCOMPARE(linesOf(offline), QStringLiteral("400002 1 x 6.58 = 6.58 A"));
        QCOMPARE(paymentsOf(offline), QStringLiteral("RMB 6.60/10.00"));
        QVERIFY(RetailMTable(*m_station.local()).unsent().empty());
        endStep();
    }
};

QTEST_GUILESS_MAIN(TestPgShift)
#include "tst_pg_shift.moc"
