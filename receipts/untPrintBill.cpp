/*
 * Lets the cashier pick a stored sale and print its receipt again. The payment rows are loaded
 * once into m_all; m_listed holds the ones on show, in grid order, so a grid row number is also an
 * index into it. Moving the current row reloads the detail grid from the database. Printing
 * borrows the screen's current sale, which is reset before and after.
 */
#include "untPrintBill.h"
#include "ui_untPrintBill.h"

#include "Money.h"
#include "StoredSaleReprint.h"
#include "untConstant.h"

#include <QKeyEvent>
#include <QStandardItemModel>
#include <QStyle>

#include <utility>

namespace {

// The titles stand in the order in which showMaster puts the texts of a row; change both together.
const QStringList kMasterTitles{QStringLiteral("单号"), QStringLiteral("操作员"), QStringLiteral("日期"),
                                QStringLiteral("金额"), QStringLiteral("付款额"), QStringLiteral("仓库号"),
                                QStringLiteral("付款方式"), QStringLiteral("营业员"), QStringLiteral("销售"),
                                QStringLiteral("会员卡号")};
// Same order as the texts in showDetail.
const QStringList kDetailTitles{QStringLiteral("单号"), QStringLiteral("仓库号"), QStringLiteral("条码"),
                                QStringLiteral("数量"), QStringLiteral("售价"), QStringLiteral("金额"),
                                QStringLiteral("销售方式")};

QString dateText(const QDateTime& when)
{
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// Removing the rows keeps the column titles, which clear() would drop. The model owns the items
// appended to it and deletes them with their rows.
void fill(QStandardItemModel& model, const std::vector<QStringList>& rows)
{
    model.removeRows(0, model.rowCount());
    for (const QStringList& row : rows) {
        QList<QStandardItem*> items;
        for (const QString& text : row)
            items << new QStandardItem(text);
        model.appendRow(items);
    }
}

// Return is the main key, Enter the one on the number pad.
bool isEnter(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

TfrmPrintBill::TfrmPrintBill(qpos::LocalDatabase& db, const qpos::MemTable& goods, Screen screen, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TfrmPrintBill>()), m_db(db), m_goods(goods), m_screen(std::move(screen))
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("frmPrintBill"));
    setEscCloses(true);
    m_ui->sbtnLocate->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_master = new QStandardItemModel(0, int(kMasterTitles.size()), this);
    m_master->setHorizontalHeaderLabels(kMasterTitles);
    m_detail = new QStandardItemModel(0, int(kDetailTitles.size()), this);
    m_detail->setHorizontalHeaderLabels(kDetailTitles);
    m_ui->DBGrdM->setModel(m_master);
    m_ui->DBGrdD->setModel(m_detail);
    // The view gets its selection model from setModel, so this connection has to come after it.
    connect(m_ui->DBGrdM->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmPrintBill::showDetail);
    connect(m_ui->sbtnLocate, &QToolButton::clicked, this, &TfrmPrintBill::sbtnLocateClick);
    connect(m_ui->btnPrint, &QPushButton::clicked, this, &TfrmPrintBill::btnPrintClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &TfrmPrintBill::reject);

    m_all = StoredSaleRows(RetailMTable(m_db));
    showMaster(m_all);
}

// Defaulted here, where the Ui class is complete; the unique_ptr could not delete it from a header
// that only declares it.
TfrmPrintBill::~TfrmPrintBill() = default;

QTableView* TfrmPrintBill::DBGrdM() const { return m_ui->DBGrdM; }
QTableView* TfrmPrintBill::DBGrdD() const { return m_ui->DBGrdD; }
QLineEdit* TfrmPrintBill::edtNO() const { return m_ui->edtNO; }
QToolButton* TfrmPrintBill::sbtnLocate() const { return m_ui->sbtnLocate; }
QPushButton* TfrmPrintBill::btnPrint() const { return m_ui->btnPrint; }

void TfrmPrintBill::FormFirstShow()
{
    FormActivate();
}

void TfrmPrintBill::FormActivate()
{
    // This looks at m_all, not m_listed: a search that finds nothing must leave the search field
    // usable for the next one.
    if (m_all.empty()) {
        m_ui->edtNO->setEnabled(false);
        m_ui->sbtnLocate->setEnabled(false);
        m_ui->btnPrint->setEnabled(false);
        return;
    }
    m_ui->DBGrdM->setFocus();
}

// Takes its rows by value, so showing m_all copies it and leaves the full list intact for later
// searches.
void TfrmPrintBill::showMaster(std::vector<RetailMRow> rows)
{
    // Replaced before the grid is filled, because filling can move the current row and so call
    // showDetail, which reads m_listed by row number.
    m_listed = std::move(rows);
    std::vector<QStringList> texts;
    texts.reserve(m_listed.size());
    for (const RetailMRow& r : m_listed)
        texts.push_back({r.JvdFlow_no, r.JvdUserID, dateText(r.JvdUserDate), money::general(r.JvdSaleAmount),
                         money::general(r.JvdPayAmount), r.JvdBranchNo, r.JvdPayWay, r.JvdSaleMan, r.JvdSellWay,
                         r.JvdVipNo});
    fill(*m_master, texts);
    if (!m_listed.empty())
        m_ui->DBGrdM->setCurrentIndex(m_master->index(0, 0));
    // Called outright as well: when the list is empty no row becomes current, and the details of
    // the former sale must still go.
    showDetail();
}

// Gives -1 without a current row. The size test covers the moment when the grid still has its old
// rows and m_listed is already shorter.
int TfrmPrintBill::currentMasterRow() const
{
    const QModelIndex current = m_ui->DBGrdM->currentIndex();
    return current.isValid() && current.row() < int(m_listed.size()) ? current.row() : -1;
}

void TfrmPrintBill::showDetail()
{
    std::vector<QStringList> texts;
    const int row = currentMasterRow();
    if (row >= 0) {
        for (const RetailDRow& d : RetailDTable(m_db).linesOfSale(m_listed[size_t(row)].JvdFlow_no))
            texts.push_back({d.JvdFlow_no, d.JvdBranchNo, d.JvdMercherdiseNo, money::general(d.JvdSaleQty),
                             money::general(d.JvdSalePrice), money::general(d.JvdSaleMoney), d.JvdSellWay});
    }
    fill(*m_detail, texts);
}

void TfrmPrintBill::sbtnLocateClick()
{
    showMaster(SearchStoredSales(m_all, m_ui->edtNO->text()));
}

void TfrmPrintBill::btnPrintClick()
{
    const int row = currentMasterRow();
    // An empty number, from no current row or a blank field, ends the print without a message.
    F_SheetNo = row >= 0 ? m_listed[size_t(row)].JvdFlow_no.trimmed() : QString();
    if (F_SheetNo.isEmpty())
        return;
    // Read before the question, so a sale without detail lines is never offered for printing.
    const std::vector<RetailDRow> lines = RetailDTable(m_db).linesOfSale(F_SheetNo);
    if (lines.empty())
        return;
    const QString question = QStringLiteral("您确实要重打单据[") + F_SheetNo + QStringLiteral("]的小票吗？");
    if (ShowMsg(question, qpos::PromptIcon::Question, qpos::PromptButtons::YesNo, this) != qpos::PromptAnswer::Yes)
        return;
    try {
        // The reset must come before currentSale(), since RebuildStoredSale keeps the fields it
        // does not set, and those of another sale would otherwise reach this receipt.
        m_screen.resetSale();
        const ReceiptSale sale = RebuildStoredSale(m_screen.currentSale(), F_SheetNo,
                                                   RetailMTable(m_db).rowsOfSale(F_SheetNo), lines, m_goods);
        m_screen.printBill(sale);
    } catch (...) {
        // On a failure the rebuilt sale must not stay behind as the screen's current one.
        // Rethrowing leaves the error to the caller and skips the success message.
        m_screen.resetSale();
        showMaster(m_all);
        throw;
    }
    // The same clearing after a good print, done before the message box so that the screen is
    // already reset while it waits.
    m_screen.resetSale();
    // The list shows every stored sale again after a reprint.
    showMaster(m_all);
    ShowMsg(QStringLiteral("已打印，请检查小票！"), qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
}

// Enter walks from the sales to the details to the search field. Returning true ends the key
// there; in the search field the search runs first and the base class then handles the key.
bool TfrmPrintBill::FormKeyPress(QKeyEvent* event)
{
    if (isEnter(event)) {
        QWidget* focus = focusWidget();
        if (focus == m_ui->DBGrdM) {
            m_ui->DBGrdD->setFocus();
            return true;
        }
        if (focus == m_ui->DBGrdD) {
            m_ui->edtNO->setFocus();
            return true;
        }
        if (focus == m_ui->edtNO)
            sbtnLocateClick();   // and the focus moves on to the print button, as Enter does

    }
    return TfrmBase::FormKeyPress(event);
}
