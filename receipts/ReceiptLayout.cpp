/*
 * Builds slips by appending small pieces in print order, each returned as a Slip of text and
 * control bytes. The profile decides widths and control bytes, the station copy supplies the
 * shop's texts, and the sale is passed in, so no call changes the layout object. Pieces end their
 * own lines through three helpers that differ only for TYSSO: one feeds regardless of width, one
 * measures the line, one takes it as full. A whole receipt and the tail of one printed during
 * scanning share the same pieces and differ in their end feeds.
 */
#include "ReceiptLayout.h"

#include "LocalTables.h"
#include "Money.h"
#include "untConstant.h"
#include "untGlobal.h"

using slip::blanks;
using slip::centre;
using slip::F2;
using slip::F2w;
using slip::Slip;
using slip::width;

namespace {

const QString kReturnBanner = QStringLiteral("!!本单是退货单!!");
const QString kExchangeBanner = QStringLiteral("!!!!本单是换货单!!!!");
const QString kGiftHeading = QStringLiteral("该单附带以下赠品：----------------------");
const QString kVoidText = QStringLiteral("  以上打印作废！");

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char FS = 0x1C;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char CR = 0x0D;

// TYSSO feeds by dots: 28 dots make a line.
const std::initializer_list<unsigned char> kTyssoLine = {ESC, 0x4A, 0x1C};

} // namespace

// Takes a copy, so a layout built from it keeps its texts and switches when the global state
// changes later.
ReceiptStation ReceiptStation::fromStationState()
{
    ReceiptStation s;
    s.PrnTitle = ::PrnTitle;
    s.PrnAddr = ::PrnAddr;
    s.PrnTel = ::PrnTel;
    s.PrnFooter = ::PrnFooter;
    s.PrnMessage = ::PrnMessage;
    s.PrintAddr = ::PrintAddr;
    s.PrintTel = ::PrintTel;
    s.PrintStationInfo = ::PrintStationInfo;
    s.IsPrintCode = ::IsPrintCode;
    s.PosNo = ::PosNo;
    s.CashierID = ::CashierID;
    return s;
}

// The values are matched by position. Quantity, price and amount are all doubles, so a changed
// order would still compile and print wrong columns.
ReceiptLine ReceiptLine::fromRow(const RetailTempRow& row)
{
    return {row.g_Name, row.g_SelDefCode, row.g_Qty, row.g_Price, row.g_Sum};
}

ReceiptLayout::ReceiptLayout(PrinterProfile profile, ReceiptStation station)
    : m_profile(std::move(profile)), m_station(std::move(station))
{
}

// For lines that may be short: the feed goes out whatever the width.
void ReceiptLayout::lineEndA(Slip& s) const
{
    if (isTysso())
        s.control(kTyssoLine);
    else
        s.control({LF});
}

// On TYSSO the feed depends on the text: of its 32 columns, a 30-column line needs one, while a
// 32-column line has already wrapped and a feed would add an empty line.
void ReceiptLayout::lineEndB(Slip& s, const QString& line) const
{
    if (!isTysso())
        s.control({LF});
    else if (width(line) < m_profile.lWidth)
        s.control(kTyssoLine);
}

void ReceiptLayout::lineEndC(Slip& s) const
{
    // TYSSO wraps a full line by itself.
    if (!isTysso())
        s.control({LF});
}

// The line feed comes before the cut command, so it adds to the feeds the caller has sent. Inside
// the class a plain cut() means this member, which is why the text function is written slip::cut.
void ReceiptLayout::cut(Slip& s) const
{
    if (m_profile.hasPaperKnife)
        s.control({LF, ESC, 0x69});
}

// Fills exactly lWidth columns, which is what lets it use lineEndC.
Slip ReceiptLayout::rule() const
{
    Slip s;
    s.text(QString(m_profile.lWidth, m_profile.ruleChar()));
    lineEndC(s);
    return s;
}

Slip ReceiptLayout::title() const
{
    Slip s;
    const int lWidth = m_profile.lWidth;
    // Limited to half the line because most of the models with their own branch print it at double
    // width. The plain default branch gets the same limit.
    const QString t = slip::cut(m_station.PrnTitle, lWidth / 2);
    const int n = width(t);
    switch (m_profile.kind) {
    case PrinterModel::TpPos58:
    case PrinterModel::DiyPos58:
        // The blanks are double width too, hence the division by 4. With lWidth 32 and a 10-column
        // title, (32 - 20) / 4 = 3 blanks take 6 columns, the title takes 20, and 6 remain on the
        // right.
        s.control({ESC, 0x0E}).text(blanks((lWidth - 2 * n) / 4) + t).control({ESC, 0x14, LF});
        break;
    case PrinterModel::Tysso:
        s.control({ESC, 0x0E}).text(blanks((lWidth - 2 * n) / 4) + t).control({ESC, 0x14});
        // A title of 16 columns or more fills the 32-column line at double width, so TYSSO has
        // wrapped already and gets no feed.
        if (width(m_station.PrnTitle) < lWidth / 2)
            s.control(kTyssoLine);
        break;
    case PrinterModel::EpsonLq300k:
        s.control({ESC, 0x0E}).text(blanks((lWidth - 2 * n) / 4) + t).control({0x14, LF});
        break;
    case PrinterModel::EpsonTm210:
        s.control({ESC, 0x40, ESC, 0x72, 0x01, FS, 0x26, FS, 0x21, 0xFF});
        // Here the blanks are counted as single columns: a 10-column title on the 40-column line
        // gets (40 - 20) / 2 = 10.
        s.text(blanks((lWidth - 2 * n) / 2) + t).control({LF, LF});
        s.control({ESC, 0x40, ESC, 0x72, 0x00, FS, 0x26, FS, 0x21, 0x00});
        break;
    case PrinterModel::Ab58k:
        s.control({ESC, 0x4A, ESC, 0x01, FS, 0x26, FS, 0x21, 0x07, CR});
        s.text(blanks((lWidth - 2 * n) / 8) + t).control({LF});
        s.control({ESC, 0x4A, ESC, 0x00, FS, 0x26, FS, 0x21, 0x00});
        break;
    default:
        s.text(blanks((lWidth - n) / 2) + t).control({LF});
        break;
    }
    return s;
}

// Shared by the sale header and the exchange slip, which differ in the banner passed. The TM-U210
// gets its preset inside title(), so with an empty PrnTitle it gets none; the AB-58K gets its
// reset just before the station block.
Slip ReceiptLayout::headLines(const QString& banner, const QDateTime& now) const
{
    Slip s;
    const int lWidth = m_profile.lWidth;
    // H1 preset
    if (m_profile.kind != PrinterModel::Ab58k && !isTm210())
        s.control({ESC, 0x40});
    // H2 title
    if (!m_station.PrnTitle.isEmpty())
        s.append(title());
    // The end is chosen from the centred line, not from the bare text, since the padding counts
    // towards a full line.
    auto centredLine = [&](const QString& text) {
        const QString line = centre(text, lWidth);
        s.text(line);
        lineEndB(s, line);
    };
    // H3..H5
    if (!banner.isEmpty())
        centredLine(banner);
    if (m_station.PrintAddr)
        centredLine(QStringLiteral("Add:") + m_station.PrnAddr);
    if (m_station.PrintTel)
        centredLine(QStringLiteral("Tel:") + m_station.PrnTel);
    // H6 station block
    const QString station = QStringLiteral("台号:") + m_station.PosNo + QStringLiteral("         工号:") + m_station.CashierID;
    const QString time = QStringLiteral("时间:") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // TYSSO needs its own branch because a station line of 32 columns or more is cut to the line
    // and left to wrap. The time line, a short label and 19 characters, stays below 32 and so
    // takes an explicit feed.
    if (isTysso()) {
        if (width(station) < lWidth)
            s.text(station).control(kTyssoLine);
        else
            s.text(slip::cut(station, lWidth));
        if (m_station.PrintStationInfo)
            s.text(time).control(kTyssoLine);
    } else {
        if (m_profile.kind == PrinterModel::Ab58k)
            s.control({ESC, 0x40});
        s.text(station);
        if (m_station.PrintStationInfo)
            s.control({LF}).text(time);
        s.control({LF});
    }
    return s;
}

// The return banner depends on _SaleMode being equal to the loaded ReturnMode text; any other mode
// prints no banner.
Slip ReceiptLayout::header(const ReceiptSale& sale, const QDateTime& now) const
{
    Slip s = headLines(sale._SaleMode == LoadStr(msgid::ReturnMode) ? kReturnBanner : QString(), now);
    // H7 sheet number
    s.text(QStringLiteral("单号:") + sale._SheetNo);
    lineEndA(s);
    s.append(headingAndRule());
    return s;
}

Slip ReceiptLayout::headingAndRule() const
{
    // H8 heading, H9 rule
    Slip s;
    s.text(m_profile.sTitle);
    lineEndB(s, m_profile.sTitle);
    s.append(rule());
    return s;
}

// The name column is filled in one of three ways, then price and amount follow on the same paper
// line. With IsPrintCode the name has its own line and the code fills the column; otherwise a
// short name fills it, and a longer one goes on its own line with blanks below. For a 10-column
// name field, "3 ABC" takes 5 columns and stays on the line. crBeforeBlanks matters only in the
// last case.
Slip ReceiptLayout::saleLine(int number, const ReceiptLine& line, bool crBeforeBlanks) const
{
    Slip s;
    const int lenName = m_profile.len_Name;
    const QString n = QString::number(number) + QLatin1Char(' ') + line.g_Name.trimmed();
    if (m_station.IsPrintCode) {
        s.text(slip::cut(n, m_profile.lWidth));
        lineEndA(s);
        s.text(slip::cutFillRight(line.g_SelDefCode.trimmed(), lenName));
        // The carriage return goes back to the line start and the blanks pass over the name
        // column, so the price starts after lenName columns however wide the name came out.
        if (isTm210())
            s.control({CR}).text(blanks(lenName));
    } else if (width(n) <= lenName) {
        s.text(slip::cutFillRight(n, lenName));
        if (isTm210())
            s.control({CR}).text(blanks(lenName));
    } else {
        s.text(slip::cut(n, m_profile.lWidth));
        lineEndA(s);
        if (crBeforeBlanks)
            s.control({CR});
        s.text(blanks(lenName));
    }
    QString priceQty = F2(line.g_Price) + QLatin1Char('*') + F2(line.g_Qty);
    // The quantity is dropped rather than cut when the pair is too wide: a 6-column price, the '*'
    // and a 7-column quantity make 14, one more than the 13 available, so the price stands alone.
    if (width(priceQty) > m_profile.len_Price)
        priceQty = F2(line.g_Price);
    s.text(slip::cutFillLeft(priceQty, m_profile.len_Price));
    s.text(slip::cutFillLeft(F2(line.g_Sum), m_profile.len_Sum));
    // The three columns add up to lWidth, so TYSSO wraps here without a feed.
    lineEndC(s);
    return s;
}

Slip ReceiptLayout::giftBlock(const std::vector<ReceiptGift>& gifts) const
{
    Slip s;
    if (gifts.empty())
        return s;
    // The heading is cut to the model's width, which shortens its row of dashes on narrower paper.
    s.text(slip::cut(kGiftHeading, m_profile.lWidth));
    lineEndA(s);
    int number = 0;
    // Gifts are numbered from 1 again and go through saleLine with price and amount 0, so they
    // follow the same name and code rules as sold goods.
    for (const ReceiptGift& gift : gifts)
        s.append(saleLine(++number, {gift.g_Name, gift.g_SelDefCode, gift.g_Qty, 0, 0}));
    return s;
}

Slip ReceiptLayout::footer() const
{
    Slip s;
    const QString& text = m_station.PrnFooter;
    if (text.isEmpty())
        return s;
    const int lWidth = m_profile.lWidth;
    if (isTm210()) {
        const QString f = slip::cut(text, (lWidth + 4) / 2);
        s.control({ESC, 0x40, ESC, 0x72, 0x01, FS, 0x26, FS, 0x21, 0x07});
        // Centred for double width in single-width blanks: a 10-column footer gets (40 - 20) / 2 =
        // 10.
        s.text(blanks((lWidth - 2 * width(f)) / 2) + f).control({LF});
        s.control({ESC, 0x40, ESC, 0x72, 0x00, FS, 0x26, FS, 0x21, 0x00});
    } else if (isTysso()) {
        s.text(centre(text, lWidth));
        if (width(text) < lWidth)
            s.control(kTyssoLine);
    } else {
        s.text(centre(text, lWidth)).control({LF});
    }
    return s;
}

Slip ReceiptLayout::messages() const
{
    Slip s;
    for (const QString& message : m_station.PrnMessage) {
        // The first empty message ends the list, so texts stored after a gap are not printed.
        if (message.isEmpty())
            break;
        // The slip is empty only before the first message, so the spacing line is sent once, and
        // not at all without messages.
        if (s.isEmpty())
            lineEndA(s); // one empty line before the first message
        s.text(centre(message, m_profile.lWidth));
        lineEndA(s);
    }
    return s;
}

Slip ReceiptLayout::closing(const ReceiptSale& sale) const
{
    Slip s;
    const int lWidth = m_profile.lWidth;
    // The labels and the quantity take 6 + 8 + 8 = 22 columns and the total takes sumWidth; blanks
    // fill the rest. That is 32 - 10 - 22 = 0 by default, 40 - 12 - 22 = 6 on the TM-U210 and 36 -
    // 12 - 22 = 2 on the LQ-300K.
    const int sumWidth = m_profile.sum_width;
    const bool lq = m_profile.kind == PrinterModel::EpsonLq300k;
    if (lq)
        s.control({ESC, 0x40});
    s.append(rule());
    if (lq)
        s.control({ESC, 0x40});
    // total quantity and total: the labels and figures fill the line while the figures fit
    s.text(QStringLiteral("总件数") + F2w(sale._count, 8) + blanks(lWidth - sumWidth - 22));
    // Moves to the column where the total label starts: 40 - 12 - 8 = 20, the same place that 6 +
    // 8 + 6 gives.
    if (isTm210())
        s.control({CR}).text(blanks(lWidth - sumWidth - 8));
    s.text(QStringLiteral("总计 RMB") + F2w(sale._Sum, sumWidth));
    lineEndC(s);
    s.text(slip::fillLeft(QStringLiteral("实收 ") + sale._currency + F2w(sale._accept + sale._accept1, sumWidth), lWidth));
    lineEndC(s);
    s.text(slip::fillLeft(QStringLiteral("找零 RMB") + F2w(money::roundReceiptChange(sale._Change), sumWidth), lWidth));
    lineEndC(s);
    // Both conditions are needed: without points read, the card number is left out too, and
    // memberPoints is dereferenced below.
    if (!sale._VIPCard.isEmpty() && sale.memberPoints) {
        s.text(slip::fillLeft(QStringLiteral("会员卡号：") + slip::fillLeft(sale._VIPCard, 10), lWidth));
        lineEndC(s);
        s.text(slip::fillLeft(QStringLiteral("上次积分：") + F2w(money::roundHalfEven(*sale.memberPoints, 1), 10), lWidth));
        lineEndC(s);
    }
    s.append(footer());
    s.append(messages());
    return s;
}

Slip ReceiptLayout::wholeReceipt(const ReceiptSale& sale, const QDateTime& now) const
{
    Slip s = header(sale, now);
    int number = 0;
    for (const ReceiptLine& line : sale.lines)
        s.append(saleLine(++number, line));
    s.append(giftBlock(sale.gifts));
    s.append(closing(sale));
    // TYSSO gets the dot feed with a count of 0. The cut follows the feeds, so the last printed
    // lines have moved on before it.
    switch (m_profile.kind) {
    case PrinterModel::EpsonLq300k: s.repeat(LF, 14); break;
    case PrinterModel::Tysso: s.control({ESC, 0x4A, 0x00}); break;
    default: s.repeat(LF, 3); break;
    }
    cut(s);
    return s;
}

// Completes a receipt whose earlier lines are already on paper, so the last line takes the line
// count as its number. A sale without lines still gets its gifts and closing part. End feeds are
// one more than in wholeReceipt, except on TYSSO and the DIY-POS.
Slip ReceiptLayout::checkoutTail(const ReceiptSale& sale) const
{
    Slip s;
    if (!sale.lines.empty())
        s.append(saleLine(static_cast<int>(sale.lines.size()), sale.lines.back(), true));
    s.append(giftBlock(sale.gifts));
    s.append(closing(sale));
    switch (m_profile.kind) {
    case PrinterModel::EpsonLq300k: s.repeat(LF, 15); break;
    case PrinterModel::Tysso: s.control({ESC, 0x4A, 0x00}); break;
    case PrinterModel::DiyPos58: s.repeat(LF, 3); break;
    default: s.repeat(LF, 4); break;
    }
    cut(s);
    return s;
}

Slip ReceiptLayout::exchangeSlip(const ExchangeSlipFields& f, const QDateTime& now) const
{
    Slip s = headLines(kExchangeBanner, now);
    s.append(headingAndRule());
    // From here every model ends its lines with a line feed, TYSSO too.
    const auto line = [&s](const QString& text) { s.text(text).control({LF}); };
    const auto goods = [](const QString& code, const QString& price, const QString& qty, const QString& sum) {
        return code + QStringLiteral("    ") + price + QStringLiteral("  ") + qty + QStringLiteral("  ") + sum;
    };
    line(QStringLiteral("原商品"));
    line(goods(f.scode, f.sprice, f.snum, f.ssum));
    line(QStringLiteral("新商品"));
    line(goods(f.dcode, f.dprice, f.dnum, f.dsum));
    line(QStringLiteral("原商品和新商品差额：") + f.chae);
    // This rule has a fixed 34 dashes and does not follow lWidth.
    line(QString(34, QLatin1Char('-')));
    s.text(QStringLiteral("！！欢迎下次光临！！"));
    // The first of the six feeds ends the farewell line; the other five are empty space.
    s.repeat(LF, 6);
    return s;
}

// The leading feed separates the void text from what was printed before. Line feeds are used for
// TYSSO as well.
Slip ReceiptLayout::voidSlip(int extraFeeds) const
{
    Slip s;
    s.control({LF}).text(kVoidText).control({LF});
    s.repeat(LF, extraFeeds);
    cut(s);
    return s;
}

QByteArray ReceiptLayout::drawerPulse()
{
    // The length must be given because the third byte is zero; without it the array would end
    // after two bytes.
    return QByteArray("\x1B\x70\x00\x3C\xFF", 5);
}
