#pragma once
// The printing of one sale, from its first slip to its receipt and drawer at checkout. The first
// slip that fails ends it: every later slip of the same sale fails at once with that failure,
// instead of waiting out the printer's deadline again, so a dead printer costs one deadline a sale.
// The next sale tries the printer again. Explicit prints (a reprint, the takings or exchange slip,
// the drawer key) do not go through here: each tries the printer whatever the sale's state.
#include "PrinterPort.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

// A slip not sent because the sale's printing ended at an earlier failure (the text is that one's).
class PrinterSkipped : public PrinterError {
public:
    using PrinterError::PrinterError;
};

class SalePrinting {
public:
    // Runs `slips` unless the sale's printing has ended; then throws PrinterSkipped at once. A
    // PrinterError that `slips` throw ends the sale's printing and is passed on; other errors are
    // not the printer's and end nothing.
    void run(const std::function<void()>& slips);
    // A new sale, or the current one put aside: the printer is tried again.
    void startSale() { m_failure.reset(); }
    bool ended() const { return m_failure.has_value(); }

private:
    std::optional<std::string> m_failure;
};

// What the cashier is told, in the station's words, with `reason` the printer's own text.
// After a checkout: the drawer did not open (`drawerFailed`) and/or the receipt did not come out
// whole (`receiptFailed`); the sale is done and the reprint key prints its receipt again.
QString CheckoutPrintingNotice(bool drawerFailed, bool receiptFailed, const QString& reason);
// The drawer key's pulse failed.
QString DrawerKeyNotice(const QString& reason);
