#include "SaleCheckout.h"

#include "Clock.h"
#include "CurrentSale.h"
#include "LocalTables.h"
#include "ReportTemplate.h"
#include "SalePrinting.h"
#include "SaleRecord.h"
#include "ServerConnection.h"
#include "ServerThreadLink.h"
#include "Services.h"
#include "StationConfig.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <exception>

namespace {

constexpr int kReportPrintMode = 2;

} // namespace

SaleCheckout::SaleCheckout(CurrentSale& sale, qpos::LocalDatabase& local, qpos::ServerConnection& server,
                           TStoredProc& master, TStoredProc& line, CheckoutDevices& devices)
    : m_sale(sale), m_local(local), m_server(server), m_master(master), m_line(line), m_devices(devices)
{
}

void SaleCheckout::reach(Step step) const
{
    if (stepReached)
        stepReached(step);
}

StoredSale SaleCheckout::storedSale(const QDateTime& stamp, bool twoWays) const
{
    StoredSale s;
    s.flowNo = m_sale.sheetNo();
    s.saleAmount = m_sale.sum();
    s.branchNo = BranchNo;
    s.sellWay = m_sale.sale_way;
    s.cardNo = m_sale.saveCard;
    s.vipNo = m_sale.vipCard();
    s.coinNo = m_sale.currency;
    s.coinRate = m_sale.ratio;
    s.userDate = stamp;
    s.userId = CashierID;
    s.shoppeNo = PosNo;
    s.saleMan = m_sale.saleMan();
    s.memo = m_sale.returnAwarder;
    s.sourceSheetNo = QStringLiteral(" ");
    s.payments.push_back({m_sale.paymentForm, m_sale.accept(), m_sale.payAmount});
    if (twoWays)
        s.payments.push_back({m_sale.paymentForm1, m_sale.accept1(), m_sale.payAmount1});
    for (const RetailTempRow& row : m_sale.lines())
        s.lines.push_back({row.g_BarCode, row.g_SalePrice, row.g_Price, row.g_Qty, row.g_Sum, m_sale.sale_way,
                           row.g_Counter});
    // Gift lines go with the sale at no charge, under their own sell way.
    for (const CurPresentRow& gift : CurPresentTable(m_local).all())
        s.lines.push_back({gift.g_BarCode, gift.g_SalePrice, gift.g_Price, gift.g_Qty, 0.0, QStringLiteral("C"),
                           gift.g_Counter});
    return s;
}

qpos::ReportVariables SaleCheckout::reportVariables() const
{
    qpos::ReportVariables v;
    v.payment = m_sale.payment();
    v.accept = m_sale.accept();
    v.accept1 = m_sale.accept1();
    v.change = m_sale.change();
    v.sum = m_sale.sum();
    v.currency = m_sale.currency;
    v.userId = CashierID;
    v.posNo = PosNo;
    v.sheetNo = QStringLiteral("流水号：") + m_sale.sheetNo();
    v.saleWay = qpos::reportSaleWay(m_sale.sale_way);
    return v;
}

void SaleCheckout::CheckOut(int chk_mode)
{
    // Enter pressed again, or a second call while a message box of this one is open: the sale is
    // finished once.
    if (m_sale.isCheckOut || m_sale.sheetNo() == m_finishedSheetNo)
        return;
    m_finishedSheetNo = m_sale.sheetNo();

    const QDateTime stamp = qpos::services().clock->now();
    reach(Step::Started);
    m_devices.showAccepted(m_sale.accept() + m_sale.accept1());

    if (chk_mode == 1) {
        m_sale.payAmount = m_sale.sum();
        m_sale.payAmount1 = 0;
    } else {
        m_sale.payAmount = m_sale.accept();
        m_sale.payAmount1 = m_sale.sum() - m_sale.accept();
    }

    // Practice: printed, neither stored nor sent.
    const bool normalMode = WorkMode == LoadStr(msgid::NormalWorkMode);
    StoredSale sale;
    if (normalMode) {
        sale = storedSale(stamp, chk_mode != 1);
        try {
            StoreSaleUnsent(m_local, sale);
        } catch (...) {
            // Nothing of it was stored: the cashier may try again.
            m_finishedSheetNo.clear();
            throw;
        }
        reach(Step::StoredLocally);
    }
    // A sale that could not be stored arms no value-added gift; nor does a return.
    LastSaleAmount = m_sale.sale_way == QLatin1String("B") ? 0 : m_sale.sum();

    reach(Step::Printing);
    const QString printerNotice = printReceipt();

    if (normalMode && IsLinked) {
        reach(Step::Sending);
        sendToServer(sale.flowNo, sale.payments.front().payWay);
    }
    // The sales the reconnect set aside in the meantime are told here, where a box is expected.
    ReportSetAsideSales({});

    if (!m_sale.saveCard.isEmpty())
        m_devices.clearEntry();
    if (!printerNotice.isEmpty())
        m_devices.tellPrinterFailure(printerNotice);
    reach(Step::Finished);
}

QString SaleCheckout::printReceipt()
{
    if (BillPrinterType == LoadStr(msgid::NoDevice))
        return {};
    // Neither stops the sale. The receipt is still asked for after a failed drawer: the report has
    // a printer of its own, and the receipt printer's slips fail at once once the sale's printing
    // has ended (SalePrinting).
    QString reason;
    bool drawerFailed = false;
    bool receiptFailed = false;
    try {
        m_devices.openCashDrawer();
    } catch (const std::exception& e) {
        drawerFailed = true;
        reason = QString::fromUtf8(e.what());
    }
    try {
        switch (ReceiptPrintMode) {
        case PrintOnScan:
            m_devices.printLastAndFooter();
            break;
        case PrintAtCheckout:
            m_devices.printBill();
            break;
        case kReportPrintMode:
            m_devices.printReport(reportVariables());
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        receiptFailed = true;
        if (reason.isEmpty())
            reason = QString::fromUtf8(e.what());
    }
    if (!drawerFailed && !receiptFailed)
        return {};
    return CheckoutPrintingNotice(drawerFailed, receiptFailed, reason);
}

void SaleCheckout::sendToServer(const QString& flowNo, const QString& firstPayWay)
{
    try {
        // On the connection's thread, a customer waiting: the sales screen's deadline.
        const std::chrono::milliseconds deadline = SaleCallDeadline();
        BindSaleProcsIfNeededOnServerThread(m_master, m_line, m_server, deadline);
        // The stored rows go whole, in one server transaction, and are marked sent by row id after
        // the commit: what the server holds is exactly what is stored.
        if (m_link) {
            UploadSaleRecord(flowNo, firstPayWay, QString(), m_local, m_master, m_line, *m_link);
        } else {
            ServerThreadLink link(m_server, deadline);
            UploadSaleRecord(flowNo, firstPayWay, QString(), m_local, m_master, m_line, link);
        }
    } catch (const std::exception&) {
        // Rolled back already; the sale waits unsent for the reconnect's upload.
        m_devices.goOffline();
    }
}
