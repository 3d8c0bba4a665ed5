/*
 * Keeps the sale's lines twice, in the local table and in m_lines, together with the cursor and
 * the values the screen shows. Changes to the lines are written to the table first and to memory
 * only afterwards, so a failed write leaves both as they were. The display, when there is one, is
 * told last. Changing or deleting a line leaves the totals stale until CountQtySum reads the table
 * again, whereas appending adds to them directly.
 */
#include "CurrentSale.h"

#include "LocalDatabase.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <algorithm>

// Rows still in the table from before are taken over, but the totals stay zero and the cursor
// stays at -1 until CountQtySum is called.
CurrentSale::CurrentSale(qpos::LocalDatabase& db) : m_db(db), m_table(db)
{
    m_lines = m_table.all();
}

void CurrentSale::startNew()
{
    // The number first: it reads the stored sales, and a failing read changes nothing of the sale.
    const QString sheetNo = PosNo + MakeFlowNo();
    setSaleMode(LoadStr(msgid::SaleMode));
    count = 0;
    qty = 1;
    // This clears the amount to pay as well, since setSum copies the total into m_payment.
    setSum(0);
    setAccept(0);
    setAccept1(0);
    setChange(0);
    setGoods(QString(), 0);
    payAmount = payAmount1 = 0;
    paymentForm = QStringLiteral("RMB");
    paymentForm1.clear();
    setSaleMan(QString(), QString());
    discount = 1;
    currency = QStringLiteral("RMB");
    ratio = 1;
    isCheckOut = false;
    // Has to come before setVipCard, which hands vipCardCount to the display along with the card.
    vipCardCount = 0;
    setVipCard(QString());
    vipCardType.clear();
    vipCardDiscount = -1;
    saveCard.clear();
    saveCardBalance = 0;
    returnAwarder.clear();
    otherGrantAwarder.clear();
    setSheetNo(sheetNo);
    CoinNo = QStringLiteral("RMB");
}

// The returned reference points into m_lines and holds only until the lines change again.
const RetailTempRow& CurrentSale::appendLine(RetailTempRow line)
{
    line.NO = lineCount() + 1;
    line.ID = m_table.append(line);
    m_lines.push_back(std::move(line));
    const RetailTempRow& added = m_lines.back();
    if (m_display)
        m_display->lineAppended(lineCount() - 1);
    // The display has heard of the new row by now, so currentLineChanged never names a row it does
    // not know.
    setCurrent(lineCount() - 1, false, false);
    count += added.g_Qty;
    setSum(m_sum + added.g_Sum);
    return added;
}

void CurrentSale::saveLine(int row, RetailTempRow line)
{
    // A row out of range throws here, before the table is touched.
    RetailTempRow& stored = m_lines.at(size_t(row));
    line.ID = stored.ID;
    line.NO = stored.NO;
    m_table.update(line);
    stored = std::move(line);
    if (m_display)
        m_display->lineChanged(row);
}

void CurrentSale::saveLines(const std::vector<std::pair<int, RetailTempRow>>& changes)
{
    if (changes.empty())
        return;
    // The changes go into a copy that replaces m_lines only after the commit. If an update throws
    // halfway, memory still holds the old lines and the display has been told nothing.
    std::vector<RetailTempRow> saved = m_lines;
    qpos::LocalTransaction tx(m_db);
    for (const auto& [row, line] : changes) {
        RetailTempRow& stored = saved.at(size_t(row));
        RetailTempRow changed = line;
        changed.ID = stored.ID;
        changed.NO = stored.NO;
        m_table.update(changed);
        stored = std::move(changed);
    }
    tx.commit();
    m_lines = std::move(saved);
    if (m_display) {
        for (const auto& change : changes)
            m_display->lineChanged(change.first);
    }
}

void CurrentSale::deleteLine(int row)
{
    m_table.remove(m_lines.at(size_t(row)).ID);
    m_lines.erase(m_lines.begin() + row);
    if (m_display)
        m_display->linesReset();
    m_current = -1;   // the grid lost its current row with the reset
    // Deleting row 2 of three lines leaves two, so the cursor goes to min(2, 1) = 1; deleting row
    // 0 keeps it at 0, now on the line that followed.
    setCurrent(m_lines.empty() ? -1 : std::min(row, lineCount() - 1), false, false);
}

void CurrentSale::deleteAllLines()
{
    m_table.deleteAll();
    m_lines.clear();
    // The totals of no lines at once: a new sale number that cannot be read must not leave the
    // emptied sale with the old total for its next line to add to.
    count = 0;
    setSum(0);
    if (m_display)
        m_display->linesReset();
    setCurrent(-1, false, false);
}

// Positions shift when a line is deleted but IDs do not, so code that must find a line again later
// keeps its ID.
int CurrentSale::rowOfId(qint64 id) const
{
    for (int row = 0; row < lineCount(); ++row) {
        if (m_lines[size_t(row)].ID == id)
            return row;
    }
    return -1;
}

// The totals are not recounted here; a caller that changed quantities or amounts needs CountQtySum
// instead.
void CurrentSale::reloadLines()
{
    m_lines = m_table.all();
    if (m_display)
        m_display->linesReset();
    setCurrent(m_lines.empty() ? -1 : lineCount() - 1, false, !m_lines.empty());
}

void CurrentSale::CountQtySum(bool renumber)
{
    m_lines = m_table.all();
    double quantity = 0;
    double total = 0;
    for (const RetailTempRow& line : m_lines) {
        quantity += line.g_Qty;
        total += line.g_Sum;
    }
    // The totals follow the lines before anything is written: a total that still held a cancelled
    // line would be booked with the sale.
    count = quantity;
    setSum(total);
    // When renumbering fails, the display still gets the recounted lines under their old numbers
    // before the exception goes on to the caller.
    try {
        if (renumber)
            renumberLines();
    } catch (...) {
        showRecountedLines();
        throw;
    }
    showRecountedLines();
}

void CurrentSale::showRecountedLines()
{
    if (m_display)
        m_display->linesReset();
    moveLast();
}

// Writes only the lines whose number is off: with 1, 3, 4 left after a cancelled line, the last
// two become 2 and 3 and the first is not written.
void CurrentSale::renumberLines()
{
    std::vector<RetailTempRow> numbered = m_lines;
    // The pointers lead into numbered, which must not grow or shrink while they are in use.
    std::vector<const RetailTempRow*> changed;
    int number = 1;
    for (RetailTempRow& line : numbered) {
        if (line.NO != number) {
            line.NO = number;
            changed.push_back(&line);
        }
        ++number;
    }
    if (changed.empty())
        return;
    // All numbers or none: the lines keep theirs when the table cannot take the new ones.
    qpos::LocalTransaction tx(m_db);
    for (const RetailTempRow* line : changed)
        m_table.update(*line);
    tx.commit();
    m_lines = std::move(numbered);
}

// ---- cursor

void CurrentSale::setCurrent(int row, bool atBeginning, bool atEnd)
{
    // Only a different row number is reported to the display; a change of the two markers alone is
    // silent.
    const bool moved = row != m_current;
    m_current = row;
    m_atBeginning = atBeginning;
    m_atEnd = atEnd;
    if (moved && m_display)
        m_display->currentLineChanged(row);
}

void CurrentSale::moveFirst()
{
    setCurrent(m_lines.empty() ? -1 : 0, true, m_lines.empty());
}

void CurrentSale::moveLast()
{
    setCurrent(m_lines.empty() ? -1 : lineCount() - 1, m_lines.empty(), true);
}

void CurrentSale::movePrior()
{
    // Arriving at row 0 does not set the marker; only a further attempt to go back does. From row
    // 1 the first call moves to 0 with both markers clear, and the second stays there and sets
    // atBeginning.
    if (m_current <= 0)
        setCurrent(m_current, true, m_lines.empty());
    else
        setCurrent(m_current - 1, false, false);
}

void CurrentSale::moveNext()
{
    // The mirror of movePrior: atEnd is set by the attempt to pass the last line, not by reaching
    // it. With no current line the cursor stays at -1.
    if (m_current < 0 || m_current >= lineCount() - 1)
        setCurrent(m_current, m_lines.empty(), true);
    else
        setCurrent(m_current + 1, false, false);
}

// ---- values with a display

void CurrentSale::setSaleMode(const QString& saleMode)
{
    m_saleMode = saleMode;
    if (saleMode == LoadStr(msgid::SaleMode))
        sale_way = QStringLiteral("A");
    else if (saleMode == LoadStr(msgid::ReturnMode))
        sale_way = QStringLiteral("B");
    if (m_display)
        m_display->showSaleMode(saleMode);
}

bool CurrentSale::isReturn() const
{
    // Decided by the mode text, not by sale_way, which keeps its earlier value when some other
    // text is set.
    return m_saleMode == LoadStr(msgid::ReturnMode);
}

void CurrentSale::setSheetNo(const QString& sheetNo)
{
    m_sheetNo = sheetNo;
    if (m_display)
        m_display->showSheetNo(sheetNo);
}

void CurrentSale::setSum(double sum)
{
    m_sum = sum;
    m_payment = sum;
    if (m_display)
        m_display->showSum(sum);
}

void CurrentSale::setAccept(double accept)
{
    m_accept = accept;
    if (m_display)
        m_display->showAccept(accept);
}

void CurrentSale::setAccept1(double accept1)
{
    m_accept1 = accept1;
    if (m_display)
        m_display->showAccept1(accept1);
}

void CurrentSale::setChange(double change)
{
    m_change = change;
    if (m_display)
        m_display->showChange(change);
}

void CurrentSale::setGoods(const QString& name, double price)
{
    m_goodsName = name;
    m_goodsPrice = price;
    if (m_display)
        m_display->showGoods(name, price);
}

void CurrentSale::setSaleMan(const QString& code, const QString& name)
{
    m_saleMan = code;
    m_saleManName = name;
    if (m_display)
        m_display->showSaleMan(code, name);
}

void CurrentSale::setVipCard(const QString& card)
{
    m_vipCard = card;
    if (m_display)
        m_display->showVipCard(card, vipCardCount);
}
