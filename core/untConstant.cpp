/*
 * Keeps the station's texts by number, fills their placeholders and shows them in message boxes.
 * The literals and character sets are turned into one hash at the first lookup, and later lookups
 * read that same hash. A numbered message passes from LoadStr through FormatMsg to the text form
 * of ShowMsg, which hands it to the prompter on the screen's thread; AskYesNo narrows the answer
 * to a bool. Text given directly to ShowMsg skips the formatting, so a percent sign in it reaches
 * the prompter unchanged.
 */
#include "untConstant.h"

#include "Money.h"
#include "ScreenWait.h"
#include "Services.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

struct Entry {
    int id;
    const char* text; // UTF-8
};

// clang-format off
constexpr Entry kMessages[] = {
    {64832, "输入字符超过二十个！"},
    {64848, "增值赠送,请敲回车"},
    {64849, "换货    ,请请按相应说明操作!"},
    {64850, "输入错误(5)！"},
    {64851, "输入错误(14)！"},
    {64852, "输入错误15)！"},
    {64853, "输入错误(17)！"},
    {64854, "输入错误(20)！"},
    {64855, "输入错误(21)！"},
    {64856, "输入错误(22)！"},
    {64857, "输入错误(23)！"},
    {64858, "输入错误(24)！"},
    {64859, "请直接敲回车键！"},
    {64860, "请输入一个不大于100的数字！"},
    {64861, "请输入该商品的部类编码！"},
    {64862, "应当输入数字键！"},
    {64863, "请输入一个正确的数字！"},
    {64864, "营业员  "},
    {64865, "结算    ,输入实付款"},
    {64866, "人民币  ,请敲回车"},
    {64867, "港圆    ,请敲回车"},
    {64868, "美圆    ,请敲回车"},
    {64869, "支票    ,请敲回车"},
    {64870, "信用卡  ,请敲回车"},
    {64871, "开钱箱  ,请敲回车"},
    {64872, "会员    ,请敲回车"},
    {64873, "折让    ,请输入数值"},
    {64874, "补打小票,请敲回车"},
    {64875, "仓库    ,请敲回车"},
    {64876, "改口令  ,请敲回车"},
    {64877, "储值卡  ,请敲回车"},
    {64878, "付款方式,请敲回车"},
    {64879, "交班打印,请敲回车"},
    {64880, "此键不可为功能设置键！"},
    {64881, "此键重复！请选用其它键。"},
    {64882, " 系统没有定义收银员信息，\r请在后台中定义后重新启动！"},
    {64886, "提示"},
    {64887, "条码    ,请输入条码"},
    {64888, "数量    ,请输入数量"},
    {64889, "单价    ,请输入单价"},
    {64890, "整单打折,请输入折率"},
    {64891, "取消    ,请输入条码"},
    {64892, "作废    ,请敲回车"},
    {64893, "打折    ,请输入折率"},
    {64894, "挂单    ,请敲回车"},
    {64895, "退货    ,请敲回车"},
    {64896, "连接成功！正在上传数据..."},
    {64897, "正在尝试连接服务器(第%d次)..."},
    {64898, "服务器连接测试第%d次失败！"},
    {64899, "成功回传%d单数据！"},
    {64900, "当前消费额不足<%f>元，不能使用该功能。"},
    {64901, "        当前消费额<%f>高于<%f>，顾客只需\r再加<%f>元即可获赠价值<%f>的<%s>商品.\r\r您确认要进行该项操作吗？"},
    {64902, "输入密码为空，确定吗？"},
    {64903, "测试连接成功！"},
    {64905, "一单数据上<增值赠送>功能不允许使用两次。"},
    {64906, "系统检测到本地有未上传数据，是否现在尝试上传？"},
    {64907, "连接失败！系统会在下次启动时自动上传数据。"},
    {64908, "        系统设置中不允许使用该功能。要启\r用该功能请在后台 <前台POS机设置> 中设置。"},
    {64910, "请设置上面的所有功能键。"},
    {64911, "当前工作模式为"},
    {64912, "当前输入无效！"},
    {64913, "该单未结之前不允许开钱箱！"},
    {64914, "销售状态下改变仓库无效！"},
    {64915, "取单成功！"},
    {64916, "只有在条码模式才能执行商品查找功能。"},
    {64917, "使用会员价"},
    {64918, "使用折扣"},
    {64919, "仓库号："},
    {64920, "  收银台 : "},
    {64921, "  时间 : "},
    {64922, "连通状况：连通"},
    {64923, "连通状况：断开"},
    {64924, "前面三项不能为空！"},
    {64925, "测试连接失败！"},
    {64926, "连接服务器"},
    {64928, "该卡状态无效！"},
    {64929, "该卡超出有效使用日期！"},
    {64930, "对不起，没有找到该卡！"},
    {64931, "请注意：该卡金额小于零！请到后台检查。"},
    {64932, "请注意：该卡[%s]尚有余额[%m]！"},
    {64933, "第一付款金额不对，请重新输入！"},
    {64934, "两种付款方式不能相同，请重新输入！"},
    {64935, "金额不足，请重新输入！"},
    {64936, "没有该商品！请在基本资料中添加。"},
    {64937, "没有条码为%s的商品！"},
    {64938, "当前状态不允许挂单！"},
    {64939, "销售状态下不允许退出！"},
    {64940, "您确实要清空挂单数据？"},
    {64941, "当前没有挂单！"},
    {64942, "是否尝试继续向服务器回传数据？"},
    {64943, "脱网时不允许调用此功能。"},
    {64944, "复制%s表期间发生了错误，系统将退出。"},
    {64945, "现在可以转入单机状态,\r您是否需要现在转入单机状态？\r是则转入单机，否则重新连接。"},
    {64946, "%s文件丢失，请连接服务器后使用。"},
    {64947, "%s文件打开错误，请连接服务器后使用。"},
    {64948, "提示！脱网了。"},
    {64949, "请首先选择一个商品。"},
    {64950, "对不起，您没有[%s]权限！"},
    {64951, "请正确选择一个仓库！"},
    {64952, "请正确选择一个营业员！"},
    {64953, "您确实要改变当前仓库吗？"},
    {64954, "操作成功！当前仓库号为(%s)。"},
    {64955, "操作成功！当前营业员为(%s)。"},
    {64956, "当前没有票据打印机！"},
    {64957, "SAV"},
    {64958, "第二付款方式不能继续用[%s]方式，请重新选择！"},
    {64959, "您没有输入有效的储值卡号，请重新选择付款方式！"},
    {64960, "验证[%s]权限"},
    {64961, "用户[%s]没有[%s]权限！"},
    {64962, "正常"},
    {64963, "销 售"},
    {64964, "退 货"},
    {64966, "挂单成功！"},
    {64967, "当前操作已成功！"},
    {64968, "很抱歉，没有用户(%s)!"},
    {64969, "很抱歉，用户(%s)的状态无效!"},
    {64970, "您的口令是错的！请重试."},
    {64971, " 第[%d]次错误尝试！"},
    {64972, " 您已进行了三次错误尝试！\r很抱歉，您不能登录本系统！"},
    {64973, "本地数据库打开错误！"},
    {64974, "本机台号应当设为不重复的两位数字！\r       您需要重新设置。"},
    {64975, "当前系统中没有<%s>的定义，\r请在后台中添加后再重新登录！"},
    {64979, "无"},
    {64981, "数据库连结错误！"},
    {64982, "无法读取数据库服务器数据。"},
    {64983, "您确实要退出系统吗？"},
    {64984, "正常模式"},
    {64985, "练习模式"},
    {64986, "结算时打印小票"},
    {64987, "扫描时打印小票"},
    {64988, "结算时打印报表"},
    {64989, "对不起，你没有[%s]权限，你需要[%s]授权吗？"},
    {64990, "对不起，你没有[%s]权限，不能使用[%s]功能！"},
    {64991, "当前不允许从模式 <%s> 切入模式 <%s> !"},
};
// clang-format on

// The character sets of the input checks, as code units (some are not printable, one is 0).
constexpr char16_t kKeyChars[] = {
    u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm',
    u'n', u'o', u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z',
    u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M',
    u'N', u'O', u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z',
    0x002C, 0x002F, 0x005C, 0x003B, 0x005B, 0x005D, 0x0060, 0x002D, 0x003D, 0x002B, 0x002D, 0x002A, 0x002F, 0x0027,
};
constexpr char16_t kEditKeys[] = {
    0x0008, 0x0014, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x005F, 0x0000, 0xF8F5,
};
constexpr char16_t kEntryHead[] = {
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', 0x002E, 0x001B, 0x000D,
};
constexpr char16_t kEntryTail[] = {
    0x0008, 0x0014, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x002D, 0x002E, 0x005F, 0x0000, 0xF8F5,
};
// Catches a code unit lost or added in an edit: 52 letters and 14 signs make 66, and 13 + 66 + 13
// make 92. Repeats count too, since 0x002D and 0x002F each stand twice in kKeyChars.
static_assert(std::size(kKeyChars) == 66);
static_assert(std::size(kEditKeys) == 11);
static_assert(std::size(kEntryHead) + std::size(kKeyChars) + std::size(kEntryTail) == 92);

// Takes the length from the array type, because the arrays have no terminator and may hold a 0:
// read up to the first 0, kEditKeys would stop after nine of its eleven units. The cast rests on
// QChar being one 16-bit unit like char16_t.
template <std::size_t N>
QString units(const char16_t (&codes)[N])
{
    return QString(reinterpret_cast<const QChar*>(codes), qsizetype(N));
}

QHash<int, QString> buildTable()
{
    QHash<int, QString> table;
    // The 5 stands for the sets inserted after the loop; it only sizes the hash, so a wrong count
    // loses no entry.
    table.reserve(int(std::size(kMessages)) + 5);
    for (const Entry& e : kMessages)
        table.insert(e.id, QString::fromUtf8(e.text));
    table.insert(msgid::DecimalPoint, QStringLiteral("."));
    table.insert(msgid::Digits, QStringLiteral("0123456789"));
    table.insert(msgid::EditKeys, units(kEditKeys));
    table.insert(msgid::EntryKeys, units(kEntryHead) + units(kKeyChars) + units(kEntryTail));
    table.insert(msgid::KeyChars, units(kKeyChars));
    return table;
}

// The static is built by the first caller, and C++ makes threads that arrive meanwhile wait for
// it. It is const afterwards, so lookups from several threads need no lock.
const QHash<int, QString>& table()
{
    static const QHash<int, QString> instance = buildTable();
    return instance;
}

// An empty caption means the common one, so a box cannot be given a blank title.
QString caption(const QString& given)
{
    return given.isEmpty() ? LoadStr(msgid::Caption) : given;
}

} // namespace

QString LoadStr(int id)
{
    // An unknown number gives an empty string, so a wrong id shows up as a blank text and not as
    // an error.
    return table().value(id);
}

// Modes map onto runs of message numbers, so those messages must keep their order: 0..8 give
// 64887..64895, 9..24 give 64864..64879, and the last two have a number each. Mode 21, the
// password change, gives 64864 + 21 - 9 = 64876.
QString ModeName(int mode)
{
    if (mode >= 0 && mode <= 8)
        return LoadStr(64887 + mode);
    if (mode >= 9 && mode <= 24)
        return LoadStr(64864 + mode - 9);
    if (mode == 25)
        return LoadStr(64848);
    if (mode == 26)
        return LoadStr(64849);
    return QString();
}

// Copies arguments straight to the output, so their text is not scanned again. With the single
// argument "A", the pattern "%s%%%s" becomes "A%%s": the first placeholder takes the A, the %%
// gives one percent sign, and the last placeholder has no argument left and stays.
QString FormatMsg(const QString& pattern, const QVariantList& args)
{
    QString out;
    out.reserve(pattern.size() + 16 * args.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A percent sign at the very end has no letter after it and is kept; the check also keeps
        // at(i + 1) below in range.
        if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
            out.append(c);
            continue;
        }
        const QChar spec = pattern.at(i + 1);
        if (spec == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        const bool known = spec == QLatin1Char('s') || spec == QLatin1Char('d') || spec == QLatin1Char('f')
            || spec == QLatin1Char('m');
        // Only the percent sign is copied and i stays put, so the next round copies the letter as
        // plain text. An unknown letter uses up no argument.
        if (!known || next >= args.size()) {
            out.append(c);
            continue;
        }
        // Arguments are taken by position, whatever their type; text that is not a number becomes
        // 0 under %d.
        const QVariant& arg = args.at(next++);
        switch (spec.unicode()) {
        case 's': out.append(arg.toString()); break;
        case 'd': out.append(QString::number(arg.toLongLong())); break;
        case 'f': out.append(money::fixed2(arg.toDouble())); break;
        case 'm': out.append(money::formatCurrency(arg.toDouble())); break;
        }
        ++i;
    }
    return out;
}

QString FormatMsg(int id, const QVariantList& args)
{
    return FormatMsg(LoadStr(id), args);
}

qpos::PromptAnswer ShowMsg(const QString& text, qpos::PromptIcon icon, qpos::PromptButtons buttons,
                           QWidget* owner, const QString& captionText)
{
    // A box is a window: one asked for by a job on another thread is shown from the screen's.
    qpos::PromptAnswer answer = qpos::PromptAnswer::Ok;
    // The job writes to answer by reference, so this relies on onScreenThread returning only after
    // the box has been answered.
    qpos::onScreenThread(
        [&] { answer = qpos::services().prompter->message(owner, caption(captionText), text, icon, buttons); });
    return answer;
}

qpos::PromptAnswer ShowMsg(int id, const QVariantList& args, qpos::PromptIcon icon, qpos::PromptButtons buttons,
                           QWidget* owner, const QString& captionText)
{
    return ShowMsg(FormatMsg(id, args), icon, buttons, owner, captionText);
}

bool AskYesNo(int id, const QVariantList& args, QWidget* owner, const QString& captionText)
{
    return ShowMsg(id, args, qpos::PromptIcon::Question, qpos::PromptButtons::YesNo, owner, captionText)
        == qpos::PromptAnswer::Yes;
}
