#pragma once
// The 27 input modes of the sales screen: what each needs from the cashier's rights, when it may be
// selected, what selecting it does, which typed characters it takes and the error it shows for the
// rest. The machine that runs them is InputModeMachine.
#include <QChar>
#include <QString>

namespace input_mode {

constexpr int Barcode = 0;
constexpr int Quantity = 1;
constexpr int Price = 2;
constexpr int SaleDiscount = 3;
constexpr int CancelLine = 4;
constexpr int VoidSale = 5;
constexpr int LineDiscount = 6;
constexpr int HangUp = 7;
constexpr int GoodsReturn = 8;
constexpr int Salesman = 9;
constexpr int CheckOut = 10;
constexpr int Loss = 18;
constexpr int Count = 27;

// Whose right a mode needs.
enum class Right {
    None,            // never checked
    RefusedWithout,  // a cashier without it is refused; no approval helps
    WithApproval,    // another cashier may approve it
};
Right rightOf(int mode);

// When a mode may be selected, by the state of the sale.
enum class Applies { Always, SaleHasLines, SaleIsEmpty };
Applies appliesWhen(int mode);

// The mode acts as soon as it is selected (with the empty entry) and falls back to the barcode mode.
bool actsAtOnce(int mode);

// The mode's title in messages: its name cut to 8 printer columns (a Chinese character is 2), trimmed.
// Empty outside 0..26.
QString title(int mode);

// The mode a typed character selects: the first position of the lower-cased character in the
// function-key string `allKeys` (position k is the key of mode k), 0 when it is none. Modes that are
// never selected (11-15, 18, 22, 23) give 0, so their keys stay plain characters.
int modeOfSetKey(QChar typed, const QString& allKeys);
// Position of the character itself in `allKeys`, 0 when absent (the mode switch's own lookup).
int positionInKeys(QChar typed, const QString& allKeys);

// The mode's check of the entry with `typed` appended. `entry` is the text before the character.
bool acceptsChar(int mode, const QString& entry, QChar typed, bool allowChar);
// The message number of the mode's input error; 0 when the mode has none.
int inputErrorMessage(int mode);
// Shows the mode's input error (stop icon); nothing for a mode without one.
void showInputError(int mode);

} // namespace input_mode
