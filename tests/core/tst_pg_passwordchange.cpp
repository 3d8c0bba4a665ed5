// The password change against a real back office: what the server stores, the cashier id in
// another letter case, the refusals, and a server that goes away before OK.
#include "PasswordChange.h"

#include "PasswordHash.h"
#include "PgTestServer.h"
#include "ServerConnection.h"
#include "StationConfig.h"
#include "TestDoubles.h"
#include "untGlobal.h"

#include <QSqlQuery>
#include <QTest>

using namespace qpos;
using namespace qpos::test;

namespace {

constexpr int TestHashCost = 1000;

struct Online {
    Online()
    {
        ResetStationState();
        StationConfig config = StationConfig::defaults();
        config.passwordHashIterations = TestHashCost;
        setStation(config);
        pg.exec(QStringLiteral("insert into JvdPosCasherInfo (JvdCashID, JvdCashName, JvdCashPass, JvdCashDegree, "
                               "JvdCashStatus) values ('B07', '钱多', '%1', '1', '正常')")
                    .arg(password_hash::hash(QStringLiteral("old-7"), TestHashCost)));
        server.open(pg.createRole(QStringLiteral("pw-01"), QStringLiteral("01")));   // a station's own login
        ServerConn = &server;
        IsLinked = true;
        CashierID = QStringLiteral("b07");   // logged in with the id in lower case
        CashierName = QStringLiteral("钱多");
    }
    ~Online()
    {
        setStation(StationConfig::defaults());
        ResetStationState();
    }

    QString stored() const
    {
        ServerConnection reader;
        reader.open(pg.superuser());
        const MemTable row = reader.queryTable(
            QStringLiteral("select JvdCashPass from JvdPosCasherInfo where JvdCashID = 'B07'"));
        return row.text(0, 0);
    }

    FakeServices fakes;
    PgTestServer pg;
    ServerConnection server;
    int wentOffline = 0;
    PasswordChange change{server, [this] { ++wentOffline; IsLinked = false; }};
};

} // namespace

class TstPgPasswordChange : public QObject {
    Q_OBJECT
private slots:
    void theNewPasswordIsStoredAsItsHash();
    void aPlainStoredPasswordChangesToItsHash();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void aChangeTheServerDidNotMakeIsNotReported();
    void aServerGoneBeforeOkTakesTheStationOffline();
    void offlineTheDialogRefusesToOpen();
};

void TstPgPasswordChange::theNewPasswordIsStoredAsItsHash()
{
    Online s;
    s.fakes.prompter.answer(PromptAnswer::Ok);
    QCOMPARE(s.change.change(QStringLiteral(" old-7 "), QStringLiteral("  new-8 "), QStringLiteral("new-8")),
             PasswordChange::Next::Close);
    QCOMPARE(s.fakes.prompter.texts(), QStringList{QStringLiteral("您已成功修改了密码！下次请使用新密码。")});
    const QString stored = s.stored();
    QVERIFY(password_hash::isHashForm(stored));
    QVERIFY(!stored.contains(QStringLiteral("new-8")));
    QVERIFY(password_hash::verify(QStringLiteral("new-8"), stored));
    QVERIFY(!password_hash::verify(QStringLiteral("  new-8 "), stored));
    QCOMPARE(s.wentOffline, 0);
    // Today's work factor, whatever the station's own setting (the back office refuses less).
    QCOMPARE(stored.section(QLatin1Char('$'), 1, 1), QStringLiteral("600000"));

    // Every station reads the stored value; it proves nothing to the back office.
    for (const QString& proof : {stored, stored.section(QLatin1Char('$'), 3)}) {
        QSqlQuery q = s.server.exec(QStringLiteral("select sp_jvd_change_cashpass(?, ?, ?)"),
                                    {QStringLiteral("B07"), proof, stored});
        QVERIFY(q.next());
        QVERIFY(!q.value(0).toBool());
    }
    QCOMPARE(s.stored(), stored);
}

// The back office holds this cashier's password as plain text (the login takes it): the cashier
// changes it with the password typed, and it is a hash from then on.
void TstPgPasswordChange::aPlainStoredPasswordChangesToItsHash()
{
    Online s;
    s.pg.exec(QStringLiteral("update JvdPosCasherInfo set JvdCashPass = 'old-7' where JvdCashID = 'B07'"));
    s.fakes.prompter.answer(PromptAnswer::Ok);
    s.fakes.prompter.answer(PromptAnswer::Ok);
    QCOMPARE(s.change.change(QStringLiteral("old-8"), QStringLiteral("new-8"), QStringLiteral("new-8")),
             PasswordChange::Next::Stay);
    QCOMPARE(s.stored(), QStringLiteral("old-7"));
    QCOMPARE(s.change.change(QStringLiteral(" old-7 "), QStringLiteral("new-8"), QStringLiteral("new-8")),
             PasswordChange::Next::Close);
    QCOMPARE(s.fakes.prompter.texts(), (QStringList{QStringLiteral("密码错误，您无法修改密码！"),
                                                    QStringLiteral("您已成功修改了密码！下次请使用新密码。")}));
    const QString stored = s.stored();
    QVERIFY(password_hash::isHashForm(stored));
    QVERIFY(password_hash::verify(QStringLiteral("new-8"), stored));
    QCOMPARE(s.wentOffline, 0);
}

void TstPgPasswordChange::refusalsChangeNothing_data()
{
    QTest::addColumn<QString>("cashier");
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("repeated");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong old password") << "b07" << "old-8" << "new-8" << "密码错误，您无法修改密码！";
    QTest::newRow("old password in other case") << "b07" << "OLD-7" << "new-8" << "密码错误，您无法修改密码！";
    QTest::newRow("repeat differs") << "b07" << "old-7" << "new-9" << "两次输入的新密码不一致！";
    QTest::newRow("no such cashier") << "Z99" << "old-7" << "new-8" << "对不起，找不到当前用户，您暂时无法修改密码！";
}

void TstPgPasswordChange::refusalsChangeNothing()
{
    QFETCH(QString, cashier);
    QFETCH(QString, oldPassword);
    QFETCH(QString, repeated);
    QFETCH(QString, message);
    Online s;
    CashierID = cashier;
    const QString before = s.stored();
    s.fakes.prompter.answer(PromptAnswer::Ok);
    QCOMPARE(s.change.change(oldPassword, QStringLiteral("new-8"), repeated), PasswordChange::Next::Stay);
    QCOMPARE(s.fakes.prompter.texts(), QStringList{message});
    QCOMPARE(s.stored(), before);
    QVERIFY(IsLinked);
}

void TstPgPasswordChange::aChangeTheServerDidNotMakeIsNotReported()
{
    // The back office changes no row (here a trigger skips it): the station says so instead of
    // reporting a change that did not happen.
    Online s;
    s.pg.exec(QStringLiteral("create function qpos_test_skip() returns trigger language plpgsql as $$ "
                             "begin return null; end $$"));
    s.pg.exec(QStringLiteral("create trigger qpos_test_skip before update on JvdPosCasherInfo "
                             "for each row execute function qpos_test_skip()"));
    s.fakes.prompter.answer(PromptAnswer::Ok);
    QCOMPARE(s.change.change(QStringLiteral("old-7"), QStringLiteral("new-8"), QStringLiteral("new-8")),
             PasswordChange::Next::Close);
    QCOMPARE(s.fakes.prompter.texts(), QStringList{QStringLiteral("对不起，这是一个意外。")});
    QVERIFY(password_hash::verify(QStringLiteral("old-7"), s.stored()));
}

void TstPgPasswordChange::aServerGoneBeforeOkTakesTheStationOffline()
{
    Online s;
    const QString before = s.stored();
    // The station's server process ends (as when the server is stopped) while the dialog is open.
    s.pg.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                             "where datname = current_database() and pid <> pg_backend_pid()"));
    QCOMPARE(s.change.change(QStringLiteral("old-7"), QStringLiteral("new-8"), QStringLiteral("new-8")),
             PasswordChange::Next::Stay);
    QVERIFY(s.fakes.prompter.shown().empty());   // silently
    QCOMPARE(s.wentOffline, 1);
    QVERIFY(!IsLinked);
    QCOMPARE(s.stored(), before);
}

void TstPgPasswordChange::offlineTheDialogRefusesToOpen()
{
    Online s;
    IsLinked = false;
    s.fakes.prompter.answer(PromptAnswer::Ok);
    QVERIFY(!s.change.mayOpen());
    QCOMPARE(s.fakes.prompter.texts(), QStringList{QStringLiteral("目前已脱网，不能密码修改！")});
}

QTEST_MAIN(TstPgPasswordChange)
#include "tst_pg_passwordchange.moc"
