#pragma once
// The receipt's pieces as bytes: header, sale lines, gift block, closing part, end feeds, the
// void slip and the drawer pulse. Plain inputs in, bytes out; nothing is sent from here.
#include "PrinterProfile.h"
#include "SlipText.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <vector>

struct RetailTempRow;

// The station state a receipt reads.
struct ReceiptStation {
    QString PrnTitle;
    QString PrnAddr;
    QString PrnTel;
    QString PrnFooter;
    std::array<QString, 6> PrnMessage;
    bool PrintAddr = false;
    bool PrintTel = false;
    bool PrintStationInfo = false;
    bool IsPrintCode = false;
    QString PosNo;
    QString CashierID;

    // The values of the station state (untGlobal) as they stand.
    static ReceiptStation fromStationState();
};

struct ReceiptLine {
    QString g_Name;
    QString g_SelDefCode;
    double g_Qty = 0;
    double g_Price = 0;
    double g_Sum = 0;

    static ReceiptLine fromRow(const RetailTempRow& row);
};

struct ReceiptGift {
    QString g_Name;
    QString g_SelDefCode;
    double g_Qty = 0;
};

// The current sale as the receipt reads it.
struct ReceiptSale {
    QString _SaleMode;           // "退 货" prints the return banner
    QString _SheetNo;
    double _count = 0;           // total quantity
    double _Sum = 0;             // sale total
    double _accept = 0;          // tendered in the first and the second payment way
    double _accept1 = 0;
    QString _currency;
    double _Change = 0;
    QString _VIPCard;            // empty: no member
    std::optional<double> memberPoints; // JvdVipCurrentAmount of the member's row, when one was read
    std::vector<ReceiptLine> lines;
    std::vector<ReceiptGift> gifts;
};

// The exchange slip's figures, each the text the exchange dialog showed: the returned goods (s...),
// the new goods (d...) and the difference line ("差价为：" and the number).
struct ExchangeSlipFields {
    QString scode, sprice, snum, ssum;
    QString dcode, dprice, dnum, dsum;
    QString chae;
};

class ReceiptLayout {
public:
    ReceiptLayout(PrinterProfile profile, ReceiptStation station);

    const PrinterProfile& profile() const { return m_profile; }

    // Preset, title, return banner, address, telephone, station block, sheet number, heading, rule.
    slip::Slip header(const ReceiptSale& sale, const QDateTime& now) const;
    // Sale line `number` (from 1). `crBeforeBlanks`: a name on a line of its own is followed by 0D
    // before the blanks of the name column (the checkout tail's last line).
    slip::Slip saleLine(int number, const ReceiptLine& line, bool crBeforeBlanks = false) const;
    // The gift heading and a line per gift (nothing without gifts).
    slip::Slip giftBlock(const std::vector<ReceiptGift>& gifts) const;
    // Rule, totals, member points, footer and closing messages.
    slip::Slip closing(const ReceiptSale& sale) const;

    // Header, every line, gifts, closing part and the end feed of a whole receipt.
    slip::Slip wholeReceipt(const ReceiptSale& sale, const QDateTime& now) const;
    // The rest of a receipt printed while scanning: the last line, gifts, closing, its end feed.
    slip::Slip checkoutTail(const ReceiptSale& sale) const;
    // The exchange slip: the head lines with the exchange banner, the heading and rule, the returned
    // and the new goods, the difference and the farewell. No sheet number, no cut.
    slip::Slip exchangeSlip(const ExchangeSlipFields& fields, const QDateTime& now) const;
    // "  以上打印作废！" with `extraFeeds` more line feeds (and the cut on a model with a cutter).
    slip::Slip voidSlip(int extraFeeds) const;

    static QByteArray drawerPulse();

private:
    // Preset, title, `banner` (none when empty), address, telephone and the station block.
    slip::Slip headLines(const QString& banner, const QDateTime& now) const;
    slip::Slip headingAndRule() const;
    slip::Slip title() const;
    slip::Slip footer() const;
    slip::Slip messages() const;
    slip::Slip rule() const;
    void lineEndA(slip::Slip& s) const;
    void lineEndB(slip::Slip& s, const QString& line) const;
    void lineEndC(slip::Slip& s) const;
    void cut(slip::Slip& s) const;
    bool isTysso() const { return m_profile.kind == PrinterModel::Tysso; }
    bool isTm210() const { return m_profile.kind == PrinterModel::EpsonTm210; }

    PrinterProfile m_profile;
    ReceiptStation m_station;
};
