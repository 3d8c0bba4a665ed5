/*
 * Checks the conversion of text to GBK and back, and the column arithmetic built on it: a
 * character of two GBK bytes takes two columns, one of a single byte takes one. QtTest runs each
 * _data slot first and then the slot of the same name once per row, where QFETCH finds the columns
 * by name and type, so both slots of a pair must change together. A character GBK cannot hold
 * counts throughout as the one "?" it is encoded as, which ties the width and cut rows to the
 * encode rows.
 */
#include "GbkText.h"

#include <QTest>

using namespace qpos;

class TstGbkText : public QObject {
    Q_OBJECT
private slots:
    void encode_data();
    void encode();
    void decodeRoundTrip();
    void decodeBadBytes_data();
    void decodeBadBytes();
    void width_data();
    void width();
    void cut_data();
    void cut();
    void cutNeverSplitsOrOvershoots();
    void padding_data();
    void padding();
};

// A character GBK lacks becomes one "?", not one per UTF-16 unit: the emoji is a surrogate pair in
// the QString, yet "a😀b" gives the three bytes "a?b".
void TstGbkText::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << "Total 12.50" << QByteArray("Total 12.50");
    QTest::newRow("chinese") << QStringLiteral("A中文") << QByteArray("A\xD6\xD0\xCE\xC4");
    QTest::newRow("full-width yuan") << QStringLiteral("￥") << QByteArray("\xA3\xA4");
    QTest::newRow("emoji") << QStringLiteral("a😀b") << QByteArray("a?b");
    QTest::newRow("hangul (not in GBK)") << QStringLiteral("한中") << QByteArray("?\xD6\xD0");
    QTest::newRow("beyond the BMP") << QStringLiteral("𠀀x") << QByteArray("?x");
    QTest::newRow("control bytes stay") << QStringLiteral("\n\t") << QByteArray("\n\t");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TstGbkText::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(gbk::encode(text), bytes);
}

// Holds only for characters GBK has; a replaced one would come back as "?" and differ.
void TstGbkText::decodeRoundTrip()
{
    const QString text = QStringLiteral("收银员：张三  合计 ￥12.50 （含税）·①");
    QCOMPARE(gbk::decode(gbk::encode(text)), text);
    // A long text crosses the converter's buffer size.
    const QString longText = QString(QStringLiteral("商品名称")).repeated(800);
    // 3200 characters make 6400 bytes. A byte pair torn apart where one buffer ends would change
    // the text that comes back.
    QCOMPARE(gbk::decode(gbk::encode(longText)), longText);
}

void TstGbkText::decodeBadBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("lead byte cut off at the end") << QByteArray("ab\xD6") << QStringLiteral("ab?");
    // 0x81 opens a pair but a blank cannot close one, so only the lead byte is replaced and the
    // blank is kept. In the literal the blank also ends the hex escape, which would otherwise take
    // in the B as a digit.
    QTest::newRow("lead byte before a blank keeps the blank") << QByteArray("\x81 B") << QStringLiteral("? B");
    QTest::newRow("0xFF") << QByteArray("\xFF\xD6\xD0") << QStringLiteral("?中");
}

void TstGbkText::decodeBadBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(gbk::decode(bytes), text);
}

void TstGbkText::width_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("ascii") << "abc" << 3;
    QTest::newRow("chinese") << QStringLiteral("中文") << 4;
    // Two double-width characters, a blank and five ASCII characters: 4 + 1 + 5 = 10.
    QTest::newRow("mixed") << QStringLiteral("可乐 330ml") << 10;
    QTest::newRow("unencodable counts as '?'") << QStringLiteral("a😀中") << 4;
    // Being outside ASCII does not make a character two columns wide; the length of its encoding
    // decides.
    QTest::newRow("euro is one byte") << QStringLiteral("€") << 1;
}

void TstGbkText::width()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QCOMPARE(gbk::width(text), columns);
}

void TstGbkText::cut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("expected");
    QTest::newRow("half a character is left out") << QStringLiteral("中文字") << 3 << QStringLiteral("中");
    QTest::newRow("exact fit") << QStringLiteral("中文字") << 4 << QStringLiteral("中文");
    QTest::newRow("ascii before chinese") << QStringLiteral("a中文") << 2 << QStringLiteral("a");
    QTest::newRow("ascii before chinese, fits") << QStringLiteral("a中文") << 3 << QStringLiteral("a中");
    // The emoji needs one column, but its two UTF-16 units have to go in together.
    QTest::newRow("surrogate pair kept whole") << QStringLiteral("😀中") << 1 << QStringLiteral("😀");
    QTest::newRow("zero columns") << QStringLiteral("abc") << 0 << QString();
    QTest::newRow("negative columns") << QStringLiteral("abc") << -3 << QString();
    QTest::newRow("room to spare") << QStringLiteral("abc") << 10 << QStringLiteral("abc");
}

void TstGbkText::cut()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QString, expected);
    QCOMPARE(gbk::cut(text, columns), expected);
}

void TstGbkText::cutNeverSplitsOrOvershoots()
{
    const QString text = QStringLiteral("统一冰红茶500ml×2瓶😀（促销）");
    // The width is 29: 10 for the first five characters, 5 for "500ml", 2 for "×", 1 for "2", 2
    // for "瓶", 1 for the emoji and 8 for the bracketed end. The loop runs two columns past that,
    // where cut has nothing left to add.
    const int full = gbk::width(text);
    for (int columns = 0; columns <= full + 2; ++columns) {
        const QString fitted = gbk::cut(text, columns);
        QVERIFY2(text.startsWith(fitted), qPrintable(QString::number(columns)));
        const int w = gbk::width(fitted);
        QVERIFY2(w <= columns, qPrintable(QString::number(columns)));
        // Short by at most the one column a double-width character could not take.
        QVERIFY2(w >= std::min(columns, full) - 1, qPrintable(QString::number(columns)));
        // A text ending in half a surrogate pair would still pass startsWith, so this needs its
        // own check.
        QVERIFY(fitted.isEmpty() || !fitted.back().isHighSurrogate());
    }
}

void TstGbkText::padding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("centred");
    // Three columns are spare; centring puts one blank before and two after, the odd one to the
    // right.
    QTest::newRow("chinese with room") << QStringLiteral("中") << 5 << QStringLiteral("中   ")
                                       << QStringLiteral("   中") << QStringLiteral(" 中  ");
    QTest::newRow("ascii, extra blank to the right") << QStringLiteral("ab") << 5 << QStringLiteral("ab   ")
                                                     << QStringLiteral("   ab") << QStringLiteral(" ab  ");
    // Five columns hold two of the three characters, which is width 4, and the column left over is
    // filled with a blank.
    QTest::newRow("too long, cut mid-character") << QStringLiteral("中文字") << 5 << QStringLiteral("中文 ")
                                                 << QStringLiteral(" 中文") << QStringLiteral("中文 ");
    QTest::newRow("exact") << QStringLiteral("12.50") << 5 << QStringLiteral("12.50") << QStringLiteral("12.50")
                           << QStringLiteral("12.50");
    QTest::newRow("empty") << QString() << 3 << QStringLiteral("   ") << QStringLiteral("   ")
                           << QStringLiteral("   ");
}

void TstGbkText::padding()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QString, right);
    QFETCH(QString, left);
    QFETCH(QString, centred);
    QCOMPARE(gbk::padRight(text, columns), right);
    QCOMPARE(gbk::padLeft(text, columns), left);
    QCOMPARE(gbk::centre(text, columns), centred);
    QCOMPARE(gbk::width(gbk::centre(text, columns)), columns);
}

// The moc output is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(TstGbkText)
#include "tst_gbktext.moc"
