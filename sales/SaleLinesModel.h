#pragma once
// The item grid's view of the lines of the current sale: the columns the cashier sees, in order.
#include <QAbstractTableModel>

class CurrentSale;

class SaleLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NO, BarCode, Name, Unit, Size, Qty, SalePrice, Price, Discount, Sum, ColumnCount };

    explicit SaleLinesModel(const CurrentSale& sale, QObject* parent = nullptr);

    // The sale's lines were reloaded, or one was added at the end.
    void reset();
    void appended();
    // The values of one line changed.
    void changed(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const CurrentSale& m_sale;
    int m_rows = 0;
};
