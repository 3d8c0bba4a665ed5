// The sales screen's suspended sales (hang-up key), member card (member-card key) and stored-value
// card (the payment entry's hook).
#include "untMain.h"
#include "ui_untMain.h"

#include "Clock.h"
#include "InputModes.h"
#include "SaveCard.h"
#include "Services.h"
#include "SuspendedSales.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untHung.h"
#include "untMainDM.h"
#include "untMemberCard.h"
#include "untSaveCard.h"

#include <QLabel>
#include <QPointer>

namespace {

constexpr int HangUpMode = 7;
constexpr int MemberCardMode = 17;

// A modal dialog over the screen, freed when it closes (or here, when it is still there).
template <class Dialog, class... Args>
void runDialog(Args&&... args)
{
    QPointer<Dialog> dialog = new Dialog(std::forward<Args>(args)...);
    dialog->exec();
    if (dialog)
        delete dialog.data();
}

} // namespace

void TfrmMain::RegisterCardModes()
{
    m_machine->setProcessor(HangUpMode, [this](const QString&) { HangUpKey(); });
    m_machine->setProcessor(MemberCardMode, [this](const QString&) { ShowMemberCardDialog(); });
    SaveCardDialog = [this] { ShowSaveCardDialog(); };
}

void TfrmMain::HangUpKey()
{
    if (m_sale->isReturn()) {
        ShowMsg(64938, {}, qpos::PromptIcon::Stop);   // 当前状态不允许挂单！
        m_machine->stopEntry();
        return;
    }
    if (m_sale->hasLines())
        HangUpSale();
    else if (!SuspendedSales(*MainDM->ADOCnLocal).any())
        ShowMsg(64941);   // 当前没有挂单！
    else
        ShowHungDialog();
    m_sale->shouldCountQtySum = 2;   // the entry's finishing steps recount without renumbering
}

void TfrmMain::HangUpSale()
{
    HungUpMRow header;
    header.FlowNO = PosNo + MakeFlowNo();
    header.OperateTime = qpos::services().clock->now();
    header.g_Discount = m_sale->discount;
    header.Operator = CashierName;
    header.Storage = BranchNo;
    header.Sum = m_sale->sum();
    printWhileSelling([this] { receipts().saleHungUp(); });
    try {
        SuspendedSales(*MainDM->ADOCnLocal).suspend(header);
    } catch (...) {
        // The sale is still the current one: the paper, voided above, gets it again.
        if (ReceiptPrintMode == PrintOnScan)
            printWhileSelling([this] { receipts().saleRecalled(receiptSale()); });
        throw;
    }
    // The next customer's receipt starts afresh on the printer.
    m_salePrinting.startSale();
    m_sale->reloadLines();
    // The next customer does not inherit the member card, its prices or its discount, nor the
    // discount factor and the quantity set for new lines.
    MemberCardAction(*MainDM, *m_sale, *this).Remove();
    m_sale->discount = 1;
    m_sale->qty = 1;
    ShowMsg(64966, {}, qpos::PromptIcon::Warning);   // 挂单成功！
}

void TfrmMain::SaleRecalled()
{
    m_sale->reloadLines();
    m_sale->CountQtySum(false);
    printWhileSelling([this] { receipts().saleRecalled(receiptSale()); });
}

void TfrmMain::ShowMemberCardDialog()
{
    MemberCardAction action(*MainDM, *m_sale, *this);
    runDialog<TFrmMemberCard>(action, this);
}

void TfrmMain::ShowSaveCardDialog()
{
    SaveCardAction action(*MainDM, *m_sale, [this] { set_IsConnect(false); });
    runDialog<TFrmSaveCard>(action, this);
}

QString TfrmMain::memberCardPanel() const
{
    return m_statusPanels.size() > 3 ? m_statusPanels[3]->text() : QString();
}

void TfrmMain::showMemberCard(const QString& card)
{
    set_VIPCard(card);
    m_statusPanels[3]->setText(QStringLiteral("  当前会员卡:") + card);
}

void TfrmMain::linesRepriced()
{
    CountQtySum(true);
    printWhileSelling([this] { receipts().memberCardChanged(receiptSale()); });
}
