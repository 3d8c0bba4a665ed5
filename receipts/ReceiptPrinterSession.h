#pragma once
// When the receipt of the current sale reaches the printer. Printing while scanning, the paper
// holds the header and every line but the newest; a correction voids what is on paper and prints
// it again; checkout prints the rest. Printing at checkout, the whole receipt goes out then.
#include "ReceiptLayout.h"

#include "untGlobal.h"

#include <functional>
#include <memory>
#include <optional>

class SlipOutput;
namespace qpos { class Clock; class Pause; }

class ReceiptPrinterSession {
public:
    // `printMode`: PrintOnScan, PrintAtCheckout or 2 (the report template, printed elsewhere).
    ReceiptPrinterSession(const PrinterProfile& profile, const ReceiptStation& station, int printMode,
                          SlipOutput& output, const qpos::Clock& clock, qpos::Pause& pause);

    const ReceiptLayout& layout() const { return m_layout; }

    // Reads a member's points for the closing part of a receipt (by card number); nothing when
    // there are none to print. Asked only for a sale with a member card and no points yet.
    using MemberPointsReader = std::function<std::optional<double>(const QString& cardNo)>;
    void setMemberPointsReader(MemberPointsReader reader) { m_memberPoints = std::move(reader); }

    // ---- the printing pieces; each is one slip, none is sent without a printer
    void PrintHeader(const ReceiptSale& sale);
    // One sale line as a slip of its own: `aType` 0 the first, 1 the last, 3 the one before the
    // last, any other the line at `currentIndex` (from 0). False without a printer.
    bool printARecord(const ReceiptSale& sale, int aType, int currentIndex = -1);
    // Every line but the last, one slip each, with a short pause after each.
    void PrintDetail(const ReceiptSale& sale);
    void PrintCancel(int aInt);
    void PrintBill(const ReceiptSale& sale);
    void PrintLastAndFooter(const ReceiptSale& sale);
    void OpenCashDrawer();
    // The exchange slip, whatever the print mode; nothing without a printer.
    void PrintHuanHuo(const ExchangeSlipFields& fields);

    // ---- the sales screen's operations (the sale as it stands after the operation)
    void lineAdded(const ReceiptSale& sale);
    // Quantity, price or discount of the line at `changedIndex` (from 0) changed.
    void lineChanged(const ReceiptSale& sale, int changedIndex);
    void wholeSaleDiscount(const ReceiptSale& sale);
    void lineCancelled(const ReceiptSale& sale);
    void saleVoided();
    void saleHungUp();
    void saleRecalled(const ReceiptSale& sale);
    void memberCardChanged(const ReceiptSale& sale);
    // The drawer, then the rest of the receipt (print while scanning) or the whole one (at
    // checkout). In the report mode only the drawer: the report is printed by its own routine.
    void checkout(const ReceiptSale& sale);

private:
    bool printing() const { return m_printMode == PrintOnScan; }
    void reprintSoFar(const ReceiptSale& sale);
    void send(const slip::Slip& slip);
    ReceiptSale withMemberPoints(const ReceiptSale& sale) const;

    ReceiptLayout m_layout;
    int m_printMode;
    SlipOutput& m_output;
    const qpos::Clock& m_clock;
    qpos::Pause& m_pause;
    MemberPointsReader m_memberPoints;
};

// The sales screen's printing as the station state sets it: the model of BillPrinterType, the
// output to BillPrinterPort, ReceiptPrintMode, the receipt texts of the system variables, and the
// member points from the back office. Made anew whenever the screen recomputes its profile.
class StationReceipts {
public:
    // `pause`: the waits between slips; null: the station's (qpos::services()).
    explicit StationReceipts(qpos::Pause* pause = nullptr);
    ~StationReceipts();
    ReceiptPrinterSession& session() { return m_session; }

private:
    std::unique_ptr<SlipOutput> m_output;
    ReceiptPrinterSession m_session;
};
