// The rules the card dialogs share and the stored-value cap of the payment entry: validity dates
// around midnight, status, and what a stored-value card may pay.
#include "CardCheck.h"
#include "SaveCard.h"

#include <QtTest>

// Both rules are called directly, without dialog or database, and the day is passed in, so the
// results do not depend on when the test runs.
class TstCardRules : public QObject {
    Q_OBJECT
private slots:
    void cardVerdicts_data();
    void cardVerdicts();
    void storedValueCap_data();
    void storedValueCap();
};

void TstCardRules::cardVerdicts_data()
{
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<QDateTime>("begins");
    QTest::addColumn<QDateTime>("ends");
    QTest::addColumn<int>("verdict");
    // cardVerdicts() passes this same date to JudgeCard; the two must change together, because the
    // rows are offsets from it.
    const QDate today(2026, 2, 9);
    const auto at = [&](int days, int h = 0, int m = 0) { return QDateTime(today.addDays(days), QTime(h, m)); };
    const int ok = int(CardVerdict::Accepted), dates = int(CardVerdict::OutOfDates), status = int(CardVerdict::BadStatus);
    QTest::newRow("within") << QVariant(1) << at(-30) << at(30) << ok;
    // The begin limit is the midnight that closes today: 10 February 00:00 still passes on the
    // 9th, 10:00 that day does not.
    QTest::newRow("begins tomorrow at midnight") << QVariant(1) << at(1) << at(30) << ok;
    QTest::newRow("begins tomorrow at 10:00") << QVariant(1) << at(1, 10) << at(30) << dates;
    // An end date at 00:00 covers its whole day; one minute earlier, 8 February 23:59, is out.
    QTest::newRow("ends today at midnight") << QVariant(1) << at(-30) << at(0) << ok;
    QTest::newRow("ended yesterday 23:59") << QVariant(1) << at(-30) << at(-1, 23, 59) << dates;
    QTest::newRow("no begin date") << QVariant(1) << QDateTime() << at(30) << ok;
    // The two missing dates differ: without a begin the card is valid, without an end it is
    // refused.
    QTest::newRow("no end date") << QVariant(1) << at(-30) << QDateTime() << dates;
    QTest::newRow("wrong status") << QVariant(0) << at(-30) << at(30) << status;
    QTest::newRow("status as text") << QVariant(QStringLiteral("1")) << at(-30) << at(30) << ok;
    QTest::newRow("status not a number") << QVariant(QStringLiteral("x")) << at(-30) << at(30) << status;
    QTest::newRow("status null") << QVariant() << at(-30) << at(30) << status;
}

void TstCardRules::cardVerdicts()
{
    QFETCH(QVariant, status);
    QFETCH(QDateTime, begins);
    QFETCH(QDateTime, ends);
    QFETCH(int, verdict);
    // A stored-value card (valid status 1); a null status reads as 0.
    QCOMPARE(int(JudgeCard(CardRecord{status, begins, ends}, 1, QDate(2026, 2, 9))), verdict);
    // An absent card has its own verdict, whatever the row holds.
    QCOMPARE(int(JudgeCard(std::nullopt, 1, QDate(2026, 2, 9))), int(CardVerdict::NotFound));
}

void TstCardRules::storedValueCap_data()
{
    QTest::addColumn<double>("typed");
    QTest::addColumn<double>("balance");
    QTest::addColumn<double>("due");
    QTest::addColumn<double>("booked");   // -1: the typed amount stands
    QTest::newRow("part of the sale") << 20.0 << 500.0 << 35.5 << -1.0;
    QTest::newRow("the whole sale") << 35.5 << 500.0 << 35.5 << -1.0;
    // The least of typed, balance and due is booked: 50 typed against 35.5 due and 500 on the card
    // gives 35.5.
    QTest::newRow("more than due: no change from the card") << 50.0 << 500.0 << 35.5 << 35.5;
    QTest::newRow("more than the balance") << 50.0 << 20.0 << 35.5 << 20.0;
    // Even 0.005 over the balance is cut, with no rounding allowance.
    QTest::newRow("half a fen over the balance") << 20.005 << 20.0 << 35.5 << 20.0;
    QTest::newRow("empty card") << 10.0 << 0.0 << 35.5 << 0.0;
    // A negative balance caps at 0, not at -3, so the card never pays a negative amount.
    QTest::newRow("overdrawn card") << 10.0 << -3.0 << 35.5 << 0.0;
}

void TstCardRules::storedValueCap()
{
    QFETCH(double, typed);
    QFETCH(double, balance);
    QFETCH(double, due);
    QFETCH(double, booked);
    const std::optional<double> cap = StoredValueCap(typed, balance, due);
    // A cap of 0 is a real result, so only a negative marker means that no cap is expected.
    if (booked < 0)
        QVERIFY(!cap);
    else
        QCOMPARE(cap, std::optional<double>(booked));
}

QTEST_MAIN(TstCardRules)
#include "tst_cardrules.moc"
