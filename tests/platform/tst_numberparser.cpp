/*
 * Runs qpos::parseNumber over a table of texts and checks, for each, either the number it gives or
 * that it gives none. QTest calls parse() once per row that parse_data() adds, so a new case needs
 * only a new row. An empty optional as the expected value means the text must be refused.
 */
#include "NumberParser.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<double>)

class TstNumberParser : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TstNumberParser::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("expected");
    const std::optional<double> refused;

    QTest::newRow("integer") << "12" << std::optional(12.0);
    QTest::newRow("point only") << "." << std::optional(0.0);
    QTest::newRow("negative point only") << "-." << std::optional(0.0);
    QTest::newRow("leading point") << ".5" << std::optional(0.5);
    QTest::newRow("trailing point") << "7." << std::optional(7.0);
    // An exponent mark with no digits after it adds nothing, so "1e" reads as 1, while a stray
    // letter as in "12a" refuses the whole text.
    QTest::newRow("exponent without digits") << "1e" << std::optional(1.0);
    QTest::newRow("exponent sign without digits") << "1E-" << std::optional(1.0);
    QTest::newRow("blanks, sign and exponent") << " -1.5e+2 " << std::optional(-150.0);
    QTest::newRow("tabs") << "\t3.25\t" << std::optional(3.25);
    QTest::newRow("plus sign") << "+8" << std::optional(8.0);
    QTest::newRow("negative exponent") << "25e-2" << std::optional(0.25);
    QTest::newRow("money") << "19.99" << std::optional(19.99);
    QTest::newRow("long fraction") << "0.1000000000000000000000000001" << std::optional(0.1);
    // A zero mantissa stays 0 whatever the exponent, unlike "1e400" and "1e-400" below, which a
    // double cannot hold.
    QTest::newRow("zero with huge exponent") << "0e999999" << std::optional(0.0);

    QTest::newRow("empty") << "" << refused;
    QTest::newRow("blanks only") << "   " << refused;
    QTest::newRow("sign only") << "-" << refused;
    QTest::newRow("exponent only") << "e5" << refused;
    QTest::newRow("sign and exponent") << "-e5" << refused;
    QTest::newRow("inf") << "inf" << refused;
    QTest::newRow("infinity") << "-Infinity" << refused;
    QTest::newRow("nan") << "nan" << refused;
    QTest::newRow("hex") << "0x10" << refused;
    QTest::newRow("decimal comma") << "1,5" << refused;
    QTest::newRow("two points") << "1.2.3" << refused;
    QTest::newRow("two signs") << "--1" << refused;
    QTest::newRow("blank inside") << "1 000" << refused;
    QTest::newRow("blank after sign") << "- 1" << refused;
    QTest::newRow("trailing letter") << "12a" << refused;
    QTest::newRow("exponent with point") << "1e2.5" << refused;
    QTest::newRow("full-width digits") << QStringLiteral("１２") << refused;
    QTest::newRow("arabic-indic digit") << QStringLiteral("\u0663") << refused;
    QTest::newRow("overflow") << "1e400" << refused;
    QTest::newRow("underflow") << "1e-400" << refused;
    // The literal is split because "\05" would be one octal escape; the length 3 keeps the NUL
    // from ending the text.
    QTest::newRow("nul inside") << QString::fromUtf8("1\0" "5", 3) << refused;
}

void TstNumberParser::parse()
{
    QFETCH(QString, text);
    QFETCH(std::optional<double>, expected);
    const std::optional<double> got = qpos::parseNumber(text);
    // A failed QCOMPARE returns from the function, so *got below is read only when it holds a
    // value.
    QCOMPARE(got.has_value(), expected.has_value());
    if (expected) {
        // QCOMPARE compares doubles with a small relative tolerance, not bit for bit.
        QCOMPARE(*got, *expected);
        QVERIFY(!std::signbit(*got) || *got != 0); // "-." is 0, not -0
    }
}

QTEST_MAIN(TstNumberParser)
#include "tst_numberparser.moc"
