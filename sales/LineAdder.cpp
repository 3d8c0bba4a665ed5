/*
 * Turns an entered code into a sale line in one pass: decode, look up, price, check that the sale
 * can be stored, append, print. The goods found travel in GG, which is shared with the caller and
 * outlives the call. Nothing is written to the sale or the gift rules until the last check has
 * passed, so a refused line leaves both as they were. The host is told of names and prices
 * earlier, while the line is still being judged.
 */
#include "LineAdder.h"

#include "CurrentSale.h"
#include "GoodsLookup.h"
#include "InputModes.h"
#include "LinePricing.h"
#include "LocalDatabase.h"
#include "LocalTables.h"
#include "MemTable.h"
#include "Prompter.h"
#include "Services.h"
#include "StorableSale.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <algorithm>

LineAdder::LineAdder(LineAdderHost& host, CurrentSale& sale, TGoodsLookup& lookup, RetailPresentTable& giftRules,
                     TGoodsInfo& goods)
    : m_host(host), m_sale(sale), m_lookup(lookup), m_giftRules(giftRules), GG(goods)
{
}

void LineAdder::AddAGood(const QString& s, const QString& by_what)
{
    const FreshCode fresh = ReadFreshCode(s, PluFreshNo);
    if (fresh.unreadable) {
        // GG may still hold the goods of the previous entry; clearing it lets the test below treat
        // an unreadable label as goods not found.
        ClearCurGoods(GG);
    } else {
        lookUp(fresh.lookupCode, by_what);
    }
    if (GG.JvdMercherdiseNo.isEmpty()) {
        ShowMsg(64936);   // 没有该商品！请在基本资料中添加。
        return;
    }
    // Judged after the lookup: a lookup that has just gone offline counts as offline.
    const bool promotionsApply = IsLinked || OfflinePromotions;
    // The goods' gift rule counts for the sale as soon as it is judged, but is kept only with the line.
    std::vector<RetailPresentRow> giftRules = m_giftRules.all();
    // The new rule joins only this local copy, so the storage checks count the gift lines it would
    // cause before it is registered.
    const std::optional<RetailPresentRow> newRule = promotionsApply ? giftRuleToRegister(giftRules) : std::nullopt;
    if (newRule)
        giftRules.push_back(*newRule);

    PricingRules rules;
    rules.promotionsApply = promotionsApply;
    rules.memberCard = !m_sale.vipCard().isEmpty();
    rules.discountMode = VipSaleMode == LoadStr(msgid::MemberDiscount);
    rules.memberDiscount = m_sale.vipCardDiscount;
    rules.qty = m_sale.qty;
    rules.discount = m_sale.discount;
    PricedLine priced = PriceLine(GG, rules, fresh.amount);
    if (priced.package)
        ShowMsg(PackageNotice(GG));
    RetailTempRow& line = priced.line;
    m_host.nameWritten(line.g_Name);
    m_host.priceWritten(line.g_Price);

    if (line.g_Price < LowestPrice) {
        // The lowest price is tried first because the prompt cannot be left without a storable
        // price; if even that one does not fit, asking would never end.
        if (!storableAt(line, LowestPrice, giftRules)) {
            refuseLine();
            return;
        }
        const double price = askForPrice(line, giftRules);
        setPrice(line, price);
        m_host.priceWritten(price);
    }
    // This runs for prompted prices as well as for those that came straight from PriceLine, which
    // no earlier check has covered.
    if (!SaleFitsBackOffice(m_sale.lines(), m_sale.lineCount(), line, giftRules)) {
        refuseLine();
        return;
    }
    m_sale.appendLine(line);
    if (newRule)
        registerGiftRule(*newRule);

    if (ReceiptPrintMode == PrintOnScan) {
        m_sale.moveLast();
        // The count already includes the new line: the first line prints the header, the second
        // prints line one, so the newest line is not yet printed.
        if (m_sale.lineCount() > 1)
            m_host.printARecord(LineBeforeLast);
        else
            m_host.PrintHeader();
    }
}

void LineAdder::lookUp(const QString& code, const QString& by_what)
{
    if (IsLinked) {
        // Only a failed call falls through to the local copies; any other answer of the server is
        // final, even when it leaves GG without goods.
        if (m_lookup.FindGoodsOnServer(BranchNo, code, m_sale.qty, GG) != TGoodsLookup::ServerAnswer::Failed)
            return;
        m_host.goOffline();
    }
    m_lookup.FindGoodsLocal(BranchNo, code, by_what, m_sale.qty, GG);
}

std::optional<RetailPresentRow> LineAdder::giftRuleToRegister(const std::vector<RetailPresentRow>& met) const
{
    if (GG.tp_giftitem.isEmpty())
        return std::nullopt;
    // Item numbers are compared without regard to case, so goods scanned twice give one rule.
    const bool known = std::any_of(met.begin(), met.end(), [&](const RetailPresentRow& rule) {
        return qpos::equalsNoCase(rule.item_no, GG.JvdMercherdiseNo);
    });
    if (known)
        return std::nullopt;
    RetailPresentRow rule;
    rule.item_no = GG.JvdMercherdiseNo;
    rule.gift_item = GG.tp_giftitem;
    rule.gift_qty = GG.tp_giftqty;
    rule.sale_qty = double(GG.tp_saleQty);
    return rule;
}

void LineAdder::registerGiftRule(const RetailPresentRow& rule)
{
    try {
        m_giftRules.append(rule);
    } catch (const qpos::LocalDbError&) {
        // The rule is dropped; the line is still added.
    }
}

void LineAdder::setPrice(RetailTempRow& line, double price)
{
    line.g_Price = price;
    // A typed price is final, so any earlier discount is reset to 1 and the sum is plain quantity
    // times price: 3 at 2.5 gives 7.5.
    line.g_Discount = 1;
    line.g_Sum = line.g_Qty * price;
}

bool LineAdder::storableAt(RetailTempRow line, double price, const std::vector<RetailPresentRow>& giftRules) const
{
    // The line is a by-value copy, so trying a price leaves the caller's line unchanged.
    setPrice(line, price);
    return SaleFitsBackOffice(m_sale.lines(), m_sale.lineCount(), line, giftRules);
}

void LineAdder::refuseLine()
{
    input_mode::showInputError(input_mode::Barcode);
}

double LineAdder::askForPrice(const RetailTempRow& line, const std::vector<RetailPresentRow>& giftRules)
{
    QString typed;
    for (;;) {
        const std::optional<QString> answer = qpos::services().prompter->input(
            nullptr, QStringLiteral("请注意：当前商品售价为零"), QStringLiteral("请输入新单价：      "), typed);
        // Cancelling does not end the prompt; it returns with the text typed last, kept for
        // correction.
        if (!answer)
            continue;
        typed = *answer;
        // A price that would leave the line or the sale unstorable is asked again, as one that is no price.
        if (const std::optional<double> price = ReadTypedPrice(typed); price && storableAt(line, *price, giftRules))
            return *price;
    }
}
