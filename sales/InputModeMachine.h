#pragma once
// The input-mode machine of the sales screen: every key of the entry field goes through here. The
// special keys (F1, F2, F4, F5, F8, Up, Down, Ctrl+Alt+T) come first; then each typed character is
// classified, checked against the 20-character limit and the current mode, and either goes into the
// field, is dropped, or acts: Esc, Enter (the mode's entry processing, then back to the barcode mode)
// and the function keys that select a mode under the cashier's rights and approvals.
//
// What a mode does with its value is registered per mode (setProcessor): the barcode mode adds a
// line, later parts register the others. A mode without a processor cannot be selected yet and is
// answered like any mode that may not be selected now. The steps that every mode's work shares
// (receipt corrections, recount, customer display) run around each processor through one EntryFrame;
// a processor that refuses or has nothing more to do calls stopEntry(), and the finishing steps are
// left out.
#include <QChar>
#include <QString>

#include <array>
#include <functional>

class CurrentSale;

// What the machine needs from the screen around it: the entry field, the views and the dialogs.
class InputModeHost {
public:
    virtual ~InputModeHost() = default;
    virtual QString entryText() const = 0;
    virtual void clearEntry() = 0;
    // The Edit_Mode setter's screen effects (the hint, the entry re-enabled in the barcode mode).
    virtual void showMode(int mode) = 0;
    // The first key after a finished checkout: starts the next sale, or (Enter in the payment view)
    // shows the change view.
    virtual void keyAfterCheckout(bool isEnter) = 0;
    // The checkout key, after the total was rounded: gift lines and the payment view.
    virtual void openPayment() = 0;
    // Up/Down moved the current line: the grid takes the focus.
    virtual void focusLines() = 0;
    // Asks another cashier to approve `mode`; returns the approving cashier's id, empty when refused.
    virtual QString requestApproval(int mode) = 0;
    // Esc in an empty field of an empty sale, answered OK.
    virtual void exitStation() = 0;
    // F1, F2, F5 (in the barcode mode) and F8 (with an empty or checked-out sale).
    virtual void showHelp() = 0;
    virtual void lockStation() = 0;
    virtual void searchGoods() = 0;
    virtual void switchCashier() = 0;
};

// The steps around the work of every mode: begin before the processor, finish after it unless the
// processor stopped the entry.
class EntryFrame {
public:
    virtual ~EntryFrame() = default;
    virtual void beginEntry(int mode) = 0;
    virtual void finishEntry(int mode) = 0;
};

class InputModeMachine {
public:
    // What happens to a typed character.
    enum class CharAction {
        Drop,    // the character does not reach the field
        Insert,  // it goes into the field as typed
        Edit,    // an editing character (Backspace): the field applies it
    };

    InputModeMachine(InputModeHost& host, CurrentSale& sale);

    using Processor = std::function<void(const QString& text)>;
    void setProcessor(int mode, Processor processor);
    bool hasProcessor(int mode) const;
    // Wraps every processor, also those registered later; nullptr for none.
    void setEntryFrame(EntryFrame* frame) { m_frame = frame; }
    // Called by a processor: the entry ends with it, without the finishing steps.
    void stopEntry() { m_entryStopped = true; }

    int mode() const { return m_mode; }
    // The Edit_Mode setter.
    void setMode(int mode);
    bool allowChar() const { return m_allowChar; }
    // A new sale: Allow_Char off, barcode mode.
    void resetForNewSale();

    // The entry field's key-down (key as Qt::Key, modifiers as Qt::KeyboardModifiers). True when the
    // key was consumed.
    bool keyDown(int key, int modifiers);
    // The entry field's characters.
    CharAction keyPress(QChar typed);

    // The current mode's check of the field's text with `typed` appended.
    bool IsValidInputChar(QChar typed) const;
    void ShowInputError() const;
    void HandleEscape();
    // Selects the mode of a set key, or returns to the barcode mode after Enter.
    void SwitchMode(QChar typed);
    // The current mode's work with `text`, inside the entry frame.
    void ProcessEntry(const QString& text);

    // Key classes of the last character.
    bool IsFirstBit = false;
    bool IsSetKey = false;
    bool IsNumberKey = false;
    bool IsValidEnterKey = false;
    bool IsFunctionKey = false;

    static constexpr int MaxEntryLength = 20;

private:
    bool maySelect(int mode) const;
    bool hasRight(int mode) const;
    // Asks for an approval of `mode` and records the approver; false when there is none.
    bool approved(int mode, QString& awarder);
    void enterCheckout();

    InputModeHost& m_host;
    CurrentSale& m_sale;
    std::array<Processor, 27> m_processors;
    EntryFrame* m_frame = nullptr;
    bool m_entryStopped = false;
    int m_mode = 0;
    bool m_allowChar = false;
};
