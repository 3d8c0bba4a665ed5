/*
 * Checks MemTable, an in-memory table with typed columns, nulls and case-blind lookup, along with
 * the functions for case folding, wall-clock times and number texts. Values go in through
 * appendRow, setValue or setText and are read back through value, text, number and flag. Lookups
 * run with and without an index, and scan and scanAll supply the plain answer that an index has to
 * match. Input that is refused must throw MemTableError and leave the table as it was.
 */
#include "MemTable.h"

#include <QRandomGenerator>
#include <QTest>

using namespace qpos;

// Makes FieldType known to Qt's meta types, so that conversions_data can use it as a column and
// QFETCH can read it back.
Q_DECLARE_METATYPE(qpos::FieldType)

namespace {

MemColumn col(const QString& name, FieldType type)
{
    MemColumn c;
    c.name = name;
    c.type = type;
    return c;
}

// Other tests address these columns by number, for example 3 for SmallInt, 6 for Boolean and 7 for
// DateTime, and append rows with ten values. A change of order or length here has to be carried
// over to everyTypeRoundTrips and nullsReadAsEmpty.
QList<MemColumn> everyType()
{
    return {col(QStringLiteral("s"), FieldType::String),   col(QStringLiteral("i"), FieldType::Integer),
            col(QStringLiteral("i8"), FieldType::BigInt),  col(QStringLiteral("i2"), FieldType::SmallInt),
            col(QStringLiteral("f"), FieldType::Float),    col(QStringLiteral("n"), FieldType::Decimal),
            col(QStringLiteral("b"), FieldType::Boolean),  col(QStringLiteral("dt"), FieldType::DateTime),
            col(QStringLiteral("d"), FieldType::Date),     col(QStringLiteral("bin"), FieldType::Binary)};
}

// locate() without an index: the plain definition the index must agree with.
int scan(const MemTable& t, int column, const QString& key)
{
    for (int r = 0; r < t.rowCount(); ++r) {
        // Nulls are skipped before the texts are compared: text() gives an empty string for a
        // null, so a search for an empty key would otherwise find it. Folding goes through Qt's
        // toCaseFolded and not through foldCase, which is itself under test.
        if (!t.isNull(r, column) && t.text(r, column).toCaseFolded() == key.toCaseFolded())
            return r;
    }
    return -1;
}

// locateAll() without an index.
QList<int> scanAll(const MemTable& t, int column, const QString& key)
{
    // Filled in ascending row order, which is the order locateAll has to return as well.
    QList<int> rows;
    for (int r = 0; r < t.rowCount(); ++r) {
        if (!t.isNull(r, column) && t.text(r, column).toCaseFolded() == key.toCaseFolded())
            rows.append(r);
    }
    return rows;
}

} // namespace

// There are no data members: tables are local to the test functions, so the slots do not depend on
// the order in which they run.
class TstMemTable : public QObject {
    Q_OBJECT
private slots:
    void columnsByNameWithoutCase();
    void everyTypeRoundTrips();
    void nullsReadAsEmpty();
    void conversions_data();
    void conversions();
    void failedAppendLeavesTableAsItWas();
    void caseRule_data();
    void caseRule();
    void locate();
    void indexFollowsChanges();
    void indexAgreesWithScan();
    void longAndManyTexts();
    void wallClock_data();
    void wallClock();
    void formatReal_data();
    void formatReal();
    void moveAndClear();
};

void TstMemTable::columnsByNameWithoutCase()
{
    MemTable t({col(QStringLiteral("JvdMercherdiseNo"), FieldType::String),
                col(QStringLiteral("JvdPrice"), FieldType::Float)});
    QCOMPARE(t.columnCount(), 2);
    QCOMPARE(t.columnIndex(u"jvdmercherdiseno"), 0);
    QCOMPARE(t.columnIndex(u"JVDPRICE"), 1);
    // Case is ignored but blanks are not, so the trailing blank makes this a different name.
    QCOMPARE(t.columnIndex(u"JvdPrice "), -1);
    // An unknown name is -1 from columnIndex and an exception from requireColumn.
    QCOMPARE(t.requireColumn(u"jvdprice"), 1);
    QVERIFY_THROWS_EXCEPTION(MemTableError, t.requireColumn(u"nosuch"));
    // Both names would answer to the same lookup, so the constructor refuses the pair although the
    // types differ.
    QVERIFY_THROWS_EXCEPTION(MemTableError, MemTable({col(QStringLiteral("Code"), FieldType::String),
                                                      col(QStringLiteral("CODE"), FieldType::Integer)}));
    // The table has columns but no rows yet, so even the first cell is out of range.
    QVERIFY_THROWS_EXCEPTION(MemTableError, t.value(0, 0));
    t.appendRow({QStringLiteral("x"), 1.0});
    // With one row and two columns, column 2 and row 1 are the first positions past the end.
    QVERIFY_THROWS_EXCEPTION(MemTableError, t.value(0, 2));
    QVERIFY_THROWS_EXCEPTION(MemTableError, t.value(1, 0));
    QVERIFY_THROWS_EXCEPTION(MemTableError, t.value(-1, 0));
}

void TstMemTable::everyTypeRoundTrips()
{
    MemTable t(everyType());
    const QDateTime when(QDate(2026, 3, 5), QTime(9, 4, 7, 45));
    // The length is given because the first byte is zero and would otherwise end the data at once.
    const QByteArray bytes("\x00\xff\x10", 3);
    // The integers sit at awkward places: 2147483647 is the largest 32-bit value, and
    // -9007199254740993 is -(2^53 + 1), which would lose its last digit in a double.
    t.appendRow({QStringLiteral("可口可乐 'a'&\"b\"\n"), 2147483647, qlonglong(-9007199254740993LL), 7, 0.1, 12.3456,
                 true, when, QDate(2026, 3, 5), bytes});
    QCOMPARE(t.rowCount(), 1);
    const QVariantList expected = {QStringLiteral("可口可乐 'a'&\"b\"\n"), 2147483647, qlonglong(-9007199254740993LL), 7,
                                   0.1, 12.3456, true, when, QDate(2026, 3, 5), bytes};
    for (int c = 0; c < t.columnCount(); ++c) {
        QVERIFY2(!t.isNull(0, c), qPrintable(t.columns().at(c).name));
        QCOMPARE(t.value(0, c), expected.at(c));
        // Variants holding different number types can compare equal, such as an int 7 and a
        // qlonglong 7, so the type is checked separately.
        QCOMPARE(t.value(0, c).metaType(), expected.at(c).metaType());
    }
    QCOMPARE(t.text(0, 1), QStringLiteral("2147483647"));
    QCOMPARE(t.text(0, 4), QStringLiteral("0.1"));
    QCOMPARE(t.text(0, 6), QStringLiteral("True"));
    QCOMPARE(t.text(0, 7), QStringLiteral("2026-03-05 09:04:07.045"));
    QCOMPARE(t.text(0, 8), QStringLiteral("2026-03-05"));
    QCOMPARE(t.number(0, 5), 12.3456);
    QCOMPARE(t.number(0, 6), 1.0);
    // The cell holds 7: a number need not be 1 to count as true.
    QVERIFY(t.flag(0, 3));
    // A date-time has no numeric reading and a text that is no number has no integer one; both
    // throw instead of giving 0.
    QVERIFY_THROWS_EXCEPTION(MemTableError, t.number(0, 7));
    QVERIFY_THROWS_EXCEPTION(MemTableError, t.integer(0, 0));
    QCOMPARE(t.textView(0, 0), QStringView(u"可口可乐 'a'&\"b\"\n"));
}

void TstMemTable::nullsReadAsEmpty()
{
    MemTable t(everyType());
    QVariantList nulls;
    // Column 0 gets a typed null, for which isValid() is true, and column 1 an invalid QVariant. A
    // test of validity alone would miss the first kind.
    for (int c = 0; c < t.columnCount(); ++c)
        nulls.append(c % 2 ? QVariant() : QVariant(QMetaType::fromType<QString>()));  // both kinds of null
    t.appendRow(nulls);
    // The counterpart to row 0: empty or zero values that are not null, except for the invalid
    // date-time and date, which have nothing to store and become nulls.
    t.appendRow({QString(QLatin1String("")), 0, 0, 0, 0.0, 0.0, false, QDateTime(), QDate(), QByteArray("")});
    // The null is recognised before the type matters: number() gives 0 for the null in the
    // date-time column, though it throws for a real date-time there.
    for (int c = 0; c < t.columnCount(); ++c) {
        QVERIFY(t.isNull(0, c));
        QCOMPARE(t.value(0, c), QVariant());
        QCOMPARE(t.text(0, c), QString());
        QCOMPARE(t.number(0, c), 0.0);
        QCOMPARE(t.flag(0, c), false);
    }
    // An empty text is a value; an invalid date-time is a null.
    QVERIFY(!t.isNull(1, 0));
    QCOMPARE(t.value(1, 0), QVariant(QString()));
    QVERIFY(t.isNull(1, 7));
    QVERIFY(t.isNull(1, 8));
    QVERIFY(!t.isNull(1, 9));

    // Goes from a value to null and back, so the null mark has to be set and cleared together with
    // the content.
    t.setValue(1, 0, QVariant());
    QVERIFY(t.isNull(1, 0));
    t.setValue(1, 0, QStringLiteral("x"));
    QCOMPARE(t.text(1, 0), QStringLiteral("x"));
}

void TstMemTable::conversions_data()
{
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QVariant>("expected");  // invalid: refused

    const QVariant refused;
    QTest::newRow("int from text") << FieldType::Integer << QVariant(QStringLiteral(" 12 ")) << QVariant(12);
    QTest::newRow("int from whole double") << FieldType::Integer << QVariant(3.0) << QVariant(3);
    // A fraction is refused and not rounded, while 3.0 above passes because it has an exact whole
    // value.
    QTest::newRow("int from fraction") << FieldType::Integer << QVariant(3.5) << refused;
    // One more than the largest 32-bit value.
    QTest::newRow("int overflow") << FieldType::Integer << QVariant(qlonglong(2147483648LL)) << refused;
    QTest::newRow("int from words") << FieldType::Integer << QVariant(QStringLiteral("twelve")) << refused;
    // 16 bits hold -32768 to 32767, so 40000 is refused and the next row sits exactly on the lower
    // limit.
    QTest::newRow("smallint overflow") << FieldType::SmallInt << QVariant(40000) << refused;
    QTest::newRow("smallint min") << FieldType::SmallInt << QVariant(-32768) << QVariant(-32768);
    // 1 << 63 is 9223372036854775808, one more than a qlonglong can hold; a plain cast would make
    // it negative.
    QTest::newRow("bigint from huge unsigned") << FieldType::BigInt << QVariant(qulonglong(1) << 63) << refused;
    QTest::newRow("bigint from text") << FieldType::BigInt << QVariant(QStringLiteral("9007199254740993"))
                                      << QVariant(qlonglong(9007199254740993LL));
    QTest::newRow("float from text") << FieldType::Float << QVariant(QStringLiteral("1.5")) << QVariant(1.5);
    QTest::newRow("float from int") << FieldType::Float << QVariant(7) << QVariant(7.0);
    // Infinity and hexadecimal are spellings that some number parsers accept; neither counts as a
    // number here.
    QTest::newRow("float from inf text") << FieldType::Float << QVariant(QStringLiteral("inf")) << refused;
    QTest::newRow("float from hex text") << FieldType::Float << QVariant(QStringLiteral("0x10")) << refused;
    QTest::newRow("float nan") << FieldType::Decimal << QVariant(std::nan("")) << refused;
    QTest::newRow("bool from True") << FieldType::Boolean << QVariant(QStringLiteral("True")) << QVariant(true);
    QTest::newRow("bool from 0") << FieldType::Boolean << QVariant(QStringLiteral("0")) << QVariant(false);
    // A comparison with 1 would get this wrong: -1 is not zero and therefore true.
    QTest::newRow("bool from int") << FieldType::Boolean << QVariant(-1) << QVariant(true);
    QTest::newRow("bool from maybe") << FieldType::Boolean << QVariant(QStringLiteral("maybe")) << refused;
    QTest::newRow("datetime from text") << FieldType::DateTime << QVariant(QStringLiteral("2026-03-05T09:04:07.045"))
                                        << QVariant(QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7, 45)));
    QTest::newRow("datetime from date") << FieldType::DateTime << QVariant(QDate(2026, 3, 5))
                                        << QVariant(QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
    // The right shape is not enough; the day has to exist in the calendar.
    QTest::newRow("datetime 30 February") << FieldType::DateTime << QVariant(QStringLiteral("2026-02-30")) << refused;
    QTest::newRow("datetime from number") << FieldType::DateTime << QVariant(5) << refused;
    // Counted from 1970 this is -1 ms. A division by the length of a day that rounds towards zero
    // would give day 0, 1970-01-01, instead of day -1.
    QTest::newRow("date drops the time") << FieldType::Date
                                         << QVariant(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999)))
                                         << QVariant(QDate(1969, 12, 31));
    QTest::newRow("string from number") << FieldType::String << QVariant(12.5) << QVariant(QStringLiteral("12.5"));
    QTest::newRow("binary from text") << FieldType::Binary << QVariant(QStringLiteral("ab")) << refused;
}

void TstMemTable::conversions()
{
    QFETCH(FieldType, type);
    QFETCH(QVariant, input);
    QFETCH(QVariant, expected);
    MemTable t({col(QStringLiteral("c"), type)});
    if (!expected.isValid()) {
        QVERIFY_THROWS_EXCEPTION(MemTableError, t.appendRow({input}));
        QCOMPARE(t.rowCount(), 0);
        // setValue needs an existing cell, so a null row goes in first. The cell still being null
        // afterwards shows that the refused value left nothing behind.
        t.appendRow({QVariant()});
        QVERIFY_THROWS_EXCEPTION(MemTableError, t.setValue(0, 0, input));
        QVERIFY(t.isNull(0, 0));
        return;
    }
    t.appendRow({input});
    QCOMPARE(t.value(0, 0), expected);
}

void TstMemTable::failedAppendLeavesTableAsItWas()
{
    MemTable t({col(QStringLiteral("code"), FieldType::String), col(QStringLiteral("qty"), FieldType::Integer)});
    t.buildIndex(0);
    t.appendRow({QStringLiteral("A1"), 1});
    // The first cell is valid and the second is not. If the code were stored or indexed before the
    // quantity was checked, B2 would stay behind and the lookup below would find it.
    QVERIFY_THROWS_EXCEPTION(MemTableError, t.appendRow({QStringLiteral("B2"), QStringLiteral("lots")}));
    // A row that is too short is refused, not filled up with nulls.
    QVERIFY_THROWS_EXCEPTION(MemTableError, t.appendRow({QStringLiteral("B2")}));
    QCOMPARE(t.rowCount(), 1);
    QCOMPARE(t.locate(0, QStringLiteral("b2")), -1);
    // The new row gets number 1, which the failed attempts must not have used up, and its index
    // entry has to point there.
    t.appendRow({QStringLiteral("B2"), 2});
    QCOMPARE(t.locate(0, QStringLiteral("b2")), 1);
    QCOMPARE(t.value(1, 1), QVariant(2));
}

void TstMemTable::caseRule_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("ascii") << "abc123X" << "ABC123x" << true;
    QTest::newRow("latin") << "ÄÖÜé" << "äöüÉ" << true;
    // Sigma has two small forms, and the one at the end of a word differs from the one inside it.
    // Folding maps both to the same letter, where lower-casing alone could keep them apart.
    QTest::newRow("greek final sigma") << "ΣΑΣ" << "σας" << true;
    QTest::newRow("full-width") << "ＡＢＣ" << "ａｂｃ" << true;
    // These letters take two UTF-16 units each, so folding unit by unit would not see that U+10400
    // and U+10428 are one letter in two cases.
    QTest::newRow("outside the BMP") << QString::fromUcs4(U"\U00010400x") << QString::fromUcs4(U"\U00010428X") << true;
    QTest::newRow("chinese") << "可口可乐" << "可口可乐" << true;
    QTest::newRow("prefix") << "abc" << "abcd" << false;
    QTest::newRow("different") << "6901234567890" << "6901234567891" << false;
    QTest::newRow("empty") << "" << "" << true;
    QTest::newRow("blank is not empty") << " " << "" << false;
}

void TstMemTable::caseRule()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    QCOMPARE(equalsNoCase(a, b), equal);
    QCOMPARE(equalsNoCase(b, a), equal);
    QCOMPARE(foldCase(a) == foldCase(b), equal);
    // Equal texts must have equal hashes, or an index would miss them. The reverse is no property
    // of a hash: it holds for the pairs listed, but a pair added later may collide.
    if (equal)
        QCOMPARE(hashNoCase(a), hashNoCase(b));
    else
        QVERIFY(hashNoCase(a) != hashNoCase(b));
}

void TstMemTable::locate()
{
    MemTable t({col(QStringLiteral("code"), FieldType::String), col(QStringLiteral("n"), FieldType::Integer)});
    t.appendRow({QStringLiteral("abc"), 1});
    t.appendRow({QVariant(), 2});
    t.appendRow({QStringLiteral("ABC"), 3});
    t.appendRow({QString(QLatin1String("")), 4});
    t.appendRow({QStringLiteral("Ärger"), 5});
    // The same expectations run first without an index and then with one on both columns, so an
    // index must not change any of these answers.
    for (bool indexed : {false, true}) {
        if (indexed) {
            t.buildIndex(0);
            t.buildIndex(1);
        }
        QCOMPARE(t.locate(0, QStringLiteral("Abc")), 0);  // the first in table order
        QCOMPARE(t.locate(0, QStringLiteral("äRGER")), 4);
        QCOMPARE(t.locate(0, QString()), 3);              // an empty text, never a null
        QCOMPARE(t.locate(0, QStringLiteral("ab")), -1);
        QCOMPARE(t.locate(1, QStringLiteral("3")), 2);    // other types by their text
        QCOMPARE(t.locate(1, QStringLiteral("9")), -1);
        QCOMPARE(t.locateAll(0, QStringLiteral("aBc")), QList<int>({0, 2}));
        QCOMPARE(t.locateAll(0, QStringLiteral("ab")), QList<int>());
    }
    // A column that does not exist is an error and not a search without a result, which would be
    // -1.
    QVERIFY_THROWS_EXCEPTION(MemTableError, t.locate(2, QStringLiteral("x")));
}

// The index is built once, on the empty table. From there appendRow, setValue, setText and clear
// have to keep it current.
void TstMemTable::indexFollowsChanges()
{
    MemTable t({col(QStringLiteral("code"), FieldType::String)});
    t.buildIndex(0);
    QCOMPARE(t.locate(0, QStringLiteral("a")), -1);
    t.appendRow({QStringLiteral("A")});
    t.appendRow({QStringLiteral("b")});
    t.appendRow({QStringLiteral("a")});
    QCOMPARE(t.locate(0, QStringLiteral("a")), 0);

    // The rows become z, b, a. The old entry for row 0 has to go, or a search for "a" would still
    // end there.
    t.setValue(0, 0, QStringLiteral("z"));       // the later duplicate now comes first
    QCOMPARE(t.locate(0, QStringLiteral("a")), 2);
    QCOMPARE(t.locate(0, QStringLiteral("Z")), 0);
    // The rows become z, a, a. Row 1 got this key after row 2 did, yet it has to be found first:
    // the order of the table counts, not the order of entry.
    t.setValue(1, 0, QStringLiteral("a"));       // an earlier row takes the key over
    QCOMPARE(t.locate(0, QStringLiteral("a")), 1);
    QCOMPARE(t.locateAll(0, QStringLiteral("a")), QList<int>({1, 2}));
    // The rows become z, null, a. A null matches no key, so row 1 has to drop out of both lookups.
    t.setValue(1, 0, QVariant());
    QCOMPARE(t.locate(0, QStringLiteral("a")), 2);
    QCOMPARE(t.locateAll(0, QStringLiteral("a")), QList<int>({2}));
    QCOMPARE(t.locate(0, QStringLiteral("b")), -1);

    const int row = t.appendNullRow();           // the bulk path keeps the index too
    t.setText(row, 0, u"new");
    QCOMPARE(t.locate(0, QStringLiteral("NEW")), row);

    // An entry that outlived the rows would make locate return a row that no longer exists.
    t.clear();
    QCOMPARE(t.rowCount(), 0);
    QCOMPARE(t.locate(0, QStringLiteral("a")), -1);
    t.appendRow({QStringLiteral("a")});
    QCOMPARE(t.locate(0, QStringLiteral("A")), 0);
}

void TstMemTable::indexAgreesWithScan()
{
    // Enough rows to grow the index several times, with many case-variant duplicates.
    MemTable t({col(QStringLiteral("code"), FieldType::String)});
    // The fixed seed gives the same keys in each run, so a mismatch can be reproduced.
    QRandomGenerator rng(20260305);
    auto randomKey = [&] {
        QString k;
        // The upper bound is excluded, so keys have 1 to 4 characters. Folded, the pool has five
        // different ones, which allows 5 + 25 + 125 + 625 = 780 distinct keys; 20000 rows
        // therefore repeat them many times.
        const int len = rng.bounded(1, 5);
        for (int i = 0; i < len; ++i) {
            // The array also holds a terminating zero at index 9; bounded(9) gives 0 to 8 and does
            // not reach it.
            const char16_t pool[] = u"aAbBcCäÄ1";
            k += QChar(pool[rng.bounded(9)]);
        }
        return k;
    };
    // Built before the rows are added, so the index has to grow along with them.
    t.buildIndex(0);
    // About one row in ten is null, which puts gaps between the matches.
    for (int i = 0; i < 20000; ++i)
        t.appendRow({rng.bounded(10) == 0 ? QVariant() : QVariant(randomKey())});
    for (int i = 0; i < 3000; ++i) {
        const QString key = randomKey();
        QCOMPARE(t.locate(0, key), scan(t, 0, key));
        QCOMPARE(t.locateAll(0, key), scanAll(t, 0, key));
    }
    // The pool has no z, so this key is certain to be absent.
    QCOMPARE(t.locate(0, QStringLiteral("zzz")), -1);
}

void TstMemTable::longAndManyTexts()
{
    MemTable t({col(QStringLiteral("s"), FieldType::String)});
    // 3 MiB of characters and 7 more, so twice that in bytes as UTF-16. The short texts on either
    // side show that neighbours of such a text stay intact.
    const QString huge(3 * 1024 * 1024 + 7, QLatin1Char('x'));
    t.appendRow({QStringLiteral("before")});
    t.appendRow({huge});
    t.appendRow({QStringLiteral("after")});
    // Texts that cross the storage's internal boundaries many times over.
    QStringList texts;
    // Lengths run from 1 to 97 over 50 different characters, and the number at the end makes each
    // text unique: i = 100 gives four times the first character, followed by 100.
    for (int i = 0; i < 40000; ++i)
        texts.append(QString(i % 97 + 1, QChar(u'甲' + i % 50)) + QString::number(i));
    for (const QString& s : texts)
        t.appendRow({s});
    QCOMPARE(t.text(0, 0), QStringLiteral("before"));
    QCOMPARE(t.text(1, 0), huge);
    QCOMPARE(t.text(2, 0), QStringLiteral("after"));
    qint64 chars = huge.size();
    // The three texts above take rows 0 to 2, so texts.at(i) is in row 3 + i.
    for (int i = 0; i < texts.size(); ++i) {
        QCOMPARE(t.textView(3 + i, 0), QStringView(texts.at(i)));
        chars += texts.at(i).size();
    }
    // A lower bound: a UTF-16 unit takes two bytes, and the short texts "before" and "after" are
    // not even counted.
    QVERIFY(t.memoryUsage() >= chars * 2);
}

void TstMemTable::wallClock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");  // invalid: refused
    QTest::newRow("date") << "2026-03-05" << QDateTime(QDate(2026, 3, 5), QTime(0, 0));
    QTest::newRow("T") << "2026-03-05T09:04:07" << QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7));
    QTest::newRow("blank") << "2026-03-05 09:04:07.045" << QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7, 45));
    // The fraction is read by place value, so .5 is 500 ms and not 5 ms.
    QTest::newRow("one digit") << "2026-03-05T09:04:07.5" << QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7, 500));
    // More than three digits are accepted, but nothing below a millisecond is kept.
    QTest::newRow("ns cut") << "2026-03-05T09:04:07.123456789" << QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7, 123));
    QTest::newRow("before 1970") << "1899-12-30T23:59:59.999" << QDateTime(QDate(1899, 12, 30), QTime(23, 59, 59, 999));
    QTest::newRow("leap day") << "2024-02-29" << QDateTime(QDate(2024, 2, 29), QTime(0, 0));
    QTest::newRow("no leap day") << "2025-02-29" << QDateTime();
    QTest::newRow("hour 24") << "2026-03-05T24:00:00" << QDateTime();
    // A dot announces a fraction, so at least one digit has to follow it.
    QTest::newRow("dot alone") << "2026-03-05T09:04:07." << QDateTime();
    // The value is a plain wall-clock time without a zone, so a text that names one is refused.
    QTest::newRow("zone") << "2026-03-05T09:04:07Z" << QDateTime();
    QTest::newRow("short") << "2026-3-5" << QDateTime();
    QTest::newRow("no seconds") << "2026-03-05T09:04" << QDateTime();
    QTest::newRow("year 0") << "0000-01-01" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void TstMemTable::wallClock()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QByteArray utf8 = text.toUtf8();
    // The view only points into utf8, which therefore has to be a named variable that outlives the
    // call.
    const std::optional<qint64> ms = MemTable::parseWallClock(std::string_view(utf8.constData(), size_t(utf8.size())));
    QCOMPARE(ms.has_value(), expected.isValid());
    // Both sides agree by now that the text is refused, and an empty optional must not be read
    // below.
    if (!ms)
        return;
    // Goes to milliseconds and back, so wallClockMs and wallClockDateTime have to be exact
    // opposites, also for the negative counts before 1970.
    QCOMPARE(*ms, MemTable::wallClockMs(expected.date(), expected.time()));
    QCOMPARE(MemTable::wallClockDateTime(*ms), expected);
}

void TstMemTable::formatReal_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("fraction") << 12.5 << "12.5";
    // The short decimal form is expected, not the longer expansion 0.1000000000000000055 of the
    // stored binary value.
    QTest::newRow("tenth") << 0.1 << "0.1";
    // Large values are written out without an exponent.
    QTest::newRow("million") << 1e6 << "1000000";
    QTest::newRow("sixteen digits") << 1234567890123456.0 << "1234567890123456";
    QTest::newRow("negative") << -0.0001 << "-0.0001";
    QTest::newRow("money") << 19.99 << "19.99";
    QTest::newRow("zero") << 0.0 << "0";
}

void TstMemTable::formatReal()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    // The largest double takes 309 digits when written without an exponent, so 400 leaves room for
    // that.
    char buf[400];
    // formatReal returns the number of characters it wrote, and passing that on means no
    // terminating zero is needed.
    const QString out = QString::fromLatin1(buf, MemTable::formatReal(value, buf));
    QCOMPARE(out, text);
    // A Float cell has to show the same spelling as the formatter called directly.
    MemTable t({col(QStringLiteral("f"), FieldType::Float)});
    t.appendRow({value});
    QCOMPARE(t.text(0, 0), text);
}

void TstMemTable::moveAndClear()
{
    MemTable a({col(QStringLiteral("code"), FieldType::String)});
    a.appendRow({QStringLiteral("x")});
    a.buildIndex(0);
    // The rows and the lookup move to b; a is not used again after this.
    MemTable b(std::move(a));
    QCOMPARE(b.rowCount(), 1);
    QCOMPARE(b.locate(0, QStringLiteral("X")), 0);
    // A default table has no columns, so the move assignment below has to bring the columns along
    // with the rows.
    MemTable c;
    QCOMPARE(c.columnCount(), 0);
    c = std::move(b);
    QCOMPARE(c.text(0, 0), QStringLiteral("x"));
    // clear() removes the rows and keeps the columns, so the table can be filled again.
    c.clear();
    QVERIFY(c.isEmpty());
    QCOMPARE(c.columnCount(), 1);
}

QTEST_MAIN(TstMemTable)
#include "tst_memtable.moc"
