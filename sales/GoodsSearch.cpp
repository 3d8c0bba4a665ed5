/*
 * Builds the class tree, picks goods rows by class or by search text, and shows the picked rows in
 * a grid. The two searches return row indexes into the goods copy, and GoodsListModel::setRows
 * takes such a list, so no goods data is duplicated. The indexes are valid only as long as the
 * copy keeps its rows in place.
 */
#include "GoodsSearch.h"

#include "MemTable.h"
#include "NumberParser.h"

#include <QHash>

#include <array>
#include <optional>

namespace {

struct GridColumn {
    const char16_t* field;
    const char16_t* title;
};

// The order here is the order of the grid, and the model's m_columns runs parallel to it. The
// goods number must stay first, because goodsNo() reads m_columns[0].
constexpr std::array<GridColumn, 9> kGridColumns{{
    {u"JvdMercherdiseNo", u"条 码"},
    {u"JvdMercherdiseSecondNo", u"店 内 码"},
    {u"JvdMercherdiseName", u"品 名"},
    {u"JvdSalePrice", u"零 售 价"},
    {u"JvdMercherdiseClassNo", u"类 别 码"},
    {u"JvdUnit_no", u"单 位"},
    {u"JvdMercherdiseSize", u"规 格"},
    {u"JvdProArea", u"产 地"},
    {u"JvdWholesalePrice", u"批 发 价"},
}};

// Counted after trimming, with the decimal point: "1234567890.5" has 12 characters and is still
// tried as a price.
constexpr int kMaxPriceTextLength = 12;

} // namespace

std::vector<GoodsClassNode> FillClassTree(const qpos::MemTable& classes, const QString& codeColumn,
                                          const QString& nameColumn)
{
    const int code = classes.requireColumn(codeColumn);
    const int name = classes.requireColumn(nameColumn);
    std::vector<GoodsClassNode> nodes;
    QHash<QString, int> nodeOfCode;   // folded code -> first node with it
    for (int row = 0; row < classes.rowCount(); ++row) {
        GoodsClassNode node{classes.text(row, code).trimmed(), classes.text(row, name).trimmed(), -1};
        // "010203" looks for "0102", which in turn needed "01". Codes of fewer than two characters
        // get no node, so a code of three characters finds no parent and is left out too.
        if (node.code.size() != 2) {
            if (node.code.size() <= 2)
                continue;   // no parent code can be made from it
            const auto parent = nodeOfCode.constFind(qpos::foldCase(node.code.left(node.code.size() - 2)));
            if (parent == nodeOfCode.constEnd())
                continue;
            node.parent = parent.value();
        }
        const QString key = qpos::foldCase(node.code);
        // With a repeated code each row gets its node, but children hang under the first. The
        // index is the size before push_back(), which is where this node will land.
        if (!nodeOfCode.contains(key))
            nodeOfCode.insert(key, int(nodes.size()));
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::vector<int> GoodsOfClass(const qpos::MemTable& goods, const QString& classCode)
{
    const int column = goods.requireColumn(u"JvdMercherdiseClassNo");
    const QString prefix = qpos::foldCase(classCode);
    std::vector<int> rows;
    for (int row = 0; row < goods.rowCount(); ++row) {
        // "01" keeps goods of class "01" as well as "0102". An empty class code is a prefix of
        // everything and keeps all rows.
        if (qpos::foldCase(goods.textView(row, column)).startsWith(prefix))
            rows.push_back(row);
    }
    return rows;
}

std::vector<int> SearchGoods(const qpos::MemTable& goods, const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QString needle = qpos::foldCase(t);
    std::optional<double> price;
    if (t.size() <= kMaxPriceTextLength)
        price = qpos::parseNumber(t);
    const std::array<int, 3> textColumns{goods.requireColumn(u"JvdMercherdiseNo"),
                                         goods.requireColumn(u"JvdMercherdiseSecondNo"),
                                         goods.requireColumn(u"JvdMercherdiseName")};
    const int priceColumn = goods.requireColumn(u"JvdSalePrice");
    std::vector<int> rows;
    for (int row = 0; row < goods.rowCount(); ++row) {
        // A missing price is excluded explicitly, so that a search for 0 does not depend on how an
        // empty cell reads as a number. The comparison is exact, without a tolerance.
        bool found = price && !goods.isNull(row, priceColumn) && goods.number(row, priceColumn) == *price;
        // Stops at the first match, so a row is listed once even when price and several texts fit.
        for (int column : textColumns) {
            if (found)
                break;
            found = qpos::foldCase(goods.textView(row, column)).contains(needle);
        }
        if (found)
            rows.push_back(row);
    }
    return rows;
}

GoodsListModel::GoodsListModel(const qpos::MemTable& goods, QObject* parent)
    : QAbstractTableModel(parent), m_goods(goods)
{
    // columnIndex() is used here, not requireColumn() as in the searches, so an absent column
    // becomes an empty grid column and no exception. The positions are looked up once, so the copy
    // must keep its column layout while the model lives.
    for (const GridColumn& column : kGridColumns)
        m_columns.push_back(goods.columnIndex(QStringView(column.field)));
}

void GoodsListModel::setRows(std::vector<int> rows)
{
    // The swap has to happen between the two reset calls, so that attached views drop their old
    // indexes and read the row count again.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QString GoodsListModel::goodsNo(int gridRow) const
{
    if (gridRow < 0 || gridRow >= int(m_rows.size()) || m_columns[0] < 0)
        return QString();
    return m_goods.text(m_rows[size_t(gridRow)], m_columns[0]).trimmed();
}

int GoodsListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so Qt expects 0 for any valid parent; columnCount() follows the
    // same rule.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int GoodsListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(kGridColumns.size());
}

QVariant GoodsListModel::data(const QModelIndex& index, int role) const
{
    // The row is checked against the current list because an index may have been made before
    // setRows() shortened it.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const int column = m_columns[size_t(index.column())];
    return column < 0 ? QString() : m_goods.text(m_rows[size_t(index.row())], column);
}

QVariant GoodsListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The rest, such as the row numbers of the vertical header, is left to Qt's base class.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= int(kGridColumns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf16(kGridColumns[size_t(section)].title);
}
