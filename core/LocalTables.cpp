/*
 * Maps the rows of the local tables to plain structs and back, and offers the queries the station
 * needs on them. Each table is described once as a list of column names paired with struct
 * members, and generic templates build the insert, update and select statements from that list.
 * Values travel through one pair of conversions, which settles rounding, flags, dates and NULL for
 * every table. The table methods add just their own conditions and ordering. Statements over many
 * ids, and the saving of the settings, run in the caller's transaction when one is open and
 * otherwise in their own.
 */
#include "LocalTables.h"

#include "LocalDatabase.h"
#include "Money.h"

#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <variant>

namespace {

// One column of a table and the member of the row struct that holds it.
template <class Row>
using Member = std::variant<QString Row::*, double Row::*, int Row::*, qint64 Row::*, bool Row::*, QDateTime Row::*,
                            std::optional<double> Row::*>;

// The member pointer's type selects the conversion in toStored and fromStored, so a column needs
// no type entry of its own. A member of a type missing from the variant above does not compile.
template <class Row>
struct Field {
    const char* name;
    Member<Row> member;
    bool money4 = false;   // a decimal(16,4) column
};

// The order of the fields fixes the order of names, '?' marks and values in the statements built
// from it. It need not follow the order in the schema, because the statements name their columns.
template <class Row>
struct TableDef {
    const char* table;
    const char* autoKey;             // column the database numbers (row_id / ID), or nullptr
    qint64 Row::*autoKeyMember;      // where it is kept in the row, or nullptr
    std::vector<Field<Row>> fields;  // every other column
};

constexpr int kMaxBoundIds = 500;    // well below the engine's limit of bound values per statement

QDateTime readDate(const QVariant& v) { return qpos::LocalDatabase::toDateTime(v); }

// Turns one member of a row into the value to bind. The branches are chosen at compile time for
// the member's type, so each type has exactly one rule.
template <class Row>
QVariant toStored(const Field<Row>& f, const Row& row)
{
    return std::visit(
        [&](auto member) -> QVariant {
            using T = std::remove_cvref_t<decltype(row.*member)>;
            const T& value = row.*member;
            // Rounding happens on the way in, for marked columns alone: 1.23456 in a marked column
            // is stored as 1.2346, in an unmarked one as it stands. An invalid date and an empty
            // optional become NULL, and a flag becomes 0 or 1 as the schema's check demands.
            if constexpr (std::is_same_v<T, double>)
                return f.money4 ? roundMoney4(value) : value;
            else if constexpr (std::is_same_v<T, bool>)
                return qlonglong(value ? 1 : 0);
            else if constexpr (std::is_same_v<T, qint64>)
                return qlonglong(value);
            else if constexpr (std::is_same_v<T, QDateTime>)
                return value.isValid() ? QVariant(value) : QVariant();
            else if constexpr (std::is_same_v<T, std::optional<double>>)
                return value ? QVariant(f.money4 ? roundMoney4(*value) : *value) : QVariant();
            else
                return QVariant(value);
        },
        f.member);
}

// The way back from toStored. NULL turns into the type's neutral value, so a missing amount and a
// stored 0 look the same in a plain double; a column where the difference matters needs an
// optional member. Numbers are not rounded again.
template <class Row>
void fromStored(const Field<Row>& f, Row& row, const QVariant& v)
{
    std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(row.*member)>;
            T& target = row.*member;
            if constexpr (std::is_same_v<T, QString>)
                target = v.isNull() ? QString() : v.toString();
            else if constexpr (std::is_same_v<T, double>)
                target = v.isNull() ? 0.0 : v.toDouble();
            else if constexpr (std::is_same_v<T, int>)
                target = v.isNull() ? 0 : v.toInt();
            else if constexpr (std::is_same_v<T, qint64>)
                target = v.isNull() ? 0 : v.toLongLong();
            else if constexpr (std::is_same_v<T, bool>)
                target = !v.isNull() && v.toLongLong() != 0;
            else if constexpr (std::is_same_v<T, QDateTime>)
                target = readDate(v);
            else if constexpr (std::is_same_v<T, std::optional<double>>)
                target = v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
        },
        f.member);
}

// With withKey the automatic key comes first in the list, and selectRows counts on that place when
// it reads the values back. Inserts leave the key out. Tables without such a key give the same
// list either way.
template <class Row>
QString columnList(const TableDef<Row>& def, bool withKey)
{
    QStringList names;
    if (withKey && def.autoKey)
        names << QLatin1String(def.autoKey);
    for (const Field<Row>& f : def.fields)
        names << QLatin1String(f.name);
    return names.join(QLatin1String(", "));
}

// Values come out in the order of def.fields, the order in which columnList and the "name = ?"
// lists are built. The automatic key is not among them; updateRow adds it itself.
template <class Row>
QVariantList valuesOf(const TableDef<Row>& def, const Row& row)
{
    QVariantList values;
    values.reserve(qsizetype(def.fields.size()));
    for (const Field<Row>& f : def.fields)
        values << toStored(f, row);
    return values;
}

// A key already held in the row is ignored: the database numbers the new row and that number is
// returned. The caller's struct stays unchanged, so a caller who wants to update the row later
// must keep the returned value.
template <class Row>
qint64 insertRow(qpos::LocalDatabase& db, const TableDef<Row>& def, const Row& row)
{
    QStringList marks;
    for (size_t i = 0; i < def.fields.size(); ++i)
        marks << QStringLiteral("?");
    db.exec(QStringLiteral("insert into %1 (%2) values (%3)")
                .arg(QLatin1String(def.table), columnList(def, false), marks.join(QLatin1String(", "))),
            valuesOf(def, row));
    return db.lastInsertRowId();
}

// Writes every column of the row whose automatic key equals the row's own.
template <class Row>
int updateRow(qpos::LocalDatabase& db, const TableDef<Row>& def, const Row& row)
{
    // Needs a table with both autoKey and autoKeyMember, as both are used below without a check;
    // Setting, HungUpM and Retail_Present have neither.
    QStringList sets;
    for (const Field<Row>& f : def.fields)
        sets << QStringLiteral("%1 = ?").arg(QLatin1String(f.name));
    QVariantList values = valuesOf(def, row);
    // The key is bound last because its '?' stands in the where clause, after those of the set
    // list.
    values << qlonglong(row.*(def.autoKeyMember));
    return db.exec(QStringLiteral("update %1 set %2 where %3 = ?")
                       .arg(QLatin1String(def.table), sets.join(QLatin1String(", ")), QLatin1String(def.autoKey)),
                   values);
}

// Rows of `def.table`; `tail` is the where/order part of the statement, with '?' for `params`.
template <class Row>
std::vector<Row> selectRows(const qpos::LocalDatabase& db, const TableDef<Row>& def, const QString& tail,
                            const QVariantList& params = {})
{
    // Names the columns instead of using "*", so the positions read below depend on the definition
    // and not on the table's layout in the file.
    const qpos::LocalRows result =
        db.query(QStringLiteral("select %1 from %2 %3").arg(columnList(def, true), QLatin1String(def.table), tail),
                 params);
    std::vector<Row> rows;
    rows.reserve(result.rows.size());
    // The key, when there is one, takes position 0 and moves the fields up by one: in RetailM,
    // row_id is value 0 and JvdFlow_id value 1, while in Setting the first field, Pos_NO, is value
    // 0.
    const int offset = def.autoKey ? 1 : 0;
    for (const QVariantList& values : result.rows) {
        Row row;
        if (def.autoKey && def.autoKeyMember)
            row.*(def.autoKeyMember) = values.at(0).toLongLong();
        for (size_t i = 0; i < def.fields.size(); ++i)
            fromStored(def.fields[i], row, values.at(qsizetype(i) + offset));
        rows.push_back(std::move(row));
    }
    return rows;
}

// The table name goes into the statement as text, since a name cannot be bound to '?'. Callers
// pass fixed names from this code, not input.
int countRows(const qpos::LocalDatabase& db, const char* table)
{
    return db.scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt();
}

// Runs `work` in a transaction of its own, or in the caller's when one is open.
template <class Work>
auto atomically(qpos::LocalDatabase& db, Work&& work)
{
    // SQLite does not nest plain transactions, so an open one is joined, and whether the work
    // lasts is then up to the caller's commit.
    if (db.inTransaction())
        return work();
    // The work must return a value, which is held until the commit has gone through. If the work
    // throws, the commit is not reached.
    qpos::LocalTransaction tx(db);
    auto result = work();
    tx.commit();
    return result;
}

// `statement` holds "%1" where the list of '?' goes; the ids are bound in chunks.
int execForIds(qpos::LocalDatabase& db, const QString& statement, const std::vector<qint64>& ids)
{
    // One transaction around all chunks, so a failure in a later chunk does not leave the earlier
    // ones committed on their own. With no ids the loop does not run, no statement is sent and the
    // result is 0.
    return atomically(db, [&] {
        int changed = 0;
        // 1200 ids make three statements with 500, 500 and 200 values.
        for (size_t start = 0; start < ids.size(); start += kMaxBoundIds) {
            const size_t end = std::min(ids.size(), start + kMaxBoundIds);
            QStringList marks;
            QVariantList params;
            for (size_t i = start; i < end; ++i) {
                marks << QStringLiteral("?");
                params << qlonglong(ids[i]);
            }
            // The statement text is built anew for each chunk, because the number of marks differs
            // in the last one. The counts are added up for the caller.
            changed += db.exec(statement.arg(marks.join(QLatin1String(", "))), params);
        }
        return changed;
    });
}

// ---- the tables

const TableDef<SettingRow>& settingDef()
{
    using R = SettingRow;
    // No automatic key: the table has no such column, so save() finds its row by SQLite's built-in
    // rowid. The definition is built at the first call and shared afterwards, as with the other
    // tables.
    static const TableDef<R> def{"Setting", nullptr, nullptr, {
        {"Pos_NO", &R::Pos_NO},
        {"BillPrinterType", &R::BillPrinterType},
        {"BillPrinterInterface", &R::BillPrinterInterface},
        {"CustomerScreenType", &R::CustomerScreenType},
        {"CustomerScreenInterface", &R::CustomerScreenInterface},
        {"PrintMode", &R::PrintMode},
        {"Key_Quantity", &R::Key_Quantity},
        {"Key_Price", &R::Key_Price},
        {"Key_SelfDefCode", &R::Key_SelfDefCode},
        {"Key_Undo", &R::Key_Undo},
        {"Key_Zap", &R::Key_Zap},
        {"Key_Discount", &R::Key_Discount},
        {"Key_HangUp", &R::Key_HangUp},
        {"Key_GoodsReturn", &R::Key_GoodsReturn},
        {"Key_Present", &R::Key_Present},
        {"Key_CheckOut", &R::Key_CheckOut},
        {"Key_RMB", &R::Key_RMB},
        {"Key_HK", &R::Key_HK},
        {"Key_Dollar", &R::Key_Dollar},
        {"Key_Check", &R::Key_Check},
        {"Key_CreditCard", &R::Key_CreditCard},
        {"Key_OpenMoneyBox", &R::Key_OpenMoneyBox},
        {"Key_MemberCard", &R::Key_MemberCard},
        {"Key_Loss", &R::Key_Loss},
        {"Key_Department", &R::Key_Department},
        {"Key_PaymentForm", &R::Key_PaymentForm},
        {"Key_MyLocate", &R::Key_MyLocate},
        {"Key_ChangePassword", &R::Key_ChangePassword},
        {"Key_CounterNO", &R::Key_CounterNO},
        {"Key_SaveCard", &R::Key_SaveCard},
        {"Key_Zzzs", &R::Key_Zzzs},
        {"IsWindowPrint", &R::IsWindowPrint},
        {"IsPrintCode", &R::IsPrintCode},
        {"Key_huanhuo", &R::Key_huanhuo},
        {"PrintName", &R::PrintName},
    }};
    return def;
}

const TableDef<RetailMRow>& retailMDef()
{
    using R = RetailMRow;
    // A trailing true marks a column rounded to four places when written. Leaving it out compiles
    // just as well and stores the number unrounded, so check it when adding an amount.
    // send_success is an ordinary field here: append() stores whatever the row holds.
    static const TableDef<R> def{"RetailM", "row_id", &R::row_id, {
        {"JvdFlow_id", &R::JvdFlow_id},
        {"JvdFlow_no", &R::JvdFlow_no},
        {"JvdSaleAmount", &R::JvdSaleAmount, true},
        {"JvdBranchNo", &R::JvdBranchNo},
        {"JvdPayWay", &R::JvdPayWay},
        {"JvdSellWay", &R::JvdSellWay},
        {"JvdCardNo", &R::JvdCardNo},
        {"JvdVipNo", &R::JvdVipNo},
        {"JvdCoinNo", &R::JvdCoinNo},
        {"JvdCoinRate", &R::JvdCoinRate, true},
        {"JvdCustomerAmount", &R::JvdCustomerAmount, true},
        {"JvdPayAmount", &R::JvdPayAmount, true},
        {"JvdUserDate", &R::JvdUserDate},
        {"JvdUserID", &R::JvdUserID},
        {"JvdShoppeNo", &R::JvdShoppeNo},
        {"JvdSaleMan", &R::JvdSaleMan},
        {"JvdMemo", &R::JvdMemo},
        {"JvdSourceSheetNo", &R::JvdSourceSheetNo},
        {"JvdRemotFlag", &R::JvdRemotFlag},
        {"JvdExchangeFlage", &R::JvdExchangeFlage},
        {"send_success", &R::send_success},
        {"JvdTransNo", &R::JvdTransNo},
    }};
    return def;
}

const TableDef<RetailDRow>& retailDDef()
{
    using R = RetailDRow;
    // JvdPrice is not marked for rounding, unlike the other prices and amounts of the line, so it
    // is stored exactly as the row holds it.
    static const TableDef<R> def{"RetailD", "row_id", &R::row_id, {
        {"JvdFlow_id", &R::JvdFlow_id},
        {"JvdFlow_no", &R::JvdFlow_no},
        {"JvdBranchNo", &R::JvdBranchNo},
        {"JvdMercherdiseNo", &R::JvdMercherdiseNo},
        {"JvdSprice", &R::JvdSprice, true},
        {"JvdSalePrice", &R::JvdSalePrice, true},
        {"JvdSaleQty", &R::JvdSaleQty, true},
        {"JvdSaleMoney", &R::JvdSaleMoney, true},
        {"JvdSellWay", &R::JvdSellWay},
        {"JvdUserID", &R::JvdUserID},
        {"JvdSaleMan", &R::JvdSaleMan},
        {"JvdMajorSup", &R::JvdMajorSup},
        {"JvdShoppeNo", &R::JvdShoppeNo},
        {"JvdPrice", &R::JvdPrice},
        {"JvdUserDate", &R::JvdUserDate},
        {"JvdRemotFlag", &R::JvdRemotFlag},
        {"JvdTransNo", &R::JvdTransNo},
    }};
    return def;
}

const TableDef<RetailTempRow>& retailTempDef()
{
    using R = RetailTempRow;
    // No column is marked for rounding, so quantities, prices and sums of the current lines keep
    // their full precision. ID is left to the database and read back into the row, which lets
    // update() and remove() address one line.
    static const TableDef<R> def{"RetailTemp", "ID", &R::ID, {
        {"NO", &R::NO},
        {"g_BarCode", &R::g_BarCode},
        {"g_SelDefCode", &R::g_SelDefCode},
        {"g_Name", &R::g_Name},
        {"g_ClassNO", &R::g_ClassNO},
        {"g_Qty", &R::g_Qty},
        {"g_Price", &R::g_Price},
        {"g_Sum", &R::g_Sum},
        {"g_SalePrice", &R::g_SalePrice},
        {"g_SpecPrice", &R::g_SpecPrice},
        {"g_CardPrice", &R::g_CardPrice},
        {"g_Discount", &R::g_Discount},
        {"g_PriceType", &R::g_PriceType},
        {"g_Unit", &R::g_Unit},
        {"g_Size", &R::g_Size},
        {"g_Counter", &R::g_Counter},
        {"g_MainSupcust", &R::g_MainSupcust},
        {"g_InPrice", &R::g_InPrice},
    }};
    return def;
}

const TableDef<HungUpMRow>& hungUpMDef()
{
    using R = HungUpMRow;
    // Without an automatic key a row is addressed by FlowNO, and append() has no number to hand
    // back.
    static const TableDef<R> def{"HungUpM", nullptr, nullptr, {
        {"FlowNO", &R::FlowNO},
        {"g_Discount", &R::g_Discount},
        {"Operator", &R::Operator},
        {"Storage", &R::Storage},
        {"OperateTime", &R::OperateTime},
        {"Sum", &R::Sum},
    }};
    return def;
}

const TableDef<HungUpDRow>& hungUpDDef()
{
    using R = HungUpDRow;
    // FlowNO is what ties these lines to their HungUpM row. The schema declares no foreign key, so
    // the database does not enforce that tie.
    static const TableDef<R> def{"HungUpD", "ID", &R::ID, {
        {"FlowNO", &R::FlowNO},
        {"g_BarCode", &R::g_BarCode},
        {"g_Name", &R::g_Name},
        {"g_ClassNO", &R::g_ClassNO},
        {"g_Qty", &R::g_Qty},
        {"g_Price", &R::g_Price},
        {"g_Sum", &R::g_Sum},
        {"g_SalePrice", &R::g_SalePrice},
        {"g_SpecPrice", &R::g_SpecPrice},
        {"g_CardPrice", &R::g_CardPrice},
        {"g_Discount", &R::g_Discount},
        {"g_PriceType", &R::g_PriceType},
        {"g_SelDefCode", &R::g_SelDefCode},
        {"g_Unit", &R::g_Unit},
        {"g_Size", &R::g_Size},
        {"g_Counter", &R::g_Counter},
        {"g_MainSupcust", &R::g_MainSupcust},
        {"g_InPrice", &R::g_InPrice},
    }};
    return def;
}

const TableDef<RetailPresentRow>& retailPresentDef()
{
    using R = RetailPresentRow;
    // No automatic key here either; where order matters, the queries below use SQLite's rowid.
    static const TableDef<R> def{"Retail_Present", nullptr, nullptr, {
        {"item_no", &R::item_no},
        {"sale_qty", &R::sale_qty},
        {"gift_item", &R::gift_item},
        {"gift_qty", &R::gift_qty},
    }};
    return def;
}

const TableDef<CurPresentRow>& curPresentDef()
{
    using R = CurPresentRow;
    // AboutID and AboutItem are stored as the caller gives them; the schema does not check that
    // they point to an existing line.
    static const TableDef<R> def{"curPresent", "ID", &R::ID, {
        {"NO", &R::NO},
        {"AboutID", &R::AboutID},
        {"AboutItem", &R::AboutItem},
        {"g_BarCode", &R::g_BarCode},
        {"g_Name", &R::g_Name},
        {"g_SelDefCode", &R::g_SelDefCode},
        {"g_ClassNO", &R::g_ClassNO},
        {"g_Unit", &R::g_Unit},
        {"g_Size", &R::g_Size},
        {"g_Qty", &R::g_Qty},
        {"g_Price", &R::g_Price},
        {"g_Sum", &R::g_Sum},
        {"g_SalePrice", &R::g_SalePrice},
        {"g_SpecPrice", &R::g_SpecPrice},
        {"g_CardPrice", &R::g_CardPrice},
        {"g_Discount", &R::g_Discount},
        {"g_PriceType", &R::g_PriceType},
        {"g_Counter", &R::g_Counter},
        {"g_MainSupcust", &R::g_MainSupcust},
        {"g_InPrice", &R::g_InPrice},
    }};
    return def;
}

} // namespace

// ---- Setting

std::optional<SettingRow> SettingTable::first() const
{
    // Should the table hold several rows, the one with the lowest rowid counts, the same choice
    // save() makes. An empty table gives nullopt rather than a row of defaults.
    auto rows = selectRows(m_db, settingDef(), QStringLiteral("order by rowid limit 1"));
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

// Keeps the settings in one row: the first is overwritten in every column, or inserted when there
// is none. A caller who wants to change one setting should therefore start from the row first()
// returned, otherwise the other columns are replaced by whatever the struct holds.
void SettingTable::save(const SettingRow& row)
{
    const auto& def = settingDef();
    // Looking for the row and writing it belong in one transaction, so that the choice between
    // insert and update still holds when the write happens.
    atomically(m_db, [&] {
        const QVariant rowId = m_db.scalar(QStringLiteral("select rowid from Setting order by rowid limit 1"));
        // An invalid variant stands for no row found, which is different from a row with some
        // value.
        if (!rowId.isValid()) {
            insertRow(m_db, def, row);
            // The value is not used; it gives this path the same return type as the update below,
            // which atomically() needs.
            return 0;
        }
        QStringList assignments;
        for (const auto& f : def.fields)
            assignments << QStringLiteral("%1 = ?").arg(QLatin1String(f.name));
        QVariantList params = valuesOf(def, row);
        // Last in the list, to match the "rowid = ?" at the end of the statement.
        params << rowId;
        return m_db.exec(
            QStringLiteral("update Setting set %1 where rowid = ?").arg(assignments.join(QLatin1String(", "))),
            params);
    });
}

// ---- RetailM

qint64 RetailMTable::append(const RetailMRow& row)
{
    return insertRow(m_db, retailMDef(), row);
}

// Ordering by flow number keeps the rows of one sale next to each other, and row_id keeps them in
// the order they were written. The numbers are text, so "10" sorts before "9"; the order is
// numeric just for numbers of equal length.
std::vector<RetailMRow> RetailMTable::unsent() const
{
    return selectRows(m_db, retailMDef(), QStringLiteral("where send_success = 0 order by JvdFlow_no asc, row_id asc"));
}

// A sale may have several rows here, returned in the order they were written. The column compares
// without regard to case, so "a1" also finds "A1". An unknown number gives an empty list.
std::vector<RetailMRow> RetailMTable::rowsOfSale(const QString& flowNo) const
{
    return selectRows(m_db, retailMDef(), QStringLiteral("where JvdFlow_no = ? order by row_id"), {flowNo});
}

// row_id is the primary key, so there is one row or none.
std::optional<RetailMRow> RetailMTable::byRowId(qint64 rowId) const
{
    auto rows = selectRows(m_db, retailMDef(), QStringLiteral("where row_id = ?"), {qlonglong(rowId)});
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

std::vector<RetailMRow> RetailMTable::sentBefore(const QDateTime& limit) const
{
    // Dates are stored as "yyyy-MM-dd HH:mm:ss.zzz", where text order equals time order. The limit
    // itself is excluded, and a row without a date does not match, since a comparison with NULL is
    // not true.
    return selectRows(m_db, retailMDef(), QStringLiteral("where send_success = 1 and JvdUserDate < ? order by row_id"),
                      {limit});
}

std::vector<RetailMRow> RetailMTable::all() const
{
    return selectRows(m_db, retailMDef(), QStringLiteral("order by row_id"));
}

// Works on row ids rather than sale numbers, so rows added to the same sale after the caller read
// its list stay unsent. The count covers the rows matched, including those already marked.
int RetailMTable::markSentByRowIds(const std::vector<qint64>& rowIds)
{
    return execForIds(m_db, QStringLiteral("update RetailM set send_success = 1 where row_id in (%1)"), rowIds);
}

// Removes the RetailM rows alone and does not look at send_success; choosing rows that may go, for
// instance from sentBefore(), is the caller's part. The lines in RetailD need deleteSale().
int RetailMTable::deleteByRowIds(const std::vector<qint64>& rowIds)
{
    return execForIds(m_db, QStringLiteral("delete from RetailM where row_id in (%1)"), rowIds);
}

// ---- RetailD

qint64 RetailDTable::append(const RetailDRow& row)
{
    return insertRow(m_db, retailDDef(), row);
}

// Lines come back in the order they were stored. An empty result is possible for a sale that has
// RetailM rows, as nothing in the schema ties the two tables together.
std::vector<RetailDRow> RetailDTable::linesOfSale(const QString& flowNo) const
{
    return selectRows(m_db, retailDDef(), QStringLiteral("where JvdFlow_no = ? order by row_id"), {flowNo});
}

std::vector<RetailDRow> RetailDTable::all() const
{
    return selectRows(m_db, retailDDef(), QStringLiteral("order by row_id"));
}

// Deletes the lines of the sale and returns how many there were; the rows in RetailM stay. To
// remove both or neither, the caller wraps the two calls in one transaction.
int RetailDTable::deleteSale(const QString& flowNo)
{
    return m_db.exec(QStringLiteral("delete from RetailD where JvdFlow_no = ?"), {flowNo});
}

// ---- sale numbers in use

QString SaleNumberInUseSql()
{
    // A number counts as taken when a stored sale, a stored line or a hung-up sale carries it.
    // Each "exists" ends at its first match, and all three columns have an index. The three '?'
    // take the same number, so a caller of the bare statement must bind it three times.
    return QStringLiteral("select exists (select 1 from RetailM where JvdFlow_no = ?)"
                          " or exists (select 1 from RetailD where JvdFlow_no = ?)"
                          " or exists (select 1 from HungUpM where FlowNO = ?)");
}

bool SaleNumberInUse(const qpos::LocalDatabase& db, const QString& flowNo)
{
    // The statement yields 1 or 0. This is a look, not a reservation: the number stays free for
    // others until a row with it is written.
    return db.scalar(SaleNumberInUseSql(), {flowNo, flowNo, flowNo}).toLongLong() != 0;
}

// ---- RetailTemp
//
// A new line does not wait for the disk: one is stored at every scan, and a sync would cost more
// than the rest of the scan. It survives the program's end; a power cut may take the last lines
// scanned while the customer is still at the till (the screen shows what was kept). Every other
// change waits: a changed price, a cancel or the emptying after a checkout that a power cut undid
// would bring back a line that was dealt with, and a sale could be charged twice.

qint64 RetailTempTable::append(const RetailTempRow& row)
{
    // Has to be a named variable: it lives until the function returns and so covers the insert,
    // while an unnamed temporary would be gone before the insert ran.
    const qpos::DiskWaitSpared spared(m_db);
    return insertRow(m_db, retailTempDef(), row);
}

void RetailTempTable::update(const RetailTempRow& row)
{
    // Exactly one row must change. A count of 0 means the line with this ID no longer exists, and
    // throwing keeps a changed price or quantity from being lost without notice.
    if (updateRow(m_db, retailTempDef(), row) != 1)
        throw qpos::LocalDbError(QStringLiteral("RetailTemp 中没有行 %1").arg(row.ID));
}

std::vector<RetailTempRow> RetailTempTable::all() const
{
    // The automatic ID grows with each insert, so this is the order in which the lines were added,
    // whatever NO holds.
    return selectRows(m_db, retailTempDef(), QStringLiteral("order by ID"));
}

int RetailTempTable::count() const
{
    return countRows(m_db, "RetailTemp");
}

void RetailTempTable::remove(qint64 id)
{
    // An ID that does not exist is no error here, unlike in update(): the line is gone either way.
    // The remaining rows keep their NO.
    m_db.exec(QStringLiteral("delete from RetailTemp where ID = ?"), {id});
}

void RetailTempTable::deleteAll()
{
    m_db.exec(QStringLiteral("delete from RetailTemp"));
}

// ---- HungUpM / HungUpD

void HungUpMTable::append(const HungUpMRow& row)
{
    insertRow(m_db, hungUpMDef(), row);
}

std::vector<HungUpMRow> HungUpMTable::all() const
{
    // Highest flow number first, compared as text.
    return selectRows(m_db, hungUpMDef(), QStringLiteral("order by FlowNO desc"));
}

int HungUpMTable::count() const
{
    return countRows(m_db, "HungUpM");
}

void HungUpMTable::deleteAll()
{
    // Empties the HungUpM rows alone; the lines go with HungUpDTable::deleteAll().
    m_db.exec(QStringLiteral("delete from HungUpM"));
}

int HungUpMTable::remove(const QString& flowNo)
{
    // Returns the number of rows removed, 0 when the number is unknown. The matching lines need
    // deleteLinesOf(), in the same transaction if one must not survive without the other.
    return m_db.exec(QStringLiteral("delete from HungUpM where FlowNO = ?"), {flowNo});
}

// Row and lines of a hung-up sale are stored by separate calls, so a caller who wants them
// complete opens the transaction around both.
qint64 HungUpDTable::append(const HungUpDRow& row)
{
    return insertRow(m_db, hungUpDDef(), row);
}

std::vector<HungUpDRow> HungUpDTable::linesOf(const QString& flowNo) const
{
    // Order of storing, so the lines come back in the sequence in which they were hung up.
    return selectRows(m_db, hungUpDDef(), QStringLiteral("where FlowNO = ? order by ID"), {flowNo});
}

int HungUpDTable::count() const
{
    return countRows(m_db, "HungUpD");
}

void HungUpDTable::deleteAll()
{
    m_db.exec(QStringLiteral("delete from HungUpD"));
}

int HungUpDTable::deleteLinesOf(const QString& flowNo)
{
    // Returns how many lines were removed; 0 means there were none under this number.
    return m_db.exec(QStringLiteral("delete from HungUpD where FlowNO = ?"), {flowNo});
}

// ---- Retail_Present

void RetailPresentTable::append(const RetailPresentRow& row)
{
    insertRow(m_db, retailPresentDef(), row);
}

std::optional<RetailPresentRow> RetailPresentTable::find(const QString& itemNo) const
{
    // Nothing in the schema keeps item_no unique. When an item appears more than once, the row
    // stored first is taken, so the answer does not depend on the order the index happens to
    // deliver. The comparison ignores case.
    auto rows = selectRows(m_db, retailPresentDef(), QStringLiteral("where item_no = ? order by rowid limit 1"),
                           {itemNo});
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

std::vector<RetailPresentRow> RetailPresentTable::all() const
{
    // By rowid, which puts the row find() would choose ahead of its duplicates.
    return selectRows(m_db, retailPresentDef(), QStringLiteral("order by rowid"));
}

int RetailPresentTable::count() const
{
    return countRows(m_db, "Retail_Present");
}

void RetailPresentTable::deleteAll()
{
    m_db.exec(QStringLiteral("delete from Retail_Present"));
}

// ---- curPresent

qint64 CurPresentTable::append(const CurPresentRow& row)
{
    // Returns the new ID. Unlike a line in RetailTemp, this insert goes without DiskWaitSpared.
    return insertRow(m_db, curPresentDef(), row);
}

std::vector<CurPresentRow> CurPresentTable::all() const
{
    return selectRows(m_db, curPresentDef(), QStringLiteral("order by ID"));
}

int CurPresentTable::count() const
{
    return countRows(m_db, "curPresent");
}

void CurPresentTable::deleteAll()
{
    // Independent of RetailTemp: emptying one table leaves the other as it is, so a caller who
    // finishes a sale has to clear both.
    m_db.exec(QStringLiteral("delete from curPresent"));
}
