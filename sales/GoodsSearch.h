#pragma once
// The goods search of the sales screen: the goods-class tree and the ways of narrowing the local
// goods copy (by class, by a search text), and the grid's model over the rows kept. The goods copy
// itself is never filtered: the rest of the station always sees all of it.
#include <QAbstractTableModel>
#include <QString>

#include <vector>

namespace qpos { class MemTable; }

// One class of the tree: `parent` is the index of its parent node, -1 for a root.
struct GoodsClassNode {
    QString code;
    QString name;
    int parent = -1;
    // "code(name)", as the tree shows it.
    QString text() const { return code + QLatin1Char('(') + name + QLatin1Char(')'); }
};

// The class tree from the rows of a class table (code and name columns), in their order. A code of
// two characters is a root; a longer one hangs under the node whose code is the same code without
// its last two characters (the exact code, compared without regard to case). A class whose parent
// has no node gets none, so neither do its subclasses: parents come before their children in rows
// ordered by code. Codes and names are read without surrounding blanks.
std::vector<GoodsClassNode> FillClassTree(const qpos::MemTable& classes, const QString& codeColumn,
                                          const QString& nameColumn);

// The goods rows (in table order) whose class code begins with `classCode`.
std::vector<int> GoodsOfClass(const qpos::MemTable& goods, const QString& classCode);

// The goods rows whose number, own code or name contains the search text, or whose retail price
// equals the text read as a number (only a text of at most 12 characters is read as a price, so a
// barcode never is). The text is trimmed and taken literally; comparisons ignore case. An empty
// text gives nothing.
std::vector<int> SearchGoods(const qpos::MemTable& goods, const QString& text);

// The goods grid: the kept rows of the goods copy in its nine columns. A column the copy does not
// hold shows empty.
class GoodsListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GoodsListModel(const qpos::MemTable& goods, QObject* parent = nullptr);

    void setRows(std::vector<int> rows);
    const std::vector<int>& rows() const { return m_rows; }
    // The goods number of a grid row without surrounding blanks; empty outside the rows.
    QString goodsNo(int gridRow) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const qpos::MemTable& m_goods;
    std::vector<int> m_columns;   // copy column per grid column, -1 when absent
    std::vector<int> m_rows;
};
