// Cashier passwords on the back office: what a station may read of them, and the change that needs
// the old password's key.

#include "PasswordHash.h"
#include "PgTestServer.h"
#include "ServerConnection.h"

#include <QSqlQuery>
#include <QTest>

using qpos::ServerConnection;
using qpos::test::PgTestServer;
using qpos::test::outcome;

namespace {

// The password change as the station calls it: cashier id, proof of the old password, new value.
const QString kChangePassword = QStringLiteral("select sp_jvd_change_cashpass(?, ?, ?)");

} // namespace

class TestCashierPasswords : public QObject {
    Q_OBJECT

private slots:
    void cashierTakeoverNeedsThePassword();
    void weakOrMalformedNewPasswordIsRefused_data();
    void weakOrMalformedNewPasswordIsRefused();
};

// Every station reads the cashier list with its hashes (the offline login needs it); none of what it
// reads lets it set another cashier's password: the change takes the key of the old password, which
// only the password gives.
void TestCashierPasswords::cashierTakeoverNeedsThePassword()
{
    PgTestServer db(PgTestServer::Content::Demo);
    ServerConnection server;
    server.open(db.createRole(QStringLiteral("pw-01"), QStringLiteral("01")));
    const auto storedOf = [&](const QString& id) {
        return server.queryTable(QStringLiteral("select JvdCashPass from JvdPosCasherInfo where JvdCashID = ?"), {id})
            .text(0, 0);
    };
    // The new value, in both forms a till has made: the verifier, and the older form holding the key.
    const QString chosen = qpos::password_hash::hash(QStringLiteral("taken"));
    const QString chosenKeyForm = QStringLiteral("pbkdf2-sha256$") + chosen.section(QLatin1Char('$'), 1, 2)
                                  + QLatin1Char('$') + qpos::password_hash::proofKey(QStringLiteral("taken"), chosen);
    // "changed", "unchanged" or the SQLSTATE of a refusal.
    const auto change = [&](const QString& id, const QString& proof, const QString& newValue) {
        QString answer;
        const QString failure = outcome([&] {
            QSqlQuery q = server.exec(kChangePassword, {id, proof, newValue});
            answer = q.next() && q.value(0).toBool() ? QStringLiteral("changed") : QStringLiteral("unchanged");
        });
        return failure == QLatin1String("ok") ? answer : failure;
    };

    // The manager's stored value and every part of it, as the proof: nothing changes.
    const QString manager = storedOf(QStringLiteral("01"));
    QVERIFY(qpos::password_hash::isHashForm(manager));
    for (const QString& proof : {manager, manager.section(QLatin1Char('$'), 3), manager.section(QLatin1Char('$'), 2),
                                 QString()}) {
        for (const QString& newValue : {chosen, chosenKeyForm}) {
            const QString answer = change(QStringLiteral("01"), proof, newValue);
            QVERIFY2(answer == QLatin1String("unchanged") || answer == QLatin1String("22023"), qPrintable(answer));
        }
    }
    QCOMPARE(storedOf(QStringLiteral("01")), manager);
    QVERIFY(!qpos::password_hash::verify(QStringLiteral("taken"), storedOf(QStringLiteral("01"))));

    // The key of the right password changes it, once; another cashier's key does not.
    const QString key = qpos::password_hash::proofKey(QStringLiteral("1234"), manager);
    QVERIFY(!key.isEmpty());
    QCOMPARE(change(QStringLiteral("01"), qpos::password_hash::proofKey(QStringLiteral("2222"), storedOf(QStringLiteral("02"))),
                    chosen),
             QStringLiteral("unchanged"));
    QCOMPARE(change(QStringLiteral("zz"), key, chosen), QStringLiteral("unchanged"));
    QCOMPARE(storedOf(QStringLiteral("01")), manager);
    QCOMPARE(change(QStringLiteral("01"), key, chosen), QStringLiteral("changed"));
    QCOMPARE(storedOf(QStringLiteral("01")), chosen);
    QVERIFY(qpos::password_hash::verify(QStringLiteral("taken"), storedOf(QStringLiteral("01"))));
    // The key of the value replaced is stale.
    QCOMPARE(change(QStringLiteral("01"), key, manager), QStringLiteral("unchanged"));
    QCOMPARE(storedOf(QStringLiteral("01")), chosen);
}

void TestCashierPasswords::weakOrMalformedNewPasswordIsRefused_data()
{
    // A stored hash of few iterations is cheap to crack from the list every station reads.
    const QString fresh = qpos::password_hash::hash(QStringLiteral("new-pw"), 1);
    const QString salt = fresh.section(QLatin1Char('$'), 2, 2);
    const QString verifier = fresh.section(QLatin1Char('$'), 3, 3);
    const auto withIterations = [&](const QString& iterations) {
        return QStringLiteral("pbkdf2-sha256-verifier$%1$%2$%3").arg(iterations, salt, verifier);
    };
    QTest::addColumn<QString>("newValue");
    QTest::newRow("one iteration") << fresh;
    QTest::newRow("below today's work factor") << withIterations(QStringLiteral("599999"));
    QTest::newRow("more than a till checks") << withIterations(QStringLiteral("10000001"));
    QTest::newRow("older form of one iteration")
        << QStringLiteral("pbkdf2-sha256$1$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=");
    QTest::newRow("older form holding the key")
        << QStringLiteral("pbkdf2-sha256$600000$%1$%2").arg(salt, verifier);
    QTest::newRow("plain password") << QStringLiteral("new-pw");
    QTest::newRow("empty") << QString();
    QTest::newRow("short hash") << withIterations(QStringLiteral("600000")).chopped(4);
}

void TestCashierPasswords::weakOrMalformedNewPasswordIsRefused()
{
    QFETCH(QString, newValue);
    PgTestServer db(PgTestServer::Content::Demo);
    ServerConnection server;
    server.open(db.createRole(QStringLiteral("pw-01"), QStringLiteral("01")));
    const QString before = server.queryTable(QStringLiteral("select JvdCashPass from JvdPosCasherInfo where JvdCashID = '02'"))
                               .text(0, 0);
    const QString key = qpos::password_hash::proofKey(QStringLiteral("2222"), before);
    QCOMPARE(outcome([&] {
                 server.exec(kChangePassword, {QStringLiteral("02"), key, newValue});
             }),
             QStringLiteral("22023"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosCasherInfo where JvdCashID = '02' and JvdCashPass = ?"),
                       {before}),
             1);
}

QTEST_MAIN(TestCashierPasswords)
#include "tst_pg_cashierpasswords.moc"
