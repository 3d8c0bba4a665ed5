#pragma once
// The sales screen: the station's main window from a good login to the end of the program. It shows
// the current sale and forwards the keys of its entry field to the input-mode machine; the sale, the
// machine and adding a line are plain classes it owns (CurrentSale, InputModeMachine, LineAdder).
// Other parts of the counter reach it through frmMain and its properties (the names with an
// underscore), whose setters show what they set.
#include "untBase.h"

#include "Clock.h"

#include "CurrentSale.h"
#include "CustomerDisplay.h"
#include "DisplayLibrary.h"
#include "EntryProcessor.h"
#include "GoodsInfo.h"
#include "GoodsLookup.h"
#include "InputModeMachine.h"
#include "LineAdder.h"
#include "LinkServerTrd.h"
#include "LocalTables.h"
#include "PaymentPanel.h"
#include "MemberCard.h"
#include "ReceiptPrinterSession.h"
#include "SalePrinting.h"
#include "SaleCheckout.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace Ui { class TfrmMain; }
class SaleLinesModel;
class GiftLinesModel;
class QCloseEvent;
class QLabel;

class TfrmMain : public TfrmBase, private InputModeHost, private LineAdderHost, private SaleDisplay,
                 private CheckoutDevices, private EntryHost, private MemberCardHost {
    Q_OBJECT
public:
    // Runs FormCreate: an empty sale with a new sheet number. Needs MainDM with its local tables.
    // `reconnectIntervalMs`: the reconnect tick while offline (tests run it faster).
    explicit TfrmMain(QWidget* parent = nullptr, int reconnectIntervalMs = ReconnectIntervalMs);
    ~TfrmMain() override;

    // Shows the screen over the whole screen's available area, maximised (also without a window manager).
    void showOnScreen();

    // ---- properties
    QString _SaleMode() const { return m_sale->saleMode(); }
    void set_SaleMode(const QString& value) { m_sale->setSaleMode(value); }
    QString _SheetNo() const { return m_sale->sheetNo(); }
    void set_SheetNo(const QString& value) { m_sale->setSheetNo(value); }
    QString _Cashier() const { return F_Cashier; }
    void set_Cashier(const QString& value);
    QString _SaleMan() const { return m_sale->saleMan(); }
    void set_SaleMan(const QString& value) { m_sale->setSaleMan(value, m_sale->saleManName()); }
    QString _SaleManName() const { return m_sale->saleManName(); }
    void set_SaleManName(const QString& value) { m_sale->setSaleManName(value); }
    QString _Hint() const { return F_Hint; }
    void set_Hint(const QString& value);
    QString _GoodsName() const { return m_sale->goodsName(); }
    void set_GoodsName(const QString& value) { m_sale->setGoods(value, m_sale->goodsPrice()); }
    double _GoodsPrice() const { return m_sale->goodsPrice(); }
    void set_GoodsPrice(double value) { m_sale->setGoods(m_sale->goodsName(), value); }
    QString _VIPCard() const { return m_sale->vipCard(); }
    void set_VIPCard(const QString& value) { m_sale->setVipCard(value); }
    bool _IsConnect() const { return F_IsConnect; }
    void set_IsConnect(bool value);
    double _Sum() const { return m_sale->sum(); }
    void set_Sum(double value) { m_sale->setSum(value); }
    double _Payment() const { return m_sale->payment(); }
    double _accept() const { return m_sale->accept(); }
    void set_accept(double value) { m_sale->setAccept(value); }
    double _accept1() const { return m_sale->accept1(); }
    void set_accept1(double value) { m_sale->setAccept1(value); }
    double _Change() const { return m_sale->change(); }
    void set_Change(double value) { m_sale->setChange(value); }
    QString _PaymentForm() const { return m_sale->paymentForm; }
    void set_PaymentForm(const QString& value) { m_sale->paymentForm = value; }
    QString _PaymentForm1() const { return m_sale->paymentForm1; }
    void set_PaymentForm1(const QString& value) { m_sale->paymentForm1 = value; }
    QString _SaveCard() const { return m_sale->saveCard; }
    void set_SaveCard(const QString& value) { m_sale->saveCard = value; }
    double _SaveCardBalance() const { return m_sale->saveCardBalance; }
    void set_SaveCardBalance(double value) { m_sale->saveCardBalance = value; }
    QString _VIPCardType() const { return m_sale->vipCardType; }
    double _VIPCardCount() const { return m_sale->vipCardCount; }
    double _VIPCardDiscount() const { return m_sale->vipCardDiscount; }
    int Edit_Mode() const { return m_machine->mode(); }
    void SetEdit_Mode(int value) { m_machine->setMode(value); }

    // ---- the sale and its parts
    CurrentSale& sale() { return *m_sale; }
    InputModeMachine& machine() { return *m_machine; }
    TGoodsInfo GG;
    bool IsLinking() const { return m_reconnect->IsLinking(); }   // a reconnect is running
    QString fs;               // the welcome text
    QTimer Timer1;            // the clock in the status bar
    QTimer& Timer2() { return m_reconnect->Timer2(); }   // the reconnect tick, running only while offline

    // A new sale: the goods record cleared, the barcode mode, every per-sale value reset, a new sheet number.
    void IniMyFlag() override;
    // A new, empty sale in one step: the current-sale tables emptied first, then IniMyFlag. When the
    // tables cannot be emptied (a full disk) it throws, and the sale on the screen, a finished one
    // with its sheet number included, stays as it was.
    void StartNewSale();
    // The next sale from scratch, as the first key after a checkout starts it: a new sale
    // (StartNewSale) and the sale layout.
    void StartNextSale() { keyAfterCheckout(false); }
    void CountQtySum(bool IsEditNo) { m_sale->CountQtySum(IsEditNo); }
    void AddAGood(const QString& s, const QString& by_what) override { m_adder->AddAGood(s, by_what); }
    // The current mode's work with the entry field's text, as Enter does it.
    void ProcessEntry() { m_machine->ProcessEntry(entryText()); }
    EntryProcessor& entry() { return *m_entry; }
    // The gift lines of the sale rebuilt from its lines and the gift rules it met, into the gift grid.
    void ComputePresents();
    // The gift grid shows curPresent as it stands (after a rebuild, or a reprint that replaced it).
    void ReloadPresents();

    // ---- receipt printing: each gathers the sale and hands it to the receipt printer session,
    // which composes the slip and sends it. The sale's own printing goes through SalePrinting: its
    // first failure ends it until the next sale. While the sale grows (header, lines, corrections,
    // void slips) a failure stops nothing; the checkout's drawer and receipt throw PrinterError
    // (PrinterSkipped at once after an earlier failure) and the checkout tells the cashier.
    // The printer's model, port, print mode and receipt texts as the station state holds them now.
    void InitPrinterProfile();
    void PrintHeader() override;
    // `kind`: 0 the first line, 1 the last, 3 the one before the last, else the current line.
    void printARecord(int kind) override;
    void PrintDetail();
    void PrintCancel(int aInt);
    void PrintBill();
    void PrintLastAndFooter();
    // The drawer key: the five-byte pulse to the receipt printer's port (none without a printer),
    // tried whatever the sale's printing; a failure is told to the cashier.
    void OpenCashDrawer() override;
    // The exchange slip of the nine huanhuo_ fields, whatever the print mode.
    void PrintHuanHuo();
    ReceiptPrinterSession& receipts();
    // The current sale as the receipt reads it.
    ReceiptSale receiptSale() const;

    // ---- checkout: called by payment entry once the amounts cover the total and the change is set
    // (`chk_mode` 1: one payment way, 2: two). Stores the sale, prints, sends it when online.
    void CheckOut(int chk_mode);
    SaleCheckout& checkout() { return *m_checkout; }
    double F_PayAmount() const { return m_sale->payAmount; }
    double F_PayAmount1() const { return m_sale->payAmount1; }

    // ---- payment: the panel pnlCheck forwards its controls' events to the payment entry
    // Both payment-way lists from the copy of the payment-way table.
    void FillPaymentForms();
    PaymentPanel& payment() { return *m_payment; }
    // The stored-value card dialog: sets _SaveCard and _SaveCardBalance; none set, no card is accepted.
    std::function<void()> SaveCardDialog;
    // The last exchange recorded on the server, as its dialog showed it (texts), for its slip.
    QString huanhuo_scode, huanhuo_snum, huanhuo_sprice, huanhuo_ssum;
    QString huanhuo_dcode, huanhuo_dnum, huanhuo_dprice, huanhuo_dsum;
    QString huanhuo_chae;
    // The takings slip of the day for the logged-in cashier (input mode 24).
    void PrintCashierReport();
    // Leaves a finished (checked-out) sale for a fresh one, as the first key after a checkout does.
    void LeaveFinishedSale();

    // The current value on the customer display: the change after a checkout, the total otherwise.
    void ShowOnCustomerDisplay() override;

    // ---- suspended sales and the cards (untMainCards.cpp)
    // Puts the current sale aside (it must have lines): in print mode 0 the void slip first, then the
    // sale moves to the suspended sales in one local transaction; the member card comes off.
    void HangUpSale();
    // A suspended sale was taken back into the empty sale: shown, recounted, and in print mode 0 its
    // header and every line but the last printed.
    void SaleRecalled();
    // The text of the status bar's member-card panel.
    QString memberCardPanel() const;

    // ---- the sale's dialogs, plugged in by the parts that bring them; none: nothing happens (an
    // approval without its dialog is refused).
    std::function<void()> HelpDialog, LockDialog, GoodsSearchDialog, SwitchCashierDialog;
    std::function<QString(int mode)> ApprovalDialog;

    // The controls the screen updates (names as in the form).
    QLabel* lblSaleMode() const;
    QLabel* lblSUM() const;
    QLabel* lblHint() const;
    Ui::TfrmMain* ui() const { return m_ui.get(); }

protected:
    bool FormKeyPress(QKeyEvent* event) override;   // the screen previews no keys
    void FormClose(QCloseEvent* event) override;
    void FormFirstShow() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<StationReceipts> m_receipts;
    qpos::EventLoopPause m_slipPause;   // the screen keeps painting between the slips of a correction
    SalePrinting m_salePrinting;        // outlives the profile: a new profile is not a new sale
    // The sale's printing while it grows: a failure ends it and stops nothing.
    void printWhileSelling(const std::function<void()>& slips);
    void RegisterCardModes();
    void HangUpKey();
    void ShowMemberCardDialog();
    void ShowSaveCardDialog();

    // MemberCardHost (goOffline is LineAdderHost's too)
    void showMemberCard(const QString& card) override;
    void linesRepriced() override;

    void FormCreate();
    void FormActivate();
    void FormResize();
    void Timer1Timer();
    void showSaleView();
    // Input mode 26: the exchange dialog, modal.
    void ShowExchangeDialog();

    // InputModeHost
    QString entryText() const override;
    void clearEntry() override;
    void showMode(int mode) override;
    void keyAfterCheckout(bool isEnter) override;
    void openPayment() override;
    void focusLines() override;
    QString requestApproval(int mode) override;
    void exitStation() override;
    void showHelp() override;
    void lockStation() override;
    void searchGoods() override;
    void switchCashier() override;

    // LineAdderHost (and CheckoutDevices)
    void goOffline() override { set_IsConnect(false); }
    void priceWritten(double price) override;
    void nameWritten(const QString& name) override;

    // SaleDisplay
    void showSaleMode(const QString& saleMode) override;
    void showSheetNo(const QString& sheetNo) override;
    void showSum(double sum) override;
    void showAccept(double accept) override;
    void showAccept1(double accept1) override;
    void showChange(double change) override;
    void showGoods(const QString& name, double price) override;
    void showSaleMan(const QString& code, const QString& name) override;
    void showVipCard(const QString& card, double points) override;
    void linesReset() override;
    void lineAppended(int row) override;
    void lineChanged(int row) override;
    void currentLineChanged(int row) override;

    // CheckoutDevices (clearEntry and goOffline as above)
    void showAccepted(double received) override;
    void openCashDrawer() override;
    void printLastAndFooter() override { PrintLastAndFooter(); }
    void printBill() override { PrintBill(); }
    void printReport(const qpos::ReportVariables& variables) override;
    // `notice` in a message box once the current key or checkout is done with.
    void tellPrinterFailure(const QString& notice) override;
    // EntryHost: the receipt corrections
    void receiptLineChanged(int row) override;
    void receiptWholeSaleDiscount() override;
    void receiptLineCancelled() override;
    void receiptSaleVoided() override;

    std::unique_ptr<Ui::TfrmMain> m_ui;
    std::unique_ptr<CurrentSale> m_sale;
    std::unique_ptr<InputModeMachine> m_machine;
    std::unique_ptr<TGoodsLookup> m_lookup;
    std::unique_ptr<RetailPresentTable> m_giftRules;
    std::unique_ptr<LineAdder> m_adder;
    std::unique_ptr<EntryProcessor> m_entry;
    std::unique_ptr<ServerReconnect> m_reconnect;
    std::unique_ptr<SaleCheckout> m_checkout;
    std::unique_ptr<PaymentPanel> m_payment;
    qpos::CustomerDisplay m_display{qpos::StationDisplayLibrary()};
    SaleLinesModel* m_lines = nullptr;
    GiftLinesModel* m_gifts = nullptr;
    QList<QLabel*> m_statusPanels;
    QString F_Cashier;
    QString F_Hint;
    bool F_IsConnect = false;
};

// The one sales screen while it exists.
extern TfrmMain* frmMain;
