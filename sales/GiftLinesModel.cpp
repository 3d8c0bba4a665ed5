/*
 * Serves the gift lines to a Qt view as a flat table. The rows are a snapshot that reload swaps in
 * whole; the view then asks for sizes, cells and headings, and each answer comes from that
 * snapshot or the fixed column titles.
 */
#include "GiftLinesModel.h"

#include "ScreenText.h"

void GiftLinesModel::reload(std::vector<CurPresentRow> rows)
{
    // The reset calls must enclose the swap: they make attached views drop their old indexes and
    // ask for everything again.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int GiftLinesModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int GiftLinesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant GiftLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const CurPresentRow& gift = m_rows[size_t(index.row())];
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == NO)
            return int(Qt::AlignCenter);
        // NO was centred above, so only the other numeric columns go right.
        const bool number = index.column() == AboutID || index.column() == Qty || index.column() == SalePrice;
        return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case NO: return gift.NO;
    case AboutID: return gift.AboutID;
    case AboutItem: return gift.AboutItem;
    case BarCode: return gift.g_BarCode;
    case Name: return gift.g_Name;
    case Qty: return screen_text::amount(gift.g_Qty);
    case SalePrice: return screen_text::amount(gift.g_SalePrice);
    default: return {};
    }
}

QVariant GiftLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[ColumnCount] = {"序号", "相关序号", "相关商品", "赠品条码", "赠品品名", "数量", "原零售价"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}
