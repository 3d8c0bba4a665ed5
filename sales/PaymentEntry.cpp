/*
 * Turns the keys and focus changes of the payment panel into one or two booked payments.
 * Keystrokes are filtered until Enter confirms an amount: confirmFirst finishes the sale when the
 * amount covers it, or else opens the second way for the remainder, which confirmSecond then
 * completes. The sale object holds the codes, amounts and change, and these must be set before
 * finish, because the checkout call is given only the number of ways. confirmSecond also compares
 * the first amount and way with those remembered when the second way was opened, and goes back to
 * confirmFirst if either has changed.
 */
#include "PaymentEntry.h"

#include "CurrentSale.h"
#include "MemTable.h"
#include "Money.h"
#include "NumberParser.h"
#include "SaveCard.h"
#include "ScreenWait.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <Qt>

#include <algorithm>
#include <cmath>

namespace payment {

namespace {

constexpr QChar Enter = QChar(0x0D);
constexpr QChar Esc = QChar(0x1B);
constexpr QChar Apostrophe = QLatin1Char('\'');
// Without a point an amount field takes at most this many characters, with a point one more.
constexpr int MaxDigits = 11;

const QString& cashCode()
{
    static const QString code = QStringLiteral("RMB");
    return code;
}

QString storedValueCode() { return LoadStr(msgid::StoredValuePayWay); }

// A change rounded to cents, an exact half to the even cent; within a negligible amount it is 0.
double settledChange(double difference)
{
    // After rounding to cents the smallest real change is 0.01, which is above the limit, so the
    // test only removes floating-point residue and negative zero. A difference of -0.004 becomes 0
    // and the sale counts as paid.
    const double change = money::roundHalfEven(difference, 2);
    return std::abs(change) <= PaymentEntry::Negligible ? 0.0 : change;
}

// An amount as the panel writes it into a field for the cashier: two decimals, no blanks.
QString plainAmount(double value) { return money::fixed2(value); }
// The same right-aligned in 11 characters.
QString alignedAmount(double value) { return plainAmount(value).rightJustified(11, QLatin1Char(' ')); }

bool isAltF4(int key, int modifiers) { return key == Qt::Key_F4 && (modifiers & Qt::AltModifier); }
bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
bool isArrowKey(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

} // namespace

QString bookableCode(const QString& code)
{
    return code.isEmpty() || code.size() > 3 ? cashCode() : code;
}

std::vector<PaymentWay> secondListWays(const qpos::MemTable& payWays)
{
    const int name = payWays.columnIndex(u"JvdPayName");
    const int way = payWays.columnIndex(u"JvdPayWay");
    std::vector<PaymentWay> ways;
    if (name < 0 || way < 0)
        return ways;   // a copy not loaded: no payment ways but cash
    ways.reserve(size_t(payWays.rowCount()));
    for (int row = 0; row < payWays.rowCount(); ++row) {
        const QString code = payWays.text(row, way);
        ways.push_back({payWays.text(row, name) + QLatin1Char('(') + code + QLatin1Char(')'), code});
    }
    return ways;
}

std::vector<PaymentWay> firstListWays(const qpos::MemTable& payWays)
{
    // Cash does not depend on the table, so this list has an entry even when the second one is
    // empty; confirmFirst then cannot open a second way.
    std::vector<PaymentWay> ways{{QStringLiteral("人民币现金(RMB)"), cashCode()}};
    for (PaymentWay& way : secondListWays(payWays))
        ways.push_back(std::move(way));
    return ways;
}

PaymentEntry::PaymentEntry(PaymentView& view, CurrentSale& sale) : m_view(view), m_sale(sale) {}

void PaymentEntry::FillPaymentForms(const qpos::MemTable& payWays)
{
    m_first = firstListWays(payWays);
    m_second = secondListWays(payWays);
    m_view.showWays(List::First, m_first);
    m_view.showWays(List::Second, m_second);
}

// ---- keys

KeyVerdict PaymentEntry::amountKeyPress(Field field, QChar typed)
{
    if (typed == Esc) {
        leave();
        return KeyVerdict::Drop;
    }
    if (typed == Enter) {
        if (field == Field::First)
            confirmFirst();
        else
            confirmSecond();
        return KeyVerdict::Drop;
    }
    // Digits, the point and the editing keys are the only characters let through. The apostrophe
    // is refused even if one of those sets should contain it.
    const bool digit = LoadStr(msgid::Digits).contains(typed);
    const bool point = LoadStr(msgid::DecimalPoint).contains(typed);
    if ((!digit && !point && !LoadStr(msgid::EditKeys).contains(typed)) || typed == Apostrophe)
        return KeyVerdict::Drop;

    const QString text = m_view.amountText(field);
    const qsizetype pointAt = text.indexOf(QLatin1Char('.'));
    if (digit || point) {
        if (pointAt < 0) {
            // With 11 characters and no point, a further digit is dropped but a point still fits,
            // which makes 12. Once there is a point, 12 characters are the limit, unless the whole
            // text is selected and typing would replace it.
            if ((digit && text.size() >= MaxDigits) || (point && text.size() > MaxDigits))
                return KeyVerdict::Drop;
        } else if (text.size() >= MaxDigits + 1 && !m_view.amountWhollySelected(field)) {
            return KeyVerdict::Drop;
        }
    }
    if (point) {
        if (pointAt < 0)
            return KeyVerdict::Pass;
        // With 12.34 and the caret after the 1, a typed point leaves "1." with the caret at the
        // end. If everything is selected the caret counts as 0 and only "." remains, which
        // readAmount takes as zero.
        const int caret = m_view.amountCaret(field);
        if (caret > pointAt)
            return KeyVerdict::Drop;
        // Typed before the point: the amount is cut there and the point moves to the caret.
        m_view.setAmountText(field, text.left(caret) + QLatin1Char('.'), caret + 1);
        return KeyVerdict::Drop;
    }
    if (!text.isEmpty()) {
        // The text is tested as it stands before this key. 1234567 can therefore still be typed,
        // and the key after it empties the field.
        const std::optional<double> amount = qpos::parseNumber(text);
        if (!amount || *amount >= FieldLimit) {
            // A number this large is no amount (a code scanned into the field): it is refused as a
            // whole, the rest of its keys and its Enter with it, so that the Enter pays nothing.
            m_view.setAmountText(field, QString(), 0);
            qpos::ScreenWait::refuseCode();
            return KeyVerdict::Drop;
        }
    }
    return KeyVerdict::Pass;
}

// Alt+F4 is consumed here and in the lists, so it does not reach the window as a close request.
bool PaymentEntry::amountKeyDown(Field field, int key, int modifiers)
{
    if (isAltF4(key, modifiers))
        return true;
    if (key == Qt::Key_Up) {
        m_view.openList(field == Field::First ? List::First : List::Second);
        return true;
    }
    if (key == Qt::Key_Down && field == Field::Second) {
        m_view.openList(List::First);
        return true;
    }
    return false;
}

bool PaymentEntry::listKeyDown(List list, int key, int modifiers)
{
    if (isAltF4(key, modifiers))
        return true;
    // Comes before the other keys, so in the first list any key pressed with Shift held, Enter and
    // Esc included, goes back to the amount.
    if (list == List::First && (modifiers & Qt::ShiftModifier)) {
        m_view.focusAmount(Field::First);
        return true;
    }
    if (key == Qt::Key_Escape) {
        leave();
        return true;
    }
    if (isEnterKey(key)) {
        if (list == List::First) {
            m_view.focusAmount(Field::First);
            return true;
        }
        // Only an empty field is filled, so an amount already there is kept. With a sum of 50.00
        // and 30.00 in the first field, 20.00 is offered; an unreadable first amount counts as 0.
        // The blanks used for alignment are trimmed again by readAmount.
        if (m_view.amountText(Field::Second).isEmpty()) {
            double first = 0;
            if (!readAmount(Field::First, first))
                first = 0;
            showAmount(Field::Second, alignedAmount(m_sale.sum() - first));
        }
        m_view.focusAmount(Field::Second);
        return true;
    }
    // Tab and the arrows act as usual; every other key (letters included) is dropped.
    const bool acts = key == Qt::Key_Tab || key == Qt::Key_Backtab || isArrowKey(key);
    return !acts;
}

void PaymentEntry::listChanged(List list)
{
    (list == List::First ? m_sale.paymentForm : m_sale.paymentForm1) = codeOf(list);
}

void PaymentEntry::listExit(List list)
{
    if (!m_view.panelVisible())
        return;   // Esc has just closed the panel
    if (list == List::First) {
        if (m_sale.paymentForm != storedValueCode())
            return;
        m_view.chooseSaveCard();
        if (!m_sale.saveCard.isEmpty())
            return;
        ShowMsg(64959);   // 您没有输入有效的储值卡号，请重新选择付款方式！
        // The code is set by hand because selecting an entry from the program does not run the
        // change handler; otherwise the stored-value code would stay on the sale without a card.
        m_sale.paymentForm = m_first.empty() ? QString() : m_first.front().code;
        m_view.selectWay(List::First, 0);
        m_view.openList(List::First);
        return;
    }
    // This test comes before the card dialog, so no card is asked for when both ways are the same.
    if (m_sale.paymentForm1 == m_sale.paymentForm) {
        ShowMsg(64958, {m_sale.paymentForm});   // 第二付款方式不能继续用[%s]方式，请重新选择！
        if (m_view.panelVisible()) {
            m_view.selectWay(List::Second, 0);
            m_view.openList(List::Second);
        }
        return;
    }
    if (m_sale.paymentForm1 != storedValueCode())
        return;
    m_view.chooseSaveCard();
    if (m_sale.saveCard.isEmpty()) {
        ShowMsg(64959);
        m_view.openList(List::Second);
    }
}

// ---- confirming the amounts

bool PaymentEntry::readAmount(Field field, double& value) const
{
    // On failure the caller's value is left untouched, so callers set their own default first.
    QString text = m_view.amountText(field).trimmed();
    if (text.isEmpty() || text == QLatin1String("."))
        text = QStringLiteral("0.00");
    const std::optional<double> amount = qpos::parseNumber(text);
    if (!amount)
        return false;
    value = *amount;
    return true;
}

void PaymentEntry::confirmFirst()
{
    double accept = 0;
    if (!readAmount(Field::First, accept)) {
        m_view.setAmountText(Field::First, QString(), 0);
        return;
    }
    if (accept <= Negligible)
        return;
    // The code is written back in bookable form, so the later comparisons see the same code that
    // is booked.
    m_sale.paymentForm = bookedCode(m_sale.paymentForm, List::First);

    const double sum = m_sale.sum();
    if (m_sale.paymentForm == storedValueCode()) {
        // When the card cannot pay the typed amount, nothing is booked: the field gets the payable
        // amount and the cashier has to press Enter again.
        if (const std::optional<double> cap = StoredValueCap(accept, m_sale.saveCardBalance, sum)) {
            offerCardBalance(Field::First, *cap);
            return;
        }
    }
    const double change = settledChange(accept - sum);
    m_sale.setAccept(accept);

    if (change >= 0) {
        // A sale of nothing books no payment: a payment row is never of zero or less.
        if (sum <= Negligible) {
            ShowMsg(64912, {}, qpos::PromptIcon::Stop);   // 当前输入无效！
            m_view.selectAmount(Field::First);
            return;
        }
        // A second way may still be open from an earlier, smaller first amount. Its field and its
        // amount on the sale are cleared so that only one payment is left.
        hideSecondWay();
        m_sale.setAccept1(0);
        m_view.setAmountText(Field::Second, QString(), 0);
        m_sale.setChange(change);
        finish(1);
        return;
    }
    if (!AllowMultiPay) {
        m_view.selectAmount(Field::First);
        return;
    }
    if (m_second.empty())
        return;
    double shown = accept;
    readAmount(Field::First, shown);
    // Kept for confirmSecond, which offers no completion if the first field or way no longer
    // matches them.
    m_secondOpenedFor = shown;
    m_secondOpenedWay = m_sale.paymentForm;
    m_view.setSecondWayVisible(true);
    showAmount(Field::Second, plainAmount(sum - shown));
    m_view.selectWay(List::Second, 0);
    m_view.openList(List::Second);
}

void PaymentEntry::confirmSecond()
{
    double accept1 = 0;
    if (!readAmount(Field::Second, accept1)) {
        m_view.setAmountText(Field::Second, QString(), 0);
        return;
    }
    if (accept1 <= Negligible)
        return;
    double accept = 0;
    // An unreadable first amount is emptied and treated as 0, which leads into the branch below:
    // the second way is closed and the full sum is offered in the first field.
    if (!readAmount(Field::First, accept)) {
        m_view.setAmountText(Field::First, QString(), 0);
        accept = 0;
    }
    const double sum = m_sale.sum();
    if (accept <= Negligible) {
        ShowMsg(64933);   // 第一付款金额不对，请重新输入！
        hideSecondWay();
        showAmount(Field::First, plainAmount(sum));
        m_view.focusAmount(Field::First);
        return;
    }
    // The first amount or way changed since the second way was offered: it is confirmed afresh, so
    // a first amount that now covers the sale books one way, and a stored-value cap holds.
    m_sale.paymentForm = bookedCode(m_sale.paymentForm, List::First);
    // The amounts are compared as two-decimal text, so a difference too small to show, such as
    // 20.001 against 20, does not count as a change.
    if (money::fixed2(accept) != money::fixed2(m_secondOpenedFor) || m_sale.paymentForm != m_secondOpenedWay) {
        confirmFirst();
        return;
    }

    // With a sum of 50.00, 30.00 and 25.00 give a change of 5.00. A negative result is acted on
    // only after the checks for equal ways and for the card balance.
    const double change = settledChange(accept + accept1 - sum);
    m_sale.setAccept1(accept1);
    m_sale.paymentForm1 = bookedCode(m_sale.paymentForm1, List::Second);
    // Both codes are already bookable here, so an empty or overlong code counts as cash and is
    // refused beside a cash payment.
    if (m_sale.paymentForm == m_sale.paymentForm1) {
        ShowMsg(64934);   // 两种付款方式不能相同，请重新输入！
        m_view.openList(List::Second);
        return;
    }
    if (m_sale.paymentForm1 == storedValueCode()) {
        // The card has to cover only what the first amount leaves open, hence the sum less that
        // amount.
        if (const std::optional<double> cap = StoredValueCap(accept1, m_sale.saveCardBalance, sum - accept)) {
            offerCardBalance(Field::Second, *cap);
            return;
        }
    }
    if (change < 0) {
        ShowMsg(64935);   // 金额不足，请重新输入！
        hideSecondWay();
        showAmount(Field::First, alignedAmount(sum));
        m_view.focusAmount(Field::First);
        return;
    }
    m_sale.setAccept(accept);
    m_sale.setChange(change);
    finish(2);
}

void PaymentEntry::offerCardBalance(Field field, double payable)
{
    ShowMsg(64932, {m_sale.saveCard, m_sale.saveCardBalance});   // 请注意：该卡[%s]尚有余额[%m]！
    showAmount(field, plainAmount(payable));
    m_view.selectAmount(field);
}

void PaymentEntry::showAmount(Field field, const QString& text)
{
    m_view.setAmountText(field, text, int(text.size()));
}

// The mode is 1 for a single way and 2 for two ways. Callers set the change and the amounts
// beforehand.
void PaymentEntry::finish(int chkMode)
{
    m_view.checkOut(chkMode);
    m_view.disablePanel();
    m_sale.isCheckOut = true;
    m_view.showOnCustomerDisplay();
    m_view.setBarcodeMode();
}

// Emptying the field matters as well as hiding it, since Enter in the second list works out a new
// remainder only for an empty field.
void PaymentEntry::hideSecondWay()
{
    m_view.setSecondWayVisible(false);
    m_view.setAmountText(Field::Second, QString(), 0);
}

void PaymentEntry::leave()
{
    m_view.closePanel();
    m_view.setBarcodeMode();
    m_view.releaseMouseClip();
    m_sale.CountQtySum(false);
}

// ---- codes

QString PaymentEntry::codeOf(List list) const
{
    // No selection, or an index beyond the list, gives an empty code, which bookedCode turns into
    // cash.
    const std::vector<PaymentWay>& entries = ways(list);
    const int index = m_view.currentWay(list);
    return index >= 0 && index < int(entries.size()) ? entries[size_t(index)].code : QString();
}

// The code already on the sale takes precedence over the list's current entry, which is used only
// while the sale has none.
QString PaymentEntry::bookedCode(const QString& inUse, List list) const
{
    return bookableCode(inUse.isEmpty() ? codeOf(list) : inUse);
}

} // namespace payment
