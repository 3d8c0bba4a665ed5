// Every dialog of the station on the real program: the built QuorvelPOS in a station folder of its own
// against the demo shop, on an X server without a screen and without a window manager, driven only
// by keys as a cashier drives it. The mouse pointer rests in a corner, so a key reaches a dialog only
// when the program has given it the keyboard. The settings from the login dialog, the lock, the
// cashier switch, the password change, the value-added gift with a supervisor's approval, the return
// approved by the supervisor, and the way out; each checked by its window and by what it leaves on
// the back office, in the local database and on the receipt paper.
//
// The steps run in order and share the one station process; once a step fails, the later ones are
// skipped. A failing step leaves a dump of the screen in the test's folder (read it with
// `convert dialogs-failure.xwd dialogs-failure.png`).
#include "DemoStation.h"
#include "LocalTables.h"
#include "PasswordHash.h"

#include <QFile>
#include <QTest>

using namespace std::chrono_literals;
using qpos::test::waitUntil;
using qpos::test::StepTimeout;

namespace {

const QString MessageBox = QStringLiteral("提示");
const QString SalesScreen = QStringLiteral("前台POS");
const QString UnlockCode = QStringLiteral("246810");

} // namespace

class TestPgStationDialogs : public QObject {
    Q_OBJECT

    qpos::test::DemoStation m_station;
    qpos::test::StepChain m_steps;

    qpos::test::XSession& x() { return m_station.x(); }
    void endStep() { m_steps.end(); }

    // Closes the message box that has the keyboard with `keys` and waits until it is gone.
    bool answerMessage(const QStringList& keys = {QStringLiteral("space")})
    {
        if (!x().waitForFocus(MessageBox, StepTimeout))
            return false;
        const QString box = x().focusedWindowId();
        QTest::qWait(500);
        x().keys(keys);
        return x().waitForFocusToLeave(box, StepTimeout);
    }

    // Presses `key` on the sales screen (once it has settled) and waits for the dialog `title`.
    bool open(const QString& key, const QString& title)
    {
        QTest::qWait(1500);
        x().key(key);
        return m_station.waitForDialog(title);
    }

    // Presses the key of a mode the cashier has no right to, answers Yes to the question whether to
    // ask for an approval and waits for the approval dialog `title`.
    bool askApproval(const QString& key, const QString& title)
    {
        QTest::qWait(1500);
        x().key(key);
        return answerMessage({QStringLiteral("alt+y")}) && m_station.waitForDialog(title);
    }

    // Types `text` into the last field of a dialog and presses OK (Enter in the field moves to OK,
    // Enter on OK presses it).
    void typeAndConfirm(const QString& text)
    {
        x().type(text);
        x().keys({QStringLiteral("Return"), QStringLiteral("Return")});
    }

    // A cashier's id and password into a login-like dialog, then OK.
    void signIn(const QString& id, const QString& password)
    {
        x().type(id);
        x().key(QStringLiteral("Tab"));
        typeAndConfirm(password);
    }

    qlonglong sales() const { return m_station.onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")); }

private slots:
    void initTestCase()
    {
        try {
            m_station.prepare();
            m_station.setUnlockCode(UnlockCode);
            x().movePointer(0, 0);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(m_station.launch());
    }

    void cleanup()
    {
        if (m_steps.failureToReport())
            m_station.reportFailure(QStringLiteral("dialogs-failure"));
    }

    // The shop manager's id and password, then 设置: the settings dialog opens; the quantity key
    // becomes "q" on its keyboard page and OK saves it to the station's Setting row. The login
    // dialog has the keyboard again and logs the manager in.
    void settingsFromTheLogin()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(m_station.waitForDialog(QStringLiteral("登陆"), 60s), "the login dialog never had the focus");
        x().type(QStringLiteral("01"));
        x().key(QStringLiteral("Tab"));
        x().type(QStringLiteral("1234"));
        x().key(QStringLiteral("alt+s"));
        QVERIFY2(m_station.waitForDialog(QStringLiteral("设置")), "no settings dialog");
        x().keys({QStringLiteral("ctrl+Tab"), QStringLiteral("Tab")});   // the keyboard page, its first key
        x().keys({QStringLiteral("q"), QStringLiteral("alt+o")});
        QVERIFY2(answerMessage(), "no message of the work mode");   // 当前工作模式为<正常模式>
        QVERIFY(x().waitForNoWindow(QStringLiteral("设置"), StepTimeout));
        const std::optional<SettingRow> row = SettingTable(*m_station.local()).first();
        QVERIFY(row);
        QCOMPARE(row->Key_Quantity.toLower(), QStringLiteral("q"));
        QCOMPARE(row->Key_Zzzs, QStringLiteral("x"));   // the others as they were

        QVERIFY2(m_station.waitForDialog(QStringLiteral("登陆")), "the login dialog did not get the keyboard back");
        x().key(QStringLiteral("alt+o"));
        QVERIFY2(x().waitForFocus(SalesScreen, 120s), "the sales screen never had the focus");
        endStep();
    }

    // F2 locks the station; Esc does not open it, a wrong code is refused with its two messages and
    // the lock stays; the cashier's password unlocks. Locked again, the station's unlock code (kept
    // only as a hash) unlocks too.
    void lock()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(open(QStringLiteral("F2"), QStringLiteral("锁定")), "no lock dialog");
        x().key(QStringLiteral("Escape"));
        typeAndConfirm(QStringLiteral("9999"));
        QVERIFY2(answerMessage(), "a wrong code was not refused");   // 您的口令是错的！请重试.
        QVERIFY2(answerMessage(), "no count of the wrong tries");    // 第[1]次错误尝试！
        QVERIFY2(m_station.waitForDialog(QStringLiteral("锁定")), "the lock did not get the keyboard back");
        typeAndConfirm(QStringLiteral("1234"));
        QVERIFY2(x().waitForNoWindow(QStringLiteral("锁定"), StepTimeout), "the password did not unlock");
        QVERIFY2(x().waitForFocus(SalesScreen, StepTimeout), "the sales screen did not get the keyboard back");

        QVERIFY2(open(QStringLiteral("F2"), QStringLiteral("锁定")), "no lock dialog");
        typeAndConfirm(UnlockCode);
        QVERIFY2(x().waitForNoWindow(QStringLiteral("锁定"), StepTimeout), "the unlock code did not unlock");
        QVERIFY(x().waitForFocus(SalesScreen, StepTimeout));
        QFile ini(m_station.folder() + QStringLiteral("Station.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains(UnlockCode.toLatin1()));
        endStep();
    }

    // F8 hands the station to cashier 02. The next sale (two by the new quantity key "q") is stored
    // under 02 on the back office, paid with exactly what was typed, and its receipt names 02.
    void switchCashier()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(open(QStringLiteral("F8"), QStringLiteral("收银员用户切换")), "no cashier-switch dialog");
        signIn(QStringLiteral("02"), QStringLiteral("2222"));
        QVERIFY2(x().waitForFocus(MessageBox, StepTimeout), "no message of the switch");   // 成功切换用户！
        QVERIFY2(x().waitForNoWindow(QStringLiteral("收银员用户切换"), 1s), "the dialog stayed behind its message");
        QVERIFY(answerMessage());
        QVERIFY(x().waitForFocus(SalesScreen, StepTimeout));

        x().type(QStringLiteral("q2"));
        x().key(QStringLiteral("Return"));
        m_station.scan(QStringLiteral("400016"));   // 牛腱子 79.80
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout),
                 "the line never reached the sale");
        m_station.payInCash(QStringLiteral("200"));
        QVERIFY2(waitUntil([&] { return sales() == 1; }, StepTimeout), "the sale never reached the back office");
        QCOMPARE(m_station.textOnServer(QStringLiteral("select JvdUserID from JvdPosFlowMaster")), QStringLiteral("02"));
        QCOMPARE(m_station.onServer(QStringLiteral("select round(JvdSaleAmount * 100) from JvdPosFlowMaster")), 15960);
        QCOMPARE(m_station.onServer(QStringLiteral("select round(JvdCustomerAmount * 100) from JvdPosFlowMaster")), 20000);
        QCOMPARE(m_station.onServer(QStringLiteral("select round(JvdSaleQty * 100) from JvdPosFlowLine")), 200);
        QVERIFY2(waitUntil([&] { return m_station.paper().contains(QStringLiteral("找零")); }, StepTimeout),
                 "no receipt");
        QVERIFY2(m_station.paper().contains(QStringLiteral("工号:02")), qPrintable(m_station.paper()));
        endStep();
    }

    // The password key: 02 changes 2222 to 5678. The back office held 02's password as plain text (as
    // an older back office did; the login takes it) and holds a hash of the new password, and F8 takes
    // 02 in with it.
    void changePassword()
    {
        BEGIN_STEP(m_steps);
        QCOMPARE(m_station.onServer(QStringLiteral(
                     "update JvdPosCasherInfo set JvdCashPass = '2222' where JvdCashID = '02' returning 1")),
                 1);
        x().key(QStringLiteral("g"));   // the first key after the checkout also starts the next sale
        QVERIFY2(m_station.waitForDialog(QStringLiteral("密码")), "no password dialog");
        x().type(QStringLiteral("2222"));
        x().key(QStringLiteral("Return"));
        x().type(QStringLiteral("5678"));
        x().key(QStringLiteral("Return"));
        typeAndConfirm(QStringLiteral("5678"));
        QVERIFY2(answerMessage(), "no message of the change");   // 您已成功修改了密码！
        QVERIFY(x().waitForNoWindow(QStringLiteral("密码"), StepTimeout));
        const QString stored = m_station.textOnServer(
            QStringLiteral("select JvdCashPass from JvdPosCasherInfo where JvdCashID = '02'"));
        QVERIFY2(qpos::password_hash::verify(QStringLiteral("5678"), stored), qPrintable(stored));
        QVERIFY(!stored.contains(QStringLiteral("5678")));

        QVERIFY(x().waitForFocus(SalesScreen, StepTimeout));
        QVERIFY2(open(QStringLiteral("F8"), QStringLiteral("收银员用户切换")), "no cashier-switch dialog");
        signIn(QStringLiteral("02"), QStringLiteral("5678"));
        QVERIFY2(answerMessage(), "the new password did not switch");   // 成功切换用户！
        QVERIFY(x().waitForFocus(SalesScreen, StepTimeout));
        endStep();
    }

    // The value-added-gift key needs an approval for 02: 02 cannot approve it (no right), so the gift
    // is refused; the supervisor (typed in lower case) approves it, and the gift sale is on the back
    // office once, sell way "A", and stored locally as sent.
    void valueAddedGiftApproved()
    {
        BEGIN_STEP(m_steps);
        const QString approval = QStringLiteral("验证[增值赠送]权限");
        QVERIFY2(askApproval(QStringLiteral("x"), approval), "no approval asked");
        signIn(QStringLiteral("02"), QStringLiteral("5678"));
        QVERIFY2(answerMessage(), "02 was not refused");            // 用户[02]没有[增值赠送]权限！
        QVERIFY2(answerMessage(), "the gift was not refused");      // 不能使用[增值赠送]功能！
        QVERIFY(x().waitForFocus(SalesScreen, StepTimeout));
        QCOMPARE(sales(), 1);

        QVERIFY2(askApproval(QStringLiteral("x"), approval), "no approval asked");
        signIn(QStringLiteral("a01"), QStringLiteral("0000"));
        QVERIFY2(answerMessage({QStringLiteral("alt+y")}), "no question of the gift");   // 当前消费额<159.60>...
        QVERIFY2(answerMessage(), "no message of the gift done");                        // 当前操作已成功！
        QVERIFY(waitUntil([&] { return sales() == 2; }, StepTimeout));
        const QString gift = QStringLiteral(" from JvdPosFlowMaster where JvdSaleAmount = 5");
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*)") + gift), 1);
        QCOMPARE(m_station.textOnServer(QStringLiteral("select JvdSellWay") + gift), QStringLiteral("A"));
        QCOMPARE(m_station.textOnServer(QStringLiteral("select JvdUserID") + gift), QStringLiteral("02"));
        QCOMPARE(m_station.onServer(QStringLiteral("select round(JvdSprice * 100) from JvdPosFlowLine "
                                                   "where JvdFlow_no = (select JvdFlow_no") + gift + QLatin1Char(')')),
                 1500);
        QVERIFY(RetailMTable(*m_station.local()).unsent().empty());
        QVERIFY(x().waitForFocus(SalesScreen, StepTimeout));
        endStep();
    }

    // The return key needs an approval for 02: the supervisor approves it; the returned goods are
    // recorded as a return (sell way "B") with the supervisor as its approver.
    void returnApproved()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(askApproval(QStringLiteral("r"), QStringLiteral("验证[退货]权限")), "no approval asked");
        signIn(QStringLiteral("a01"), QStringLiteral("0000"));
        QVERIFY(x().waitForFocus(SalesScreen, StepTimeout));
        QTest::qWait(1500);
        m_station.scan(QStringLiteral("400002"));   // 西红柿 6.58
        QVERIFY2(waitUntil([&] { return m_station.linesOnScreen() == 1; }, StepTimeout),
                 "the line never reached the return");
        m_station.payInCash(QStringLiteral("10"));
        QVERIFY2(waitUntil([&] { return sales() == 3; }, StepTimeout), "the return never reached the back office");
        const QString returned = QStringLiteral(" from JvdPosFlowMaster where JvdSellWay = 'B'");
        QCOMPARE(m_station.onServer(QStringLiteral("select count(*)") + returned), 1);
        // The approver as the cashier table spells her, though typed as a01.
        QCOMPARE(m_station.textOnServer(QStringLiteral("select JvdMemo") + returned), QStringLiteral("A01"));
        QCOMPARE(m_station.textOnServer(QStringLiteral("select JvdUserID") + returned), QStringLiteral("02"));
        endStep();
    }

    // Esc after the checkout asks whether to leave (Cancel is the default: Tab to OK); the exit
    // choice's first entry leaves. Nothing is unsent, so the program ends at once, and every sale of
    // the walk is on the back office once.
    void leave()
    {
        BEGIN_STEP(m_steps);
        QTest::qWait(1500);
        x().key(QStringLiteral("Escape"));
        QVERIFY2(answerMessage({QStringLiteral("Tab"), QStringLiteral("space")}), "no exit question");
        QVERIFY2(m_station.waitForDialog(QStringLiteral("退出选项")), "no exit-choice dialog");
        x().keys({QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(m_station.program().waitForFinished(60000), "the program did not end");
        QCOMPARE(m_station.program().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_station.program().exitCode(), 0);
        QCOMPARE(sales(), 3);
        QCOMPARE(m_station.onServer(QStringLiteral("select count(distinct JvdFlow_no) from JvdPosFlowMaster")), 3);
        QVERIFY(RetailMTable(*m_station.local()).unsent().empty());
        endStep();
    }
};

QTEST_GUILESS_MAIN(TestPgStationDialogs)
#include "tst_pg_stationdialogs.moc"
