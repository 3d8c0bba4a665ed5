#pragma once
// The sale being rung up: its lines (the local table RetailTemp, mirrored in memory for the grid),
// the line cursor, and the per-sale values the screen shows and the other parts of the counter read
// and write (quantity and discount for new lines, totals, sheet number, sale mode, member and
// stored-value card, payment amounts, approvers). Setting a value that the screen shows tells the
// display; nothing here touches a widget.
#include "LocalTables.h"

#include <QString>

#include <utility>
#include <vector>

namespace qpos { class LocalDatabase; }

// What the screen shows of the sale. Every call comes after the value changed.
class SaleDisplay {
public:
    virtual ~SaleDisplay() = default;
    virtual void showSaleMode(const QString& saleMode) = 0;
    virtual void showSheetNo(const QString& sheetNo) = 0;
    virtual void showSum(double sum) = 0;
    virtual void showAccept(double accept) = 0;
    virtual void showAccept1(double accept1) = 0;
    virtual void showChange(double change) = 0;
    virtual void showGoods(const QString& name, double price) = 0;
    virtual void showSaleMan(const QString& code, const QString& name) = 0;
    virtual void showVipCard(const QString& card, double points) = 0;
    // The lines were reloaded or renumbered (reset), or one line was added at `row`.
    virtual void linesReset() = 0;
    virtual void lineAppended(int row) = 0;
    // The values of the line at `row` changed.
    virtual void lineChanged(int row) = 0;
    // The current line moved (-1: none).
    virtual void currentLineChanged(int row) = 0;
};

class CurrentSale {
public:
    explicit CurrentSale(qpos::LocalDatabase& db);

    // The display told of every change from now on; nullptr for none.
    void setDisplay(SaleDisplay* display) { m_display = display; }

    // ---- a new sale: every per-sale value reset, a new sheet number (station number + MakeFlowNo).
    // The lines, gift lines and gift rules are not touched: the caller empties them (ClearSaleTemp).
    void startNew();

    // ---- the lines
    const std::vector<RetailTempRow>& lines() const { return m_lines; }
    int lineCount() const { return int(m_lines.size()); }
    bool hasLines() const { return !m_lines.empty(); }
    // Stores a new line (its NO and ID are set here) and adds its quantity and amount to the totals.
    // Nothing changes when the row cannot be written.
    const RetailTempRow& appendLine(RetailTempRow line);
    // Writes the line at `row` (0-based) with the values of `line`, its ID and NO kept. The totals
    // follow only with the next recount (CountQtySum).
    void saveLine(int row, RetailTempRow line);
    // saveLine for several lines (row, values) in one local transaction: all of them or none.
    void saveLines(const std::vector<std::pair<int, RetailTempRow>>& changes);
    // Deletes the line at `row`; the cursor stays at that position (or the new last line). The
    // totals and the numbering follow only with the next recount.
    void deleteLine(int row);
    // Deletes every line; the totals are zero at once.
    void deleteAllLines();
    // The position of the line with this ID, -1 when there is none.
    int rowOfId(qint64 id) const;
    // Reads the lines again from RetailTemp (after another part changed the table).
    void reloadLines();
    // Recounts the quantity and amount totals from the lines; with `renumber` also numbers the lines
    // 1, 2, ... in stored order. Leaves the last line current. The totals are recounted also when
    // the new numbers cannot be written (the lines then keep theirs, and it throws).
    void CountQtySum(bool renumber);

    // ---- the line cursor with its at-beginning and at-end markers
    int currentLine() const { return m_current; }
    bool atBeginning() const { return m_atBeginning; }
    bool atEnd() const { return m_atEnd; }
    void moveFirst();
    void moveLast();
    void movePrior();
    void moveNext();

    // ---- values with a display (the screen's properties)
    const QString& saleMode() const { return m_saleMode; }
    // "销 售" makes the sell way 'A', "退 货" 'B'; any other text is only stored.
    void setSaleMode(const QString& saleMode);
    bool isReturn() const;
    const QString& sheetNo() const { return m_sheetNo; }
    void setSheetNo(const QString& sheetNo);
    double sum() const { return m_sum; }
    // The total, also made the amount to pay.
    void setSum(double sum);
    double payment() const { return m_payment; }
    double accept() const { return m_accept; }
    void setAccept(double accept);
    double accept1() const { return m_accept1; }
    void setAccept1(double accept1);
    double change() const { return m_change; }
    void setChange(double change);
    const QString& goodsName() const { return m_goodsName; }
    double goodsPrice() const { return m_goodsPrice; }
    void setGoods(const QString& name, double price);
    const QString& saleMan() const { return m_saleMan; }
    const QString& saleManName() const { return m_saleManName; }
    void setSaleMan(const QString& code, const QString& name);
    void setSaleManName(const QString& name) { m_saleManName = name; }   // shown with the next code
    const QString& vipCard() const { return m_vipCard; }
    void setVipCard(const QString& card);

    // ---- plain per-sale values
    double qty = 1;                 // quantity of each new ordinary line
    double discount = 1;            // discount factor of each new ordinary line
    double count = 0;               // total quantity
    QString sale_way = QStringLiteral("A");
    int shouldCountQtySum = 0;      // recount asked for after an entry: 0 none, 1 with renumbering, 2 without
    bool isCheckOut = false;        // paid and stored; the next key starts a new sale
    double payAmount = 0;           // booked to the first and second payment way
    double payAmount1 = 0;
    QString paymentForm = QStringLiteral("RMB");
    QString paymentForm1;
    QString currency = QStringLiteral("RMB");
    double ratio = 1;
    double vipCardCount = 0;        // the member's points
    QString vipCardType;
    double vipCardDiscount = -1;    // -1: no member discount known
    QString saveCard;
    double saveCardBalance = 0;
    QString returnAwarder;          // who approved the return mode; empty: nobody
    QString otherGrantAwarder;      // who approved another mode

private:
    void setCurrent(int row, bool atBeginning, bool atEnd);
    void renumberLines();
    void showRecountedLines();

    qpos::LocalDatabase& m_db;
    RetailTempTable m_table;
    SaleDisplay* m_display = nullptr;
    std::vector<RetailTempRow> m_lines;
    int m_current = -1;
    bool m_atBeginning = false;
    bool m_atEnd = false;

    QString m_saleMode;
    QString m_sheetNo;
    double m_sum = 0;
    double m_payment = 0;
    double m_accept = 0;
    double m_accept1 = 0;
    double m_change = 0;
    QString m_goodsName;
    double m_goodsPrice = 0;
    QString m_saleMan;
    QString m_saleManName;
    QString m_vipCard;
};
