/*
 * Offers the promotion gift after a qualifying sale and records it as a separate sale. offer
 * checks the promotion globals and asks the cashier; on Yes, SaveValueAddedGiftSale builds the
 * record with GiftSale, stores it locally and, when linked, uploads it. The caller must reset
 * LastSaleAmount afterwards, since offer reads it but does not change it.
 */
#include "ValueAddedGift.h"

#include "Clock.h"
#include "LocalDatabase.h"
#include "Prompter.h"
#include "SaleRecord.h"
#include "ServerConnection.h"
#include "ServerThreadLink.h"
#include "StationConfig.h"
#include "Services.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <exception>
#include <utility>

namespace {

constexpr int kMsgNotAllowed = 64908;
constexpr int kMsgTooLittle = 64900;
constexpr int kMsgQuestion = 64901;
constexpr int kMsgOncePerSale = 64905;
const QString kGiftSellWay = QStringLiteral("A");

} // namespace

StoredSale GiftSale(const GiftSaleContext& sale, const QDateTime& stamp)
{
    const QString blank = QStringLiteral(" ");
    StoredSale gift;
    gift.flowNo = sale.sheetNo;
    // The added amount serves as sale total, payment and line sum, so the three agree. For goods
    // priced 30 with 10 to add, the total and both payment amounts are 10, and the line holds 30,
    // 10, quantity 1 and 10.
    gift.saleAmount = PromoteShouldPlus;
    gift.branchNo = BranchNo;
    gift.sellWay = kGiftSellWay;
    gift.cardNo = sale.saveCard;
    gift.coinNo = sale.currency;
    gift.coinRate = sale.ratio;
    gift.userDate = stamp;
    gift.userId = CashierID;
    gift.shoppeNo = PosNo;
    gift.saleMan = sale.saleMan;
    gift.memo = blank;
    gift.sourceSheetNo = blank;
    gift.payments.push_back({CoinNo, PromoteShouldPlus, PromoteShouldPlus});
    gift.lines.push_back({PromoteGoodsNo, PromoteGoodsPrice, PromoteShouldPlus, 1, PromoteShouldPlus, kGiftSellWay, blank});
    return gift;
}

ValueAddedGift::ValueAddedGift(qpos::LocalDatabase& local, qpos::ServerConnection& server, TStoredProc& masterProc,
                               TStoredProc& lineProc, std::function<void()> goOffline)
    : m_local(local), m_server(server), m_masterProc(masterProc), m_lineProc(lineProc),
      m_goOffline(std::move(goOffline))
{
}

bool ValueAddedGift::offer(const GiftSaleContext& sale)
{
    if (!PromotePermitSend) {
        ShowMsg(kMsgNotAllowed, {}, qpos::PromptIcon::Information);
        return false;
    }
    // Tested before the threshold: -1 also lies below a threshold of 100, and the cashier would be
    // told the sale was too small instead of already used.
    if (LastSaleAmount == -1) {
        ShowMsg(kMsgOncePerSale, {}, qpos::PromptIcon::Stop);
        return false;
    }
    // Reaching the threshold exactly is enough: with 100 required, 99.99 is refused and 100 goes
    // on.
    if (PromoteSpilth > LastSaleAmount) {
        ShowMsg(kMsgTooLittle, {PromoteSpilth}, qpos::PromptIcon::Information);
        return false;
    }
    const qpos::PromptAnswer answer = qpos::services().prompter->message(
        nullptr, LoadStr(msgid::Caption),
        FormatMsg(kMsgQuestion, {LastSaleAmount, PromoteSpilth, PromoteShouldPlus, PromoteGoodsPrice, PromoteGoodsName}),
        qpos::PromptIcon::Question, qpos::PromptButtons::YesNo, qpos::PromptAnswer::No);
    if (answer != qpos::PromptAnswer::Yes)
        return false;
    SaveValueAddedGiftSale(sale);
    // True does not mean the sale reached the server: it is also returned after a failed upload
    // and in practice mode. An exception from the local store leaves offer before this point.
    return true;
}

void ValueAddedGift::SaveValueAddedGiftSale(const GiftSaleContext& sale)
{
    // Practice sales are printed only, never stored or sent: the gift one of them armed is no sale either.
    if (WorkMode != LoadStr(msgid::NormalWorkMode))
        return;
    // Stored before anything is sent: the sale exists once whatever happens to the link.
    const StoredSale gift = GiftSale(sale, qpos::services().clock->now());
    // Kept outside the try block, so a local failure reaches the caller instead of being taken for
    // a lost link.
    StoreSaleUnsent(m_local, gift);
    if (!IsLinked)
        return;
    try {
        // On the connection's thread, with the sales screen's deadline: the customer is still there.
        const std::chrono::milliseconds deadline = SaleCallDeadline();
        BindSaleProcsIfNeededOnServerThread(m_masterProc, m_lineProc, m_server, deadline);
        // The whole sale in one server transaction, marked sent only after the commit.
        ServerThreadLink link(m_server, deadline);
        // GiftSale adds exactly one payment, so front() has an element to read.
        UploadSaleRecord(gift.flowNo, gift.payments.front().payWay, QString(), m_local, m_masterProc, m_lineProc, link);
    } catch (const std::exception&) {
        m_goOffline();
    }
}
