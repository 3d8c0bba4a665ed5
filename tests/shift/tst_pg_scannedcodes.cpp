// The real station program with a scanner that does not wait for the screen: a scanned code (its
// characters and its Enter, one burst) is one thing. It never closes a box, never goes into a field
// that takes a number (a mode's entry, the payment), is held while the station waits and handed on
// whole, in its order, to the sales screen once that takes codes again; a code refused as too long
// takes the rest of its keys with it. Keys typed before a dialog shows belong to the dialog. The back
// office is held (its server processes stopped) or put a few milliseconds away (a proxy) where a case
// needs a wait or a short block. Driven only through the keys, on an X server without a screen; the
// lines are read from the screen's table and the sales from the back office.
#include "DemoStation.h"
#include "LocalTables.h"
#include "TcpProxy.h"

#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace std::chrono_literals;
using qpos::test::StepTimeout;
using qpos::test::waitUntil;

namespace {

const QString Unknown = QStringLiteral("6999999999999");   // no goods of the demo shop
const QString Tomato = QStringLiteral("400002");            // 西红柿 by its goods number
const QString Cucumber = QStringLiteral("400003");          // 黄瓜
const QString Beef = QStringLiteral("400016");              // 牛腱子 79.80: two make a sale for the gift
const QString Beer = QStringLiteral("6900000000083");
const QString MemberCard = QStringLiteral("88000001");
const QString& Soda = qpos::test::DemoSoda;
const QString MessageBox = QStringLiteral("提示");
const QString SalesScreen = QStringLiteral("前台POS");
const QString SwitchDialog = QStringLiteral("收银员用户切换");
// A scanner at its slower pace: a box raised by a code's first keys shows before its last ones.
constexpr auto ScanPace = 25ms;
constexpr auto DialogSettle = 2000ms;
// How long a box must stay up on its own, and how long no second one may come: a code fed to the box
// would have closed it by then, a code looked up would have raised its box.
constexpr auto BoxStays = 1500ms;

} // namespace

class TestPgScannedCodes : public QObject {
    Q_OBJECT

    qpos::test::DemoStation m_station;
    qpos::test::StepChain m_steps;
    std::unique_ptr<qpos::test::TcpProxy> m_proxy;
    qlonglong m_sales = 0;     // the sales paid so far

    qpos::test::XSession& x() { return m_station.x(); }
    std::vector<RetailTempRow> lines() const { return RetailTempTable(*m_station.local()).all(); }
    void scan(const QString& code) { m_station.scan(code, ScanPace); }


    // The id of the message box that has the keyboard, once one has; empty when none comes.
    QString boxInFront(std::chrono::milliseconds timeout = StepTimeout)
    {
        return x().waitForFocus(MessageBox, timeout) ? x().focusedWindowId() : QString();
    }
    int boxesShown()
    {
        const QStringList names = x().windowNames();
        return int(std::count_if(names.begin(), names.end(), [](const QString& n) { return n.contains(MessageBox); }));
    }
    // Box `id` still has the keyboard after a while, the only box on the screen.
    bool boxStays(const QString& id)
    {
        QTest::qWait(int(BoxStays.count()));
        return x().focusedWindowId() == id && boxesShown() == 1;
    }
    // The cashier closes box `id` with Enter; true once it is gone and the sales screen has the keyboard.
    bool closeBox(const QString& id)
    {
        x().key(QStringLiteral("Return"));
        return x().waitForFocusToLeave(id, StepTimeout) && x().waitForFocus(SalesScreen, StepTimeout);
    }
    // No box comes up for a while.
    bool noBoxComes() { return !x().waitForWindow(MessageBox, BoxStays); }

    bool lineCountReaches(int count)
    {
        return waitUntil([&] { return m_station.linesOnScreen() == count; }, StepTimeout);
    }
    // The sale's last line is `code` (all its digits), named `name`.
    bool lastLineIs(const QString& code, const QString& name)
    {
        const std::vector<RetailTempRow> rows = lines();
        if (!rows.empty() && rows.back().g_BarCode == code && rows.back().g_Name == name)
            return true;
        qWarning("last line: %s %s", rows.empty() ? "none" : qPrintable(rows.back().g_BarCode),
                 rows.empty() ? "" : qPrintable(rows.back().g_Name));
        return false;
    }

    // Pays the sale on the screen in cash; true once the back office has it.
    bool pay(const QString& amount)
    {
        QTest::qWait(500);
        m_station.payInCash(amount);
        ++m_sales;
        return waitUntil([&] { return m_station.salesOnServer() == m_sales; }, StepTimeout);
    }

private slots:
    void initTestCase()
    {
        try {
            m_station.prepare();
            m_proxy = std::make_unique<qpos::test::TcpProxy>(m_station.cluster().port());
            m_station.useServerPort(m_proxy->port());
            x().movePointer(0, 0);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(m_station.launch());
    }

    void cleanup()
    {
        m_station.letServerGo();
        if (m_proxy)
            m_proxy->delay(0ms);
        if (m_steps.failureToReport())
            m_station.reportFailure(QStringLiteral("scannedcodes-failure"));
    }

    void loginOnline()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(m_station.logInToSalesScreen(DialogSettle), "the sales screen never had the focus");
        QTest::qWait(1000);
        endStep();
    }

    // The notice of the cashier switch (its dialog already hidden) stays up when a code is scanned at
    // it; the cashier closes it and the code becomes the sale's line.
    void codeAtTheSwitchNoticeWaitsForTheCashier()
    {
        BEGIN_STEP(m_steps);
        x().key(QStringLiteral("F8"));
        QVERIFY2(m_station.waitForDialog(SwitchDialog), "no cashier-switch dialog");
        x().type(QStringLiteral("01"));
        x().key(QStringLiteral("Tab"));
        x().type(QStringLiteral("1234"));
        x().keys({QStringLiteral("Return"), QStringLiteral("Return")});
        const QString notice = boxInFront();   // 成功切换用户！
        QVERIFY2(!notice.isEmpty(), "no notice of the switch");
        scan(Soda);
        QVERIFY2(boxStays(notice), "the scanned code closed the notice");
        QCOMPARE(m_station.linesOnScreen(), 0);
        QVERIFY2(closeBox(notice), "Enter did not close the notice");
        QVERIFY2(lineCountReaches(1), "the code scanned at the notice was lost");
        QVERIFY(lastLineIs(Soda, QStringLiteral("可乐味汽水")));
        endStep();
    }

    // A code twice as long as the field: one box for it; the cashier's one Enter closes it, the rest
    // of the code is gone with it, and the next code is a line of its own.
    void tooLongCodeRaisesOneBox()
    {
        BEGIN_STEP(m_steps);
        const int before = m_station.linesOnScreen();
        scan(QStringLiteral("1234567890").repeated(4));
        const QString box = boxInFront();
        QVERIFY2(!box.isEmpty(), "no box for the code too long");
        QVERIFY2(boxStays(box), "the rest of the code closed the box or raised another");
        const QString text = x().selectTextOf(box);
        x().movePointer(0, 0);
        QVERIFY2(text.contains(QStringLiteral("输入字符超过二十个")), qPrintable(text));
        QVERIFY2(closeBox(box), "Enter did not close the box");
        QVERIFY2(noBoxComes(), "a second box came for the rest of the code");
        QCOMPARE(m_station.linesOnScreen(), before);
        scan(Soda);
        QVERIFY2(lineCountReaches(before + 1), "the next code did not become a line");
        QVERIFY(lastLineIs(Soda, QStringLiteral("可乐味汽水")));
        endStep();
    }

    // A mode that takes a number (price, line discount, quantity) refuses a letter with a box (the
    // letter's key let go after the box shows); a code scanned at that box neither closes it nor
    // becomes the number: it waits while the mode is on and becomes a line once the mode is left (a
    // digit and Esc), or done (Enter on the empty entry, or a quantity).
    void codeAtAModesBoxWaitsForTheBarcodeMode_data()
    {
        QTest::addColumn<QString>("modeKey");
        QTest::addColumn<QString>("finish");   // typed once the box is closed; '\x1b' is Esc
        QTest::addColumn<double>("sodaQty");   // the soda's quantity after it
        QTest::newRow("price, left") << QStringLiteral("KP_Divide") << QStringLiteral("9\x1b") << 1.0;
        QTest::newRow("line discount, done") << QStringLiteral("d") << QStringLiteral("\r") << 1.0;
        QTest::newRow("quantity, done") << QStringLiteral("KP_Multiply") << QStringLiteral("2\r") << 2.0;
    }
    void codeAtAModesBoxWaitsForTheBarcodeMode()
    {
        QFETCH(QString, modeKey);
        QFETCH(QString, finish);
        QFETCH(double, sodaQty);
        BEGIN_STEP(m_steps);
        const int before = m_station.linesOnScreen();
        scan(Soda);
        QVERIFY2(lineCountReaches(before + 1), "no line for the soda");
        const double sodaPrice = lines().back().g_Price;
        QTest::qWait(500);
        x().key(modeKey);
        QTest::qWait(500);
        x().keyDown(QStringLiteral("a"));   // let go only once its box shows
        const QString box = boxInFront();   // 请输入一个正确的数字！ / 请输入一个不大于100的数字！
        x().keyUp(QStringLiteral("a"));
        QVERIFY2(!box.isEmpty(), "no box for the letter");
        scan(Tomato);
        QVERIFY2(boxStays(box), "the code closed the box");
        QVERIFY2(closeBox(box), "Enter did not close the box");
        QVERIFY2(noBoxComes(), "the code went into the mode's entry");
        QCOMPARE(m_station.linesOnScreen(), before + 1);
        QCOMPARE(lines().back().g_Price, sodaPrice);

        for (const QString& key : finish.split(QString(), Qt::SkipEmptyParts)) {
            if (key == QStringLiteral("\x1b"))
                x().key(QStringLiteral("Escape"));
            else
                x().type(key);
        }
        QVERIFY2(lineCountReaches(before + 2), "the code did not become a line after the mode");
        QVERIFY(lastLineIs(Tomato, QStringLiteral("西红柿")));
        const RetailTempRow soda = lines()[size_t(before)];
        QCOMPARE(soda.g_Price, sodaPrice);
        QCOMPARE(soda.g_Qty, sodaQty);
        QCOMPARE(lines().back().g_Qty, 1.0);
        endStep();
    }

    // The unknown code's lookup waits for the held back office; a code typed meanwhile without its
    // Enter is held with it. The box comes, the code's Enter typed at it stays with the code, the box
    // stays, and the cashier's Enter closes it: the code is a line.
    void codesEnterAtTheBoxStaysWithTheCode()
    {
        BEGIN_STEP(m_steps);
        const int before = m_station.linesOnScreen();
        QVERIFY2(m_station.holdServer(), "no server process of the station");
        scan(Unknown);
        x().type(Soda, ScanPace);
        QTest::qWait(500);
        QVERIFY2(!x().focusedWindowName().contains(MessageBox), "the lookup did not wait for the held server");
        m_station.letServerGo();
        const QString box = boxInFront();   // 没有该商品！
        QVERIFY2(!box.isEmpty(), "no box for the unknown goods");
        QTest::qWait(500);
        x().key(QStringLiteral("Return"));   // the held code's Enter
        QVERIFY2(boxStays(box), "the code's Enter closed the box");
        QCOMPARE(m_station.linesOnScreen(), before);
        QVERIFY2(closeBox(box), "the cashier's Enter did not close the box");
        QVERIFY2(lineCountReaches(before + 1), "the code typed during the wait was lost");
        QVERIFY(lastLineIs(Soda, QStringLiteral("可乐味汽水")));
        endStep();
    }

    // The back office a few milliseconds away: the unknown code's lookup ends within the screen's
    // blocking part, about at its end, or after it (a wait), as the next code comes at once. Its
    // first key meets the box as it shows. One box; after it the code is a line, whole.
    void codeBehindASlowLookupStaysWhole_data()
    {
        QTest::addColumn<int>("oneWayMs");
        QTest::newRow("4 ms away") << 4;
        QTest::newRow("12 ms away") << 12;
        QTest::newRow("25 ms away") << 25;
    }
    void codeBehindASlowLookupStaysWhole()
    {
        QFETCH(int, oneWayMs);
        BEGIN_STEP(m_steps);
        const int before = m_station.linesOnScreen();
        m_proxy->delay(std::chrono::milliseconds(oneWayMs));
        x().type(Unknown + QLatin1Char('\r') + Cucumber + QLatin1Char('\r'), ScanPace);
        const QString box = boxInFront();
        QVERIFY2(!box.isEmpty(), "no box for the unknown goods");
        QVERIFY2(boxStays(box), "the next code closed the box");
        QCOMPARE(m_station.linesOnScreen(), before);
        QVERIFY2(closeBox(box), "Enter did not close the box");
        QVERIFY2(lineCountReaches(before + 1), "the code after the unknown one was lost");
        QVERIFY(lastLineIs(Cucumber, QStringLiteral("黄瓜")));
        QVERIFY2(noBoxComes(), "a second box came: the code was split");
        QCOMPARE(m_station.linesOnScreen(), before + 1);
        endStep();
    }

    void firstSaleIsPaid()
    {
        BEGIN_STEP(m_steps);
        QVERIFY(pay(QStringLiteral("100")));
        qInfo("first sale on the back office: %s", qPrintable(m_station.linesOnServer(m_station.lastSaleOnServer())));
        endStep();
    }

    // Seven lines on the sale, the member card's Enter, and a code right behind it (at once, 50 ms,
    // 150 ms later): the card is taken and the code is a line, whole.
    void codeRightAfterTheMemberCard_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("50 ms") << 50;
        QTest::newRow("150 ms") << 150;
    }
    void codeRightAfterTheMemberCard()
    {
        QFETCH(int, gapMs);
        BEGIN_STEP(m_steps);
        QTest::qWait(500);
        for (int i = 0; i < 7; ++i)
            scan(Soda);
        QVERIFY2(lineCountReaches(7), "the seven sodas are not on the sale");
        x().type(QStringLiteral("m"));   // the member-card key
        QVERIFY2(m_station.waitForDialog(QStringLiteral("会员卡"), StepTimeout, DialogSettle), "no member-card dialog");
        if (gapMs == 0) {
            x().type(MemberCard + QLatin1Char('\r') + Tomato + QLatin1Char('\r'), ScanPace);
        } else {
            x().type(MemberCard + QLatin1Char('\r'), ScanPace);
            QThread::msleep(gapMs);
            scan(Tomato);
        }
        QVERIFY2(x().waitForFocus(SalesScreen, StepTimeout), "the member-card dialog did not close");
        QVERIFY2(lineCountReaches(8), qPrintable(QStringLiteral("%1 lines after the card").arg(m_station.linesOnScreen())));
        QVERIFY(lastLineIs(Tomato, QStringLiteral("西红柿")));
        QVERIFY(noBoxComes());
        QVERIFY(pay(QStringLiteral("50")));
        QCOMPARE(m_station.textOnServer(QStringLiteral("select JvdVipNo from JvdPosFlowMaster where JvdFlow_no = ?"),
                                        {m_station.lastSaleOnServer()}),
                 MemberCard);
        endStep();
    }

    // A code scanned into the payment is no amount: the field refuses it whole, its Enter pays nothing
    // and the payment view stays; the cashier then pays what is typed.
    void codeScannedIntoThePaymentPaysNothing()
    {
        BEGIN_STEP(m_steps);
        QTest::qWait(500);
        scan(Beer);
        scan(Beer);
        QVERIFY2(lineCountReaches(2), "the two beers are not on the sale");
        QTest::qWait(500);
        x().key(QStringLiteral("KP_Add"));   // the checkout key: the payment view
        QTest::qWait(1000);
        scan(Beer);
        QTest::qWait(int(BoxStays.count()));
        QCOMPARE(m_station.salesOnServer(), m_sales);
        QVERIFY(RetailMTable(*m_station.local()).unsent().empty());
        QCOMPARE(m_station.linesOnScreen(), 2);
        // The field is empty and the payment view up: what is typed now is the amount paid.
        x().type(QStringLiteral("20"));
        x().key(QStringLiteral("Return"));
        ++m_sales;
        QVERIFY2(waitUntil([&] { return m_station.salesOnServer() == m_sales; }, StepTimeout), "the sale was not paid");
        QCOMPARE(m_station.paymentsOnServer(m_station.lastSaleOnServer()), QStringLiteral("RMB 9.00/20.00"));
        endStep();
    }

    // Yes to the value-added gift's question, a code scanned right behind it: the gift is sold, its
    // notice waits for the cashier, and the code is the next sale's line with all its digits.
    void codeRightAfterTheGiftsYes()
    {
        BEGIN_STEP(m_steps);
        QTest::qWait(500);
        scan(Beef);
        scan(Beef);
        QVERIFY2(lineCountReaches(2), "the beef is not on the sale");
        QVERIFY(pay(QStringLiteral("200")));   // 159.60: enough for the gift
        QTest::qWait(1500);
        x().type(QStringLiteral("x"));   // the value-added-gift key
        const QString question = boxInFront();   // 当前消费额<159.60>高于<100.00>…您确认要进行该项操作吗？
        QVERIFY2(!question.isEmpty(), "no question of the gift");
        QTest::qWait(500);
        x().type(QStringLiteral("y") + Soda + QLatin1Char('\r'), ScanPace);
        ++m_sales;   // the gift is a sale of its own
        QVERIFY2(waitUntil([&] { return m_station.salesOnServer() == m_sales; }, StepTimeout), "the gift was not sold");
        QVERIFY2(waitUntil([&] {
                     return x().focusedWindowId() != question && x().focusedWindowName().contains(MessageBox);
                 }, StepTimeout),
                 "no notice of the gift");   // 当前操作已成功！
        const QString notice = x().focusedWindowId();
        QVERIFY2(boxStays(notice), "the code closed the notice");
        QVERIFY2(closeBox(notice), "Enter did not close the notice");
        QVERIFY2(lineCountReaches(1), "the code scanned after Yes was lost");
        QVERIFY(lastLineIs(Soda, QStringLiteral("可乐味汽水")));
        QVERIFY(pay(QStringLiteral("10")));
        endStep();
    }

    // The cashier switch waits for the held back office before its dialog shows; the id, Tab, the
    // password and Enter typed meanwhile are the dialog's: 02 takes over, and nothing of it is looked
    // up as goods on the sales screen.
    void keysTypedBeforeTheSwitchDialogAreItsOwn()
    {
        BEGIN_STEP(m_steps);
        QTest::qWait(1500);
        QVERIFY2(m_station.holdServer(), "no server process of the station");
        x().key(QStringLiteral("F8"));
        x().type(QStringLiteral("02\t2222\r\r"));
        QTest::qWait(500);
        QVERIFY2(!x().focusedWindowName().contains(SwitchDialog), "the dialog did not wait for the held server");
        m_station.letServerGo();
        const QString notice = boxInFront();   // 成功切换用户！
        QVERIFY2(!notice.isEmpty(), qPrintable(QStringLiteral("no notice of the switch; windows: ")
                                               + x().windowNames().join(QStringLiteral(" | "))));
        QVERIFY2(closeBox(notice), "Enter did not close the notice");
        QVERIFY2(noBoxComes(), "the keys typed for the dialog were looked up as goods");
        QCOMPARE(m_station.linesOnScreen(), 0);
        scan(Soda);
        QVERIFY2(lineCountReaches(1), "no line after the switch");
        QVERIFY(pay(QStringLiteral("10")));
        QCOMPARE(m_station.textOnServer(QStringLiteral("select JvdUserID from JvdPosFlowMaster where JvdFlow_no = ?"),
                                        {m_station.lastSaleOnServer()}),
                 QStringLiteral("02"));
        endStep();
    }

    // Every sale paid is on the back office once, and nothing is left unsent.
    void salesReachTheBackOfficeOnce()
    {
        BEGIN_STEP(m_steps);
        QCOMPARE(m_station.salesOnServer(), m_sales);
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), m_sales);
        QVERIFY(RetailMTable(*m_station.local()).unsent().empty());
        qInfo("sales on the back office: %lld", m_sales);
        endStep();
    }

private:
    void endStep() { m_steps.end(); }
};

QTEST_GUILESS_MAIN(TestPgScannedCodes)
#include "tst_pg_scannedcodes.moc"
