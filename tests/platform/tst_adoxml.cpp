/*
 * Tests the saving and loading of in-memory tables as XML files in the ADO recordset form.
 * Round-trip tests build a MemTable, save it, load the file again and let compareTables check
 * schema, nulls, values and value types. Others damage a good file or make a save fail, and expect
 * AdoXmlError, with the previous file left as it was. sampleGoods feeds both kinds, and tampered
 * makes damaged copies from its saved bytes, so a change to the written form also reaches the
 * patterns searched for there.
 */
#include "AdoXml.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace qpos;

namespace {

// A maxLength of -1 is used for columns that declare no length; precision and scale keep
// MemColumn's own defaults unless decimal() sets them.
MemColumn col(const QString& name, FieldType type, int maxLength = -1, bool nullable = true)
{
    MemColumn c;
    c.name = name;
    c.type = type;
    c.maxLength = maxLength;
    c.nullable = nullable;
    return c;
}

MemColumn decimal(const QString& name, int precision, int scale)
{
    MemColumn c = col(name, FieldType::Decimal);
    c.precision = precision;
    c.scale = scale;
    return c;
}

QString goldenDir()
{
    return QStringLiteral(QPOS_SOURCE_DIR "/tests/platform/adoxml/");
}

// An unreadable file gives a marker and not an empty result, so it cannot pass for an empty file
// in a comparison.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// The check macros return from this helper only: a failed write marks the test as failed, but the
// caller goes on. Truncate matters because tests write shorter contents over the same path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A goods table as the station copies it, with every column type and the awkward values.
MemTable sampleGoods()
{
    // "Order Date" has a blank and cannot be an attribute name, so the file needs a substitute
    // name for it, and the real column c1 is there to collide with a generated one. Only the first
    // column refuses nulls.
    MemTable t({col(QStringLiteral("JvdMercherdiseNo"), FieldType::String, 20, false),
                col(QStringLiteral("JvdMercherdiseName"), FieldType::String, 50),
                decimal(QStringLiteral("JvdSalePrice"), 16, 4),
                col(QStringLiteral("JvdBigInvolveQty"), FieldType::Float),
                col(QStringLiteral("JvdCount"), FieldType::Integer),
                col(QStringLiteral("JvdTransNo"), FieldType::BigInt),
                col(QStringLiteral("JvdPriceType"), FieldType::SmallInt),
                col(QStringLiteral("send_success"), FieldType::Boolean),
                col(QStringLiteral("JvdUserDate"), FieldType::DateTime),
                col(QStringLiteral("JvdVipEndDate"), FieldType::Date),
                col(QStringLiteral("Order Date"), FieldType::String),
                col(QStringLiteral("c1"), FieldType::String),
                col(QStringLiteral("JvdStamp"), FieldType::Binary)});
    t.appendRow({QStringLiteral("6901234567890"), QStringLiteral("可口可乐 330ml"), 2.5, 24.0, 7,
                 qlonglong(1234567890123456LL), 1, true, QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7, 45)),
                 QDate(2026, 12, 31), QStringLiteral("x"), QStringLiteral("y"), QByteArray("\x00\xab", 2)});
    // The lowest int is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
    // Order Date gets an empty text and c1 a null, two values that must stay apart in the file.
    // The blank after \x01 ends the escape; without it the e of end would be read as a hex digit.
    t.appendRow({QStringLiteral("A&B<'\">"), QStringLiteral("line1\nline2\ttab\r\x01 end"), 0.1, QVariant(), -2147483647 - 1,
                 QVariant(), -32768, false, QDateTime(QDate(1999, 1, 2), QTime(3, 4, 5)), QVariant(),
                 QString(QLatin1String("")), QVariant(), QByteArray("")});
    t.appendRow({QStringLiteral("EMPTY"), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                 QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    return t;
}

void compareTables(const MemTable& actual, const MemTable& expected)
{
    QCOMPARE(actual.columnCount(), expected.columnCount());
    for (int c = 0; c < expected.columnCount(); ++c) {
        const MemColumn& a = actual.columns().at(c);
        const MemColumn& e = expected.columns().at(c);
        QCOMPARE(a.name, e.name);
        QVERIFY2(a.type == e.type, qPrintable(e.name));
        QCOMPARE(a.maxLength, e.maxLength);
        QCOMPARE(a.precision, e.precision);
        QCOMPARE(a.scale, e.scale);
        QCOMPARE(a.nullable, e.nullable);
    }
    QCOMPARE(actual.rowCount(), expected.rowCount());
    for (int r = 0; r < expected.rowCount(); ++r) {
        for (int c = 0; c < expected.columnCount(); ++c) {
            const QByteArray where = QStringLiteral("row %1 column %2").arg(r).arg(expected.columns().at(c).name).toUtf8();
            QVERIFY2(actual.isNull(r, c) == expected.isNull(r, c), where.constData());
            QVERIFY2(actual.value(r, c) == expected.value(r, c), where.constData());
            // QVariant's == converts between number types, so an int 7 equals a 64-bit 7. The type
            // is compared separately to catch a column that comes back in another type.
            QVERIFY2(actual.value(r, c).metaType() == expected.value(r, c).metaType(), where.constData());
        }
    }
}

// The sample's file with `from` replaced by `to` (once).
QByteArray tampered(const QByteArray& good, const QByteArray& from, const QByteArray& to)
{
    QByteArray bytes = good;
    const qsizetype at = bytes.indexOf(from);
    // A pattern that does not occur gives a marker, which badFiles checks for; returning the good
    // bytes would leave the row testing an undamaged file.
    if (at < 0)
        return QByteArray("<pattern not found>");
    return bytes.replace(at, from.size(), to);
}

} // namespace

class TstAdoXml : public QObject {
    Q_OBJECT
private slots:
    void init();
    void roundTripEveryType();
    void emptyTableKeepsItsSchema();
    void golden_data();
    void golden();
    void awkwardColumnNames();
    void badFiles_data();
    void badFiles();
    void everyTruncationFails();
    void largeTableAcrossSlices();
    void failedSaveKeepsPreviousFile();
    void unstorableTextFailsTheSave();
    void dateOutsideFourDigitYearsFailsTheSave();

private:
    // One directory for all tests, so the same name in two tests is the same file, and leftovers()
    // also sees what earlier tests left behind.
    QTemporaryDir m_dir;
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QStringList leftovers() const
    {
        // Hidden is needed to see temporary files whose name starts with a dot.
        return QDir(m_dir.path()).entryList(QStringList{QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden);
    }
};

void TstAdoXml::init()
{
    QVERIFY(m_dir.isValid());
}

void TstAdoXml::roundTripEveryType()
{
    const MemTable t = sampleGoods();
    const QString path = file(QStringLiteral("JvdBasicMercherdise.DLL"));
    ado_xml::save(t, path);
    const MemTable back = ado_xml::load(path);
    compareTables(back, t);
    // Spot checks on the awkward ones, beside the table comparison.
    QCOMPARE(back.text(1, 0), QStringLiteral("A&B<'\">"));
    QCOMPARE(back.text(1, 1), QStringLiteral("line1\nline2\ttab\r\x01 end"));
    QVERIFY(!back.isNull(1, 10));
    QCOMPARE(back.text(1, 10), QString());
    QVERIFY(back.isNull(1, 11));
    QCOMPARE(back.value(0, 8).toDateTime().time().msec(), 45);
    QCOMPARE(back.number(1, 2), 0.1);
    QVERIFY(leftovers().isEmpty());

    // Saving what was loaded gives the same bytes: nothing drifts over repeated exits.
    const QString again = file(QStringLiteral("again.DLL"));
    ado_xml::save(back, again);
    QCOMPARE(readFile(again), readFile(path));
}

void TstAdoXml::emptyTableKeepsItsSchema()
{
    MemTable t({col(QStringLiteral("JvdSaleManNo"), FieldType::String, 4, false),
                decimal(QStringLiteral("JvdRate"), 6, 4), col(QStringLiteral("JvdDate"), FieldType::DateTime)});
    const QString path = file(QStringLiteral("JvdPosTrader.DLL"));
    ado_xml::save(t, path);
    const MemTable back = ado_xml::load(path);
    QVERIFY(back.isEmpty());
    compareTables(back, t);
    QCOMPARE(back.columnIndex(u"jvdrate"), 1);
}

void TstAdoXml::golden_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("goods") << "goods";
    QTest::newRow("empty") << "empty";
}

void TstAdoXml::golden()
{
    QFETCH(QString, name);
    const MemTable t = name == QLatin1String("goods")
        ? sampleGoods()
        : MemTable({col(QStringLiteral("JvdPayWay"), FieldType::String, 3, false),
                    col(QStringLiteral("JvdPayName"), FieldType::String, 20)});
    const QString expectedPath = goldenDir() + name + QStringLiteral("/expected.xml");
    const QString actualPath = file(name + QStringLiteral(".DLL"));
    ado_xml::save(t, actualPath);
    const QByteArray expected = readFile(expectedPath);
    const QByteArray actual = readFile(actualPath);
    if (actual != expected) {
        const QString kept = QStringLiteral(QPOS_BINARY_DIR "/adoxml-%1.actual.xml").arg(name);
        // The differing output is kept outside the temporary directory, which is removed at the
        // end of the run, so that the two files can be compared afterwards.
        writeFile(kept, actual);
        QFAIL(qPrintable(QStringLiteral("%1 differs from %2").arg(kept, expectedPath)));
    }
    // Loading the stored file, not the fresh one, checks that files written earlier can still be
    // read.
    compareTables(ado_xml::load(expectedPath), t);
}

void TstAdoXml::awkwardColumnNames()
{
    // Names that cannot be attribute names, and generated names that must not clash with real ones.
    const QStringList names = {QStringLiteral("c1"), QStringLiteral("单号"), QStringLiteral("Order Date"),
                               QStringLiteral("xmlns"), QStringLiteral("c2"), QStringLiteral("a:b"),
                               QStringLiteral("1st"), QStringLiteral("it's <&>"), QStringLiteral("_ok.x-1")};
    QList<MemColumn> columns;
    for (const QString& n : names)
        columns.append(col(n, FieldType::String));
    MemTable t(columns);
    QVariantList row;
    // Each value carries its column's name, so two columns swapped under substitute names would be
    // noticed.
    for (const QString& n : names)
        row.append(QStringLiteral("v-") + n);
    t.appendRow(row);
    const QString path = file(QStringLiteral("names.DLL"));
    ado_xml::save(t, path);
    compareTables(ado_xml::load(path), t);
    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.contains("rs:name='it&apos;s &lt;&amp;&gt;'"));
    // Written as an attribute, the column name xmlns would declare a namespace, so it needs a
    // substitute name like the ones with a blank or a leading digit.
    QVERIFY(!bytes.contains(" xmlns='"));
}

void TstAdoXml::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");  // empty name below: the file is not created at all

    const MemTable t = sampleGoods();
    const QString goodPath = m_dir.filePath(QStringLiteral("good.DLL"));
    ado_xml::save(t, goodPath);
    const QByteArray good = readFile(goodPath);

    QByteArray garbage;
    // A fixed formula keeps the bytes the same in every run: 7, 138, 13 and so on. As 131 is odd,
    // all 256 byte values occur.
    for (int i = 0; i < 5000; ++i)
        garbage.append(char((i * 131 + 7) % 256));

    QTest::newRow("missing") << QByteArray("<missing>");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << garbage;
    QTest::newRow("other xml") << QByteArray("<config><a b='1'/></config>\n");
    // Both tags are renamed, so the file stays well-formed XML and only the root name is wrong.
    QTest::newRow("wrong root") << tampered(tampered(good, "<xml ", "<lmx "), "</xml>", "</lmx>");
    QTest::newRow("no schema") << tampered(good, "<s:ElementType name='row'", "<s:ElementType name='col'");
    QTest::newRow("unknown type") << tampered(good, "dt:type='float'", "dt:type='currency'");
    QTest::newRow("bad maxLength") << tampered(good, "dt:maxLength='20'", "dt:maxLength='twenty'");
    QTest::newRow("bad integer") << tampered(good, "JvdCount='7'", "JvdCount='7x'");
    // One above the largest int, 2147483647; the i2 row below goes one above 32767 in the same
    // way.
    QTest::newRow("int out of range") << tampered(good, "JvdCount='7'", "JvdCount='2147483648'");
    QTest::newRow("i2 out of range") << tampered(good, "JvdPriceType='1'", "JvdPriceType='32768'");
    QTest::newRow("bad float") << tampered(good, "JvdBigInvolveQty='24'", "JvdBigInvolveQty='inf'");
    QTest::newRow("blank number") << tampered(good, "JvdBigInvolveQty='24'", "JvdBigInvolveQty=' 24'");
    QTest::newRow("bad boolean") << tampered(good, "send_success='True'", "send_success='yes'");
    QTest::newRow("bad date") << tampered(good, "JvdVipEndDate='2026-12-31'", "JvdVipEndDate='2026-02-30'");
    QTest::newRow("bad hex") << tampered(good, "JvdStamp='00ab'", "JvdStamp='00ag'");
    QTest::newRow("odd hex") << tampered(good, "JvdStamp='00ab'", "JvdStamp='00a'");
    QTest::newRow("unknown column") << tampered(good, "JvdCount='7'", "JvdCount='7' Nosuch='1'");
    QTest::newRow("column twice") << tampered(good, "JvdCount='7'", "JvdCount='7' JvdCount='8'");
    // The EMPTY row is the third, so two good rows stand before the damage; the load must still
    // fail as a whole.
    QTest::newRow("not a row") << tampered(good, "<z:row JvdMercherdiseNo='EMPTY'", "<z:col JvdMercherdiseNo='EMPTY'");
    QTest::newRow("text between rows") << tampered(good, "\t<z:row JvdMercherdiseNo='EMPTY'",
                                                   "oops<z:row JvdMercherdiseNo='EMPTY'");
    // The pattern ends right after the first attribute because null cells are not written as
    // attributes: the EMPTY row has only its number.
    QTest::newRow("row with content") << tampered(good, "JvdMercherdiseNo='EMPTY'/>",
                                                  "JvdMercherdiseNo='EMPTY'><x/></z:row>");
    QTest::newRow("unclosed row") << tampered(good, "JvdMercherdiseNo='EMPTY'/>", "JvdMercherdiseNo='EMPTY'>");
    QTest::newRow("unterminated value") << tampered(good, "JvdCount='7'", "JvdCount='7");
    QTest::newRow("not utf-8") << tampered(good, "EMPTY", "EM\xff\xfeY");
    QTest::newRow("junk after end") << good + "<more/>";
    QTest::newRow("data closed twice") << tampered(good, "</xml>", "</rs:data></xml>");
}

void TstAdoXml::badFiles()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!bytes.startsWith("<pattern not found>"));
    const QString path = file(QString::fromUtf8(QTest::currentDataTag()) + QStringLiteral(".DLL"));
    if (bytes != "<missing>")
        writeFile(path, bytes);
    try {
        ado_xml::load(path);
        QFAIL("a bad file loaded");
    } catch (const AdoXmlError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
    }
}

void TstAdoXml::everyTruncationFails()
{
    const QString path = file(QStringLiteral("full.DLL"));
    ado_xml::save(sampleGoods(), path);
    const QByteArray full = readFile(path);
    // 6 is the length of the closing tag. If the tag were not found, lastIndexOf would give -1 and
    // the sum 5, which the next check refuses.
    const qsizetype complete = full.lastIndexOf("</xml>") + 6;
    QVERIFY(complete > 6);
    const QString cut = file(QStringLiteral("cut.DLL"));
    for (qsizetype n = 0; n < complete; ++n) {
        writeFile(cut, full.left(n));
        bool failed = false;
        try {
            ado_xml::load(cut);
        } catch (const AdoXmlError&) {
            failed = true;
        }
        QVERIFY2(failed, qPrintable(QStringLiteral("a file cut after %1 bytes loaded").arg(n)));
    }
    // What follows the closing tag is not needed: cut right behind it, the file still loads with
    // its three rows.
    writeFile(cut, full.left(complete));
    QCOMPARE(ado_xml::load(cut).rowCount(), 3);
    // The parse alone reads the same way: it counts the rows and refuses a cut file too.
    QCOMPARE(ado_xml::parseOnly(cut), qint64(3));
    // All three rows are complete here and only the closing tags are gone, so having read every
    // row is not enough to accept a file.
    writeFile(cut, full.left(full.indexOf("</rs:data>")));
    QVERIFY_THROWS_EXCEPTION(AdoXmlError, ado_xml::parseOnly(cut));
}

void TstAdoXml::largeTableAcrossSlices()
{
    // Several read blocks of rows, and one value larger than a block.
    MemTable t({col(QStringLiteral("JvdSaveCardID"), FieldType::String, 20),
                col(QStringLiteral("JvdCardType"), FieldType::String, 40),
                col(QStringLiteral("JvdVipTax"), FieldType::Float),
                col(QStringLiteral("JvdVipEndDate"), FieldType::DateTime)});
    const int rows = 60000;
    for (int i = 0; i < rows; ++i) {
        t.appendRow({QStringLiteral("VIP%1").arg(i, 8, 10, QLatin1Char('0')),
                     i == 777 ? QVariant(QString(5 * 1024 * 1024, QChar(u'会')))
                              : QVariant(QStringLiteral("金卡 & <银卡> %1 '").arg(i % 13).repeated(1 + i % 5)),
                     i % 7 ? QVariant(0.95 - i * 1e-6) : QVariant(),
                     QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addMSecs(qint64(i) * 86399123)});
    }
    const QString path = file(QStringLiteral("JvdPosVipCard.DLL"));
    ado_xml::save(t, path);
    QVERIFY(QFileInfo(path).size() > 16 * 1024 * 1024);
    const MemTable back = ado_xml::load(path);
    compareTables(back, t);
    QCOMPARE(ado_xml::parseOnly(path), qint64(rows));
}

void TstAdoXml::failedSaveKeepsPreviousFile()
{
    const QString path = file(QStringLiteral("JvdBasicPay.DLL"));
    ado_xml::save(sampleGoods(), path);
    const QByteArray before = readFile(path);

    // A target under a regular file cannot even be started.
    const QString blocker = file(QStringLiteral("blocker"));
    writeFile(blocker, "x");
    try {
        ado_xml::save(sampleGoods(), blocker + QStringLiteral("/JvdBasicPay.DLL"));
        QFAIL("a save under a regular file succeeded");
    } catch (const AdoXmlError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("blocker")), e.what());
    }

    // A disk that fills up half-way through: the file size limit stops the write.
    MemTable big({col(QStringLiteral("s"), FieldType::String)});
    // At least 240 characters in each of 20000 rows make 4.8 million, well past the limit of 1 MiB
    // set below.
    for (int i = 0; i < 20000; ++i)
        big.appendRow({QStringLiteral("row %1 ").arg(i).repeated(40)});
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // call fail with an error, much as a full disk does.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered; with the hard one lowered too, the process might not be
    // allowed to raise it again.
    small.rlim_cur = 1024 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        ado_xml::save(big, path);
    } catch (const AdoXmlError&) {
        failed = true;
    }
    // Limit and handler are restored before the result is checked, because a failing check returns
    // at once and would leave the later tests with the small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(failed);

    QCOMPARE(readFile(path), before);
    compareTables(ado_xml::load(path), sampleGoods());
    QVERIFY(leftovers().isEmpty());
}

void TstAdoXml::unstorableTextFailsTheSave()
{
    const QString path = file(QStringLiteral("JvdBasicStore.DLL"));
    ado_xml::save(sampleGoods(), path);
    const QByteArray before = readFile(path);

    // XML cannot hold U+0000 or a lone surrogate: the save fails (after many rows have been
    // written to the temporary file) and the previous file stays.
    for (const QString& bad : {QString(QChar(0)), QString(QChar(0xD800)), QString(QChar(0xDC00)) + QLatin1Char('x')}) {
        // The cases are a NUL, a high surrogate at the end of the text and a low one without a
        // high one before it.
        MemTable t({col(QStringLiteral("s"), FieldType::String)});
        for (int i = 0; i < 50000; ++i)
            t.appendRow({QStringLiteral("filler %1 ").arg(i).repeated(10)});
        t.appendRow({QStringLiteral("a") + bad});
        QVERIFY_THROWS_EXCEPTION(AdoXmlError, ado_xml::save(t, path));
        QCOMPARE(readFile(path), before);
    }
    QVERIFY(leftovers().isEmpty());

    // A pair that makes one character outside the BMP is fine.
    MemTable ok({col(QStringLiteral("s"), FieldType::String)});
    ok.appendRow({QString::fromUcs4(U"\U0001F600 表情")});
    ado_xml::save(ok, path);
    compareTables(ado_xml::load(path), ok);
}

void TstAdoXml::dateOutsideFourDigitYearsFailsTheSave()
{
    // Such a year would be written as text the next load cannot read: refuse it at the save.
    const QString path = file(QStringLiteral("JvdPosVipCard.DLL"));
    ado_xml::save(sampleGoods(), path);
    const QByteArray before = readFile(path);
    // The nearest years outside the range: -1 because QDate has no year 0, and 10000 as the first
    // with five digits.
    for (int year : {-1, 10000}) {
        MemTable t({col(QStringLiteral("d"), FieldType::DateTime)});
        t.appendRow({QDateTime(QDate(year, 6, 1), QTime(8, 0))});
        QVERIFY_THROWS_EXCEPTION(AdoXmlError, ado_xml::save(t, path));
        QCOMPARE(readFile(path), before);
    }
    // The last millisecond of 9999 and the first of year 1 are still inside, and the path that
    // refused two saves accepts this one.
    MemTable edge({col(QStringLiteral("d"), FieldType::DateTime)});
    edge.appendRow({QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999))});
    edge.appendRow({QDateTime(QDate(1, 1, 1), QTime(0, 0))});
    ado_xml::save(edge, path);
    compareTables(ado_xml::load(path), edge);
}

QTEST_MAIN(TstAdoXml)
#include "tst_adoxml.moc"
