// The station lock: what opens it (the cashier's password, the station unlock code), the wrong
// entries with their pause, and the ways of closing it that must not work.
#include "untLock.h"

#include "PasswordHash.h"
#include "StationConfig.h"
#include "TestDoubles.h"
#include "untGlobal.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace qpos;
using namespace qpos::test;

namespace {

constexpr int TestHashCost = 1000;

// The constructor sets the global cashier ID, password hash and station config, so the station
// must exist before a StationLock or TFrmLock is used. The fakes member is built before the
// constructor body and destroyed after the destructor body, so the fake services stand during both
// resets.
struct LockedStation {
    explicit LockedStation(const QString& password, const QString& unlockCode = QString())
    {
        ResetStationState();
        CashierID = QStringLiteral("A01");
        CashierPass = password_hash::hash(password, TestHashCost);
        StationConfig config = StationConfig::defaults();
        // Only a null code leaves the default config untouched. A code that is empty but not null
        // still gets hashed and stored.
        if (!unlockCode.isNull())
            config.unlockCodeHash = password_hash::hash(unlockCode, TestHashCost);
        setStation(config);
    }
    ~LockedStation()
    {
        setStation(StationConfig::defaults());
        ResetStationState();
    }
    FakeServices fakes;
};

const QString WrongText = QStringLiteral("您的口令是错的！请重试.");
// The number is the count within the current round of three, so it runs 1, 2, 3 and then starts at
// 1 again.
QString tryText(int n) { return QStringLiteral(" 第[%1]次错误尝试！").arg(n); }
const QString PauseText = QStringLiteral("您已进行了三次错误尝试，禁用10秒！");

} // namespace

class TstStationLock : public QObject {
    Q_OBJECT
private slots:
    void whatOpensTheLock_data();
    void whatOpensTheLock();
    void everyThirdWrongEntryCostsThePause();
    void theDialogCannotBeClosedButByAnEntry();
    void thePauseBlocksTheEntryButNotTheStation();
};

void TstStationLock::whatOpensTheLock_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("unlockCode");   // null: none set
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("opens");
    QTest::newRow("password with blanks around") << "pw12" << QString() << "  pw12 " << true;
    // The comparison is case-sensitive, while the row above shows that blanks around the entry
    // don't count.
    QTest::newRow("password in other case") << "pw12" << QString() << "PW12" << false;
    QTest::newRow("empty password, empty entry") << "" << QString() << "" << true;
    QTest::newRow("the station unlock code") << "pw12" << "834251" << "834251" << true;
    QTest::newRow("empty entry never matches the code") << "pw12" << "" << "" << false;
    QTest::newRow("no code set") << "pw12" << QString() << "834251" << false;
}

void TstStationLock::whatOpensTheLock()
{
    QFETCH(QString, password);
    QFETCH(QString, unlockCode);
    QFETCH(QString, typed);
    QFETCH(bool, opens);
    LockedStation s(password, unlockCode);
    StationLock lock;
    QCOMPARE(lock.activate(), QStringLiteral("该收银台已被A01锁定"));
    // One wrong entry raises two prompts, WrongText and then the try count, so each needs a queued
    // answer. A right entry raises none.
    if (!opens)
        s.fakes.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
    // Comparing with Unlocked alone lets Wrong and WrongAndPause both count as not opened.
    QCOMPARE(lock.tryUnlock(typed) == StationLock::Result::Unlocked, opens);
    // Neither a refused nor an accepted entry changes who is logged in.
    QCOMPARE(CashierID, QStringLiteral("A01"));
}

void TstStationLock::everyThirdWrongEntryCostsThePause()
{
    LockedStation s(QStringLiteral("pw12"));
    StationLock lock;
    lock.activate();
    // Three wrong entries take two prompts each, and the third adds the pause message: 3 * 2 + 1 =
    // 7.
    for (int i = 0; i < 7; ++i)
        s.fakes.prompter.answer(PromptAnswer::Ok);
    QCOMPARE(lock.tryUnlock(QStringLiteral("x")), StationLock::Result::Wrong);
    QCOMPARE(lock.tryUnlock(QStringLiteral("x")), StationLock::Result::Wrong);
    QCOMPARE(lock.tryUnlock(QStringLiteral("x")), StationLock::Result::WrongAndPause);
    QCOMPARE(s.fakes.prompter.texts(),
             (QStringList{WrongText, tryText(1), WrongText, tryText(2), WrongText, tryText(3), PauseText}));
    // The count starts again: the fourth wrong entry is the first.
    s.fakes.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
    QCOMPARE(lock.tryUnlock(QStringLiteral("x")), StationLock::Result::Wrong);
    QCOMPARE(s.fakes.prompter.texts().last(), tryText(1));
    // A right password opens the lock even with one wrong entry already counted.
    QCOMPARE(lock.tryUnlock(QStringLiteral("pw12")), StationLock::Result::Unlocked);
}

void TstStationLock::theDialogCannotBeClosedButByAnEntry()
{
    LockedStation s(QStringLiteral("pw12"));
    // QPointer turns null if the dialog deletes itself on closing, so the checks below can test it
    // and the final delete is harmless either way.
    QPointer<TFrmLock> dialog = new TFrmLock;
    dialog->show();
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QCOMPARE(dialog->lblLock->text(), QStringLiteral("该收银台已被A01锁定"));

    QTest::keyClick(dialog->edtPassword, Qt::Key_Escape);
    QTest::keyClick(dialog->edtPassword, Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(dialog->edtPassword, Qt::Key_F4);
    QTest::keyClick(dialog->Button1, Qt::Key_F4, Qt::ControlModifier);
    // A close from code must be refused like the keys above. Queued events then get their turn
    // before the dialog is checked.
    dialog->close();
    QCoreApplication::processEvents();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());

    dialog->edtPassword->setText(QStringLiteral("pw12"));
    dialog->Button1->click();
    // Both a deleted and a merely hidden dialog count as closed. The null test comes first so that
    // a deleted one isn't dereferenced.
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    QVERIFY(s.fakes.prompter.shown().empty());
    delete dialog.data();
}

void TstStationLock::thePauseBlocksTheEntryButNotTheStation()
{
    LockedStation s(QStringLiteral("pw12"));
    constexpr int PauseMs = 300;
    // The second argument shortens the pause to 300 ms. The message doesn't follow it: PauseText,
    // checked below, still says 10 seconds.
    QPointer<TFrmLock> dialog = new TFrmLock(nullptr, PauseMs);
    dialog->show();
    for (int i = 0; i < 7; ++i)
        s.fakes.prompter.answer(PromptAnswer::Ok);
    for (int i = 0; i < 3; ++i) {
        dialog->edtPassword->setText(QStringLiteral("wrong"));
        dialog->Button1->click();
    }
    QCOMPARE(s.fakes.prompter.texts().last(), PauseText);
    QVERIFY(dialog->isPaused());
    QVERIFY(!dialog->edtPassword->isEnabled());
    QVERIFY(!dialog->Button1->isEnabled());
    // overrideCursor() returns null when no override is set. The arrow then makes the comparison
    // fail instead of dereferencing null.
    QCOMPARE(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
             Qt::WaitCursor);

    // The main thread goes on: a station timer keeps ticking during the pause.
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
    // At 20 ms a tick, a 300 ms pause has room for about 15. The test asks for only 3, which
    // leaves slack for a slow machine.
    clock.start(20);
    // Even the right password is not taken while blocked.
    dialog->edtPassword->setText(QStringLiteral("pw12"));
    // click() does nothing on a disabled button, so this entry never reaches the password check.
    dialog->Button1->click();
    QVERIFY(dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isPaused(), 5000);
    QVERIFY(ticks >= 3);
    QVERIFY(dialog->edtPassword->isEnabled());
    // The override cursor is application-wide, so one left behind would show over every window of
    // the station.
    QVERIFY(!QApplication::overrideCursor());

    dialog->edtPassword->setText(QStringLiteral("pw12"));
    dialog->Button1->click();
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    delete dialog.data();
}

QTEST_MAIN(TstStationLock)
#include "tst_stationlock.moc"
