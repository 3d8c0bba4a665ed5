/*
 * Lets the cashier find goods by class or by text and hands the chosen number to the caller. On
 * activation the class tree is filled from the server when online, otherwise or on failure from
 * the local copy; the goods themselves come from the local table in both cases. A class change and
 * a text search both end in showGoods, which fills the list model, and selection reads the current
 * grid row back through that model.
 */
#include "untGoodLocate.h"
#include "ui_untGoodLocate.h"

#include "GoodsSearch.h"
#include "MemTable.h"
#include "ServerCalls.h"
#include "ServerConnection.h"
#include "StationConfig.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QKeyEvent>
#include <QTreeWidgetItem>

#include <utility>

// The two column names must match those showClasses passes to FillClassTree.
const QString TFrmGoodLocate::ClassQuery = QStringLiteral(
    "select JvdMercherdiseClassNo, JvdMercherdiseClassName from JvdBasicClass where JvdMercherdiseFlag =0 "
    "order by JvdMercherdiseClassNo");

namespace {

constexpr int kClassCodeRole = Qt::UserRole;

bool isEnter(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

TFrmGoodLocate::TFrmGoodLocate(Sources sources, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TFrmGoodLocate>()), m_sources(std::move(sources))
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("FrmGoodLocate"));
    setWindowState(windowState() | Qt::WindowMaximized);
    m_goodsList = new GoodsListModel(m_sources.goods, this);
    m_ui->grdGoods->setModel(m_goodsList);
    // The filters let eventFilter see Enter before the grid or the search field handles it.
    m_ui->grdGoods->installEventFilter(this);
    m_ui->edtLocateText->installEventFilter(this);
    connect(m_ui->btnLocate, &QPushButton::clicked, this, &TFrmGoodLocate::btnLocateClick);
    connect(m_ui->btnSelect, &QPushButton::clicked, this, &TFrmGoodLocate::btnSelectClick);
    connect(m_ui->btnExit, &QPushButton::clicked, this, &TFrmGoodLocate::reject);
    connect(m_ui->treGoodClass, &QTreeWidget::currentItemChanged, this, &TFrmGoodLocate::treGoodClassChange);
    connect(m_ui->grdGoods, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // A row without a goods number is ignored here; btnSelectClick would answer it with a
        // message.
        if (!m_goodsList->goodsNo(index.row()).isEmpty())
            btnSelectClick();
    });
}

// Defined where the Ui class is complete, as unique_ptr needs that to delete it.
TFrmGoodLocate::~TFrmGoodLocate() = default;

QTreeWidget* TFrmGoodLocate::treGoodClass() const { return m_ui->treGoodClass; }
QLineEdit* TFrmGoodLocate::edtLocateText() const { return m_ui->edtLocateText; }
QPushButton* TFrmGoodLocate::btnLocate() const { return m_ui->btnLocate; }
QPushButton* TFrmGoodLocate::btnSelect() const { return m_ui->btnSelect; }
QTableView* TFrmGoodLocate::grdGoods() const { return m_ui->grdGoods; }

void TFrmGoodLocate::FormFirstShow()
{
    FormActivate();
}

void TFrmGoodLocate::FormActivate()
{
    bool fromServer = false;
    if (m_sources.online) {
        try {
            qpos::MemTable serverClasses;
            // Throwing here sends a missing connection down the same path as a failed call:
            // message, offline, local classes.
            if (!ServerConn)
                throw qpos::ServerError(QStringLiteral("没有服务器连接"));
            // A customer waits: the sales screen's deadline.
            qpos::onServerThread(*ServerConn, [&] { OpenADODataSet(serverClasses, ClassQuery); }, SaleCallDeadline());
            showClasses(serverClasses);
            fromServer = true;
        } catch (const qpos::ServerError&) {
            ShowMsg(64982, {}, qpos::PromptIcon::Stop, qpos::PromptButtons::Ok, this);
            if (m_sources.goOffline)
                m_sources.goOffline();
        }
    }
    if (!fromServer)
        showClasses(m_sources.localClasses);
    // The list starts empty on each activation; a class or a search fills it.
    m_goodsList->setRows({});
    m_ui->edtLocateText->setFocus();
}

void TFrmGoodLocate::showClasses(const qpos::MemTable& classes)
{
    QTreeWidget& tree = *m_ui->treGoodClass;
    // Clearing and filling the tree can change its current item; without the blocker
    // treGoodClassChange would load goods during the rebuild.
    QSignalBlocker quiet(&tree);
    tree.clear();
    if (classes.columnCount() == 0)
        return;   // a copy that was not loaded: no classes
    // Item i belongs to node i, and node.parent is an index into this list, so parents must come
    // before their children. A node with parent 0 hangs under the first item; a negative parent
    // makes a top-level item.
    std::vector<QTreeWidgetItem*> items;
    for (const GoodsClassNode& node :
         FillClassTree(classes, QStringLiteral("JvdMercherdiseClassNo"), QStringLiteral("JvdMercherdiseClassName"))) {
        auto* item = node.parent < 0 ? new QTreeWidgetItem(&tree) : new QTreeWidgetItem(items[size_t(node.parent)]);
        item->setText(0, node.text());
        // The code is kept beside the displayed text, so treGoodClassChange need not parse the
        // caption.
        item->setData(0, kClassCodeRole, node.code);
        items.push_back(item);
    }
}

void TFrmGoodLocate::showGoods(std::vector<int> rows)
{
    m_goodsList->setRows(std::move(rows));
    // As in any grid over a dataset, the first row is current as soon as there is one.
    if (m_goodsList->rowCount() > 0)
        m_ui->grdGoods->setCurrentIndex(m_goodsList->index(0, 0));
}

void TFrmGoodLocate::treGoodClassChange()
{
    const QTreeWidgetItem* item = m_ui->treGoodClass->currentItem();
    if (!item)
        return;
    showGoods(GoodsOfClass(m_sources.goods, item->data(0, kClassCodeRole).toString()));
}

void TFrmGoodLocate::btnLocateClick()
{
    // Trimming serves only this blank check; the search gets the text as typed.
    if (m_ui->edtLocateText->text().trimmed().isEmpty())
        return;
    showGoods(SearchGoods(m_sources.goods, m_ui->edtLocateText->text()));
}

void TFrmGoodLocate::btnSelectClick()
{
    const QModelIndex current = m_ui->grdGoods->currentIndex();
    // Row -1 stands for no current row and relies on goodsNo answering it with an empty string,
    // which leads to the message below.
    const QString goodsNo = m_goodsList->goodsNo(current.isValid() ? current.row() : -1);
    if (goodsNo.isEmpty()) {
        ShowMsg(64949, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        m_ui->grdGoods->setFocus();
        return;
    }
    // Runs while the dialog is still open; accept closes it afterwards.
    if (m_sources.chosen)
        m_sources.chosen(goodsNo);
    accept();
}

bool TFrmGoodLocate::FormKeyPress(QKeyEvent* event)
{
    // This form keeps Enter where it is: the search field and the grid act on it.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return false;
}

bool TFrmGoodLocate::eventFilter(QObject* watched, QEvent* event)
{
    // The type is checked first because the cast is valid only for key events.
    if (event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent*>(event))) {
        if (watched == m_ui->edtLocateText) {
            btnLocateClick();
            // With the focus on the grid and its first row current, a second Enter picks the first
            // hit. Returning true keeps the key from being handled again by the field.
            m_ui->grdGoods->setFocus();
            return true;
        }
        if (watched == m_ui->grdGoods) {
            btnSelectClick();
            return true;
        }
    }
    return TfrmBase::eventFilter(watched, event);
}
