#include "SaleLinesView.h"

#include <QCache>
#include <QEvent>
#include <QHashFunctions>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace {

// What a cell's image depends on: its text and alignment, size, state, palette, font and pixel ratio.
struct CellKey {
    QString text;
    int alignment = 0;
    int state = 0;
    QSize size;
    qint64 palette = 0;
    int font = 0;   // the delegate's number for the font the cell was drawn in
    qreal ratio = 1;
    bool showDecorationSelected = false;

    bool operator==(const CellKey& o) const
    {
        return alignment == o.alignment && state == o.state && size == o.size && palette == o.palette && font == o.font
            && ratio == o.ratio && showDecorationSelected == o.showDecorationSelected && text == o.text;
    }
};

size_t qHash(const CellKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.text, k.alignment, k.state, k.size.width(), k.size.height(), k.palette, k.font);
}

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
        const CellKey key{index.data(Qt::DisplayRole).toString(),
                          index.data(Qt::TextAlignmentRole).toInt(),
                          int(option.state),
                          size,
                          option.palette.cacheKey(),
                          fontNumber(option.font),
                          ratio,
                          option.showDecorationSelected};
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

    // A number per font seen, so that a key holds an int instead of the font's description.
    int fontNumber(const QFont& font) const
    {
        if (font == m_lastFont && m_lastFontNumber >= 0)
            return m_lastFontNumber;
        qsizetype i = m_fonts.indexOf(font);
        if (i < 0) {
            m_fonts.append(font);
            i = m_fonts.size() - 1;
        }
        m_lastFont = font;
        m_lastFontNumber = int(i);
        return m_lastFontNumber;
    }

    mutable QCache<CellKey, QPixmap> m_cells;
    mutable QList<QFont> m_fonts;
    mutable QFont m_lastFont;
    mutable int m_lastFontNumber = -1;
};

} // namespace

SaleLinesView::SaleLinesView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new CachedCellDelegate(this));
    // Scrolled by pixels, the distance a scroll moves the drawn lines comes from the scroll bar, which
    // is current when the grid scrolls to a new line. By whole lines it comes from the line offsets,
    // which can still lack the lines just appended: the drawn lines moved by the wrong distance.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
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
