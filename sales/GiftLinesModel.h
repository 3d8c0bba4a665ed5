#pragma once
// The gift grid's view of the gift lines of the sale (curPresent), read-only, reloaded after each
// rebuild.
#include "LocalTables.h"

#include <QAbstractTableModel>

#include <vector>

class GiftLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NO, AboutID, AboutItem, BarCode, Name, Qty, SalePrice, ColumnCount };
    // The grid's design widths, in column order.
    static constexpr int ColumnWidths[ColumnCount] = {40, 60, 90, 90, 100, 40, 80};

    using QAbstractTableModel::QAbstractTableModel;

    void reload(std::vector<CurPresentRow> rows);
    const std::vector<CurPresentRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<CurPresentRow> m_rows;
};
