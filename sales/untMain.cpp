/*
 * Runs the cashier's sales screen: it builds the objects behind a sale and serves them as host,
 * display and output device. Keys in the entry field go to the input machine, whose processors
 * work on the current sale; the sale reports back through the show and line methods, and slips are
 * printed from a fresh snapshot of it. A sale passes from the line view through openPayment and
 * the checkout to keyAfterCheckout, which starts the next one. The global IsLinked carries the
 * link state to the dialogs, and set_IsConnect keeps it in step with the screen.
 */
#include "untMain.h"
#include "ui_untMain.h"

#include "CashierReport.h"
#include "GiftLinesModel.h"
#include "GiftPromotions.h"
#include "InputModes.h"
#include "KeyboardHook.h"
#include "PrinterPort.h"
#include "ReportTemplate.h"
#include "SaleLinesModel.h"
#include "StationApplication.h"
#include "StationDialogs.h"
#include "untHuanhuo.h"
#include "ScreenText.h"
#include "SearchModes.h"
#include "ScreenWait.h"
#include "Clock.h"
#include "Services.h"
#include "untConstant.h"
#include "untExitSelect.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>

TfrmMain* frmMain = nullptr;

namespace {

// The clock caption shows seconds but is renewed every three seconds, so it moves in steps.
constexpr int ClockIntervalMs = 3000;

} // namespace

// The order matters: the sale comes first because the machine, the adder, the entry processor and
// the payment panel are built on it, and FormCreate comes last because it uses nearly everything
// made here.
TfrmMain::TfrmMain(QWidget* parent, int reconnectIntervalMs) : TfrmBase(parent), m_ui(std::make_unique<Ui::TfrmMain>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("前台POS"));
    setCloseBox(true);
    // A main window, not a dialog: the window manager gives it the usual frame and buttons.
    setWindowFlags(Qt::Window);

    TMainDM& dm = *MainDM;
    m_sale = std::make_unique<CurrentSale>(*dm.ADOCnLocal);
    m_machine = std::make_unique<InputModeMachine>(static_cast<InputModeHost&>(*this), *m_sale);
    m_lookup = std::make_unique<TGoodsLookup>(dm);
    m_giftRules = std::make_unique<RetailPresentTable>(*dm.ADOCnLocal);
    m_adder = std::make_unique<LineAdder>(static_cast<LineAdderHost&>(*this), *m_sale, *m_lookup, *m_giftRules, GG);
    m_entry = std::make_unique<EntryProcessor>(static_cast<EntryHost&>(*this), *m_sale, dm.dtMulticode, *m_giftRules);
    m_entry->registerWith(*m_machine);
    RegisterCardModes();
    // Mode 26 has no use for the typed text; its processor just opens the exchange dialog.
    m_machine->setProcessor(26, [this](const QString&) { ShowExchangeDialog(); });
    // These receivers hold this screen's pointer in the longer-lived data module, so the
    // destructor takes them out again.
    dm.GoodsPriceReceiver = [this](double price) { set_GoodsPrice(price); };
    dm.GoodsNameReceiver = [this](const QString& name) { set_GoodsName(name); };

    m_lines = new SaleLinesModel(*m_sale, this);
    m_ui->DBGrid1->setModel(m_lines);
    m_ui->DBGrid1->installEventFilter(this);
    m_gifts = new GiftLinesModel(this);
    m_ui->dbgPresent->setModel(m_gifts);
    for (int column = 0; column < GiftLinesModel::ColumnCount; ++column)
        m_ui->dbgPresent->setColumnWidth(column, GiftLinesModel::ColumnWidths[column]);
    m_ui->dbgPresent->installEventFilter(this);
    // The entry field decides nothing itself: the machine sees each key and its answer goes back
    // to the field.
    m_ui->edtEnter->onKeyDown = [this](int key, int modifiers) { return m_machine->keyDown(key, modifiers); };
    m_ui->edtEnter->onKeyPress = [this](QChar typed) { return m_machine->keyPress(typed); };
    m_payment = std::make_unique<PaymentPanel>(
        *m_ui, *m_sale,
        PaymentCallOuts{[this](int chkMode) { CheckOut(chkMode); }, [this] { ShowOnCustomerDisplay(); },
                        [this] { SetEdit_Mode(0); },
                        [this] {
                            // Tested when called rather than when built, so the dialog may be
                            // installed after the payment panel exists.
                            if (SaveCardDialog)
                                SaveCardDialog();
                        }});

    for (int width : {80, 280, 200, 50}) {
        auto* panel = new QLabel(m_ui->StatusBar1);
        panel->setMinimumWidth(width);
        // The size is tested before the panel is added, so panels 0, 1 and 2 are centred and panel
        // 3 is not. The 280 wide one takes the spare width.
        if (m_statusPanels.size() < 3)
            panel->setAlignment(Qt::AlignCenter);
        m_ui->StatusBar1->addWidget(panel, width == 280 ? 1 : 0);
        m_statusPanels << panel;
    }

    Timer1.setInterval(ClockIntervalMs);
    connect(&Timer1, &QTimer::timeout, this, &TfrmMain::Timer1Timer);
    // Stopped until the screen first learns it is offline.
    m_reconnect = MakeStationReconnect(dm, reconnectIntervalMs, this);
    // Going through set_IsConnect updates the caption and IsLinked and also stops the reconnect
    // tick.
    connect(m_reconnect.get(), &ServerReconnect::Reconnected, this, [this] { set_IsConnect(true); });
    m_checkout = std::make_unique<SaleCheckout>(*m_sale, *dm.ADOCnLocal, dm.ADOCnServer, dm.spInsertM, dm.spInsertD,
                                                static_cast<CheckoutDevices&>(*this));
    // From here the sale may call the show and line methods, which need the line model and the
    // form to exist.
    m_sale->setDisplay(this);
    RegisterSearchModes(*this);
    frmMain = this;
    // Codes held at a box or during a wait become lines once the screen takes a code: in the barcode
    // mode with its entry empty, or once the sale is paid (a code starts the next one); not while a
    // mode asks for its number or the payment is being taken, nor while a key is in hand.
    qpos::ScreenWait::markScanningScreen(this, [this] {
        if (m_ui->edtEnter->isHandling())
            return false;
        if (m_sale->isCheckOut)
            return true;
        return m_machine->mode() == input_mode::Barcode && m_ui->edtEnter->text().isEmpty()
            && !m_ui->pnlCheck->isVisible();
    });
    InstallStationDialogs(*this);
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The test registered in the constructor captures this screen, so it is withdrawn before the
    // members go.
    qpos::ScreenWait::markScanningScreen(nullptr);
    DoneKeyboardHook();
    // The data module may already be gone when the screen is destroyed.
    if (MainDM) {
        MainDM->GoodsPriceReceiver = nullptr;
        MainDM->GoodsNameReceiver = nullptr;
    }
    m_sale->setDisplay(nullptr);
    // Another screen may have taken the global since; its pointer is left alone.
    if (frmMain == this)
        frmMain = nullptr;
}

QLabel* TfrmMain::lblSaleMode() const { return m_ui->lblSaleMode; }
QLabel* TfrmMain::lblSUM() const { return m_ui->lblSUM; }
QLabel* TfrmMain::lblHint() const { return m_ui->lblHint; }

// ---- creation, activation, showing, resizing, closing

void TfrmMain::FormCreate()
{
    fs = ShopTitle + QStringLiteral("  ") + QStringLiteral("欢迎你");
    if (WorkMode == LoadStr(msgid::PracticeWorkMode))
        fs += QLatin1Char('(') + LoadStr(msgid::PracticeWorkMode) + QLatin1Char(')');
    m_ui->CompanyName->setText(fs);
    m_ui->marqu->setText(fs);
    m_display.start(m_sale->isCheckOut, _Change(), _Sum());

    m_ui->lblStorage->setText(LoadStr(64919) + BranchNo);
    m_statusPanels[0]->setText(LoadStr(64920) + PosNo);
    m_statusPanels[2]->setText(LoadStr(64921));
    LastSaleAmount = 0;
    // Lines left over in the table from an earlier run are dropped, and the reload brings the sale
    // in memory in line with the emptied table.
    ClearSaleTemp();
    m_sale->reloadLines();
    // Must come before the status bar text below, which spells out the key names.
    LoadFunctionKeys();
    // Puts the key in brackets after its caption: 挂单 with the key H gives 挂单[H].
    const auto key = [](const char* caption, const QString& k) {
        return QString::fromUtf8(caption) + QLatin1Char('[') + k + QLatin1Char(']');
    };
    m_statusPanels[1]->setText(key("数量", KeyQuantity) + key("挂单", KeyHangUp) + key("结算", KeyCheckOut)
                               + key("作废", KeyZap) + key("取消", KeyUndo) + key("会员", KeyMemberCard));
    IniMyFlag();
    OfflinePromotions = true;
    Timer1.start();
    showSaleView();
}

void TfrmMain::FormFirstShow()
{
    // The first showing is what brings link state, cashier and printer onto the screen; the focus
    // is set last so that typing starts in the entry field.
    FormActivate();
    move(0, 0);
    m_ui->edtEnter->setFocus();
}

void TfrmMain::FormActivate()
{
    m_ui->pnlSumAndCharge->hide();
    // Applies the state found at start-up to the screen; if the station is offline this also
    // starts the reconnect tick.
    set_IsConnect(IsLinked);
    set_Cashier(CashierName);
    set_SaleMode(LoadStr(msgid::SaleMode));
    set_VIPCard(QString());
    InstallKeyboardHook();
    FormResize();
    InitPrinterProfile();
    FillPaymentForms();
}

void TfrmMain::FillPaymentForms()
{
    m_payment->entry().FillPaymentForms(MainDM->dtPaymentForm);
}

void TfrmMain::InitPrinterProfile()
{
    // Replaces the previous receipts object, so a reference obtained from receipts() must not be
    // kept across this call.
    m_receipts = std::make_unique<StationReceipts>(&m_slipPause);
}

ReceiptPrinterSession& TfrmMain::receipts()
{
    // Created on demand, so a slip asked for before the screen is activated still finds a session.
    if (!m_receipts)
        InitPrinterProfile();
    return m_receipts->session();
}

// Copies the state of the sale at this moment, so a snapshot does not follow later changes; the
// print methods take a new one for each slip. The gifts come from the local table, not from the
// grid's model.
ReceiptSale TfrmMain::receiptSale() const
{
    ReceiptSale r;
    r._SaleMode = m_sale->saleMode();
    r._SheetNo = m_sale->sheetNo();
    r._count = m_sale->count;
    r._Sum = m_sale->sum();
    r._accept = m_sale->accept();
    r._accept1 = m_sale->accept1();
    r._currency = m_sale->currency;
    r._Change = m_sale->change();
    r._VIPCard = m_sale->vipCard();
    for (const RetailTempRow& row : m_sale->lines())
        r.lines.push_back(ReceiptLine::fromRow(row));
    for (const CurPresentRow& gift : CurPresentTable(*MainDM->ADOCnLocal).all())
        r.gifts.push_back({gift.g_Name, gift.g_SelDefCode, gift.g_Qty});
    return r;
}

void TfrmMain::printWhileSelling(const std::function<void()>& slips)
{
    // No box here: the scanner's next code would go into it and the line would be lost. The
    // checkout tells the cashier that the receipt did not come out.
    try {
        // Only printer errors are dropped; any other exception still reaches the caller.
        m_salePrinting.run(slips);
    } catch (const PrinterError&) {
    }
}

void TfrmMain::tellPrinterFailure(const QString& notice)
{
    // After the key (or the checkout) is done: the entry has ended and the change is shown.
    QTimer::singleShot(0, this, [this, notice] { ShowMsg(notice, qpos::PromptIcon::Warning, qpos::PromptButtons::Ok, this); });
}

void TfrmMain::PrintHeader()
{
    printWhileSelling([this] { receipts().PrintHeader(receiptSale()); });
}

void TfrmMain::printARecord(int kind)
{
    printWhileSelling([this, kind] { receipts().printARecord(receiptSale(), kind, m_sale->currentLine()); });
}

void TfrmMain::PrintDetail()
{
    printWhileSelling([this] { receipts().PrintDetail(receiptSale()); });
}

void TfrmMain::PrintCancel(int aInt)
{
    printWhileSelling([this, aInt] { receipts().PrintCancel(aInt); });
}

void TfrmMain::PrintBill()
{
    // Not wrapped in printWhileSelling: a printer error leaving run goes on to the caller instead
    // of being swallowed.
    m_salePrinting.run([this] { receipts().PrintBill(receiptSale()); });
}

void TfrmMain::PrintLastAndFooter()
{
    m_salePrinting.run([this] { receipts().PrintLastAndFooter(receiptSale()); });
}

void TfrmMain::CheckOut(int chk_mode)
{
    m_checkout->CheckOut(chk_mode);
}

void TfrmMain::showAccepted(double received)
{
    m_ui->lblAccept->setText(screen_text::bigAmount(received));
}

void TfrmMain::openCashDrawer()
{
    // The checkout's way to the drawer, told apart from the key's OpenCashDrawer only by its first
    // letter. It goes through m_salePrinting and catches nothing here.
    m_salePrinting.run([this] { receipts().OpenCashDrawer(); });
}

void TfrmMain::OpenCashDrawer()
{
    // The drawer key's entry ends as any other; the cashier hears why the drawer stayed shut.
    try {
        receipts().OpenCashDrawer();
    } catch (const PrinterError& e) {
        tellPrinterFailure(DrawerKeyNotice(QString::fromUtf8(e.what())));
    }
}

void TfrmMain::printReport(const qpos::ReportVariables& variables)
{
    qpos::PrintReportTemplate(variables);
}

void TfrmMain::receiptLineChanged(int row)
{
    printWhileSelling([this, row] { receipts().lineChanged(receiptSale(), row); });
}

void TfrmMain::receiptWholeSaleDiscount()
{
    printWhileSelling([this] { receipts().wholeSaleDiscount(receiptSale()); });
}

void TfrmMain::receiptLineCancelled()
{
    printWhileSelling([this] { receipts().lineCancelled(receiptSale()); });
}

void TfrmMain::receiptSaleVoided()
{
    printWhileSelling([this] { receipts().saleVoided(); });
}

void TfrmMain::PrintHuanHuo()
{
    // The values go by position: code, price, quantity and amount of the returned goods, the same
    // four of the new goods, then the difference. A printer error passes through to the exchange
    // dialog, which reports it.
    receipts().PrintHuanHuo({huanhuo_scode, huanhuo_sprice, huanhuo_snum, huanhuo_ssum, huanhuo_dcode, huanhuo_dprice,
                             huanhuo_dnum, huanhuo_dsum, huanhuo_chae});
}

void TfrmMain::ShowExchangeDialog()
{
    TfrmHuanhuo::Screen screen;
    // This clears IsLinked as well, which the dialog reads at the next OK to choose local storing.
    screen.goOffline = [this] { set_IsConnect(false); };
    screen.printSlip = [this](const ExchangeSlipFields& f) {
        huanhuo_scode = f.scode;
        huanhuo_snum = f.snum;
        huanhuo_sprice = f.sprice;
        huanhuo_ssum = f.ssum;
        huanhuo_dcode = f.dcode;
        huanhuo_dnum = f.dnum;
        huanhuo_dprice = f.dprice;
        huanhuo_dsum = f.dsum;
        huanhuo_chae = f.chae;
        PrintHuanHuo();
    };
    TfrmHuanhuo dialog(*MainDM, std::move(screen), this);
    // Modal, so the local dialog and the callbacks holding this screen stay valid until it closes.
    dialog.exec();
}

void TfrmMain::PrintCashierReport()
{
    StationPrinterOutput printer;
    const TakingsPrintJob job{BillPrinterType, AppPath, CashierID, PosNo, qpos::services().clock->now().date()};
    // A false result means that there is no receipt printer, and the cashier is told so.
    if (!PrintCashierTakings(job, *MainDM->ADOCnLocal, printer))
        ShowMsg(64956);   // 当前没有票据打印机！
}

void TfrmMain::LeaveFinishedSale()
{
    // A sale still being rung up is left untouched. Passing false takes the route of a key other
    // than Enter, straight to a new sale and the line view.
    if (m_sale->isCheckOut)
        keyAfterCheckout(false);
}

void TfrmMain::showOnScreen()
{
    // Without a window manager nobody maximises the window: it takes the available area itself.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    showMaximized();
    // Nor does anyone hand it the keyboard once the login dialog is gone.
    activateWindow();
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    TfrmBase::resizeEvent(event);
    FormResize();
}

void TfrmMain::FormResize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The widths follow the whole screen's width, not the window's, so resizing the window on the
    // same screen gives the same columns.
    const std::array<int, 10> widths = screen_text::gridColumnWidths(screen->geometry().width());
    for (int column = 0; column < int(widths.size()); ++column)
        m_ui->DBGrid1->setColumnWidth(column, widths[size_t(column)]);
}

bool TfrmMain::FormKeyPress(QKeyEvent*)
{
    // The form claims no key and does not ask the base class; keys are dealt with in the entry
    // field and the event filter.
    return false;
}

void TfrmMain::FormClose(QCloseEvent* event)
{
    // An open sale refuses the close and returns before the keyboard hook is removed, so selling
    // goes on unchanged.
    if (m_sale->hasLines()) {
        ShowMsg(QStringLiteral("还有销售数据,请买单或者取消这份单再退出"), qpos::PromptIcon::Warning,
                qpos::PromptButtons::Ok, this, ApplicationTitle);
        event->ignore();
        return;
    }
    TfrmBase::FormClose(event);
    DoneKeyboardHook();
}

// ---- timers

void TfrmMain::Timer1Timer()
{
    const QDateTime now = qpos::services().clock->now();
    const QLocale locale;
    m_statusPanels[2]->setText(LoadStr(64921) + locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                               + locale.toString(now.time(), QStringLiteral("HH:mm:ss")));
}

// ---- properties with screen effects

void TfrmMain::set_Cashier(const QString& value)
{
    F_Cashier = value;
    // The caption is built from the globals CashierName and CashierID, not from the value passed,
    // so both must be up to date before this call.
    m_ui->lblCashier->setText(QStringLiteral("收银员：") + CashierName + QLatin1Char('(') + CashierID + QLatin1Char(')'));
}

void TfrmMain::set_Hint(const QString& value)
{
    F_Hint = value;
    m_ui->lblHint->setText(value);
}

void TfrmMain::set_IsConnect(bool value)
{
    // Change the link state here rather than in IsLinked alone; otherwise the caption and the
    // reconnect tick would no longer match it.
    F_IsConnect = value;
    IsLinked = value;
    m_ui->lblIsConnect->setText(LoadStr(value ? 64922 : 64923));
    // Offline runs the reconnect tick, online stops it.
    m_reconnect->SetConnected(value);
}

void TfrmMain::IniMyFlag()
{
    // Resets the state in memory and starts a new sale, but leaves the tables alone. A caller with
    // lines still stored must empty them first, as StartNewSale does.
    ClearCurGoods(GG);
    m_machine->resetForNewSale();
    m_sale->startNew();
    m_salePrinting.startSale();
    m_ui->LabelSum->setText(QStringLiteral("合计:"));
}

void TfrmMain::StartNewSale()
{
    // The tables first: a sale whose lines could not be emptied must not get the next number, or
    // its lines would be stored and sent again with the next sale. The lines in memory follow the
    // emptied table before the number changes, for the same reason.
    ClearSaleTemp();
    m_sale->reloadLines();
    IniMyFlag();
}

void TfrmMain::ShowOnCustomerDisplay()
{
    m_display.show(m_sale->isCheckOut, _Change(), _Sum());
}

// ---- views of the work area

void TfrmMain::showSaleView()
{
    m_ui->pnlTempD->show();
    m_ui->pnlCheck->hide();
    m_ui->pnlSumAndCharge->hide();
    m_ui->grpPresent->hide();
    // Enabled before the focus is set, because a disabled field cannot take it.
    m_ui->edtEnter->setEnabled(true);
    m_ui->edtEnter->setFocus();
    m_ui->LabelSum->setText(QStringLiteral("合计:"));
}

void TfrmMain::ComputePresents()
{
    // The rebuild writes the gifts to the local table, and the grid is then filled from that
    // table, so the two calls cannot be swapped.
    GiftPromotions(MainDM->dtGoods).rebuild(*MainDM->ADOCnLocal);
    ReloadPresents();
}

void TfrmMain::ReloadPresents()
{
    m_gifts->reload(CurPresentTable(*MainDM->ADOCnLocal).all());
}

void TfrmMain::openPayment()
{
    // The gifts are worked out before the panel is shown, since their number decides whether the
    // gift box appears.
    ComputePresents();
    const int giftLines = m_gifts->rowCount();
    m_ui->grpPresent->setVisible(giftLines > 0);
    // Works as a switch: called while the panel is visible, it hides the panel and returns below
    // without resetting any payment field.
    m_ui->pnlCheck->setVisible(!m_ui->pnlCheck->isVisible());
    if (!m_ui->pnlCheck->isVisible())
        return;
    m_ui->pnlCheck->setEnabled(true);
    set_accept(0);
    set_accept1(0);
    m_ui->lblAccept->setText(QStringLiteral("0.00"));
    m_ui->pnlTempD->hide();
    m_ui->pnlSumAndCharge->show();
    // Keeps typed keys out of the entry field while the payment is taken; showMode(0) or
    // showSaleView enables it again.
    m_ui->edtEnter->setEnabled(false);
    m_ui->cmbPaymentForm1->hide();
    m_ui->edtAccept1->hide();
    if (m_ui->cmbPaymentForm->count() > 0) {
        // Choosing the first payment form from code must not set off the handlers meant for the
        // cashier's own choice.
        const QSignalBlocker chosenByTheProgram(m_ui->cmbPaymentForm);
        m_ui->cmbPaymentForm->setCurrentIndex(0);
    }
    // Written after the amounts were zeroed, because showAccept writes the same field. With 25
    // due, the field offers 25, so an exact payment needs no typing.
    m_ui->edtAccept->setText(screen_text::amount(_Sum()));
    m_ui->edtAccept->setFocus();
}

void TfrmMain::keyAfterCheckout(bool isEnter)
{
    // Enter after a checkout works in two steps. The first finds the lines hidden, shows them with
    // the change and returns; the second finds them visible and starts the next sale. Any other
    // key skips the first step.
    if (isEnter && m_ui->pnlTempD->isHidden()) {
        // The payment view after the checkout: show the change over the lines.
        m_ui->LabelSum->setText(QStringLiteral("找零:"));
        // Only the label changes: the sum of the sale stays as it is, and the next sale writes its
        // own.
        m_ui->lblSUM->setText(m_ui->lblChange->text());
        m_ui->pnlTempD->show();
        m_ui->pnlCheck->hide();
        m_ui->pnlSumAndCharge->hide();
        m_ui->grpPresent->show();
        m_statusPanels[3]->setText(QStringLiteral("  当前会员卡:"));
        ShowOnCustomerDisplay();
        return;
    }
    StartNewSale();
    // After the second Enter the lines are already in view, so only the gift box has to go;
    // another key may come straight from the payment view and needs the full switch.
    if (isEnter)
        m_ui->grpPresent->hide();
    else
        showSaleView();
    // Comes last so that the customer display shows the new sale instead of the paid one.
    ShowOnCustomerDisplay();
}

// ---- InputModeHost

QString TfrmMain::entryText() const
{
    return m_ui->edtEnter->text();
}

void TfrmMain::clearEntry()
{
    m_ui->edtEnter->clear();
}

void TfrmMain::showMode(int mode)
{
    set_Hint(QStringLiteral("提示 :(") + ModeName(mode) + QLatin1Char(')'));
    // Other modes change only the hint; returning to mode 0 also gives the work area back.
    if (mode != 0)
        return;
    m_ui->pnlRetail->setEnabled(true);
    // The focus moves only when the field had been disabled, so an ordinary return to mode 0 does
    // not pull it from another control.
    if (!m_ui->edtEnter->isEnabled()) {
        m_ui->edtEnter->setEnabled(true);
        m_ui->edtEnter->setFocus();
    }
    // After a checkout the gifts stay in sight until the next sale begins.
    if (!m_sale->isCheckOut)
        m_ui->grpPresent->hide();
}

void TfrmMain::focusLines()
{
    m_ui->DBGrid1->setFocus();
}

QString TfrmMain::requestApproval(int mode)
{
    // Without an installed dialog the answer is an empty text.
    return ApprovalDialog ? ApprovalDialog(mode) : QString();
}

void TfrmMain::exitStation()
{
    // The input machine has asked the question already: from here the way leads out.
    RunExitChoice(*MainDM, {[this] { m_reconnect->Stop(); }, [this] { m_display.finish(); }});
}

void TfrmMain::showHelp()
{
    if (HelpDialog)
        HelpDialog();
}

void TfrmMain::lockStation()
{
    if (LockDialog)
        LockDialog();
}

void TfrmMain::searchGoods()
{
    if (GoodsSearchDialog)
        GoodsSearchDialog();
}

void TfrmMain::switchCashier()
{
    if (SwitchCashierDialog)
        SwitchCashierDialog();
}

// ---- LineAdderHost

void TfrmMain::priceWritten(double price)
{
    MainDM->dtTempRetailDg_PriceValidate(price);
}

void TfrmMain::nameWritten(const QString& name)
{
    MainDM->dtTempRetailDg_NameValidate(name);
}

// ---- SaleDisplay

void TfrmMain::showSaleMode(const QString& saleMode)
{
    // Just the sale and return modes have a caption here; any other text leaves the previous one
    // standing.
    if (saleMode == LoadStr(msgid::SaleMode) || saleMode == LoadStr(msgid::ReturnMode))
        m_ui->lblSaleMode->setText(saleMode);
}

void TfrmMain::showSheetNo(const QString& sheetNo)
{
    m_ui->lblSheetNo->setText(QStringLiteral("流水号：") + sheetNo);
}

void TfrmMain::showSum(double sum)
{
    const QString text = screen_text::bigAmount(sum);
    // Both views carry the sum, so switching between lines and payment needs no refresh.
    // keyAfterCheckout later covers the first label with the change.
    m_ui->lblSUM->setText(text);
    m_ui->lblSUM1->setText(text);
}

void TfrmMain::showAccept(double accept)
{
    m_ui->edtAccept->setText(screen_text::paymentField(accept));
}

void TfrmMain::showAccept1(double accept1)
{
    m_ui->edtAccept1->setText(screen_text::paymentField(accept1));
}

void TfrmMain::showChange(double change)
{
    m_ui->lblChange->setText(screen_text::amount(change));
}

void TfrmMain::showGoods(const QString& name, double price)
{
    m_ui->lblGoodName->setText(name);
    m_ui->lblGoodPrice->setText(screen_text::bigAmount(price));
}

void TfrmMain::showSaleMan(const QString& code, const QString& name)
{
    m_ui->lblSaleman->setText(QStringLiteral("营业员：") + name + QLatin1Char('(') + code + QLatin1Char(')'));
}

void TfrmMain::showVipCard(const QString& card, double points)
{
    m_ui->edtVIPCard->setText(card);
    m_ui->lblVipCard->setText(screen_text::vipCardCaption(card, points));
}

void TfrmMain::linesReset()
{
    m_lines->reset();
}

void TfrmMain::lineAppended(int)
{
    m_lines->appended();
}

void TfrmMain::lineChanged(int row)
{
    m_lines->changed(row);
}

// A negative row leaves the highlight where it is. Otherwise the row must already be in the model,
// or the index would be invalid.
void TfrmMain::currentLineChanged(int row)
{
    // The current line is highlighted and scrolled into sight (the grid shows no scroll bar).
    if (row >= 0)
        m_ui->DBGrid1->setCurrentIndex(m_lines->index(row, 0));
}

// ---- the grids' keys come back to the entry field

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == m_ui->DBGrid1) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The focus moves first, so the keys that follow go straight to the entry field.
        m_ui->edtEnter->setFocus();
        // A copy is posted because the original event does not outlive its delivery; the event
        // queue owns and frees the copy.
        QCoreApplication::postEvent(m_ui->edtEnter, new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers(),
                                                                  key->text(), key->isAutoRepeat(), key->count()));
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == m_ui->dbgPresent) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Alt+F4 is swallowed here, so it cannot close the window from the gift grid.
        if (key->key() == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier))
            return true;
        const bool moving = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
            || key->key() == Qt::Key_Escape;
        // Tab, Enter and Esc lead back to the payment only while its panel is open and enabled, to
        // the second amount field if it is visible and otherwise to the first. At other times they
        // go on to the base class.
        if (moving && m_ui->grpPresent->isVisible() && m_ui->pnlCheck->isVisible() && m_ui->pnlCheck->isEnabled()) {
            if (m_ui->edtAccept1->isVisible())
                m_ui->edtAccept1->setFocus();
            else if (m_ui->edtAccept->isVisible())
                m_ui->edtAccept->setFocus();
            return true;
        }
    }
    // Once the sale is paid the gift grid may not keep the focus, because the next key belongs to
    // the entry field. False lets the grid still finish its own focus handling.
    if (event->type() == QEvent::FocusIn && watched == m_ui->dbgPresent && m_sale->isCheckOut) {
        m_ui->edtEnter->setFocus();
        return false;
    }
    return TfrmBase::eventFilter(watched, event);
}
