/*
 * Installs the station dialogs on the sales screen as callbacks and input-mode processors. Cashier
 * switch and approval share one host object, through which the dialog code changes the screen; the
 * other dialogs get a callback for going offline where they need one. The screen is held by
 * reference throughout and must outlive what is installed here.
 */
#include "StationDialogs.h"

#include "ValueAddedGift.h"
#include "untChangePass.h"
#include "untConstant.h"
#include "untLock.h"
#include "untMain.h"
#include "untGlobal.h"
#include "untMainDM.h"
#include "untSwitchCashier.h"

#include <memory>

namespace {

constexpr int kChangePasswordMode = 21;
constexpr int kValueAddedGiftMode = 25;
constexpr int kMsgDone = 64967;

// What a switch or an approval changes on the screen.
class ScreenSwitchHost final : public CashierSwitchHost {
public:
    explicit ScreenSwitchHost(TfrmMain& screen) : m_screen(screen) {}
    void goOffline() override { m_screen.set_IsConnect(false); }
    void showCashier() override
    {
        // Reads the global CashierName, so the switch has to set it before calling showCashier.
        m_screen.set_Cashier(CashierName);
        // The receipts from now on name the new cashier.
        m_screen.InitPrinterProfile();
    }
    void startFreshSale() override { m_screen.StartNextSale(); }

private:
    TfrmMain& m_screen;
};

} // namespace

void InstallStationDialogs(TfrmMain& screen)
{
    // Both callbacks capture this pointer, so the host lives as long as either of them.
    auto host = std::make_shared<ScreenSwitchHost>(screen);
    // Mode 0 asks for a plain switch; the approval passes the mode to be approved.
    screen.SwitchCashierDialog = [host, &screen] { RunSwitchCashier(*host, 0, &screen); };
    screen.ApprovalDialog = [host, &screen](int mode) { return RunSwitchCashier(*host, mode, &screen); };
    screen.LockDialog = [&screen] { RunLock(&screen); };
    screen.machine().setProcessor(kChangePasswordMode, [&screen](const QString&) {
        RunChangePassword(MainDM->ADOCnServer, [&screen] { screen.set_IsConnect(false); }, &screen);
    });
    screen.machine().setProcessor(kValueAddedGiftMode, [&screen](const QString&) {
        TMainDM& dm = *MainDM;
        ValueAddedGift gift(*dm.ADOCnLocal, dm.ADOCnServer, dm.spInsertM, dm.spInsertD,
                            [&screen] { screen.set_IsConnect(false); });
        const CurrentSale& sale = screen.sale();
        if (!gift.offer({screen._SheetNo(), sale.saveCard, sale.currency, sale.ratio, screen._SaleMan()}))
            return;
        screen.IniMyFlag();
        // ValueAddedGift::offer refuses while this is -1, so one sale cannot earn two gifts.
        LastSaleAmount = -1;
        ShowMsg(kMsgDone, {}, qpos::PromptIcon::Warning);
    });
}
