// The station state and the shared routines.
#include "IniFile.h"
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "MemTable.h"
#include "ServerConnection.h"
#include "StationConfig.h"
#include "TestDoubles.h"
#include "untGlobal.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray kKey = QByteArrayLiteral("test-key-untglobal");

QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// A fresh local database with the station's schema, installed as LocalConn.
struct LocalFixture {
    // Declared before db so that it is destroyed after it: members go in reverse order, and the
    // database has to be closed before its directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<qpos::LocalDatabase> db;
    LocalFixture()
    {
        const QString path = dir.filePath(QStringLiteral("ZelkPos.Dll"));
        createLocalDatabase(path, kKey);
        db = std::make_unique<qpos::LocalDatabase>(path, kKey);
        LocalConn = db.get();
    }
    // LocalConn does not own the database. It is cleared before the members are destroyed, so that
    // it is not left pointing at a deleted object.
    ~LocalFixture() { LocalConn = nullptr; }
};

} // namespace

// The routines share global state: LocalConn, ServerConn, PosNo, the key texts and the station
// configuration. Each test therefore starts from ResetStationState, and those that need a database
// or a clock set up a LocalFixture or FakeServices for their own scope.
class TestUntGlobal : public QObject {
    Q_OBJECT

private slots:
    void init() { ResetStationState(); }
    // One test below installs another scrambling key. Restoring the defaults here keeps it from
    // reaching later tests, even if that test stops at a failed check.
    void cleanup() { setStation(StationConfig::defaults()); }

    void stateStartsEmpty();
    void encryptStrRoundTrips_data();
    void encryptStrRoundTrips();
    void encryptStrAlgorithm();
    void encryptStrEmptyKeyTakesStationKey();
    void scrambledPasswordThroughIniFile();
    void padStr_data();
    void padStr();
    void makeFlowNoExamples_data();
    void makeFlowNoExamples();
    void makeFlowNoNeverRepeats();
    void makeFlowNoClockSetBack();
    void makeTimeStamp();
    void newNumbersSkipStoredSales();
    void brackets_data();
    void brackets();
    void getLocalIP();
    void loadFunctionKeysEmptySetting();
    void loadFunctionKeysFromRow();
    void clearHungSales();
    void clearHungSalesWithoutDatabase();
    void clearSaleTemp();
    void serverRoutinesWithoutConnection();
};

// init() has already reset everything, so the globals are filled first; otherwise the checks would
// pass even if ResetStationState did nothing.
void TestUntGlobal::stateStartsEmpty()
{
    CashierRights = QStringLiteral("11111111111111111111111111");
    IsLinked = true;
    KeyQuantity = QStringLiteral("q");
    AllKeys = QStringLiteral("q");
    PrnMessage[5] = QStringLiteral("谢谢");
    MaxNumber = 9;
    ResetStationState();
    QVERIFY(CashierRights.isEmpty());   // before a login every right is refused
    QVERIFY(!IsLinked);
    QVERIFY(KeyQuantity.isEmpty() && AllKeys.isEmpty());
    QVERIFY(PrnMessage[5].isEmpty());
    QCOMPARE(MaxNumber, 0.0);
    QVERIFY(ServerConn == nullptr && LocalConn == nullptr);
}

void TestUntGlobal::encryptStrRoundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("abc") << QStringLiteral("abc");
    QTest::newRow("Chinese") << QStringLiteral("收银员密码甲乙丙");
    QTest::newRow("longer than the key") << QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEF");
    // The character is stored as D83D DE00. Only the low four bits change, so both halves stay
    // inside their surrogate ranges and the result is still a valid pair.
    QTest::newRow("surrogate pair") << QStringLiteral("pw\U0001F600x");
    QTest::newRow("punctuation") << QStringLiteral("a;b,c\"d=e f'g");
}

void TestUntGlobal::encryptStrRoundTrips()
{
    QFETCH(QString, text);
    // "0" scrambles and "1" unscrambles; an empty key stands for the station key.
    const QString scrambled = EncryptStr(text, QStringLiteral("0"), QString());
    QCOMPARE(scrambled.size(), text.size());
    QVERIFY(scrambled != text);
    QCOMPARE(EncryptStr(scrambled, QStringLiteral("1"), QString()), text);
    // only the low four bits of each code unit change
    for (qsizetype i = 0; i < text.size(); ++i)
        QCOMPARE(scrambled.at(i).unicode() & ~0xF, text.at(i).unicode() & ~0xF);
}

void TestUntGlobal::encryptStrAlgorithm()
{
    QCOMPARE(EncryptStr(QString(), QStringLiteral("0"), QString()), QString());
    // 'a' ^ 'Q' (low nibbles 1 ^ 1), 'b' ^ 'u' (2 ^ 5), 'c' ^ 'o' (3 ^ F)
    QCOMPARE(EncryptStr(QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("QuorvelPosDbIniScramKeyX")),
             QStringLiteral("`gl"));
    // the key position wraps after the last key character
    const QString text(30, QLatin1Char('a'));
    const QString key = QStringLiteral("QuorvelPosDbIniScramKeyX");
    const QString scrambled = EncryptStr(text, QStringLiteral("0"), key);
    // With a 24-character key, position 24 uses key character 0 again and position 29 uses
    // character 5. Position 23 still uses the last one, X, whose low bits 8 turn a into i, while
    // position 0 gives a backquote, so a wrap one step early would show.
    QCOMPARE(scrambled.at(24), scrambled.at(0));
    QCOMPARE(scrambled.at(29), scrambled.at(5));
    QVERIFY(scrambled.at(23) != scrambled.at(0));
}

void TestUntGlobal::encryptStrEmptyKeyTakesStationKey()
{
    const QString text = QStringLiteral("secret");
    QCOMPARE(EncryptStr(text, QStringLiteral("0"), QString()),
             EncryptStr(text, QStringLiteral("0"), QStringLiteral("QuorvelPosDbIniScramKeyX")));
    StationConfig config = StationConfig::defaults();
    config.dbIniKey = QStringLiteral("ZyxwvutsrqponmlkjihgfedC");
    setStation(config);
    // The key is looked up at each call, so a new station configuration counts at once.
    QCOMPARE(EncryptStr(text, QStringLiteral("0"), QString()),
             EncryptStr(text, QStringLiteral("0"), QStringLiteral("ZyxwvutsrqponmlkjihgfedC")));
    // The keys must differ in their low four bits to give different results: Q has 1 and Z has A,
    // so already the first letter comes out differently.
    QVERIFY(EncryptStr(text, QStringLiteral("0"), QString())
            != EncryptStr(text, QStringLiteral("0"), QStringLiteral("QuorvelPosDbIniScramKeyX")));
}

void TestUntGlobal::scrambledPasswordThroughIniFile()
{
    // Pick the scrambled forms first: what DB.ini holds must carry ; , " = and blanks.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DB.ini"));
    // The last two begin or end with a blank once scrambled.
    const QStringList stored = {QStringLiteral("x;y,z\"w=v u"), QStringLiteral("密;码,\"= 口令"),
                                QStringLiteral(" abc"), QStringLiteral("abc ")};
    QStringList passwords;
    qpos::IniFile ini(path);
    for (int i = 0; i < stored.size(); ++i) {
        passwords << EncryptStr(stored[i], QStringLiteral("1"), QString());
        QCOMPARE(EncryptStr(passwords[i], QStringLiteral("0"), QString()), stored[i]);
        ini.writeString(QStringLiteral("conn"), QStringLiteral("PassWord%1").arg(i), EncryptStr(passwords[i], "0", {}));
    }
    // Octal 0600: only the owner may read or write the file.
    ini.save(0600);

    // Loaded into a second object, so the values come from the file and not from what ini still
    // holds in memory. Separators, quotes and outer blanks must come back unchanged, since a lost
    // leading blank would shift every later character against the key.
    const qpos::IniFile back = qpos::IniFile::load(path);
    for (int i = 0; i < stored.size(); ++i) {
        const QString read = back.readString(QStringLiteral("conn"), QStringLiteral("PassWord%1").arg(i));
        QCOMPARE(read, stored[i]);
        QCOMPARE(EncryptStr(read, QStringLiteral("1"), QString()), passwords[i]);
    }
}

// count is the number of fill characters to add, not the final width: 7 with 2 zeros gives three
// characters, and the rights string of 2 grows by 24 to 26. Zero and negative counts add nothing.
void TestUntGlobal::padStr_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<bool>("atLeft");
    QTest::addColumn<QString>("expected");
    QTest::newRow("left") << "7" << 2 << "0" << true << "007";
    QTest::newRow("right") << "7" << 2 << "0" << false << "700";
    QTest::newRow("zero") << "7" << 0 << "0" << true << "7";
    QTest::newRow("negative") << "7" << -3 << "0" << false << "7";
    QTest::newRow("rights to 26") << "11" << 24 << "0" << false << "11000000000000000000000000";
    QTest::newRow("Chinese fill") << "甲" << 1 << "乙" << true << "乙甲";
}

void TestUntGlobal::padStr()
{
    QFETCH(QString, s);
    QFETCH(int, count);
    QFETCH(QString, fill);
    QFETCH(bool, atLeft);
    QFETCH(QString, expected);
    QCOMPARE(PadStr(s, count, fill.at(0), atLeft), expected);
}

// A number has eleven digits: two for the year, three for the day of the year, five for the second
// of the day and one for the tenth of a second, cut and not rounded. 9 February, 0:00:05.350 gives
// 26, day 31 + 9 = 040, second 00005 and tenth 3.
void TestUntGlobal::makeFlowNoExamples_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");
    QTest::newRow("new year, 99 ms") << at(2026, 1, 1, 0, 0, 0, 99) << "26001000000";
    QTest::newRow("leap year's last moment") << at(2024, 12, 31, 23, 59, 59, 999) << "24366863999";
    QTest::newRow("9 Feb, 350 ms") << at(2026, 2, 9, 0, 0, 5, 350) << "26040000053";
    QTest::newRow("exactly 100 ms") << at(2026, 7, 4, 12, 0, 0, 100) << "26185432001";
}

void TestUntGlobal::makeFlowNoExamples()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    qpos::test::FakeServices fakes;
    fakes.clock.set(now);
    QCOMPARE(MakeFlowNo(), expected);
    QVERIFY(fakes.pause.pauses().empty());
}

void TestUntGlobal::makeFlowNoNeverRepeats()
{
    qpos::test::FakeServices fakes;
    fakes.clock.set(at(2026, 5, 20, 14, 30, 0, 40));   // the clock stands still
    QStringList issued;
    // Each number uses up one tenth of a second, so the 30 calls run from tenth 0 of second 52200
    // to tenth 9 of second 52202, which is 26140522029.
    for (int i = 0; i < 30; ++i)
        issued << MakeFlowNo();
    QCOMPARE(QSet<QString>(issued.begin(), issued.end()).size(), issued.size());
    QCOMPARE(issued.first(), QStringLiteral("26140522000"));
    QCOMPARE(issued.at(1), QStringLiteral("26140522001"));   // waited 60 ms for the next tenth
    QCOMPARE(fakes.pause.pauses().front(), 60);
    for (int i = 1; i < issued.size(); ++i)
        QVERIFY(issued[i] > issued[i - 1]);
}

void TestUntGlobal::makeFlowNoClockSetBack()
{
    qpos::test::FakeServices fakes;
    fakes.clock.set(at(2026, 6, 1, 8, 0, 0, 0));
    const QString first = MakeFlowNo();
    const QString second = MakeFlowNo();
    QCOMPARE(second, QStringLiteral("26152288001"));

    // set back to the start: both values were issued, so it waits past them
    fakes.clock.set(at(2026, 6, 1, 8, 0, 0, 0));
    const QString third = MakeFlowNo();
    QCOMPARE(third, QStringLiteral("26152288002"));

    // set back to a time of which nothing was issued: the smaller value comes at once
    const size_t pausesBefore = fakes.pause.pauses().size();
    fakes.clock.set(at(2026, 6, 1, 7, 0, 0, 0));
    // 7:00 is second 25200. That the smaller number is accepted shows that issued values are
    // remembered one by one; a rule of always going above the last one would have to wait an hour.
    QCOMPARE(MakeFlowNo(), QStringLiteral("26152252000"));
    QCOMPARE(fakes.pause.pauses().size(), pausesBefore);
    QVERIFY(first != second && second != third);
}

void TestUntGlobal::makeTimeStamp()
{
    qpos::test::FakeServices fakes;
    fakes.clock.set(at(2026, 3, 5, 9, 4, 7, 45));
    // The stamp is year, month, day, hour, minute, second and three digits of milliseconds: 2026
    // 03 05 09 04 07 045.
    QCOMPARE(MakeTimeStamp(), QStringLiteral("20260305090407045"));
    QCOMPARE(MakeTimeStamp(), QStringLiteral("20260305090407046"));   // same millisecond: waits for the next
    fakes.clock.set(at(2026, 3, 5, 9, 4, 7, 45));                      // clock set back onto an issued value
    QCOMPARE(MakeTimeStamp(), QStringLiteral("20260305090407047"));
    fakes.clock.set(at(987, 11, 2, 23, 0, 0, 0));
    QCOMPARE(MakeTimeStamp(), QStringLiteral("9871102230000000"));  // year without leading zeros
}

// A later run (nothing issued yet) whose clock was set back over sales still stored: the numbers they
// carry are passed over, whichever table holds them.
void TestUntGlobal::newNumbersSkipStoredSales()
{
    LocalFixture local;
    PosNo = QStringLiteral("07");
    qpos::test::FakeServices fakes;
    const QDateTime stored = at(2027, 4, 2, 10, 0, 0, 0);
    const QString stem = QStringLiteral("27092360000");   // 2 April 2027, 10:00:00.0
    // The stem does not fit 32 bits, hence toLongLong. Adding tenths as a number also carries into
    // the seconds: stemAt(-1) is 27092359999, the last tenth before ten o'clock.
    auto stemAt = [&](int tenths) { return QString::number(stem.toLongLong() + tenths); };

    RetailMRow sale;
    // The tables hold the station number in front of the number that MakeFlowNo returns, so its
    // search has to put PosNo before a candidate. Tenths 0, 1 and 2 are taken by a sale, a sale
    // line and a hung sale.
    sale.JvdFlow_no = PosNo + stemAt(0);
    RetailMTable(*local.db).append(sale);
    RetailDRow line;
    line.JvdFlow_no = PosNo + stemAt(1);
    RetailDTable(*local.db).append(line);
    HungUpMRow hung;
    hung.FlowNO = PosNo + stemAt(2);
    HungUpMTable(*local.db).append(hung);
    RetailMRow otherStation;   // the same stem under another station number is another sale number
    otherStation.JvdFlow_no = QStringLiteral("08") + stemAt(3);
    RetailMTable(*local.db).append(otherStation);
    RetailMRow exchange;
    exchange.JvdFlow_no = QStringLiteral("20270402100000000");
    RetailMTable(*local.db).append(exchange);

    fakes.clock.set(stored);
    QCOMPARE(MakeFlowNo(), stemAt(3));
    fakes.clock.set(stored);
    QCOMPARE(MakeTimeStamp(), QStringLiteral("20270402100000001"));

    // Without a local database only this run's numbers count.
    LocalConn = nullptr;
    fakes.clock.set(stored.addMSecs(-100));
    QCOMPARE(MakeFlowNo(), stemAt(-1));
}

// The code is the text between the brackets, or the whole entry when there is no closed pair with
// something in it, so none of these entries gives an empty code. The name is what stands before
// the first open bracket, which is nothing for (01).
void TestUntGlobal::brackets_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("name(code)") << "现金(01)" << "01" << "现金";
    QTest::newRow("empty brackets") << "现金()" << "现金()" << "现金";
    QTest::newRow("no brackets") << "现金" << "现金" << "现金";
    QTest::newRow("close before open") << "A)B(C" << "A)B(C" << "A)B";
    QTest::newRow("two pairs") << "A(1)(2)" << "1" << "A";
    QTest::newRow("code only") << "(01)" << "01" << "";
    QTest::newRow("open only") << "信用卡(" << "信用卡(" << "信用卡";
}

void TestUntGlobal::brackets()
{
    QFETCH(QString, entry);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(ExtractBracketCode(entry), code);
    QCOMPARE(ExtractBracketName(entry), name);
}

void TestUntGlobal::getLocalIP()
{
    qpos::test::FakeServices fakes;
    fakes.hostInfo.addresses = {QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.2")};
    // The addresses are joined in order with nothing between them, so the result is a usable
    // address only when there is just one.
    QCOMPARE(GetLocalIP(), QStringLiteral("192.168.1.510.0.0.2"));
    fakes.hostInfo.addresses.clear();   // the name does not resolve
    QCOMPARE(GetLocalIP(), QString());
}

void TestUntGlobal::loadFunctionKeysEmptySetting()
{
    LocalFixture local;
    LoadFunctionKeys();
    // One place for each of the modes 1 to 26. An unset key is a blank and not an empty text,
    // which would shift all later places.
    QCOMPARE(AllKeys, QString(26, QLatin1Char(' ')));
    QCOMPARE(KeyQuantity, QStringLiteral(" "));
    QCOMPARE(KeyHuanhuo, QStringLiteral(" "));
}

void TestUntGlobal::loadFunctionKeysFromRow()
{
    LocalFixture local;
    SettingRow row;
    row.Pos_NO = QStringLiteral("01");
    row.Key_Quantity = QStringLiteral("Q");
    row.Key_Price = QStringLiteral("p");
    row.Key_CheckOut = QStringLiteral("+");
    row.Key_RMB = QStringLiteral("R");          // not read: mode 11 has no key
    row.Key_PaymentForm = QStringLiteral("F");  // not read: mode 23 has no key
    row.Key_SaveCard = QStringLiteral("S");     // not read: mode 22 has no key
    row.Key_ChangePassword = QStringLiteral("W");
    row.Key_huanhuo = QStringLiteral("H");
    row.Key_Zzzs = QStringLiteral("zz");        // one character per mode, or the positions shift
    SettingTable(*LocalConn).save(row);

    LoadFunctionKeys();
    QCOMPARE(KeyQuantity, QStringLiteral("q"));
    QCOMPARE(KeyRMB, QStringLiteral(" "));
    QCOMPARE(AllKeys.size(), 26);
    // q and p take places 1 and 2, seven blanks fill 3 to 9, + is 10, ten blanks fill 11 to 20, w
    // is 21, three blanks fill 22 to 24, and z and h are 25 and 26. Letters come out small, and of
    // zz only one z is kept.
    const QString expected = QStringLiteral("qp") + QString(7, QLatin1Char(' ')) + QStringLiteral("+")
        + QString(10, QLatin1Char(' ')) + QStringLiteral("w") + QString(3, QLatin1Char(' ')) + QStringLiteral("zh");
    QCOMPARE(AllKeys, expected);
    QCOMPARE(AllKeys.indexOf(QLatin1Char('q')) + 1, 1);    // mode 1, quantity
    QCOMPARE(AllKeys.indexOf(QLatin1Char('w')) + 1, 21);   // mode 21, password change
    QCOMPARE(AllKeys.indexOf(QLatin1Char('h')) + 1, 26);   // mode 26, exchange
}

void TestUntGlobal::clearHungSales()
{
    LocalFixture local;
    HungUpMTable hungM(*LocalConn);
    HungUpDTable hungD(*LocalConn);
    for (int sale = 1; sale <= 3; ++sale) {
        HungUpMRow m;
        m.FlowNO = QStringLiteral("012604000005%1").arg(sale);
        hungM.append(m);
        for (int line = 0; line < 2; ++line) {
            HungUpDRow d;
            d.FlowNO = m.FlowNO;
            d.g_BarCode = QStringLiteral("69%1%2").arg(sale).arg(line);
            hungD.append(d);
        }
    }
    QCOMPARE(hungM.count(), 3);
    QCOMPARE(hungD.count(), 6);
    QVERIFY(ClearHungSales());
    QCOMPARE(hungM.count(), 0);
    QCOMPARE(hungD.count(), 0);
}

void TestUntGlobal::clearHungSalesWithoutDatabase()
{
    LocalConn = nullptr;
    QVERIFY(!ClearHungSales());   // reported through the result, nothing thrown
}

void TestUntGlobal::clearSaleTemp()
{
    LocalFixture local;
    RetailTempRow line;
    line.g_BarCode = QStringLiteral("6901");
    RetailTempTable(*LocalConn).append(line);
    RetailTempTable(*LocalConn).append(line);
    RetailPresentRow rule;
    rule.item_no = QStringLiteral("6901");
    RetailPresentTable(*LocalConn).append(rule);
    CurPresentRow gift;
    gift.g_BarCode = QStringLiteral("6902");
    CurPresentTable(*LocalConn).append(gift);

    ClearSaleTemp();
    QCOMPARE(RetailTempTable(*LocalConn).count(), 0);
    QCOMPARE(RetailPresentTable(*LocalConn).count(), 0);
    QCOMPARE(CurPresentTable(*LocalConn).count(), 1);   // the gift lines are not touched

    LocalConn = nullptr;
    // Unlike ClearHungSales, which answers false, this routine throws when there is no local
    // database, so its callers have to be ready for the exception.
    QVERIFY_THROWS_EXCEPTION(qpos::LocalDbError, ClearSaleTemp());
}

void TestUntGlobal::serverRoutinesWithoutConnection()
{
    // Failures are thrown, never turned into an empty value or a false result.
    qpos::MemTable table;
    ServerConn = nullptr;
    QVERIFY_THROWS_EXCEPTION(qpos::ServerError,
                             GetLookupValue(QStringLiteral("select 1 as x"), {}, QStringLiteral("x"), "INTEGER"));
    QVERIFY_THROWS_EXCEPTION(qpos::ServerError, OpenADODataSet(table, QStringLiteral("select 1")));
    // Default-constructed and not opened: a connection object without a session must fail just as
    // a null pointer does. It is tried through the global and, for OpenADODataSet, as an explicit
    // argument.
    qpos::ServerConnection closed;
    ServerConn = &closed;
    QVERIFY_THROWS_EXCEPTION(qpos::ServerError,
                             GetLookupValue(QStringLiteral("select ? as x"), {1}, QStringLiteral("x"), "INTEGER"));
    QVERIFY_THROWS_EXCEPTION(qpos::ServerError, OpenADODataSet(table, QStringLiteral("select 1"), {}, &closed));
    // closed is about to go out of scope, and the global must not keep its address.
    ServerConn = nullptr;
}

QTEST_MAIN(TestUntGlobal)
#include "tst_untglobal.moc"
