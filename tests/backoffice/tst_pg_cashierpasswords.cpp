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
    void plainPasswordChangesWithThePasswordTyped();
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

// A cashier whose password the back office holds as plain text (the login takes it) proves it with the
// password typed, compared as the login compares it; the new value is a hash, after which the old
// text proves nothing. Only a plain value is proved so: never a hash by its password in clear, nor a
// value of the older form (the key, which every station could read) by its own text.
void TestCashierPasswords::plainPasswordChangesWithThePasswordTyped()
{
    PgTestServer db(PgTestServer::Content::Demo);
    const QString keyForm = QStringLiteral("pbkdf2-sha256$1$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=");
    db.exec(QStringLiteral("update JvdPosCasherInfo set JvdCashPass = ' plain-3333 ' where JvdCashID = '03';"
                           "alter table JvdPosCasherInfo disable trigger qpos_cashpass_verifier;"
                           "update JvdPosCasherInfo set JvdCashPass = '%1' where JvdCashID = 'A01';"
                           "alter table JvdPosCasherInfo enable trigger qpos_cashpass_verifier;")
                .arg(keyForm));
    ServerConnection server;
    server.open(db.createRole(QStringLiteral("pw-01"), QStringLiteral("01")));
    const auto change = [&](const QString& id, const QString& proof, const QString& newValue) {
        QSqlQuery q = server.exec(kChangePassword, {id, proof, newValue});
        return q.next() && q.value(0).toBool();
    };
    const auto stored = [&](const QString& id) {
        return server.queryTable(QStringLiteral("select JvdCashPass from JvdPosCasherInfo where JvdCashID = ?"), {id})
            .text(0, 0);
    };
    const QString chosen = qpos::password_hash::hash(QStringLiteral("taken"));

    for (const QString& wrong : {QStringLiteral("plain-333"), QStringLiteral("PLAIN-3333"), QStringLiteral("plain-3333x"),
                                 QString(), QStringLiteral(" plain-3333 ")})
        QVERIFY2(!change(QStringLiteral("03"), wrong, chosen), qPrintable(wrong));
    QCOMPARE(stored(QStringLiteral("03")), QStringLiteral(" plain-3333 "));
    QVERIFY(change(QStringLiteral("03"), QStringLiteral("plain-3333"), chosen));
    QCOMPARE(stored(QStringLiteral("03")), chosen);
    QVERIFY(!change(QStringLiteral("03"), QStringLiteral("plain-3333"), qpos::password_hash::hash(QStringLiteral("again"))));
    QCOMPARE(stored(QStringLiteral("03")), chosen);

    // The manager's hash, by the password in clear; the older form by its own text.
    QVERIFY(!change(QStringLiteral("01"), QStringLiteral("1234"), chosen));
    QVERIFY(!change(QStringLiteral("A01"), keyForm, chosen));
    QVERIFY(!change(QStringLiteral("A01"), QStringLiteral("passwd"), chosen));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from JvdPosCasherInfo where JvdCashPass = ?"), {chosen}), 1);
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
