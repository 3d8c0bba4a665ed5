#include "TableCopies.h"

#include "AdoXml.h"
#include "MemTable.h"
#include "PasswordHash.h"
#include "ProgramExit.h"
#include "Prompter.h"
#include "ServerConnection.h"
#include "StationConfig.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QFileInfo>
#include <exception>

namespace {

constexpr const char* kGoodsQuery =
    "select JvdMercherdiseNo,JvdMercherdiseSecondNo,JvdMercherdiseName,JvdMercherdiseClassNo,JvdUnit_no,"
    "JvdMercherdiseSize,JvdPrice,JvdSalePrice,JvdBigMercherdiseNo,JvdBigInvolveQty,JvdBigParentPrice,"
    "JvdMercherdiseCounter,JvdVipPrice,JvdMajorSup from JvdBasicMercherdise";
constexpr const char* kMemberCardQuery =
    "select JvdSaveCardID,JvdCardType,JvdVipTax,JvdCardStatus,JvdVipStartDate,JvdVipEndDate from JvdPosVipCard";
constexpr const char* kClassQuery =
    "select * from JvdBasicClass where JvdMercherdiseFlag =0  order by JvdMercherdiseClassNo";

const std::array<TableSlot, TableSlotCount> kSlots = {{
    {"JvdSysConfig", "系统信息表", nullptr, true, "JvdSysVarID"},
    {"JvdBasicCoin", "币种表", nullptr, true, nullptr},
    {"JvdBasicStore", "机构仓库表", nullptr, true, nullptr},
    {"JvdBasicMercherdise", "商品资料表", kGoodsQuery, true, "JvdMercherdiseNo"},
    {"JvdBasicPay", "付款方式表", nullptr, true, nullptr},
    {"JvdPosCasherInfo", "收银员表", nullptr, true, "JvdCashID"},
    {"JvdPosSpecialPrice", "特价表", nullptr, false, "JvdMercherdiseNo"},
    {"JvdPosCounterInfo", "前台柜台表", nullptr, false, nullptr},
    {},
    {"JvdPosVipCard", "会员卡表", kMemberCardQuery, false, "JvdSaveCardID"},
    {"JvdBasicMultiCode", "一品多码表", nullptr, false, "JvdSecondNo"},
    {"JvdSysSalePromote", "系统促销表", nullptr, false, nullptr},
    {"JvdPosVipCardlx", "会员卡类型表", nullptr, false, nullptr},
    {"JvdBasicClass", "商品类别表", kClassQuery, false, nullptr},
    {"JvdPosTrader", "营业员信息表", nullptr, false, nullptr},
}};

constexpr int kMsgNoRows = 64975;
constexpr int kMsgCopyFailed = 64944;
constexpr int kMsgFileMissing = 64946;
constexpr int kMsgFileBroken = 64947;

// Fatal errors of the copy and the load end the program with this code.
constexpr int kFatalExitCode = 1;

[[noreturn]] void endProgram(QWidget* owner, int message, const QString& arg)
{
    ShowMsg(message, {arg}, qpos::PromptIcon::Stop, qpos::PromptButtons::Ok, owner);
    LoginOK = false;
    throw qpos::ProgramExit{kFatalExitCode};
}

// The cashier file keeps only hashes: a plain password from the back office is hashed, a hash stays.
void hashPasswords(qpos::MemTable& cashiers, int iterations)
{
    const int column = cashiers.columnIndex(u"JvdCashPass");
    if (column < 0)
        return;
    for (int row = 0; row < cashiers.rowCount(); ++row)
        cashiers.setValue(row, column, qpos::password_hash::normalise(cashiers.text(row, column).trimmed(), iterations));
}

} // namespace

const std::array<TableSlot, TableSlotCount>& TableSlots() { return kSlots; }

QString TableSlotLabel(int slot)
{
    const TableSlot& s = kSlots.at(slot);
    return s.vacant() ? QString() : QString::fromUtf8(s.label);
}

QString TableSlotQuery(int slot)
{
    const TableSlot& s = kSlots.at(slot);
    if (s.vacant())
        return {};
    if (s.query)
        return QString::fromLatin1(s.query);
    return QStringLiteral("select * from ") + QLatin1String(s.table);
}

QString TableFileName(int slot)
{
    const TableSlot& s = kSlots.at(slot);
    return s.vacant() ? QString() : QLatin1String(s.table) + QStringLiteral(".DLL");
}

QString TableFilePath(const QString& appPath, int slot)
{
    return appPath + QStringLiteral("ZelkDLL/") + TableFileName(slot);
}

bool ReadMemberCardSwitch(qpos::ServerConnection& server)
{
    const qpos::MemTable result = server.queryTable(
        QStringLiteral("select JvdVarValue from JvdSysConfig where JvdSysVarID = 'pos_load_vip' limit 1"));
    // Compared as stored: " 1" or "1 " turn the switch off.
    return result.isEmpty() || result.text(0, 0) == QLatin1String("1");
}

void CopyServerTables(qpos::ServerConnection& server, const QString& appPath, bool memberCardSwitch,
                      QWidget* owner)
{
    const int hashIterations = Station().passwordHashIterations;
    for (int slot = 0; slot < TableSlotCount; ++slot) {
        const TableSlot& s = kSlots[slot];
        if (s.vacant())
            continue;
        const QString path = TableFilePath(appPath, slot);
        // Without the switch the member cards of an earlier login stay (the table is large).
        if (slot == MemberCardTableSlot && !memberCardSwitch && QFileInfo::exists(path))
            continue;

        qpos::MemTable table;
        bool emptyRequired = false;
        try {
            table = server.queryTable(TableSlotQuery(slot));
            emptyRequired = s.rowsRequired && table.isEmpty();
            if (!emptyRequired) {
                if (slot == CashierTableSlot)
                    hashPasswords(table, hashIterations);
                qpos::ado_xml::save(table, path);
            }
        } catch (const std::exception&) {
            // The cause may carry server text; the message names the table only.
            endProgram(owner, kMsgCopyFailed, TableSlotLabel(slot));
        }
        if (emptyRequired)
            endProgram(owner, kMsgNoRows, TableSlotLabel(slot));
    }
}

void LoadTableCopies(const QString& appPath, const TableCopyTargets& targets, QWidget* owner)
{
    for (int slot = 0; slot < TableSlotCount; ++slot) {
        const TableSlot& s = kSlots[slot];
        if (s.vacant())
            continue;
        const QString path = TableFilePath(appPath, slot);
        int failure = 0;
        if (!QFileInfo::exists(path)) {
            failure = kMsgFileMissing;
        } else {
            try {
                qpos::MemTable loaded = qpos::ado_xml::load(path);
                if (s.keyColumn) {
                    const int column = loaded.columnIndex(QString::fromLatin1(s.keyColumn));
                    if (column >= 0)
                        loaded.buildIndex(column);
                }
                if (qpos::MemTable* target = targets[slot])
                    *target = std::move(loaded);
            } catch (const std::exception&) {
                failure = kMsgFileBroken;
            }
        }
        if (failure) {
            IsClosing = true;
            endProgram(owner, failure, TableFileName(slot));
        }
    }
}

QStringList SaveTableCopies(const QString& appPath, const std::array<const qpos::MemTable*, TableSlotCount>& tables,
                            const TableSaveProgress& afterSlot)
{
    QStringList failed;
    for (int slot = 0; slot < TableSlotCount; ++slot) {
        if (kSlots[slot].vacant() || slot == TraderTableSlot)
            continue;
        const QString path = TableFilePath(appPath, slot);
        bool saved = false;
        if (const qpos::MemTable* table = tables[slot]) {
            try {
                qpos::ado_xml::save(*table, path);
                saved = true;
            } catch (const std::exception&) {
            }
        }
        if (!saved)
            failed << path;
        if (afterSlot)
            afterSlot(slot, path, saved);
    }
    return failed;
}
