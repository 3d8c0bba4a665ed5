/*
 * Connects look-up and slip dialogs to the sales screen by storing callbacks on it and registering
 * processors with its input machine. Registration opens nothing: a dialog is built when its
 * callback runs. The callbacks hold the screen by reference, so it must outlive them. Goods picked
 * in the search come back through the entry field, as a scanned code would.
 */
#include "SearchModes.h"

#include "EntryField.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untGoodLocate.h"
#include "untHint.h"
#include "untMain.h"
#include "untMainDM.h"
#include "untPrintBill.h"
#include "untSaleman.h"
#include "untStorage.h"
#include "ui_untMain.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

// These numbers are the keys under which the processors are registered, so they must agree with
// the modes the input machine switches to.
constexpr int SalesmanMode = 9;
constexpr int ReprintMode = 19;
constexpr int StorageMode = 20;
constexpr int TakingsMode = 24;

// The chosen goods goes through the entry field as a scanned code: its number in the field, then an
// Enter that the screen handles once the search dialog has closed.
void enterChosenGoods(TfrmMain& screen, const QString& goodsNo)
{
    // A finished sale is left first: the chosen goods starts the next sale, never joins the paid one.
    screen.LeaveFinishedSale();
    EntryField* entry = screen.ui()->edtEnter;
    entry->setText(goodsNo);
    entry->setCursorPosition(int(goodsNo.size()));
    // postEvent only queues the key and takes ownership of it, which is why the event is allocated
    // with new and not deleted here.
    QCoreApplication::postEvent(entry, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
}

void searchGoods(TfrmMain& screen)
{
    TMainDM& dm = *MainDM;
    // The online state is read once, when the dialog is built; a failure met inside the dialog is
    // reported back through the goOffline callback.
    TFrmGoodLocate::Sources sources{dm.dtGoods, dm.dtJvdBasicClass, screen._IsConnect(),
                                    [&screen] { screen.set_IsConnect(false); },
                                    [&screen](const QString& goodsNo) { enterChosenGoods(screen, goodsNo); }};
    auto* dialog = new TFrmGoodLocate(std::move(sources), &screen);
    dialog->exec();
}

void reprint(TfrmMain& screen)
{
    TfrmPrintBill::Screen hooks{
        [&screen] { screen.StartNewSale(); },
        [&screen] { return screen.receiptSale(); },
        [&screen](const ReceiptSale& sale) { screen.receipts().PrintBill(sale); },
    };
    auto* dialog = new TfrmPrintBill(*MainDM->ADOCnLocal, MainDM->dtGoods, std::move(hooks));
    dialog->exec();
}

void chooseStorage(TfrmMain& screen)
{
    // BranchNo is read when the dialog calls back, not when it opens, so the label shows the value
    // in force at that moment.
    auto* dialog = new TFrmStorage(MainDM->dtStorage, [&screen] {
        screen.ui()->lblStorage->setText(LoadStr(64919) + BranchNo);   // 仓库号：
    });
    dialog->exec();
}

} // namespace

void RegisterSearchModes(TfrmMain& screen)
{
    screen.GoodsSearchDialog = [&screen] { searchGoods(screen); };
    screen.HelpDialog = [&screen] { TfrmHint::Execute(*MainDM->ADOCnLocal, &screen); };
    InputModeMachine& machine = screen.machine();
    machine.setProcessor(SalesmanMode, [&screen](const QString&) {
        auto* dialog = new TFrmSaleman(MainDM->dtJvdPosTrader, screen.sale());
        dialog->exec();
    });
    machine.setProcessor(ReprintMode, [&screen](const QString&) { reprint(screen); });
    machine.setProcessor(StorageMode, [&screen](const QString&) { chooseStorage(screen); });
    machine.setProcessor(TakingsMode, [&screen](const QString&) { screen.PrintCashierReport(); });
}
