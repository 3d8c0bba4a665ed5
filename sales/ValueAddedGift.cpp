#include "ValueAddedGift.h"

#include "Clock.h"
#include "LocalDatabase.h"
#include "LocalTables.h"
#include "Prompter.h"
#include "SaleRecord.h"
#include "ServerConnection.h"
#include "Services.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <exception>
#include <utility>

namespace {

constexpr int kGiftTransNo = 99;
constexpr int kMsgNotAllowed = 64908;
constexpr int kMsgTooLittle = 64900;
constexpr int kMsgQuestion = 64901;
constexpr int kMsgOncePerSale = 64905;
const QString kGiftSellWay = QStringLiteral("A");

} // namespace

void MakeGiftSaleRows(const GiftSaleContext& sale, const QDateTime& stamp, RetailMRow& master, RetailDRow& line)
{
    const QString blank = QStringLiteral(" ");
    const QString zero = QStringLiteral("0");
    master = RetailMRow{};
    FillLocalSaleMaster(master, kGiftTransNo, kGiftTransNo, sale.sheetNo, PromoteShouldPlus, BranchNo, CoinNo,
                        kGiftSellWay, sale.saveCard, QString(), sale.currency, sale.ratio, PromoteShouldPlus,
                        PromoteShouldPlus, stamp, CashierID, PosNo, sale.saleMan, blank, blank, zero, zero, false);
    line = RetailDRow{};
    FillLocalSaleDetail(line, kGiftTransNo, kGiftTransNo, sale.sheetNo, BranchNo, PromoteGoodsNo, PromoteGoodsPrice,
                        PromoteShouldPlus, 1, PromoteShouldPlus, kGiftSellWay, CashierID, sale.saleMan, blank, stamp,
                        zero);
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
    if (LastSaleAmount == -1) {
        ShowMsg(kMsgOncePerSale, {}, qpos::PromptIcon::Stop);
        return false;
    }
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
    return true;
}

void ValueAddedGift::SaveValueAddedGiftSale(const GiftSaleContext& sale)
{
    const QDateTime stamp = qpos::services().clock->now();
    RetailMRow master;
    RetailDRow line;
    MakeGiftSaleRows(sale, stamp, master, line);
    {
        // Stored before anything is sent: the sale exists once whatever happens to the link.
        qpos::LocalTransaction tx(m_local);
        RetailMTable(m_local).append(master);
        RetailDTable(m_local).append(line);
        tx.commit();
    }
    if (!IsLinked)
        return;
    try {
        if (!m_masterProc.isRefreshed() || !m_lineProc.isRefreshed() || m_masterProc.connection() != &m_server)
            BindSaleProcs(m_masterProc, m_lineProc, m_server);
        // The whole sale in one server transaction, marked sent only after the commit.
        UploadSaleRecord(master.JvdFlow_no, master.JvdPayWay, QString(), m_local, m_masterProc, m_lineProc, m_server);
    } catch (const std::exception&) {
        m_goOffline();
    }
}
