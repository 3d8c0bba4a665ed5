// The message table, the mode names, the one format routine and the message-box helpers.
#include "TestDoubles.h"
#include "untConstant.h"

#include <QTest>

using qpos::PromptAnswer;
using qpos::PromptButtons;
using qpos::PromptIcon;

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the rows
// for the slot named the same without that ending, so the two names must stay in step; the test
// then runs once for each row.
class TestUntConstant : public QObject {
    Q_OBJECT

private slots:
    void messageTexts_data();
    void messageTexts();
    void unknownIdsAreEmpty();
    void characterSets();
    void modeNames_data();
    void modeNames();
    void formatMsg_data();
    void formatMsg();
    void formatMsgNeverReadsArgumentsAsPatterns();
    void showMsgUsesTheCommonCaption();
};

// Each row pins one text exactly as stored: blanks and CR line breaks are part of the value,
// because messageTexts compares whole strings. 64832 and 64991 are the two ends of the range that
// unknownIdsAreEmpty scans.
void TestUntConstant::messageTexts_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("64882 leading blank, CR") << 64882 << QStringLiteral(" 系统没有定义收银员信息，\r请在后台中定义后重新启动！");
    QTest::newRow("64901 eight blanks, five placeholders")
        << 64901
        << QStringLiteral("        当前消费额<%f>高于<%f>，顾客只需\r再加<%f>元即可获赠价值<%f>的<%s>商品.\r\r您确认要进行该项操作吗？");
    QTest::newRow("64908 eight blanks") << 64908
                                         << QStringLiteral("        系统设置中不允许使用该功能。要启\r用该功能请在后台 <前台POS机设置> 中设置。");
    QTest::newRow("64971 leading blank") << 64971 << QStringLiteral(" 第[%d]次错误尝试！");
    QTest::newRow("64972 leading blank") << 64972 << QStringLiteral(" 您已进行了三次错误尝试！\r很抱歉，您不能登录本系统！");
    QTest::newRow("64974 blanks after CR") << 64974 << QStringLiteral("本机台号应当设为不重复的两位数字！\r       您需要重新设置。");
    QTest::newRow("64849 doubled character") << 64849 << QStringLiteral("换货    ,请请按相应说明操作!");
    QTest::newRow("64852 missing bracket") << 64852 << QStringLiteral("输入错误15)！");
    QTest::newRow("64920 blanks both ends") << 64920 << QStringLiteral("  收银台 : ");
    QTest::newRow("64864 trailing blanks") << 64864 << QStringLiteral("营业员  ");
    QTest::newRow("64886 caption") << 64886 << QStringLiteral("提示");
    QTest::newRow("64963 inner blank") << 64963 << QStringLiteral("销 售");
    QTest::newRow("64957 value") << 64957 << QStringLiteral("SAV");
    QTest::newRow("64932 money placeholder") << 64932 << QStringLiteral("请注意：该卡[%s]尚有余额[%m]！");
    QTest::newRow("64832 first") << 64832 << QStringLiteral("输入字符超过二十个！");
    QTest::newRow("64991 last") << 64991 << QStringLiteral("当前不允许从模式 <%s> 切入模式 <%s> !");
}

void TestUntConstant::messageTexts()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    QCOMPARE(LoadStr(id), text);
}

void TestUntConstant::unknownIdsAreEmpty()
{
    // gaps in the table, the platform's own numbers, and numbers outside it
    for (int id : {64833, 64839, 64847, 64883, 64904, 64976, 64977, 64831, 64992, 0, -1})
        QVERIFY2(LoadStr(id).isEmpty(), qPrintable(QString::number(id)));
    int present = 0;
    // The range holds 160 ids, so a count of 139 leaves 21 that must answer with an empty text.
    // Adding or removing a message changes this number even when no test names its id.
    for (int id = 64832; id <= 64991; ++id)
        present += LoadStr(id).isEmpty() ? 0 : 1;
    QCOMPARE(present, 139);   // 134 messages and 5 character sets
}

void TestUntConstant::characterSets()
{
    QCOMPARE(LoadStr(64834), QStringLiteral("."));
    QCOMPARE(LoadStr(64835), QStringLiteral("0123456789"));

    const QString edit = LoadStr(64836);
    // The size counts the NUL at index 9 like other characters, so 11 also proves that the text is
    // not cut there; cut at the NUL it would be 9 long.
    QCOMPARE(edit.size(), 11);
    QCOMPARE(edit.at(0).unicode(), char16_t(0x0008));
    QCOMPARE(edit.at(1).unicode(), char16_t(0x0014));
    QCOMPARE(edit.at(9).unicode(), char16_t(0x0000));   // a real NUL inside the text
    QCOMPARE(edit.at(10).unicode(), char16_t(0xF8F5));

    const QString keys = LoadStr(64838);
    QCOMPARE(keys.size(), 66);
    QCOMPARE(keys.left(26), QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    QCOMPARE(keys.mid(26, 26), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    QCOMPARE(keys.mid(52), QStringLiteral(",/\\;[]`-=+-*/'"));

    const QString entry = LoadStr(64837);
    QCOMPARE(entry.size(), 92);
    QCOMPARE(entry.left(13), QStringLiteral("0123456789.\x1B\r"));
    // The entry set holds the whole of 64838: 13 leading characters, then its 66, then 13 more
    // from index 79, which gives 92. A change to 64838 must therefore be made in 64837 too.
    QCOMPARE(entry.mid(13, 66), keys);
    const char16_t tail[] = {0x0008, 0x0014, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
                             0x0028, 0x002D, 0x002E, 0x005F, 0x0000, 0xF8F5};
    QCOMPARE(entry.mid(79), QString(reinterpret_cast<const QChar*>(tail), 13));
}

// Modes run from 0 to 26; -1 and 27 are the nearest numbers outside and give an empty text, not a
// neighbour's name. Modes 9 and 26 carry the same texts as messages 64864 and 64849.
void TestUntConstant::modeNames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::newRow("0 barcode") << 0 << QStringLiteral("条码    ,请输入条码");
    QTest::newRow("8 return") << 8 << QStringLiteral("退货    ,请敲回车");
    QTest::newRow("9 salesman") << 9 << QStringLiteral("营业员  ");
    QTest::newRow("10 checkout") << 10 << QStringLiteral("结算    ,输入实付款");
    QTest::newRow("24 shift slip") << 24 << QStringLiteral("交班打印,请敲回车");
    QTest::newRow("25 value-added gift") << 25 << QStringLiteral("增值赠送,请敲回车");
    QTest::newRow("26 exchange") << 26 << QStringLiteral("换货    ,请请按相应说明操作!");
    QTest::newRow("-1") << -1 << QString();
    QTest::newRow("27") << 27 << QString();
}

void TestUntConstant::modeNames()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    QCOMPARE(ModeName(mode), name);
}

void TestUntConstant::formatMsg_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("%d") << LoadStr(64971) << QVariantList{2} << QStringLiteral(" 第[2]次错误尝试！");
    QTest::newRow("%s twice") << LoadStr(64961) << QVariantList{QStringLiteral("A01"), QStringLiteral("退货")}
                              << QStringLiteral("用户[A01]没有[退货]权限！");
    // The int 50 is accepted for %f and gets two decimals like the doubles. 1.255 is stored in
    // binary slightly below that value, so rounding the bare double would give 1.25; the expected
    // 1.26 needs a rounding that allows for this.
    QTest::newRow("64901 four numbers and a text")
        << LoadStr(64901) << QVariantList{88.5, 50, 1.255, 10.0, QStringLiteral("毛巾")}
        << QStringLiteral("        当前消费额<88.50>高于<50.00>，顾客只需\r再加<1.26>元即可获赠价值<10.00>的<毛巾>商品.\r\r您确认要进行该项操作吗？");
    // -0.125 is exact in binary and lies halfway, so the row fixes the direction: away from zero
    // to -0.13, not to the even digit, which would give -0.12.
    QTest::newRow("%f negative") << QStringLiteral("<%f>") << QVariantList{-0.125} << QStringLiteral("<-0.13>");
    QTest::newRow("%m thousands") << QStringLiteral("%m") << QVariantList{1234.5} << QStringLiteral("¥1,234.50");
    QTest::newRow("%m millions") << QStringLiteral("%m") << QVariantList{1234567.891} << QStringLiteral("¥1,234,567.89");
    // The groups are formed after the rounding: 999.995 becomes 1000.00 first and only then gets
    // its comma.
    QTest::newRow("%m rounds up a group") << QStringLiteral("%m") << QVariantList{999.995} << QStringLiteral("¥1,000.00");
    QTest::newRow("%m small") << QStringLiteral("%m") << QVariantList{0.0} << QStringLiteral("¥0.00");
    QTest::newRow("%m negative") << QStringLiteral("%m") << QVariantList{-1234.5} << QStringLiteral("¥-1,234.50");
    QTest::newRow("64932 card balance") << LoadStr(64932) << QVariantList{QStringLiteral("8001"), 20.0}
                                        << QStringLiteral("请注意：该卡[8001]尚有余额[¥20.00]！");
    QTest::newRow("no placeholders") << LoadStr(64882) << QVariantList{QStringLiteral("x")} << LoadStr(64882);
    QTest::newRow("missing argument stays") << QStringLiteral("%s and %d") << QVariantList{QStringLiteral("a")}
                                            << QStringLiteral("a and %d");
    QTest::newRow("percent sign") << QStringLiteral("100%% %s") << QVariantList{QStringLiteral("ok")}
                                  << QStringLiteral("100% ok");
    // %x is copied through and uses up no argument, so y still reaches the %s after it; a lone %
    // at the end is copied as well.
    QTest::newRow("unknown specifier and trailing %") << QStringLiteral("%x %s %") << QVariantList{QStringLiteral("y")}
                                                      << QStringLiteral("%x y %");
}

void TestUntConstant::formatMsg()
{
    QFETCH(QString, pattern);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    QCOMPARE(FormatMsg(pattern, args), expected);
}

void TestUntConstant::formatMsgNeverReadsArgumentsAsPatterns()
{
    // A typed code containing placeholders is shown as typed and does not eat the next argument.
    QCOMPARE(FormatMsg(64937, {QStringLiteral("%d%s%m%%")}), QStringLiteral("没有条码为%d%s%m%%的商品！"));
    // Replacing placeholders one after another in the growing text would find the %s of the first
    // argument again and end in [b][%s]. The expected result needs a pass that does not look at
    // inserted text.
    QCOMPARE(FormatMsg(QStringLiteral("[%s][%s]"), {QStringLiteral("%s"), QStringLiteral("b")}),
             QStringLiteral("[%s][b]"));
}

void TestUntConstant::showMsgUsesTheCommonCaption()
{
    qpos::test::FakeServices fakes;
    // The four answers are used in the order queued, one for each box below: Ok for the first
    // message, Yes and No for the two questions, Ok for the last.
    fakes.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Yes).answer(PromptAnswer::No).answer(PromptAnswer::Ok);

    ShowMsg(64968, {QStringLiteral("A01")});
    QVERIFY(AskYesNo(64942));
    QVERIFY(!AskYesNo(64942));
    // This form takes a ready text instead of an id, and its last argument replaces the common
    // caption that the calls above get by default.
    ShowMsg(LoadStr(64973), PromptIcon::Stop, PromptButtons::Ok, nullptr, QStringLiteral("QuorvelPOS前台"));

    const auto& shown = fakes.prompter.shown();
    QCOMPARE(shown.size(), size_t(4));
    QCOMPARE(shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(shown[0].text, QStringLiteral("很抱歉，没有用户(A01)!"));
    QCOMPARE(shown[0].icon, PromptIcon::Information);
    QCOMPARE(shown[0].buttons, PromptButtons::Ok);
    QCOMPARE(shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(shown[1].icon, PromptIcon::Question);
    QCOMPARE(shown[1].buttons, PromptButtons::YesNo);
    QCOMPARE(shown[3].caption, QStringLiteral("QuorvelPOS前台"));
    QCOMPARE(shown[3].icon, PromptIcon::Stop);
}

// The class with Q_OBJECT is declared in this source file, so its generated meta-object code has
// to be included after it, or the program does not link.
QTEST_MAIN(TestUntConstant)
#include "tst_untconstant.moc"
