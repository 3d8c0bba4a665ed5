#include "SaleLinesView.h"

#include <QCache>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace {

// Draws each cell as the standard delegate does, through an image kept per text, size and state.
class CachedCellDelegate : public QStyledItemDelegate {
public:
    explicit CachedCellDelegate(QObject* parent) : QStyledItemDelegate(parent)
    {
        m_cells.setMaxCost(kCacheBytes);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize size = option.rect.size();
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        if (size.isEmpty() || qint64(size.width()) * size.height() * 4 > kCacheBytes / 64) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QString key = cellKey(option, index, ratio);
        if (const QPixmap* cached = m_cells.object(key)) {
            painter->drawPixmap(option.rect.topLeft(), *cached);
            return;
        }
        // Drawn on the grid's own background, so the image holds exactly what a direct paint leaves.
        QPixmap cell(size * ratio);
        cell.setDevicePixelRatio(ratio);
        cell.fill(option.palette.color(QPalette::Base));
        {
            QPainter p(&cell);
            p.setRenderHints(painter->renderHints());
            p.setFont(painter->font());
            QStyleOptionViewItem at(option);
            at.rect = QRect(QPoint(0, 0), size);
            QStyledItemDelegate::paint(&p, at, index);
        }
        painter->drawPixmap(option.rect.topLeft(), cell);
        const int cost = int(qint64(cell.width()) * cell.height() * 4);
        m_cells.insert(key, new QPixmap(cell), cost);
    }

private:
    static constexpr int kCacheBytes = 16 * 1024 * 1024;

    static QString cellKey(const QStyleOptionViewItem& option, const QModelIndex& index, qreal ratio)
    {
        const QVariant alignment = index.data(Qt::TextAlignmentRole);
        return index.data(Qt::DisplayRole).toString() + QChar(0) + QString::number(alignment.toInt())
            + QChar(0) + QString::number(int(option.state)) + QChar(0) + QString::number(option.rect.width())
            + QLatin1Char('x') + QString::number(option.rect.height()) + QChar(0)
            + QString::number(option.palette.cacheKey()) + QChar(0) + option.font.key() + QChar(0)
            + QString::number(ratio) + QChar(0) + QString::number(int(option.showDecorationSelected));
    }

    mutable QCache<QString, QPixmap> m_cells;
};

} // namespace

SaleLinesView::SaleLinesView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new CachedCellDelegate(this));
}

void SaleLinesView::doItemsLayout()
{
    const bool appendedOnly = !m_wholeLayout && m_appendedFrom >= 0 && model();
    const int from = m_appendedFrom;
    m_wholeLayout = false;
    m_appendedFrom = -1;
    if (!appendedOnly) {
        QTableView::doItemsLayout();
        return;
    }
    // The scroll range grows; the lines above keep their places, so only the new ones are drawn.
    updateGeometries();
    const int rows = model()->rowCount(rootIndex());
    if (from >= rows)
        return;
    const int top = rowViewportPosition(from);
    const int bottom = rowViewportPosition(rows - 1) + rowHeight(rows - 1);
    viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
}

void SaleLinesView::reset()
{
    m_wholeLayout = true;
    QTableView::reset();
}

void SaleLinesView::setModel(QAbstractItemModel* model)
{
    m_wholeLayout = true;
    QTableView::setModel(model);
}

void SaleLinesView::setRootIndex(const QModelIndex& index)
{
    m_wholeLayout = true;
    QTableView::setRootIndex(index);
}

void SaleLinesView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    const bool atEnd = model() && parent == rootIndex() && end == model()->rowCount(parent) - 1;
    if (atEnd)
        m_appendedFrom = m_appendedFrom < 0 ? start : qMin(m_appendedFrom, start);
    else
        m_wholeLayout = true;
    QTableView::rowsInserted(parent, start, end);
}

void SaleLinesView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    m_wholeLayout = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

bool SaleLinesView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ApplicationFontChange:
    case QEvent::Show:
        m_wholeLayout = true;
        break;
    default:
        break;
    }
    return QTableView::event(event);
}
