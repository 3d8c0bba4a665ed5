/*
 * Keeps the paper in step with a sale while it is scanned, or prints it in one go at checkout.
 * During scanning the newest line is held back: a new line prints the one before it, and checkout
 * prints the last with the totals. Paper cannot be corrected, so a change to a printed line voids
 * the slip and prints header and lines again, still without the newest. Each slip is built by the
 * layout and handed at once to the output.
 */
#include "ReceiptPrinterSession.h"

#include "Clock.h"
#include "MemberPoints.h"
#include "PrinterPort.h"
#include "Services.h"
#include "untGlobal.h"

namespace {
constexpr int kBetweenSlipsMs = 50;
constexpr int kAfterLineMs = 20;
} // namespace

// SlipOutput is abstract, so the session works on the caller's object, which must outlive it.
ReceiptPrinterSession::ReceiptPrinterSession(const PrinterProfile& profile, const ReceiptStation& station, int printMode,
                                             SlipOutput& output, const qpos::Clock& clock, qpos::Pause& pause)
    : m_layout(profile, station), m_printMode(printMode), m_output(output), m_clock(clock), m_pause(pause)
{
}

void ReceiptPrinterSession::send(const slip::Slip& slip)
{
    m_output.send(slip.bytes());
}

void ReceiptPrinterSession::PrintHeader(const ReceiptSale& sale)
{
    if (m_layout.profile().noPrinter())
        return;
    send(m_layout.header(sale, m_clock.now()));
}

// Type 0 takes the first line, 1 the last, 3 the one before the last, and other values use
// currentIndex. With 5 lines, type 3 gives index 3, printed as number 4. An index out of range
// sends nothing yet still returns true; false means there is no printer.
bool ReceiptPrinterSession::printARecord(const ReceiptSale& sale, int aType, int currentIndex)
{
    if (m_layout.profile().noPrinter())
        return false;
    const int count = static_cast<int>(sale.lines.size());
    int index = currentIndex;
    switch (aType) {
    case 0: index = 0; break;
    case 1: index = count - 1; break;
    case 3: index = count - 2; break;
    default: break;
    }
    // With one line, "the one before the last" is the first: the table cannot move before it.
    if (aType == 3 && index < 0)
        index = 0;
    if (index >= 0 && index < count)
        send(m_layout.saleLine(index + 1, sale.lines[static_cast<size_t>(index)]));
    return true;
}

// Leaves out the last line, which is still open to change: with 3 lines it prints indexes 0 and 1,
// with one line nothing.
void ReceiptPrinterSession::PrintDetail(const ReceiptSale& sale)
{
    const int count = static_cast<int>(sale.lines.size());
    for (int i = 0; i + 1 < count; ++i) {
        printARecord(sale, 2, i);
        m_pause.pauseMs(kAfterLineMs);
    }
}

void ReceiptPrinterSession::PrintCancel(int aInt)
{
    if (m_layout.profile().noPrinter())
        return;
    send(m_layout.voidSlip(aInt));
}

void ReceiptPrinterSession::PrintHuanHuo(const ExchangeSlipFields& fields)
{
    if (m_layout.profile().noPrinter())
        return;
    send(m_layout.exchangeSlip(fields, m_clock.now()));
}

// Works on a copy, so the caller's sale stays as it was. The reader is called only for a sale with
// a card, no points yet and a reader set.
ReceiptSale ReceiptPrinterSession::withMemberPoints(const ReceiptSale& sale) const
{
    ReceiptSale out = sale;
    if (!out._VIPCard.isEmpty() && !out.memberPoints && m_memberPoints)
        out.memberPoints = m_memberPoints(out._VIPCard);
    return out;
}

void ReceiptPrinterSession::PrintBill(const ReceiptSale& sale)
{
    if (m_layout.profile().noPrinter())
        return;
    send(m_layout.wholeReceipt(withMemberPoints(sale), m_clock.now()));
}

void ReceiptPrinterSession::PrintLastAndFooter(const ReceiptSale& sale)
{
    if (m_layout.profile().noPrinter())
        return;
    send(m_layout.checkoutTail(withMemberPoints(sale)));
}

void ReceiptPrinterSession::OpenCashDrawer()
{
    ::OpenCashDrawer(m_output, m_layout.profile().model);
}

// Leaves the paper as scanning would have: header and all lines but the newest, so the next
// lineAdded or checkout can carry on.
void ReceiptPrinterSession::reprintSoFar(const ReceiptSale& sale)
{
    PrintCancel(1);
    m_pause.pauseMs(kBetweenSlipsMs);
    PrintHeader(sale);
    m_pause.pauseMs(kBetweenSlipsMs);
    PrintDetail(sale);
}

void ReceiptPrinterSession::lineAdded(const ReceiptSale& sale)
{
    if (!printing() || sale.lines.empty())
        return;
    // The first line brings out only the header; the second line then prints the first.
    if (sale.lines.size() == 1)
        PrintHeader(sale);
    else
        printARecord(sale, 3);
}

// The index counts from 0: of 3 lines, a change at index 1 causes a reprint and one at index 2
// does not.
void ReceiptPrinterSession::lineChanged(const ReceiptSale& sale, int changedIndex)
{
    // The newest line is not on paper yet: it prints later with its new values.
    if (printing() && changedIndex + 1 < static_cast<int>(sale.lines.size()))
        reprintSoFar(sale);
}

void ReceiptPrinterSession::wholeSaleDiscount(const ReceiptSale& sale)
{
    // With a single line only the header is on paper, and no printed amount has to be replaced.
    if (printing() && sale.lines.size() >= 2)
        reprintSoFar(sale);
}

void ReceiptPrinterSession::lineCancelled(const ReceiptSale& sale)
{
    if (!printing())
        return;
    PrintCancel(1);
    if (sale.lines.empty())
        return;
    PrintHeader(sale);
    m_pause.pauseMs(kBetweenSlipsMs);
    if (sale.lines.size() >= 2)
        PrintDetail(sale);
}

void ReceiptPrinterSession::saleVoided()
{
    if (printing())
        PrintCancel(5);
}

void ReceiptPrinterSession::saleHungUp()
{
    if (!printing())
        return;
    PrintCancel(1);
    m_pause.pauseMs(kBetweenSlipsMs);
}

// Starts a fresh slip, with the last line held back again for the next scan or checkout.
void ReceiptPrinterSession::saleRecalled(const ReceiptSale& sale)
{
    if (!printing())
        return;
    PrintHeader(sale);
    m_pause.pauseMs(kBetweenSlipsMs);
    PrintDetail(sale);
}

void ReceiptPrinterSession::memberCardChanged(const ReceiptSale& sale)
{
    if (printing() && sale.lines.size() >= 2)
        reprintSoFar(sale);
}

// The drawer opens first and in every print mode; a mode other than the two tested prints no
// receipt. If the drawer pulse throws, the receipt is not printed.
void ReceiptPrinterSession::checkout(const ReceiptSale& sale)
{
    if (m_layout.profile().noPrinter())
        return;
    OpenCashDrawer();
    if (m_printMode == PrintOnScan)
        PrintLastAndFooter(sale);
    else if (m_printMode == PrintAtCheckout)
        PrintBill(sale);
}

// Printer type, station texts and print mode are read once here, while StationPrinterOutput reads
// the port at each send. m_output must be declared before m_session, whose initialiser
// dereferences it. A null pause selects the shared service.
StationReceipts::StationReceipts(qpos::Pause* pause)
    : m_output(std::make_unique<StationPrinterOutput>()),
      m_session(InitPrinterProfile(BillPrinterType), ReceiptStation::fromStationState(), ReceiptPrintMode, *m_output,
                *qpos::services().clock, pause ? *pause : *qpos::services().pause)
{
    m_session.setMemberPointsReader([](const QString& cardNo) { return ReadMemberPoints(ServerConn, cardNo, BranchNo); });
}

StationReceipts::~StationReceipts() = default;
