/*
 * Answers questions about a mode by testing its number against fixed sets, so no state is kept
 * between calls. A typed key becomes a mode number through the key string, and that number then
 * yields the right, the sale state and the way of acting that go with it. Character checks work on
 * the whole entry as it would read after the key. The sets are separate lists, so a change to one
 * mode has to be carried through each of them.
 */
#include "InputModes.h"

#include "GbkText.h"
#include "NumberParser.h"
#include "Prompter.h"
#include "untConstant.h"

#include <initializer_list>

namespace input_mode {

namespace {

bool oneOf(int mode, std::initializer_list<int> modes)
{
    for (int m : modes) {
        if (m == mode)
            return true;
    }
    return false;
}

bool neverSelected(int mode)
{
    return oneOf(mode, {11, 12, 13, 14, 15, Loss, 22, 23});
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QChar lowerAscii(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + ('a' - 'A')) : c;
}

} // namespace

Right rightOf(int mode)
{
    if (mode == Barcode || mode == Quantity)
        return Right::None;
    if (oneOf(mode, {Salesman, CheckOut, 11, 12, 13, 14, 15, Loss, 21, 22, 23}))
        return Right::RefusedWithout;
    return Right::WithApproval;
}

Applies appliesWhen(int mode)
{
    if (oneOf(mode, {Price, CancelLine, VoidSale, CheckOut}))
        return Applies::SaleHasLines;
    if (oneOf(mode, {GoodsReturn, 19, 20, 21, 24, 25, 26}))
        return Applies::SaleIsEmpty;
    return Applies::Always;
}

bool actsAtOnce(int mode)
{
    return oneOf(mode, {VoidSale, HangUp, Salesman}) || (mode >= 11 && mode <= 17) || (mode >= 19 && mode <= 26);
}

QString title(int mode)
{
    // The range is tested before the name is looked up, so 27 or a negative number gives an empty
    // title.
    if (mode < Barcode || mode >= Count)
        return QString();
    return qpos::gbk::cut(ModeName(mode), 8).trimmed();
}

int positionInKeys(QChar typed, const QString& allKeys)
{
    const qsizetype at = allKeys.indexOf(typed);
    return at < 0 ? 0 : int(at) + 1;
}

int modeOfSetKey(QChar typed, const QString& allKeys)
{
    if (typed == QLatin1Char(' '))
        return 0;   // the blank stands for "no key" in the key string
    // With the key string "abc", a typed B is lowered to b, found at index 1 and gives position 2,
    // the price mode.
    const int k = positionInKeys(lowerAscii(typed), allKeys);
    return neverSelected(k) ? 0 : k;
}

bool acceptsChar(int mode, const QString& entry, QChar typed, bool allowChar)
{
    // The number modes judge the whole candidate: in a discount mode 10 followed by 0 gives 100
    // and passes, while a further 0 gives 1000 and is refused.
    const QString candidate = entry + typed;
    switch (mode) {
    case Barcode:
    case CancelLine:
    case Salesman:
        return !entry.isEmpty() || allowChar || isDigit(typed);
    case Quantity:
    case Price:
    case CheckOut:
    case Loss:
        return qpos::parseNumber(candidate).has_value();
    case SaleDiscount:
    case LineDiscount: {
        const std::optional<double> value = qpos::parseNumber(candidate);
        return value && *value >= 0 && *value <= 100;
    }
    case HangUp:
        return isDigit(typed) && entry.isEmpty();
    case GoodsReturn:
    case 11:
    case 12:
    case 13:
    case 16:
    case 25:
        return false;
    default:
        return true;
    }
}

int inputErrorMessage(int mode)
{
    // The modes listed here are those for which acceptsChar can refuse a character; keep both in
    // step, or a refusal shows no message.
    if (oneOf(mode, {Barcode, CancelLine, HangUp, Salesman}))
        return 64862;   // 应当输入数字键！
    if (oneOf(mode, {Quantity, Price, CheckOut, Loss}))
        return 64863;   // 请输入一个正确的数字！
    if (oneOf(mode, {SaleDiscount, LineDiscount}))
        return 64860;   // 请输入一个不大于100的数字！
    if (oneOf(mode, {GoodsReturn, 11, 12, 13, 16, 25}))
        return 64859;   // 请直接敲回车键！
    return 0;
}

void showInputError(int mode)
{
    if (const int id = inputErrorMessage(mode))
        ShowMsg(id, {}, qpos::PromptIcon::Stop);
}

} // namespace input_mode
