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

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include <malloc.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kGoodsQuery =
    "select JvdMercherdiseNo,JvdMercherdiseSecondNo,JvdMercherdiseName,JvdMercherdiseClassNo,JvdUnit_no,"
    "JvdMercherdiseSize,JvdPrice,JvdSalePrice,JvdBigMercherdiseNo,JvdBigInvolveQty,JvdBigParentPrice,"
    "JvdMercherdiseCounter,JvdVipPrice,JvdMajorSup from JvdBasicMercherdise order by JvdMercherdiseNo";
// The goods lookup takes the first matching row of these copies; the back office's lookup takes the
// first in the same order, so both answer alike.
constexpr const char* kSpecialPriceQuery = "select * from JvdPosSpecialPrice order by JvdSPID";
constexpr const char* kMemberCardQuery =
    "select JvdSaveCardID,JvdCardType,JvdVipTax,JvdCardStatus,JvdVipStartDate,JvdVipEndDate from JvdPosVipCard";
constexpr const char* kClassQuery =
    "select * from JvdBasicClass where JvdMercherdiseFlag =0  order by JvdMercherdiseClassNo";

const std::array<TableSlot, TableSlotCount> kSlots = {{
    {"JvdSysConfig", "系统信息表", nullptr, true, "JvdSysVarID"},
    {"JvdBasicCoin", "币种表", nullptr, true, nullptr},
    {"JvdBasicStore", "机构仓库表", nullptr, true, nullptr},
    {"JvdBasicMercherdise", "商品资料表", kGoodsQuery, true, "JvdMercherdiseNo",
     "JvdBigMercherdiseNo,JvdMercherdiseSecondNo"},
    {"JvdBasicPay", "付款方式表", nullptr, true, nullptr},
    {"JvdPosCasherInfo", "收银员表", nullptr, true, "JvdCashID"},
    {"JvdPosSpecialPrice", "特价表", kSpecialPriceQuery, false, "JvdMercherdiseNo"},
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

// The slots (8 is vacant) in the order the side-by-side copy and load start them: the tables that are
// large in a shop first, so they do not start last and leave the other threads idle at the end.
constexpr std::array<int, TableSlotCount> kLargestFirst = {9, 3, 10, 6, 13, 5, 14, 0, 7, 11, 12, 2, 1, 4, 8};

// Connections of their own beside the caller's: four copies at once keep the big tables apart
// without crowding the server.
constexpr int kCopyWorkers = 3;
// Threads of the load, the caller's included: the big files each get one, the small ones follow.
constexpr int kLoadThreads = 3;

// Runs work(0) on the calling thread and work(1) .. work(extra) on threads of their own, and waits for
// all of them. `work` must not throw. The work is shared through a queue: a thread that does not
// start leaves its share to the others.
template <class Work>
void runSideBySide(int extra, const Work& work)
{
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 1; i <= extra; ++i) {
        threads.emplace_back(QThread::create([&work, i] { work(i); }));
        threads.back()->start();
    }
    work(0);
    for (const std::unique_ptr<QThread>& t : threads)
        t->wait();
#ifdef __GLIBC__
    // What the threads freed (read buffers, copied tables) stays in their malloc arenas otherwise.
    if (extra > 0)
        ::malloc_trim(0);
#endif
}

// Lowers `target` to `value` when that is smaller.
void lowerTo(std::atomic<int>& target, int value)
{
    int current = target.load();
    while (value < current && !target.compare_exchange_weak(current, value)) {
    }
}

void syncFolder(const QString& folder)
{
    const QByteArray dir = QFile::encodeName(folder);
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A slot's copy written completely (and synced) beside its file, put in place later.
QString stagedPath(const QString& path)
{
    return path + QStringLiteral(".copy");
}

// Puts the staged copy in place. The file keeps the permissions of the one it replaces.
bool putInPlace(const QString& staged, const QString& path)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(path);
    struct stat st;
    if (::stat(to.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(from.constData(), st.st_mode & 07777);
    return ::rename(from.constData(), to.constData()) == 0;
}

enum class CopyOutcome { NotRun, Staged, NoRows, Failed };

} // namespace

QStringList TableSlot::searchedColumns() const
{
    QStringList columns;
    if (keyColumn)
        columns.append(QString::fromLatin1(keyColumn));
    if (otherKeyColumns)
        columns += QString::fromLatin1(otherKeyColumns).split(QLatin1Char(','));
    return columns;
}

const std::array<TableSlot, TableSlotCount>& TableSlots() { return kSlots; }

const std::array<int, TableSlotCount>& TableSlotsLargestFirst() { return kLargestFirst; }

int TableCopyThreads(int jobs)
{
    return 1 + std::clamp(std::min(QThread::idealThreadCount() - 1, jobs - 1), 0, kCopyWorkers);
}

int TableLoadThreads(int jobs)
{
    return 1 + std::clamp(std::min(QThread::idealThreadCount(), jobs) - 1, 0, kLoadThreads - 1);
}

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

namespace {

CopiedTables copyTables(qpos::ServerConnection& server, const qpos::ServerSettings& settings, const QString& appPath,
                        bool memberCardSwitch, QWidget* owner)
{
    const int hashIterations = Station().passwordHashIterations;

    std::vector<int> jobs;
    for (int slot : kLargestFirst) {
        if (kSlots[slot].vacant())
            continue;
        // Without the switch the member cards of an earlier login stay (the table is large).
        if (slot == MemberCardTableSlot && !memberCardSwitch && QFileInfo::exists(TableFilePath(appPath, slot)))
            continue;
        jobs.push_back(slot);
    }

    std::array<CopyOutcome, TableSlotCount> outcome;
    outcome.fill(CopyOutcome::NotRun);
    CopiedTables tables;
    std::atomic<size_t> next{0};
    // The lowest slot that failed so far: later slots are no longer worth copying.
    std::atomic<int> firstFailed{TableSlotCount};

    auto copySlot = [&](qpos::ServerConnection& connection, int slot) {
        try {
            qpos::MemTable table =
                connection.queryTable(TableSlotQuery(slot), {}, qpos::ServerConnection::Transfer::WhileRowsFlow);
            if (kSlots[slot].rowsRequired && table.isEmpty())
                return CopyOutcome::NoRows;
            if (slot == CashierTableSlot)
                hashPasswords(table, hashIterations);
            qpos::ado_xml::save(table, stagedPath(TableFilePath(appPath, slot)));
            tables[size_t(slot)] = std::move(table);
            return CopyOutcome::Staged;
        } catch (...) {
            return CopyOutcome::Failed;
        }
    };
    auto takeSlots = [&](qpos::ServerConnection& connection) {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const int slot = jobs[i];
            if (slot > firstFailed.load())
                continue;
            outcome[size_t(slot)] = copySlot(connection, slot);
            if (outcome[size_t(slot)] != CopyOutcome::Staged)
                lowerTo(firstFailed, slot);
        }
    };

    runSideBySide(TableCopyThreads(int(jobs.size())) - 1, [&](int worker) {
        if (worker == 0) {
            takeSlots(server);
            return;
        }
        if (next.load() >= jobs.size())
            return;
        try {
            qpos::ServerConnection own;
            own.open(settings);
            takeSlots(own);
        } catch (...) {
            // No connection of its own: the others copy its share.
        }
    });

    // Into place in slot order, up to the first slot that failed; every other staged copy goes.
    int failedSlot = -1;
    int message = 0;
    for (int slot = 0; slot < TableSlotCount; ++slot) {
        if (kSlots[slot].vacant())
            continue;
        const QString path = TableFilePath(appPath, slot);
        const bool copied = std::find(jobs.begin(), jobs.end(), slot) != jobs.end();
        if (failedSlot < 0 && copied) {
            switch (outcome[size_t(slot)]) {
            case CopyOutcome::Staged:
                if (putInPlace(stagedPath(path), path))
                    continue;
                message = kMsgCopyFailed;
                break;
            case CopyOutcome::NoRows: message = kMsgNoRows; break;
            case CopyOutcome::NotRun:   // cannot happen before the first failure; never taken as copied
            case CopyOutcome::Failed: message = kMsgCopyFailed; break;
            }
            failedSlot = slot;
        }
        QFile::remove(stagedPath(path));
        tables[size_t(slot)].reset();
    }
    syncFolder(appPath + QStringLiteral("ZelkDLL"));
    // The cause may carry server text; the message names the table only.
    if (failedSlot >= 0)
        endProgram(owner, message, TableSlotLabel(failedSlot));
    return tables;
}

} // namespace

CopiedTables CopyServerTables(qpos::ServerConnection& server, const qpos::ServerSettings& settings,
                              const QString& appPath, bool memberCardSwitch, QWidget* owner)
{
    return copyTables(server, settings, appPath, memberCardSwitch, owner);
}

void LoadTableCopies(const QString& appPath, const TableCopyTargets& targets, QWidget* owner, CopiedTables* copied)
{
    struct Loaded {
        std::optional<qpos::MemTable> table;
        int failure = 0;
    };
    std::array<Loaded, TableSlotCount> loaded;
    std::vector<int> jobs;
    for (int slot : kLargestFirst)
        if (!kSlots[slot].vacant())
            jobs.push_back(slot);
    std::atomic<size_t> next{0};
    std::atomic<int> firstFailed{TableSlotCount};

    auto loadSlot = [&](int slot) {
        const QString path = TableFilePath(appPath, slot);
        Loaded& result = loaded[size_t(slot)];
        std::optional<qpos::MemTable>* justCopied = copied ? &(*copied)[size_t(slot)] : nullptr;
        if (justCopied && justCopied->has_value()) {
            result.table = std::move(**justCopied);
            justCopied->reset();
            return;
        }
        if (!QFileInfo::exists(path)) {
            result.failure = kMsgFileMissing;
            return;
        }
        try {
            result.table = qpos::ado_xml::load(path);
        } catch (...) {
            result.failure = kMsgFileBroken;
        }
    };

    runSideBySide(TableLoadThreads(int(jobs.size())) - 1, [&](int) {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const int slot = jobs[i];
            if (slot > firstFailed.load())
                continue;
            loadSlot(slot);
            if (loaded[size_t(slot)].failure)
                lowerTo(firstFailed, slot);
        }
    });

    // Then the indexes, one column at a time, so that a table searched on several columns (the goods)
    // does not keep one thread busy while the others wait.
    struct IndexJob {
        int slot;
        int column;
    };
    std::vector<IndexJob> indexJobs;
    std::array<std::atomic<bool>, TableSlotCount> indexFailed{};
    for (int slot : jobs) {
        std::optional<qpos::MemTable>& table = loaded[size_t(slot)].table;
        if (!table || slot > firstFailed.load())
            continue;
        for (const QString& key : kSlots[slot].searchedColumns()) {
            const int column = table->columnIndex(key);
            if (column >= 0)
                indexJobs.push_back({slot, column});
        }
    }
    std::atomic<size_t> nextIndex{0};
    runSideBySide(TableLoadThreads(int(indexJobs.size())) - 1, [&](int) {
        for (size_t i = nextIndex++; i < indexJobs.size(); i = nextIndex++) {
            const IndexJob& job = indexJobs[i];
            try {
                loaded[size_t(job.slot)].table->buildIndex(job.column);
            } catch (...) {
                indexFailed[size_t(job.slot)] = true;
            }
        }
    });
    for (int slot = 0; slot < TableSlotCount; ++slot) {
        if (indexFailed[size_t(slot)]) {
            loaded[size_t(slot)].table.reset();
            loaded[size_t(slot)].failure = kMsgFileBroken;
        }
    }

    for (int slot = 0; slot < TableSlotCount; ++slot) {
        if (kSlots[slot].vacant())
            continue;
        Loaded& result = loaded[size_t(slot)];
        if (!result.table) {
            IsClosing = true;
            endProgram(owner, result.failure ? result.failure : kMsgFileBroken, TableFileName(slot));
        }
        if (qpos::MemTable* target = targets[slot])
            *target = std::move(*result.table);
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
