// A member discount factor from the back office counts only within [0, 1].
#include "MemberDiscount.h"

#include <QtTest>

#include <limits>

// Passes values of different kinds to MemberDiscountFromBackOffice and compares the factor, where
// -1 is the answer to whatever is not a number from 0 to 1.
class TstMemberDiscount : public QObject {
    Q_OBJECT
private slots:
    void factor_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("factor");
        QTest::newRow("10 % off") << QVariant(0.9) << 0.9;
        // Text counts if it reads as a number.
        QTest::newRow("as numeric text") << QVariant(QStringLiteral("0.9500")) << 0.95;
        QTest::newRow("none off") << QVariant(1.0) << 1.0;
        QTest::newRow("free") << QVariant(0.0) << 0.0;
        QTest::newRow("a percentage") << QVariant(95.0) << -1.0;
        QTest::newRow("just above one") << QVariant(1.0001) << -1.0;
        QTest::newRow("negative") << QVariant(-0.1) << -1.0;
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << -1.0;
        // NaN compares false with both limits, so testing for "below 0 or above 1" would let it
        // through.
        QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << -1.0;
        QTest::newRow("text") << QVariant(QStringLiteral("九折")) << -1.0;
        // A null converts to 0 in Qt, which would mean free goods; it must be told apart.
        QTest::newRow("null") << QVariant() << -1.0;
    }
    void factor()
    {
        QFETCH(QVariant, value);
        QFETCH(double, factor);
        QCOMPARE(MemberDiscountFromBackOffice(value), factor);
    }
};

QTEST_GUILESS_MAIN(TstMemberDiscount)
#include "tst_memberdiscount.moc"
