/*
 * Carries out what the cashier typed in each input mode and wraps it in a common frame. beginEntry
 * clears the recount request and remembers the current line; the mode's method then checks the
 * text, changes the sale and sets shouldCountQtySum; finishEntry prints the slip, recounts as
 * requested and refreshes the customer display. A mode method returns false to have the machine's
 * entry stopped. That covers refusals, but also work that is complete without a changed line, such
 * as a quantity set for an empty sale.
 */
#include "EntryProcessor.h"

#include "CurrentSale.h"
#include "GoodsLookup.h"
#include "InputModes.h"
#include "Money.h"
#include "NumberParser.h"
#include "Prompter.h"
#include "StorableSale.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <cmath>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

using qpos::PromptIcon;

namespace {

constexpr int DrawerMode = 16;
// Below this a typed quantity counts as none, and the line gets 1.
constexpr double LeastQuantity = 0.001;

// For texts that must be numbers: the exception leaves the mode's method before it has changed the
// sale.
double requireNumber(const QString& text)
{
    if (const std::optional<double> value = qpos::parseNumber(text))
        return *value;
    throw EntryValueError(QStringLiteral("“%1”不是有效的数字。").arg(text).toStdString());
}

} // namespace

EntryProcessor::EntryProcessor(EntryHost& host, CurrentSale& sale, const qpos::MemTable& multiCodeCopy,
                               const RetailPresentTable& giftRules)
    : m_host(host), m_sale(sale), m_multiCodeCopy(multiCodeCopy), m_giftRules(giftRules)
{
}

void EntryProcessor::registerWith(InputModeMachine& machine)
{
    using namespace input_mode;
    using Work = bool (EntryProcessor::*)(const QString&);
    const auto add = [this, &machine](int mode, Work work) {
        // The stored function holds this object and the machine by reference, so both must live as
        // long as the machine can call it.
        machine.setProcessor(mode, [this, &machine, work](const QString& text) {
            if (!(this->*work)(text))
                machine.stopEntry();
        });
    };
    add(input_mode::Barcode, &EntryProcessor::Barcode);
    add(input_mode::Quantity, &EntryProcessor::Quantity);
    add(input_mode::Price, &EntryProcessor::Price);
    add(input_mode::SaleDiscount, &EntryProcessor::SaleDiscount);
    add(input_mode::CancelLine, &EntryProcessor::CancelLine);
    add(input_mode::VoidSale, &EntryProcessor::VoidSale);
    add(input_mode::LineDiscount, &EntryProcessor::LineDiscount);
    add(DrawerMode, &EntryProcessor::CashDrawer);
    machine.setEntryFrame(this);
}

// ---- the frame around every mode

void EntryProcessor::beginEntry(int)
{
    // A request left by an earlier entry would otherwise cause a recount after one that changed
    // nothing.
    m_sale.shouldCountQtySum = 0;
    const int row = m_sale.currentLine();
    // The line is remembered by ID, so it can be found even if its position changes; 0 stands for
    // no line.
    _BookMark = row >= 0 && row < m_sale.lineCount() ? m_sale.lines()[size_t(row)].ID : 0;
}

void EntryProcessor::finishEntry(int mode)
{
    _BookMark = 0;
    // A printer that fails must not leave the totals of the changed lines unshown: the recount and
    // the display run first, then the failure is reported.
    std::exception_ptr printFailure;
    // Runs one slip and keeps its first exception for the end of finishEntry instead of letting it
    // through.
    const auto print = [&printFailure](const std::function<void()>& slip) {
        try {
            slip();
        } catch (...) {
            if (!printFailure)
                printFailure = std::current_exception();
        }
    };
    switch (mode) {
    case input_mode::Quantity:
    case input_mode::Price:
    case input_mode::LineDiscount: {
        const int row = m_sale.currentLine();
        // Only a line before the last one is reported here. With three lines, a change to row 0
        // prints and moves the cursor to row 2; a change to row 2 does neither.
        if (row >= 0 && row < m_sale.lineCount() - 1) {
            print([&] { m_host.receiptLineChanged(row); });
            m_sale.moveLast();
        }
        break;
    }
    case input_mode::SaleDiscount:
        if (m_sale.lineCount() >= 2) {
            print([&] { m_host.receiptWholeSaleDiscount(); });
            m_sale.moveLast();
        }
        break;
    case input_mode::VoidSale:
        // As print holds back the exception, IniMyFlag runs even when the slip cannot be printed.
        print([&] { m_host.receiptSaleVoided(); });
        m_host.IniMyFlag();
        break;
    case input_mode::CancelLine:
        print([&] { m_host.receiptLineCancelled(); });
        m_sale.moveLast();
        break;
    default:
        break;
    }
    // Comes after the slips because CountQtySum makes the last line current, and the cases above
    // still need the cursor on the edited line.
    if (m_sale.shouldCountQtySum == 1)
        m_sale.CountQtySum(true);
    else if (m_sale.shouldCountQtySum == 2)
        m_sale.CountQtySum(false);
    m_host.ShowOnCustomerDisplay();
    if (printFailure)
        std::rethrow_exception(printFailure);
}

// ---- the modes

int EntryProcessor::lineToEdit() const
{
    // Without a valid cursor the last line is edited. An empty sale gives -1, which callers must
    // rule out before using it as an index.
    const int row = m_sale.currentLine();
    return row >= 0 && row < m_sale.lineCount() ? row : m_sale.lineCount() - 1;
}

bool EntryProcessor::storable(int mode, int row, const RetailTempRow& line) const
{
    // The sale is judged as if the line at this row were already replaced, so a refusal comes
    // before anything is written.
    if (SaleFitsBackOffice(m_sale.lines(), row, line, m_giftRules.all()))
        return true;
    input_mode::showInputError(mode);
    return false;
}

void EntryProcessor::writeLine(int row, const RetailTempRow& line)
{
    m_sale.saveLine(row, line);
    // No line came or went, so the totals are recounted without new numbers.
    m_sale.shouldCountQtySum = 2;
}

bool EntryProcessor::changeLine(int mode, int row, const std::function<void(RetailTempRow&)>& change)
{
    // The change is made on a copy; if it is refused, the stored line and the recount request stay
    // as they were.
    RetailTempRow line = m_sale.lines()[size_t(row)];
    change(line);
    if (!storable(mode, row, line))
        return false;
    writeLine(row, line);
    return true;
}

bool EntryProcessor::applyDiscount(RetailTempRow& line, double factor)
{
    // Special, member and package prices are not discounted.
    if (line.g_PriceType != 0)
        return false;
    line.g_Discount = factor;
    // Starts from g_SalePrice, so a second discount replaces the first instead of adding to it.
    // For a sale price of 10 and a quantity of 3, factor 0.8 gives price 8 and sum 24; 0.9
    // afterwards gives 9 and 27, not 7.2.
    line.g_Price = line.g_SalePrice * factor;
    line.g_Sum = line.g_Price * line.g_Qty;
    return true;
}

double EntryProcessor::discountFactor(const QString& text)
{
    const double value = requireNumber(text.isEmpty() ? QStringLiteral("1") : text);
    // Both notations are accepted: 85 becomes 0.85, while 0.85 stays as it is. Exactly 1 means no
    // discount, and so does an empty text.
    return value > 1 ? value / 100 : value;
}

bool EntryProcessor::Barcode(const QString& text)
{
    if (text.isEmpty())
        return false;
    m_host.AddAGood(text, QStringLiteral("barcode"));
    return true;
}

bool EntryProcessor::Quantity(const QString& typed)
{
    QString text = typed;
    // Only a text that is no number falls back to 1; the refusals below stop the entry.
    if (const std::optional<double> q = qpos::parseNumber(text)) {
        if (*q > MaxNumber) {
            ShowMsg(QStringLiteral("数量超出限制,请到大宗购物"));
            return false;
        }
        const int row = lineToEdit();
        const QString unit = row >= 0 ? m_sale.lines()[size_t(row)].g_Unit : QString();
        // The typed text is checked rather than the value, so "2.0" is refused for such a unit
        // although it is whole.
        if (!unit.isEmpty() && ForbidPack.contains(unit) && text.contains(QLatin1Char('.'))) {
            ShowMsg(unit + QStringLiteral("-这个单位的数量不能是小数"), PromptIcon::Stop);
            return false;
        }
        if (std::fabs(*q) < LeastQuantity)
            text = QStringLiteral("1");
    } else {
        text = QStringLiteral("1");
    }
    // The sign is dropped, so -3 counts as 3; zero was already turned into 1 above.
    const double quantity = std::fabs(requireNumber(text));
    if (!m_sale.hasLines()) {
        // Every line added to this sale from now on gets this quantity; each is checked as it comes.
        if (!fitsStoredColumn(quantity)) {
            input_mode::showInputError(input_mode::Quantity);
            return false;
        }
        // There is no line to change yet, so the quantity is kept for the coming ones and false
        // ends the entry without a recount.
        m_sale.qty = quantity;
        m_host.clearEntry();
        return false;
    }
    return changeLine(input_mode::Quantity, lineToEdit(), [quantity](RetailTempRow& line) {
        line.g_Qty = quantity;
        line.g_Sum = line.g_Qty * line.g_Price;
    });
}

bool EntryProcessor::Price(const QString& text)
{
    if (text.isEmpty())
        return false;
    if (!m_sale.hasLines()) {
        ShowMsg(64912, {}, PromptIcon::Stop);   // 当前输入无效！
        m_host.clearEntry();
        return false;
    }
    const double price = requireNumber(text);
    // g_SalePrice is left alone, so a later discount on a line of price type 0 works from that and
    // overwrites the price typed here.
    return changeLine(input_mode::Price, lineToEdit(), [price](RetailTempRow& line) {
        line.g_Price = price;
        line.g_Sum = line.g_Qty * line.g_Price;
    });
}

bool EntryProcessor::SaleDiscount(const QString& text)
{
    const double factor = discountFactor(text);
    // Judged on all the lines at once: one line at a time could pass through a total that does not fit.
    std::vector<RetailTempRow> lines = m_sale.lines();
    std::vector<int> discounted;
    for (int row = 0; row < int(lines.size()); ++row) {
        // Lines with another price type stay in the list for the check below but are not written.
        if (applyDiscount(lines[size_t(row)], factor))
            discounted.push_back(row);
    }
    if (!SaleFitsBackOffice(lines, m_giftRules.all())) {
        input_mode::showInputError(input_mode::SaleDiscount);
        return false;
    }
    // Every line or none: a sale half discounted would be shown and booked with the old total.
    std::vector<std::pair<int, RetailTempRow>> changes;
    for (int row : discounted)
        changes.emplace_back(row, lines[size_t(row)]);
    m_sale.saveLines(changes);
    // Set only after the lines are saved; if saveLines throws, later lines keep the earlier
    // factor.
    m_sale.discount = factor;
    m_sale.shouldCountQtySum = 2;
    return true;
}

bool EntryProcessor::LineDiscount(const QString& text)
{
    const double factor = discountFactor(text);
    if (m_sale.hasLines()) {
        const int row = lineToEdit();
        RetailTempRow line = m_sale.lines()[size_t(row)];
        if (applyDiscount(line, factor)) {
            // A refusal leaves before the sale's own factor is set, so neither this line nor later
            // ones get the discount.
            if (!storable(input_mode::LineDiscount, row, line))
                return false;
            writeLine(row, line);
        }
    }
    // The factor holds for the lines added later in this sale, whatever price type this line has.
    m_sale.discount = factor;
    // With no lines the factor is kept all the same, but the entry is stopped because there is
    // nothing to print or recount.
    return m_sale.hasLines();
}

bool EntryProcessor::deleteFirstLine(const QString& code, bool byOwnCode)
{
    for (int row = 0; row < m_sale.lineCount(); ++row) {
        const RetailTempRow& line = m_sale.lines()[size_t(row)];
        const QString& lineCode = byOwnCode ? line.g_SelDefCode : line.g_BarCode;
        if (lineCode.compare(code, Qt::CaseInsensitive) == 0) {
            // Must return straight after the deletion: line and lineCode refer into the erased
            // storage, and only one line is to go even when several carry the code.
            m_sale.deleteLine(row);
            return true;
        }
    }
    return false;
}

QString EntryProcessor::goodsNoOfSecondBarcode(const QString& code) const
{
    QString goodsNo;
    // The local database holds no second barcodes: offline the loaded copy answers.
    if (IsLinked)
        GetGoodsNoByMultiCode(code, ServerConn, goodsNo);
    else
        GetGoodsNoByMultiCode(code, m_multiCodeCopy, goodsNo);
    return goodsNo;
}

bool EntryProcessor::CancelLine(const QString& text)
{
    if (!m_sale.hasLines())
        return false;
    if (text.isEmpty()) {
        // An empty text cancels the line that was current when the entry began.
        const int row = m_sale.rowOfId(_BookMark);
        if (row >= 0)
            m_sale.deleteLine(row);
    } else if (!deleteFirstLine(text, false) && !deleteFirstLine(text, true)) {
        const QString goodsNo = goodsNoOfSecondBarcode(text);
        if (goodsNo == NotThisBarcode || goodsNo == MultiCodeDisconnect) {
            ShowMsg(64937, {text}, PromptIcon::Stop);   // 没有条码为%s的商品！
            return false;
        }
        // The goods number found is compared with g_BarCode of the lines, so goods that exist but
        // are not in this sale are refused too.
        if (!deleteFirstLine(goodsNo, false)) {
            ShowMsg(64937, {goodsNo}, PromptIcon::Stop);
            return false;
        }
    }
    // A cancelled line leaves a gap, so the rest are renumbered: 1, 3 becomes 1, 2.
    m_sale.shouldCountQtySum = 1;
    return true;
}

bool EntryProcessor::VoidSale(const QString&)
{
    // Only the lines go here; the slip and the reset of the other values follow in finishEntry.
    m_sale.deleteAllLines();
    m_sale.shouldCountQtySum = 1;
    return true;
}

bool EntryProcessor::CashDrawer(const QString&)
{
    m_sale.moveLast();
    if (!m_sale.hasLines())
        m_host.OpenCashDrawer();
    else
        ShowMsg(64913, {}, PromptIcon::Stop);   // 该单未结之前不允许开钱箱！
    // False in both cases, since opening the drawer changes no line and needs no recount.
    return false;
}
