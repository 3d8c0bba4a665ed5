/*
 * Lists the suspended sales with the lines of the selected one and lets the cashier take one back
 * or clear them all. FormActivate fills the upper grid and selects its first row; a change of row
 * refills the lower grid by the flow number kept in column 0. OK calls recall first and then the
 * recalled callback, so the screen reloads only after the sale has been moved. ShowHungDialog
 * supplies the SuspendedSales object, which the dialog holds by reference and which must outlive
 * it.
 */
#include "untHung.h"
#include "ui_untHung.h"

#include "ScreenText.h"
#include "untConstant.h"
#include "untMain.h"
#include "untMainDM.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QStandardItemModel>

namespace {

struct Column {
    const char* title;
    int width;
};

// Builds an empty model owned by the view. The widths are set after setModel because the view has
// no columns to size before that.
QStandardItemModel* makeModel(QTableView* view, std::initializer_list<Column> columns)
{
    auto* model = new QStandardItemModel(0, int(columns.size()), view);
    int c = 0;
    for (const Column& column : columns)
        model->setHeaderData(c++, Qt::Horizontal, QString::fromUtf8(column.title));
    view->setModel(model);
    c = 0;
    for (const Column& column : columns)
        view->setColumnWidth(c++, column.width);
    view->verticalHeader()->hide();
    return model;
}

QStandardItem* cell(const QString& text, bool number = false)
{
    auto* item = new QStandardItem(text);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QStandardItem* numberCell(double value)
{
    return cell(screen_text::amount(value), true);
}

} // namespace

TFrmHung::TFrmHung(SuspendedSales& sales, std::function<void()> recalled, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TFrmHung>()), m_sales(sales), m_recalled(std::move(recalled))
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("FrmHung"));
    setEscCloses(true);
    m_list = makeModel(m_ui->DBGrdM, {{"单号", 120}, {"折率", 50}, {"操作者", 60}, {"仓库号", 50}, {"时间", 110}, {"金额", 90}});
    m_lines = makeModel(m_ui->DBGrdD, {{"条码", 100}, {"品名", 120}, {"数量", 60}, {"售价", 60}, {"小计", 80}, {"类别码", 60}});
    // The selection model comes into being with setModel, so this must follow makeModel. The slot
    // ignores the signal's arguments and reads the current row anew.
    connect(m_ui->DBGrdM->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showLinesOfSelected(); });
    connect(m_ui->btnOk, &QPushButton::clicked, this, &TFrmHung::btnOkClick);
    connect(m_ui->btnClear, &QPushButton::clicked, this, &TFrmHung::btnClearClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &TFrmHung::btnCancelClick);
    // "清空(L)" is an accelerator of its own (the caption carries no '&').
    m_ui->btnClear->setShortcut(QKeySequence(Qt::ALT | Qt::Key_L));
}

TFrmHung::~TFrmHung() = default;

void TFrmHung::FormFirstShow()
{
    FormActivate();
}

void TFrmHung::FormActivate()
{
    m_list->removeRows(0, m_list->rowCount());
    for (const HungUpMRow& sale : m_sales.list()) {
        // With format 'g' and six digits a discount of 0.85 shows as "0.85" and 1.0 as "1",
        // without padding zeros.
        m_list->appendRow({cell(sale.FlowNO), cell(QString::number(sale.g_Discount, 'g', 6), true), cell(sale.Operator),
                           cell(sale.Storage), cell(sale.OperateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                           numberCell(sale.Sum)});
    }
    if (m_list->rowCount() > 0)
        m_ui->DBGrdM->setCurrentIndex(m_list->index(0, 0));
    // Needed for an empty list, where no row gets selected and no signal clears the old lines.
    showLinesOfSelected();
    m_ui->DBGrdM->setFocus();
}

QString TFrmHung::selectedFlowNo() const
{
    const QModelIndex current = m_ui->DBGrdM->currentIndex();
    if (!current.isValid())
        return QString();
    // The flow number is read from column 0 of the row, whichever cell in it is current.
    return m_list->item(current.row(), 0)->text();
}

void TFrmHung::showLinesOfSelected()
{
    m_lines->removeRows(0, m_lines->rowCount());
    const QString flowNo = selectedFlowNo();
    if (flowNo.isEmpty())
        return;
    for (const HungUpDRow& line : m_sales.linesOf(flowNo)) {
        m_lines->appendRow({cell(line.g_BarCode), cell(line.g_Name), numberCell(line.g_Qty), numberCell(line.g_Price),
                            numberCell(line.g_Sum), cell(line.g_ClassNO)});
    }
}

bool TFrmHung::FormKeyPress(QKeyEvent* event)
{
    if (focusWidget() == m_ui->DBGrdM) {
        DBGrdMKeyPress(event);
        // The event's accepted flag carries the answer back: DBGrdMKeyPress accepts Enter and
        // ignores the rest, which then goes to the base class.
        if (event->isAccepted())
            return true;
    }
    return TfrmBase::FormKeyPress(event);
}

void TFrmHung::DBGrdMKeyPress(QKeyEvent* event)
{
    // Enter in the list moves on to "确定(&O)"; a second Enter there takes the sale back.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_ui->btnOk->setFocus();
        event->accept();
        return;
    }
    event->ignore();
}

void TFrmHung::btnOkClick()
{
    const QString flowNo = selectedFlowNo();
    // With nothing selected OK does nothing and the dialog stays open.
    if (flowNo.isEmpty())
        return;
    m_sales.recall(flowNo);
    // The callback may be empty; when set, it runs before the notice, so the recalled sale is on
    // the screen behind the message.
    if (m_recalled)
        m_recalled();
    ShowMsg(64915);   // 取单成功！
    accept();
}

void TFrmHung::btnClearClick()
{
    // Any answer other than Yes, a closed box included, keeps the suspended sales.
    if (ShowMsg(64940, {}, qpos::PromptIcon::None, qpos::PromptButtons::YesNo, this) != qpos::PromptAnswer::Yes)
        return;   // 您确实要清空挂单数据？
    m_sales.clearAll();
    accept();
}

void TFrmHung::btnCancelClick()
{
    reject();
}

void ShowHungDialog()
{
    SuspendedSales sales(*MainDM->ADOCnLocal);
    // QPointer turns null once the dialog is destroyed, so the delete below runs only if it still
    // exists. The sales object above lives through exec, as the dialog's reference requires.
    QPointer<TFrmHung> dialog = new TFrmHung(sales, [] {
        if (frmMain)
            frmMain->SaleRecalled();
    }, frmMain);
    dialog->exec();
    // The dialog frees itself when it closes.
    if (dialog)
        delete dialog.data();
}
