// The login's reading of the system variables, the Setting row and the value-added gift row.
#include "MemTable.h"
#include "ProgramExit.h"
#include "SystemVariables.h"
#include "TestDoubles.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QtTest>

using qpos::FieldType;
using qpos::MemColumn;
using qpos::MemTable;

// Registers SettingRow with Qt's meta-type system so that settingRow_data() can put whole rows in
// a test column and QFETCH can take them out again by type. The macro has to stand at global
// scope, outside the unnamed namespace below, and before the type is used as a column.
Q_DECLARE_METATYPE(SettingRow)

namespace {

// "key=value" rows; a bare "key" is a row whose value is null.
MemTable sysConfig(const QStringList& rows)
{
    // The column names are in lower case on purpose or not, but indexedLookupFindsFirstRow() asks
    // this same table for JvdSysVarID, so column lookup has to ignore case.
    MemTable t({MemColumn{QStringLiteral("jvdsysvarid")}, MemColumn{QStringLiteral("jvdvarvalue")}});
    for (const QString& r : rows) {
        // Splits at the first equals sign, so a value may hold further ones: "a=b=c" gives key "a"
        // and value "b=c". A trailing sign, as in "pos_prn_option=", gives an empty string, which
        // is a different input from the null of a bare key.
        const int eq = r.indexOf(QLatin1Char('='));
        if (eq < 0)
            t.appendRow({r, QVariant()});
        else
            t.appendRow({r.left(eq), r.mid(eq + 1)});
    }
    return t;
}

// Gives one row per branch number, in the order passed in. The name is the same in each row, so a
// test can tell the rows apart by number alone.
MemTable storage(const QStringList& branches)
{
    MemTable t({MemColumn{QStringLiteral("jvdbranchno")}, MemColumn{QStringLiteral("jvdbranchname")}});
    for (const QString& b : branches)
        t.appendRow({b, QStringLiteral("门店")});
    return t;
}

// Returns the gift table with its columns but no row, which is itself a tested case. Tests that
// need a gift append the values in exactly this column order.
MemTable promote()
{
    return MemTable({MemColumn{QStringLiteral("jvdpromoteid"), FieldType::Integer},
                     MemColumn{QStringLiteral("jvdpermitsend"), FieldType::Boolean},
                     MemColumn{QStringLiteral("jvdspilth"), FieldType::Decimal, -1, 16, 4},
                     MemColumn{QStringLiteral("jvdshouldplus"), FieldType::Decimal, -1, 16, 4},
                     MemColumn{QStringLiteral("jvdmercherdisesend")},
                     MemColumn{QStringLiteral("jvdmercherdisename")},
                     MemColumn{QStringLiteral("jvdmercherdiseprice"), FieldType::Decimal, -1, 16, 4}});
}

// The least a settings row needs to get past the station number test: a two-character number. The
// other fields keep their defaults, so a test sets just what it is about.
SettingRow station01()
{
    SettingRow s;
    s.Pos_NO = QStringLiteral("01");
    return s;
}

// The station variables by name, for the tables of expected values.
QVariant stateValue(const QString& name)
{
    // The map is static and built once, on the first call, while the globals change with each
    // test. It therefore holds functions that read the variable when called; stored values would
    // stay frozen at what the first test left behind.
    static const QHash<QString, std::function<QVariant()>> vars = {
        {"PrnMessage0", [] { return QVariant(PrnMessage[0]); }},
        {"PrnMessage1", [] { return QVariant(PrnMessage[1]); }},
        {"PrnMessage2", [] { return QVariant(PrnMessage[2]); }},
        {"PrnMessage3", [] { return QVariant(PrnMessage[3]); }},
        {"PrnMessage4", [] { return QVariant(PrnMessage[4]); }},
        {"PrnMessage5", [] { return QVariant(PrnMessage[5]); }},
        {"VipSaleMode", [] { return QVariant(VipSaleMode); }},
        {"PrnTitle", [] { return QVariant(PrnTitle); }},
        {"ShopTitle", [] { return QVariant(ShopTitle); }},
        {"PrnFooter", [] { return QVariant(PrnFooter); }},
        {"PrnTel", [] { return QVariant(PrnTel); }},
        {"PrnAddr", [] { return QVariant(PrnAddr); }},
        {"PrintTel", [] { return QVariant(PrintTel); }},
        {"PrintAddr", [] { return QVariant(PrintAddr); }},
        {"PrintStationInfo", [] { return QVariant(PrintStationInfo); }},
        {"MaxNumber", [] { return QVariant(MaxNumber); }},
        {"ForbidPack", [] { return QVariant(ForbidPack); }},
        {"PluFreshNo", [] { return QVariant(PluFreshNo); }},
        {"FreshCodeMode", [] { return QVariant(FreshCodeMode); }},
        {"AllowMultiPay", [] { return QVariant(AllowMultiPay); }},
        {"BranchNo", [] { return QVariant(BranchNo); }},
        {"CoinNo", [] { return QVariant(CoinNo); }},
        {"BillPrinterType", [] { return QVariant(BillPrinterType); }},
        {"BillPrinterPort", [] { return QVariant(BillPrinterPort); }},
        {"CustomerScreenType", [] { return QVariant(CustomerScreenType); }},
        {"CustomerScreenPort", [] { return QVariant(CustomerScreenPort); }},
        {"ReceiptPrintMode", [] { return QVariant(ReceiptPrintMode); }},
        {"IsPrintCode", [] { return QVariant(IsPrintCode); }},
        {"PosNo", [] { return QVariant(PosNo); }},
    };
    const auto it = vars.find(name);
    // A misspelt name in a table of expected values aborts the run here, instead of turning up as
    // a puzzling mismatch against an empty value.
    if (it == vars.end())
        qFatal("unknown station variable %s", qPrintable(name));
    return (*it)();
}

// Compares just the variables named in the map, so a data row can stay silent about the rest. It
// stops at the first mismatch in key order. QFAIL records the failure but returns from this
// function only, so the calling test carries on with its next statement.
void checkState(const QVariantMap& expected)
{
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QVariant actual = stateValue(it.key());
        if (actual != it.value())
            QFAIL(qPrintable(QStringLiteral("%1: got \"%2\", expected \"%3\"")
                                 .arg(it.key(), actual.toString(), it.value().toString())));
    }
}

} // namespace

// Runs LoadSystemVariables against small in-memory tables and then inspects the global station
// variables it writes. The helpers above build one argument each, checkState() reads the globals
// back by name, and a fake prompter shows which message boxes came up. Since the results live in
// globals, init() has to reset them before every run, and a test that wants earlier values must
// set them itself before loading.
class TestSystemVariables : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // variables written by the one before it.
    void init() { ResetStationState(); }

    void systemVariables_data();
    void systemVariables();
    void indexedLookupFindsFirstRow();
    void absentKeyKeepsEarlierValue();
    void maxNumberNotANumberRaises_data();
    void maxNumberNotANumberRaises();
    void settingRow_data();
    void settingRow();
    void stationNumber_data();
    void stationNumber();
    void giftRow();
    void emptyGiftTableLeavesGiftOff();
};

// Each row supplies the system variables, the branch numbers and the expected values. The settings
// row and the gift table are the same throughout, so a difference in outcome comes from the first
// two.
void TestSystemVariables::systemVariables_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("storageRows");
    QTest::addColumn<QVariantMap>("expected");

    // The two member modes are read through LoadStr rather than typed in, so the inputs and the
    // expected values follow the program's own strings.
    const QString memberPrice = LoadStr(64917);
    const QString memberDiscount = LoadStr(64918);
    // The larger number comes first, so that taking the first row (0007) can be told from taking
    // the lowest number (0003).
    const QStringList oneStore{QStringLiteral("0007"), QStringLiteral("0003")};

    // With no rows at all the load still has to leave usable values. The branch number ends as
    // 0001 because neither a variable nor a storage row offers one.
    QTest::newRow("no variables: defaults and presets")
        << QStringList{} << QStringList{}
        << QVariantMap{{"VipSaleMode", memberPrice}, {"PrintStationInfo", true}, {"PrintTel", false},
                       {"PrintAddr", false}, {"MaxNumber", 0.0}, {"AllowMultiPay", true}, {"BranchNo", "0001"},
                       {"CoinNo", "RMB"}, {"FreshCodeMode", "编码+金额"}, {"BillPrinterType", "无"},
                       {"BillPrinterPort", "lpt1"}, {"CustomerScreenType", "无"}, {"CustomerScreenPort", "com1"},
                       {"ReceiptPrintMode", 0}, {"IsPrintCode", false}, {"ShopTitle", ""}};
    // The blanks around the first line are dropped. Leaving out pos_message3 checks that a gap
    // stays a gap: the later lines keep their own places and do not move up.
    QTest::newRow("closing lines trimmed, the absent fourth empty")
        << QStringList{"pos_message0= 谢谢惠顾 ", "pos_message1=a", "pos_message2=b", "pos_message4=d",
                       "pos_message5=e"}
        << QStringList{}
        << QVariantMap{{"PrnMessage0", "谢谢惠顾"}, {"PrnMessage1", "a"}, {"PrnMessage2", "b"},
                       {"PrnMessage3", ""}, {"PrnMessage4", "d"}, {"PrnMessage5", "e"}};
    // Key lookup ignores case, and the telephone text keeps its outer blanks, unlike the closing
    // lines above.
    QTest::newRow("key in capitals") << QStringList{"POS_TEL= 0755-1234 "} << QStringList{}
                                     << QVariantMap{{"PrnTel", " 0755-1234 "}};
    // A row that exists with a null value is read as an empty text and raises no error.
    QTest::newRow("null value reads as empty") << QStringList{"pos_addr"} << QStringList{}
                                               << QVariantMap{{"PrnAddr", ""}};
    QTest::newRow("texts taken untrimmed")
        << QStringList{"pos_prn_footer= 欢迎再来 ", "pos_addr= 深圳 ", "forbidpack= 个,台 ",
                       "pos_plu_freshno= 22"}
        << QStringList{}
        << QVariantMap{{"PrnFooter", " 欢迎再来 "}, {"PrnAddr", " 深圳 "}, {"ForbidPack", " 个,台 "},
                       {"PluFreshNo", " 22"}};
    // One variable feeds two globals, and both receive the trimmed text.
    QTest::newRow("title trimmed and copied") << QStringList{"pos_prn_title=  好又多超市 "} << QStringList{}
                                              << QVariantMap{{"PrnTitle", "好又多超市"}, {"ShopTitle", "好又多超市"}};

    QTest::newRow("member discount stays") << QStringList{"VIPSaleMode=" + memberDiscount} << QStringList{}
                                           << QVariantMap{{"VipSaleMode", memberDiscount}};
    QTest::newRow("member discount with blanks") << QStringList{"vipsalemode=  " + memberDiscount + " "}
                                                 << QStringList{} << QVariantMap{{"VipSaleMode", memberDiscount}};
    QTest::newRow("member price with blanks") << QStringList{"VIPSaleMode= " + memberPrice + "  "} << QStringList{}
                                              << QVariantMap{{"VipSaleMode", memberPrice}};
    // A text that is neither of the two modes ends as member price, the same result as an absent
    // variable.
    QTest::newRow("unknown member mode") << QStringList{"VIPSaleMode=折扣"} << QStringList{}
                                         << QVariantMap{{"VipSaleMode", memberPrice}};

    // The third character decides: "101" and "001" both end in 1 and switch the station line on,
    // while "100" switches it off. The first two characters make no difference in these rows.
    QTest::newRow("prn_option 101") << QStringList{"pos_prn_option=101"} << QStringList{}
                                    << QVariantMap{{"PrintStationInfo", true}};
    QTest::newRow("prn_option 100") << QStringList{"pos_prn_option=100"} << QStringList{}
                                    << QVariantMap{{"PrintStationInfo", false}};
    QTest::newRow("prn_option 001") << QStringList{"pos_prn_option=001"} << QStringList{}
                                    << QVariantMap{{"PrintStationInfo", true}};
    // "1" and "11" are too short to have a third character, and that counts as off. An empty or
    // null value behaves differently: it keeps the default, which is on.
    QTest::newRow("prn_option 1") << QStringList{"pos_prn_option=1"} << QStringList{}
                                  << QVariantMap{{"PrintStationInfo", false}};
    QTest::newRow("prn_option 11") << QStringList{"pos_prn_option=11"} << QStringList{}
                                   << QVariantMap{{"PrintStationInfo", false}};
    QTest::newRow("prn_option empty") << QStringList{"pos_prn_option="} << QStringList{}
                                      << QVariantMap{{"PrintStationInfo", true}};
    QTest::newRow("prn_option null") << QStringList{"pos_prn_option"} << QStringList{}
                                     << QVariantMap{{"PrintStationInfo", true}};

    QTest::newRow("print tel and addr 1") << QStringList{"pos_PrintTel=1", "pos_printaddr=1"} << QStringList{}
                                          << QVariantMap{{"PrintTel", true}, {"PrintAddr", true}};
    // The flag must be exactly "1". A blank on either side, " 1" or "1 ", leaves it off, so these
    // values must not be trimmed before comparing.
    QTest::newRow("print tel with a blank") << QStringList{"pos_PrintTel= 1", "pos_PrintAddr=1 "} << QStringList{}
                                            << QVariantMap{{"PrintTel", false}, {"PrintAddr", false}};

    QTest::newRow("maxnumber decimal") << QStringList{"pos_maxnumber=99.5"} << QStringList{}
                                       << QVariantMap{{"MaxNumber", 99.5}};
    // Here outer blanks are accepted, and so is exponent notation: " 1e3 " becomes 1000.
    QTest::newRow("maxnumber with blanks") << QStringList{"pos_maxnumber= 1e3 "} << QStringList{}
                                           << QVariantMap{{"MaxNumber", 1000.0}};

    QTest::newRow("multi payment 0") << QStringList{"is_allow_multi_payment=0"} << QStringList{}
                                     << QVariantMap{{"AllowMultiPay", false}};
    QTest::newRow("multi payment 1") << QStringList{"is_allow_multi_payment=1"} << QStringList{}
                                     << QVariantMap{{"AllowMultiPay", true}};
    // An absent variable allows several payments, but a present one must be exactly "1" to do so.
    // The value " 1" therefore turns off what leaving the row out would have kept on.
    QTest::newRow("multi payment blank 1") << QStringList{"is_allow_multi_payment= 1"} << QStringList{}
                                           << QVariantMap{{"AllowMultiPay", false}};

    // A filled variable wins over the storage rows and is taken as it stands, with the trailing
    // blank of "0002 " kept.
    QTest::newRow("branch from the variable, untrimmed") << QStringList{"pos_JvdBranchNo=0002 "} << oneStore
                                                         << QVariantMap{{"BranchNo", "0002 "}};
    QTest::newRow("branch absent: first storage") << QStringList{} << oneStore
                                                  << QVariantMap{{"BranchNo", "0007"}};
    // An empty value counts as absent, so the branch comes from the first storage row.
    QTest::newRow("branch empty: first storage") << QStringList{"pos_jvdbranchno="} << oneStore
                                                 << QVariantMap{{"BranchNo", "0007"}};
    QTest::newRow("branch absent, no storage") << QStringList{} << QStringList{}
                                               << QVariantMap{{"BranchNo", "0001"}};
}

void TestSystemVariables::systemVariables()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, storageRows);
    QFETCH(QVariantMap, expected);
    // Has to exist before the load, so that any box the load puts up lands in the fake prompter.
    // The last check of the test then proves that ordinary values bring up none.
    qpos::test::FakeServices fakes;

    LoadSystemVariables(sysConfig(rows), storage(storageRows), station01(), promote());
    checkState(expected);
    QVERIFY(fakes.prompter.shown().empty());
}

void TestSystemVariables::indexedLookupFindsFirstRow()
{
    // The load indexes the key column; the first row of the table still wins, whatever its case.
    MemTable cfg = sysConfig({"POS_TEL=first", "pos_tel=second", "pos_Addr=addr"});
    // Builds the index first, so the lookups below run against an indexed column. With duplicate
    // keys that differ in case, the index must still lead to the earlier row.
    cfg.buildIndex(cfg.requireColumn(u"JvdSysVarID"));
    QCOMPARE(SysVarValue(cfg, QStringLiteral("pos_tel")), std::optional<QString>(QStringLiteral("first")));
    QCOMPARE(SysVarValue(cfg, QStringLiteral("POS_ADDR")), std::optional<QString>(QStringLiteral("addr")));
    // The whole key has to match: "pos_te" is a prefix of an existing key and finds nothing. The
    // result is an optional without a value, which differs from a found row with an empty text.
    QCOMPARE(SysVarValue(cfg, QStringLiteral("pos_te")), std::optional<QString>());
}

void TestSystemVariables::absentKeyKeepsEarlierValue()
{
    // A second run of the login keeps what an absent key does not replace; flags set first do not.
    qpos::test::FakeServices fakes;
    // Each seed differs from what a fresh load gives, so a kept value and a reset one cannot be
    // confused: 5 against 0, PrintTel true against false, AllowMultiPay false against true.
    PrnTel = QStringLiteral("earlier");
    MaxNumber = 5;
    PrintTel = true;
    AllowMultiPay = false;
    LoadSystemVariables(sysConfig({}), storage({}), station01(), promote());
    QCOMPARE(PrnTel, QStringLiteral("earlier"));
    QCOMPARE(MaxNumber, 5.0);
    QCOMPARE(PrintTel, false);
    QCOMPARE(AllowMultiPay, true);
}

void TestSystemVariables::maxNumberNotANumberRaises_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("comma") << "1,5";
    QTest::newRow("inf") << "inf";
    QTest::newRow("hex") << "0x10";
}

void TestSystemVariables::maxNumberNotANumberRaises()
{
    QFETCH(QString, value);
    qpos::test::FakeServices fakes;
    bool raised = false;
    try {
        // The fresh-goods variable is supplied along with the bad number. If it is still empty
        // afterwards, the load stopped at the number and did not go on past it.
        LoadSystemVariables(sysConfig({"pos_maxnumber=" + value, "pos_plu_freshno=22"}), storage({}), station01(),
                            promote());
    } catch (const SystemVariableError&) {
        raised = true;
    }
    QVERIFY(raised);
    // Zero is the value from before the load, so a refused text must not leave a partial result
    // such as 1 from "1,5".
    QCOMPARE(MaxNumber, 0.0);
    QVERIFY(PluFreshNo.isEmpty()); // the steps after it did not run
    QVERIFY(fakes.prompter.shown().empty());
}

void TestSystemVariables::settingRow_data()
{
    QTest::addColumn<SettingRow>("row");
    QTest::addColumn<QVariantMap>("expected");

    SettingRow s = station01();
    // Empty device fields must not overwrite the presets with empty texts. This is the baseline
    // for the rows below.
    QTest::newRow("empty printer and display port keep presets")
        << s << QVariantMap{{"BillPrinterType", "无"}, {"BillPrinterPort", "lpt1"}, {"CustomerScreenType", "无"},
                            {"CustomerScreenPort", "com1"}, {"ReceiptPrintMode", 0}, {"IsPrintCode", false},
                            {"PosNo", "01"}};

    // Starts again from a fresh row so that no field from the previous case carries over. Qt Test
    // has stored its own copy of the earlier row, so changing s does not alter it.
    s = station01();
    s.BillPrinterType = QStringLiteral(" EPSON TM-U220 ");
    s.BillPrinterInterface = QStringLiteral(" COM2 ");
    s.CustomerScreenType = QStringLiteral(" 8段数码 ");
    s.CustomerScreenInterface = QStringLiteral("com3 ");
    s.IsPrintCode = true;
    QTest::newRow("devices trimmed")
        << s << QVariantMap{{"BillPrinterType", "EPSON TM-U220"}, {"BillPrinterPort", "COM2"},
                            {"CustomerScreenType", "8段数码"}, {"CustomerScreenPort", "com3"}, {"IsPrintCode", true}};

    s = station01();
    // Both a port and a share name are filled in, with the switch on. The result is built from the
    // share name, and its outer blanks are kept, unlike those of the device fields above.
    s.BillPrinterInterface = QStringLiteral("lpt2");
    s.IsWindowPrint = true;
    s.PrintName = QStringLiteral(" POS58 ");
    QTest::newRow("shared printer wins over the port") << s << QVariantMap{{"BillPrinterPort", "\\\\127.0.0.1\\ POS58 "}};

    // Only the switch changes; the share name is still there. The port wins again, so a filled
    // name alone must not select the shared printer.
    s.IsWindowPrint = false;
    QTest::newRow("share name without the switch") << s << QVariantMap{{"BillPrinterPort", "lpt2"}};

    // The text is trimmed and then has to match in full. " 结算时打印小票 " with blanks still gives 1,
    // while the shortened "结算时打印" gives 0. Unknown and empty texts thus end in the same mode as
    // "扫描时打印小票".
    const std::pair<const char*, int> modes[] = {{"结算时打印报表", 2}, {" 结算时打印小票 ", 1}, {"扫描时打印小票", 0},
                                                 {"结算时打印", 0}, {"", 0}};
    for (const auto& [text, mode] : modes) {
        s = station01();
        s.PrintMode = QString::fromUtf8(text);
        QTest::addRow("print mode '%s'", text) << s << QVariantMap{{"ReceiptPrintMode", mode}};
    }

    // Letters are allowed in a station number, so PosNo has to remain a text and cannot be
    // converted to an integer.
    s = station01();
    s.Pos_NO = QStringLiteral("A1");
    QTest::newRow("station number taken as stored") << s << QVariantMap{{"PosNo", "A1"}};
}

void TestSystemVariables::settingRow()
{
    QFETCH(SettingRow, row);
    QFETCH(QVariantMap, expected);
    qpos::test::FakeServices fakes;
    // The other tables are empty, so the values checked come from the settings row or from
    // presets.
    LoadSystemVariables(sysConfig({}), storage({}), row, promote());
    checkState(expected);
}

// The number passes when it has exactly two characters, whatever they are. " 1" passes because the
// blank counts, while "1" and "001" fail. hasRow separates a missing settings row from a row with
// an empty number; both must fail.
void TestSystemVariables::stationNumber_data()
{
    QTest::addColumn<bool>("hasRow");
    QTest::addColumn<QString>("posNo");
    QTest::addColumn<bool>("passes");

    QTest::newRow("01") << true << "01" << true;
    QTest::newRow("A1") << true << "A1" << true;
    QTest::newRow("blank and digit") << true << " 1" << true;
    QTest::newRow("1") << true << "1" << false;
    QTest::newRow("001") << true << "001" << false;
    QTest::newRow("empty") << true << "" << false;
    QTest::newRow("no settings row") << false << "" << false;
}

void TestSystemVariables::stationNumber()
{
    QFETCH(bool, hasRow);
    QFETCH(QString, posNo);
    QFETCH(bool, passes);
    qpos::test::FakeServices fakes;

    MemTable gift = promote();
    // The gift row permits sending, which makes PromotePermitSend a marker for how far the load
    // got: true after a full run, false if it ended at the station number.
    gift.appendRow({1, true, 100.0, 5.0, "G1", "赠品", 20.0});
    std::optional<SettingRow> row;
    if (hasRow) {
        row = station01();
        row->Pos_NO = posNo;
    }
    // Set beforehand so that the failing cases can show the load taking the login back.
    LoginOK = true;

    std::optional<int> exitCode;
    // An answer is queued just for the cases that must put up a box. The passing cases check that
    // none was shown.
    if (!passes)
        fakes.prompter.answer(qpos::PromptAnswer::Ok);
    try {
        // Ending the program arrives here as a ProgramExit exception, so the test can go on and
        // look at the state left behind. The code is kept in an optional merely to record that the
        // exit happened; its value is not checked.
        LoadSystemVariables(sysConfig({}), storage({}), row, gift);
    } catch (const qpos::ProgramExit& e) {
        exitCode = e.code;
    }

    if (passes) {
        QVERIFY(!exitCode);
        QVERIFY(fakes.prompter.shown().empty());
        // For " 1" this also shows that the leading blank is stored and not trimmed away.
        QCOMPARE(PosNo, posNo);
        QVERIFY(PromotePermitSend);
        return;
    }
    QVERIFY(exitCode);
    QCOMPARE(LoginOK, false);
    // Must come before front() is called: on a mismatch QCOMPARE leaves the test, so front() is
    // not reached on an empty list.
    QCOMPARE(fakes.prompter.shown().size(), std::size_t(1));
    const qpos::test::Prompt& box = fakes.prompter.shown().front();
    QCOMPARE(box.caption, LoadStr(64886));
    QCOMPARE(box.text, LoadStr(64974));
    QCOMPARE(box.icon, qpos::PromptIcon::Stop);
    QVERIFY(!PromotePermitSend); // the gift row comes after the test
}

void TestSystemVariables::giftRow()
{
    qpos::test::FakeServices fakes;
    MemTable gift = promote();
    // Number and name carry outer blanks that must be gone afterwards. The second row differs in
    // every field and forbids sending, so a load that took the last row would fail the checks
    // below.
    gift.appendRow({1, true, 100.0, 5.5, " G100 ", " 保温杯 ", 39.9});
    gift.appendRow({2, false, 1.0, 1.0, "G2", "其他", 1.0});
    LoadSystemVariables(sysConfig({}), storage({}), station01(), gift);
    QCOMPARE(PromotePermitSend, true);
    QCOMPARE(PromoteSpilth, 100.0);
    QCOMPARE(PromoteShouldPlus, 5.5);
    QCOMPARE(PromoteGoodsNo, QStringLiteral("G100"));
    QCOMPARE(PromoteGoodsName, QStringLiteral("保温杯"));
    QCOMPARE(PromoteGoodsPrice, 39.9);

    // Loads a second time without a reset in between. The first gift is still in the globals, so a
    // null field has to overwrite it with false, zero or an empty text; skipping nulls would leave
    // G100 and 39.9 standing.
    MemTable nulls = promote();
    nulls.appendRow({1, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    LoadSystemVariables(sysConfig({}), storage({}), station01(), nulls);
    QCOMPARE(PromotePermitSend, false);
    QCOMPARE(PromoteSpilth, 0.0);
    QCOMPARE(PromoteGoodsNo, QString());
    QCOMPARE(PromoteGoodsPrice, 0.0);
}

void TestSystemVariables::emptyGiftTableLeavesGiftOff()
{
    qpos::test::FakeServices fakes;
    // Seeds an earlier gift. With no gift row the load clears the permission but leaves amount and
    // goods number as they were, so those values mean nothing unless PromotePermitSend is true.
    PromotePermitSend = true;
    PromoteSpilth = 50;
    PromoteGoodsNo = QStringLiteral("G9");
    LoadSystemVariables(sysConfig({}), storage({}), station01(), promote());
    QCOMPARE(PromotePermitSend, false);
    QCOMPARE(PromoteSpilth, 50.0);
    QCOMPARE(PromoteGoodsNo, QStringLiteral("G9"));
}

// Supplies main() for this test program. The moc file is included after it because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestSystemVariables)
#include "tst_systemvariables.moc"
