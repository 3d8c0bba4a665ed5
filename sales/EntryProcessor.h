#pragma once
// What Enter does in the modes that act on the sale itself: a code (barcode mode), the quantity, the
// price, the whole-sale and the line discount, cancelling a line, voiding the sale and the drawer.
// It is also the entry frame of the input-mode machine: around the work of every mode, whoever
// registered it, it remembers the line that was current, then corrects the receipt printed so far,
// recounts the sale and refreshes the customer display.
#include "InputModeMachine.h"

#include <QString>

#include <functional>
#include <stdexcept>

class CurrentSale;
class RetailPresentTable;
struct RetailTempRow;
namespace qpos { class MemTable; }

// What the entry processing needs from the screen around it.
class EntryHost {
public:
    virtual ~EntryHost() = default;
    // Adds a line for a code of the kind `by_what` ("barcode").
    virtual void AddAGood(const QString& s, const QString& by_what) = 0;
    virtual void clearEntry() = 0;
    // A new sale with a new sheet number.
    virtual void IniMyFlag() = 0;
    virtual void OpenCashDrawer() = 0;
    virtual void ShowOnCustomerDisplay() = 0;
    // The receipt on paper after a change of the sale (each prints only while scanning).
    virtual void receiptLineChanged(int row) = 0;
    virtual void receiptWholeSaleDiscount() = 0;
    virtual void receiptLineCancelled() = 0;
    virtual void receiptSaleVoided() = 0;
};

// A typed value of the price or discount modes that is not a number.
class EntryValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EntryProcessor final : public EntryFrame {
public:
    // `multiCodeCopy`: the loaded copy of the second-barcode table, searched while offline;
    // `giftRules`: the gift rules the sale has met, whose gift lines must stay storable too.
    EntryProcessor(EntryHost& host, CurrentSale& sale, const qpos::MemTable& multiCodeCopy,
                   const RetailPresentTable& giftRules);

    // Registers the modes 0 to 6 and 16 and makes itself the machine's entry frame.
    void registerWith(InputModeMachine& machine);

    // ---- each mode's work; false: the entry stops here, without the finishing steps
    bool Barcode(const QString& text);
    bool Quantity(const QString& text);
    bool Price(const QString& text);
    bool SaleDiscount(const QString& text);
    bool CancelLine(const QString& text);
    bool VoidSale(const QString& text);
    bool LineDiscount(const QString& text);
    bool CashDrawer(const QString& text);

    // EntryFrame
    void beginEntry(int mode) override;
    void finishEntry(int mode) override;

    // The ID of the line that was current when the entry began; 0 outside an entry or without lines.
    qint64 _BookMark = 0;

private:
    // The line a value mode changes: the highlighted one (the last when none is).
    int lineToEdit() const;
    // Whether the back office can store the sale with `line` at `row` (added past the last line);
    // when not, the input error of `mode` is shown.
    bool storable(int mode, int row, const RetailTempRow& line) const;
    // Writes `line` at `row`; the sale is recounted after the entry.
    void writeLine(int row, const RetailTempRow& line);
    // Writes the line at `row` changed by `change` when the sale stays storable (see storable).
    bool changeLine(int mode, int row, const std::function<void(RetailTempRow&)>& change);
    // Puts the discount `factor` on a line whose price type takes discounts; false for the others.
    static bool applyDiscount(RetailTempRow& line, double factor);
    // A typed discount as a factor: above 1 it is a percentage; empty means none.
    static double discountFactor(const QString& text);
    void correctReceipt(int mode);
    bool deleteFirstLine(const QString& code, bool byOwnCode);
    QString goodsNoOfSecondBarcode(const QString& code) const;

    EntryHost& m_host;
    CurrentSale& m_sale;
    const qpos::MemTable& m_multiCodeCopy;
    const RetailPresentTable& m_giftRules;
};
