#include "InputModeMachine.h"

#include "CurrentSale.h"
#include "InputModes.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "Prompter.h"
#include "ScreenWait.h"
#include "Services.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <Qt>

using qpos::PromptAnswer;
using qpos::PromptButtons;
using qpos::PromptIcon;

namespace {

constexpr QChar Enter = QChar(0x0D);
constexpr QChar Esc = QChar(0x1B);
constexpr QChar Backspace = QChar(0x08);

// Keys that only change what another key means: alone they are not a key press of the cashier's.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

QChar lowerAscii(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + ('a' - 'A')) : c;
}

} // namespace

InputModeMachine::InputModeMachine(InputModeHost& host, CurrentSale& sale) : m_host(host), m_sale(sale) {}

void InputModeMachine::setProcessor(int mode, Processor processor)
{
    if (mode >= 0 && mode < input_mode::Count)
        m_processors[size_t(mode)] = std::move(processor);
}

bool InputModeMachine::hasProcessor(int mode) const
{
    return mode >= 0 && mode < input_mode::Count && bool(m_processors[size_t(mode)]);
}

void InputModeMachine::setMode(int mode)
{
    m_mode = mode;
    if (mode == input_mode::Barcode && !m_sale.isCheckOut) {
        m_sale.paymentForm = QStringLiteral("RMB");
        m_sale.paymentForm1.clear();
    }
    m_host.showMode(mode);
}

void InputModeMachine::resetForNewSale()
{
    m_allowChar = false;
    setMode(input_mode::Barcode);
}

// ---- keys

bool InputModeMachine::keyDown(int key, int modifiers)
{
    // The first key after a checkout starts the next sale before it does anything, function keys
    // included. Enter is left to the character step: in the payment view it first shows the change.
    if (m_sale.isCheckOut && !isModifierKey(key) && key != Qt::Key_Return && key != Qt::Key_Enter)
        m_host.keyAfterCheckout(false);
    switch (key) {
    case Qt::Key_F1:
        m_host.showHelp();
        return true;
    case Qt::Key_F2:
        m_host.lockStation();
        return true;
    case Qt::Key_F4:
        m_allowChar = !m_allowChar;
        return true;
    case Qt::Key_F5:
        if (m_mode != input_mode::Barcode)
            ShowMsg(64916);   // 只有在条码模式才能执行商品查找功能。
        else
            m_host.searchGoods();
        return true;
    case Qt::Key_F8:
        if (!m_sale.hasLines() || m_sale.isCheckOut)
            m_host.switchCashier();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_sale.lineCount() > 1) {
            if (key == Qt::Key_Up) {
                if (m_sale.atBeginning())
                    m_sale.moveLast();
                else
                    m_sale.movePrior();
            } else {
                if (m_sale.atEnd())
                    m_sale.moveFirst();
                else
                    m_sale.moveNext();
            }
            m_host.focusLines();
        }
        return true;
    case Qt::Key_T:
        if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier)) {
            OfflinePromotions = !OfflinePromotions;
            return true;
        }
        return false;
    default:
        return false;
    }
}

InputModeMachine::CharAction InputModeMachine::keyPress(QChar typed)
{
    if (m_sale.isCheckOut)
        m_host.keyAfterCheckout(typed == Enter);

    const QString entry = m_host.entryText();
    IsFirstBit = entry.isEmpty();
    IsSetKey = input_mode::modeOfSetKey(typed, AllKeys) != 0;
    IsNumberKey = LoadStr(msgid::Digits).contains(typed);
    IsValidEnterKey = LoadStr(msgid::EntryKeys).contains(typed);
    IsFunctionKey = LoadStr(msgid::EditKeys).contains(typed);

    if (!IsFunctionKey && entry.size() >= MaxEntryLength) {
        // A code too long for the field is refused whole, its rest and its Enter with it: one box
        // for the code, and the field is empty for the next scan.
        qpos::ScreenWait::refuseCode();
        m_host.clearEntry();
        ShowMsg(64832);   // 输入字符超过二十个！
        return CharAction::Drop;
    }
    if (!IsValidEnterKey)
        return CharAction::Drop;
    if (IsFunctionKey) {
        if (typed == Backspace)
            return CharAction::Edit;
        return typed.isPrint() ? CharAction::Insert : CharAction::Drop;
    }
    if (m_allowChar) {
        const bool valid = IsValidInputChar(typed);
        m_allowChar = false;
        if (!valid) {
            ShowInputError();
            return CharAction::Drop;
        }
        // Enter and Esc pass as plain characters, which a one-line field cannot hold.
        return typed.isPrint() ? CharAction::Insert : CharAction::Drop;
    }
    if (typed == Esc) {
        HandleEscape();
        return CharAction::Drop;
    }
    if (typed == Enter) {
        ProcessEntry(entry);
        m_host.clearEntry();
        SwitchMode(Enter);
        return CharAction::Drop;
    }
    if (IsSetKey && IsFirstBit) {
        SwitchMode(lowerAscii(typed));
        return CharAction::Drop;
    }
    if (!IsValidInputChar(typed)) {
        ShowInputError();
        return CharAction::Drop;
    }
    return CharAction::Insert;
}

bool InputModeMachine::IsValidInputChar(QChar typed) const
{
    return input_mode::acceptsChar(m_mode, m_host.entryText(), typed, m_allowChar);
}

void InputModeMachine::ShowInputError() const
{
    input_mode::showInputError(m_mode);
}

void InputModeMachine::HandleEscape()
{
    if (!m_host.entryText().isEmpty()) {
        m_host.clearEntry();
        setMode(input_mode::Barcode);
        return;
    }
    if (m_sale.hasLines()) {
        ShowMsg(64939, {}, PromptIcon::Stop);   // 销售状态下不允许退出！
        return;
    }
    const PromptAnswer answer = qpos::services().prompter->message(
        nullptr, LoadStr(msgid::Caption), LoadStr(64983), PromptIcon::Question, PromptButtons::OkCancel,
        PromptAnswer::Cancel);   // 您确实要退出系统吗？
    if (answer == PromptAnswer::Ok)
        m_host.exitStation();
}

// ---- the mode switch

bool InputModeMachine::hasRight(int mode) const
{
    return mode >= 1 && mode <= CashierRights.size() && CashierRights.at(mode - 1) == QLatin1Char('1');
}

bool InputModeMachine::maySelect(int mode) const
{
    const bool available = mode == input_mode::Barcode || mode == input_mode::GoodsReturn || mode == input_mode::CheckOut || hasProcessor(mode);
    if (!available)
        return false;
    switch (input_mode::appliesWhen(mode)) {
    case input_mode::Applies::SaleHasLines:
        return m_sale.hasLines();
    case input_mode::Applies::SaleIsEmpty:
        return !m_sale.hasLines();
    case input_mode::Applies::Always:
        break;
    }
    return true;
}

bool InputModeMachine::approved(int mode, QString& awarder)
{
    const QString title = input_mode::title(mode);
    if (AskYesNo(64989, {title, title}))   // 对不起，你没有[%s]权限，你需要[%s]授权吗？
        awarder = m_host.requestApproval(mode);
    else
        awarder.clear();
    if (awarder.isEmpty()) {
        ShowMsg(64990, {title, title}, PromptIcon::Stop);   // 对不起，你没有[%s]权限，不能使用[%s]功能！
        return false;
    }
    return true;
}

void InputModeMachine::SwitchMode(QChar typed)
{
    using namespace input_mode;
    const int k = positionInKeys(typed, AllKeys);
    if (k == 0 && typed != Enter)
        return;
    const QString target = title(k);

    if (rightOf(k) == Right::RefusedWithout && !hasRight(k)) {
        ShowMsg(64950, {target}, PromptIcon::Stop);   // 对不起，您没有[%s]权限！
        return;
    }
    const bool selectable = maySelect(k);
    if (selectable && !hasRight(k) && rightOf(k) == Right::WithApproval) {
        if (k == GoodsReturn) {
            // Only the way into the return mode needs the right; back to the sale needs none.
            if (!m_sale.isReturn() && !approved(k, m_sale.returnAwarder))
                return;
        } else if (!approved(k, m_sale.otherGrantAwarder)) {
            return;
        }
    }
    if (selectable)
        setMode(k);
    if (m_mode != k)
        ShowMsg(64991, {title(m_mode), title(k)});   // 当前不允许从模式 <%s> 切入模式 <%s> !

    if (m_mode == GoodsReturn) {
        m_sale.setSaleMode(LoadStr(m_sale.saleMode() != LoadStr(msgid::SaleMode) ? msgid::SaleMode : msgid::ReturnMode));
        if (!m_sale.isReturn())
            m_sale.returnAwarder.clear();
        setMode(Barcode);
    } else if (m_mode == CheckOut) {
        enterCheckout();
    } else if (actsAtOnce(m_mode)) {
        ProcessEntry(m_host.entryText());
        setMode(Barcode);
    }
}

void InputModeMachine::enterCheckout()
{
    m_sale.setSum(money::roundCheckoutTotal(m_sale.sum()));
    m_sale.saveCard.clear();
    m_sale.saveCardBalance = 0;
    m_host.openPayment();
}

void InputModeMachine::ProcessEntry(const QString& text)
{
    if (!hasProcessor(m_mode))
        return;
    // The finishing steps belong to the mode that did the work, even when it started a new sale.
    const int mode = m_mode;
    m_entryStopped = false;
    try {
        if (m_frame)
            m_frame->beginEntry(mode);
        m_processors[size_t(mode)](text);
        if (m_frame && !m_entryStopped)
            m_frame->finishEntry(mode);
    } catch (const qpos::LocalDbError&) {
        // The local database refused it: the field is emptied and the barcode mode is back, so the
        // next scan starts clean (and tries again) instead of running on behind this code.
        m_host.clearEntry();
        setMode(input_mode::Barcode);
        throw;
    }
}
