/*
 * Serves the sale's lines to a Qt table straight from CurrentSale, holding no copy of them, only
 * the row count last announced to the views. After the sale changes, reset, appended or changed
 * must be called, since the views learn of it only through these.
 */
#include "SaleLinesModel.h"

#include "CurrentSale.h"
#include "ScreenText.h"

SaleLinesModel::SaleLinesModel(const CurrentSale& sale, QObject* parent)
    : QAbstractTableModel(parent), m_sale(sale), m_rows(sale.lineCount())
{
}

void SaleLinesModel::reset()
{
    beginResetModel();
    m_rows = m_sale.lineCount();
    endResetModel();
}

void SaleLinesModel::appended()
{
    const int rows = m_sale.lineCount();
    // A count that has not grown cannot be announced as an insertion, so the whole table is
    // reloaded.
    if (rows <= m_rows) {
        reset();
        return;
    }
    // Both ends are inclusive: with 3 rows announced and 5 in the sale, rows 3 and 4 are inserted.
    beginInsertRows({}, m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
}

void SaleLinesModel::changed(int row)
{
    if (row >= 0 && row < m_rows)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int SaleLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int SaleLinesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SaleLinesModel::data(const QModelIndex& index, int role) const
{
    // The sale may already hold fewer lines than were announced; such a row gives an empty value.
    if (!index.isValid() || index.row() >= m_rows || index.row() >= m_sale.lineCount())
        return {};
    const RetailTempRow& line = m_sale.lines()[size_t(index.row())];
    if (role == Qt::TextAlignmentRole) {
        // Relies on the order of Column: from Qty on, the columns are figures.
        const bool number = index.column() == NO || index.column() >= Qty;
        return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case NO: return line.NO;
    case BarCode: return line.g_BarCode;
    case Name: return line.g_Name;
    case Unit: return line.g_Unit;
    case Size: return line.g_Size;
    case Qty: return screen_text::amount(line.g_Qty);
    case SalePrice: return screen_text::amount(line.g_SalePrice);
    case Price: return screen_text::amount(line.g_Price);
    case Discount: return screen_text::amount(line.g_Discount);
    case Sum: return screen_text::amount(line.g_Sum);
    default: return {};
    }
}

QVariant SaleLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Titles follow the order of Column, so a new column needs its title at the same position.
    static const char* const titles[ColumnCount] = {"序", "条码", "商品名称", "单位", "规格",
                                                    "数量", "零售价", "实售价", "折率", "金额"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}
