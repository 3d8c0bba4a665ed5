#pragma once
// Taking the money for the sale being finished: the payment panel's rules without its widgets. Two
// payment-way lists (the first with cash in front) and two amount fields; the keystroke rules of the
// amount fields, confirming the first and the second amount (change, stored-value cap, one or two
// payment ways), the keys of the lists, leaving a list, and Esc. The screen forwards the events of its
// controls here and shows what this class asks of it through PaymentView.
#include <QChar>
#include <QString>

#include <vector>

class CurrentSale;
namespace qpos { class MemTable; }

namespace payment {

enum class Field { First, Second };   // edtAccept, edtAccept1
enum class List { First, Second };    // cmbPaymentForm, cmbPaymentForm1

// One entry of a payment-way list: its text ("name(code)") and its code, kept side by side so that a
// name with brackets of its own never books the wrong way.
struct PaymentWay {
    QString text;
    QString code;
};

// The code a payment is booked with: one to three characters, anything else is cash.
QString bookableCode(const QString& code);

// The lists from the payment-way table (JvdPayName, JvdPayWay) in its row order; the first list has
// cash in front. A table without those columns (no copy loaded) gives no ways.
std::vector<PaymentWay> secondListWays(const qpos::MemTable& payWays);
std::vector<PaymentWay> firstListWays(const qpos::MemTable& payWays);

// A typed character's fate in an amount field.
enum class KeyVerdict {
    Pass,   // the field takes the character as it would
    Drop,   // the character is dropped (the field may have been changed instead)
};

// What the panel shows and what a payment calls out to. Each call acts on the named control.
class PaymentView {
public:
    virtual ~PaymentView() = default;

    // ---- the amount fields
    virtual QString amountText(Field field) const = 0;
    // Where typing goes: the start of the selection, else the caret.
    virtual int amountCaret(Field field) const = 0;
    virtual bool amountWhollySelected(Field field) const = 0;
    // Replaces the text; the caret goes to `caret`, nothing selected.
    virtual void setAmountText(Field field, const QString& text, int caret) = 0;
    virtual void selectAmount(Field field) = 0;   // the whole text selected, the focus kept
    virtual void focusAmount(Field field) = 0;    // the focus, with the whole text selected

    // ---- the lists
    virtual void showWays(List list, const std::vector<PaymentWay>& ways) = 0;
    virtual int currentWay(List list) const = 0;   // -1: none
    // Selects an entry from the program (the change handler does not run).
    virtual void selectWay(List list, int index) = 0;
    // The focus, its text selected, dropped down.
    virtual void openList(List list) = 0;

    // ---- the panel
    virtual bool panelVisible() const = 0;
    virtual void setSecondWayVisible(bool visible) = 0;
    // After a checkout: the panel stays in sight, disabled.
    virtual void disablePanel() = 0;
    // Esc: the panel hidden, the lines back over the whole work area.
    virtual void closePanel() = 0;

    // ---- calls out
    virtual void checkOut(int chkMode) = 0;
    virtual void showOnCustomerDisplay() = 0;
    virtual void setBarcodeMode() = 0;          // Edit_Mode := 0
    // The stored-value card dialog; it leaves the card and its balance on the sale (an empty card: none).
    virtual void chooseSaveCard() = 0;
    virtual void releaseMouseClip() = 0;
};

class PaymentEntry {
public:
    PaymentEntry(PaymentView& view, CurrentSale& sale);

    // Fills both lists from the payment-way table; no entry selected.
    void FillPaymentForms(const qpos::MemTable& payWays);
    const std::vector<PaymentWay>& ways(List list) const { return list == List::First ? m_first : m_second; }

    // A character typed into an amount field (Enter and Esc included).
    KeyVerdict amountKeyPress(Field field, QChar typed);
    // A key pressed in an amount field (Qt::Key, Qt::KeyboardModifiers); true: consumed.
    bool amountKeyDown(Field field, int key, int modifiers);
    // A key pressed in a list; true: consumed (dropped or acted on).
    bool listKeyDown(List list, int key, int modifiers);
    // The cashier chose another entry of a list.
    void listChanged(List list);
    // The focus left a list.
    void listExit(List list);

    // Enter in an amount field.
    void confirmFirst();
    void confirmSecond();
    // Esc: back to the sale as it was.
    void leave();

    // An amount at or below this counts as none; a change within it counts as 0.
    static constexpr double Negligible = 0.009;
    // An amount field holding this much or more is emptied by the next key.
    static constexpr double FieldLimit = 1000000.0;

private:
    QString codeOf(List list) const;
    // The code in use for `list`, or the current entry's when none, made bookable.
    QString bookedCode(const QString& inUse, List list) const;
    // The amount a field shows (empty and "." read 0); false when it cannot be read.
    bool readAmount(Field field, double& value) const;
    // The stored-value card cannot pay what was typed: the cashier is told and offered `payable`,
    // what it can pay (StoredValueCap).
    void offerCardBalance(Field field, double payable);
    // Writes an amount for the cashier, the caret after it.
    void showAmount(Field field, const QString& text);
    void finish(int chkMode);
    void hideSecondWay();

    PaymentView& m_view;
    CurrentSale& m_sale;
    std::vector<PaymentWay> m_first;
    std::vector<PaymentWay> m_second;
    // The first amount and way the second way was opened for; a change to either is checked again.
    double m_secondOpenedFor = 0;
    QString m_secondOpenedWay;
};

} // namespace payment
