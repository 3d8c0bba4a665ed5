/*
 * Holds the SQL for the station's tables and turns it into a finished database file on disk. The
 * schema goes in through one transaction that also stamps the version, while the upgrade is a
 * separate step for files that already exist. A new file passes through fixed stages: build under
 * a temporary name, end the connection object, sync the contents, link to the final name, drop the
 * temporary name, sync the folder. That order lets the final name appear only once the contents
 * behind it are on disk. File system failures become exceptions that carry the path and the
 * system's own reason.
 */
#include "LocalSchema.h"

#include "LocalDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Text columns compare without regard to case, as the station's lookups always have.
constexpr const char* kSchema = R"sql(
create table Setting (
  Pos_NO text collate nocase,
  BillPrinterType text collate nocase,
  BillPrinterInterface text collate nocase,
  CustomerScreenType text collate nocase,
  CustomerScreenInterface text collate nocase,
  PrintMode text collate nocase,
  Key_Quantity text, Key_Price text, Key_SelfDefCode text, Key_Undo text, Key_Zap text,
  Key_Discount text, Key_HangUp text, Key_GoodsReturn text, Key_Present text, Key_CheckOut text,
  Key_RMB text, Key_HK text, Key_Dollar text, Key_Check text, Key_CreditCard text,
  Key_OpenMoneyBox text, Key_MemberCard text, Key_Loss text, Key_Department text,
  Key_PaymentForm text,
  Key_MyLocate text, Key_ChangePassword text, Key_CounterNO text, Key_SaveCard text, Key_Zzzs text,
  IsWindowPrint integer not null default 0 check (IsWindowPrint in (0, 1)),
  IsPrintCode integer not null default 0 check (IsPrintCode in (0, 1)),
  Key_huanhuo text,
  PrintName text collate nocase
);

create table RetailM (
  row_id integer primary key autoincrement,
  JvdFlow_id integer,
  JvdFlow_no text collate nocase,
  JvdSaleAmount real,
  JvdBranchNo text collate nocase,
  JvdPayWay text collate nocase,
  JvdSellWay text collate nocase,
  JvdCardNo text collate nocase,
  JvdVipNo text collate nocase,
  JvdCoinNo text collate nocase,
  JvdCoinRate real,
  JvdCustomerAmount real,
  JvdPayAmount real,
  JvdUserDate text,
  JvdUserID text collate nocase,
  JvdShoppeNo text collate nocase,
  JvdSaleMan text collate nocase,
  JvdMemo text collate nocase,
  JvdSourceSheetNo text collate nocase,
  JvdRemotFlag text collate nocase,
  JvdExchangeFlage text collate nocase,
  send_success integer not null default 0 check (send_success in (0, 1)),
  JvdTransNo integer
);
create index RetailM_sale on RetailM (JvdFlow_no, JvdPayWay);
create index RetailM_unsent on RetailM (send_success, JvdFlow_no);
create index RetailM_date on RetailM (JvdUserDate);

create table RetailD (
  row_id integer primary key autoincrement,
  JvdFlow_id integer,
  JvdFlow_no text collate nocase,
  JvdBranchNo text collate nocase,
  JvdMercherdiseNo text collate nocase,
  JvdSprice real,
  JvdSalePrice real,
  JvdSaleQty real,
  JvdSaleMoney real,
  JvdSellWay text collate nocase,
  JvdUserID text collate nocase,
  JvdSaleMan text collate nocase,
  JvdMajorSup text collate nocase,
  JvdShoppeNo text collate nocase,
  JvdPrice real,
  JvdUserDate text,
  JvdRemotFlag text collate nocase,
  JvdTransNo integer
);
create index RetailD_sale on RetailD (JvdFlow_no);

create table RetailTemp (
  ID integer primary key autoincrement,
  NO integer,
  g_BarCode text collate nocase,
  g_SelDefCode text collate nocase,
  g_Name text collate nocase,
  g_ClassNO text collate nocase,
  g_Qty real,
  g_Price real,
  g_Sum real,
  g_SalePrice real,
  g_SpecPrice real,
  g_CardPrice real,
  g_Discount real,
  g_PriceType integer,
  g_Unit text collate nocase,
  g_Size text collate nocase,
  g_Counter text collate nocase,
  g_MainSupcust text collate nocase,
  g_InPrice real
);

create table HungUpM (
  FlowNO text collate nocase,
  g_Discount real,
  Operator text collate nocase,
  Storage text collate nocase,
  OperateTime text,
  Sum real
);
create index HungUpM_sale on HungUpM (FlowNO);

create table HungUpD (
  ID integer primary key autoincrement,
  FlowNO text collate nocase,
  g_BarCode text collate nocase,
  g_Name text collate nocase,
  g_ClassNO text collate nocase,
  g_Qty real,
  g_Price real,
  g_Sum real,
  g_SalePrice real,
  g_SpecPrice real,
  g_CardPrice real,
  g_Discount real,
  g_PriceType integer,
  g_SelDefCode text collate nocase,
  g_Unit text collate nocase,
  g_Size text collate nocase,
  g_Counter text collate nocase,
  g_MainSupcust text collate nocase,
  g_InPrice real
);
create index HungUpD_sale on HungUpD (FlowNO);

create table Retail_Present (
  item_no text collate nocase,
  sale_qty real,
  gift_item text collate nocase,
  gift_qty text collate nocase
);
create index Retail_Present_item on Retail_Present (item_no);

create table curPresent (
  ID integer primary key autoincrement,
  NO integer,
  AboutID integer,
  AboutItem text collate nocase,
  g_BarCode text collate nocase,
  g_Name text collate nocase,
  g_SelDefCode text collate nocase,
  g_ClassNO text collate nocase,
  g_Unit text collate nocase,
  g_Size text collate nocase,
  g_Qty real,
  g_Price real,
  g_Sum real,
  g_SalePrice real,
  g_SpecPrice real,
  g_CardPrice real,
  g_Discount real,
  g_PriceType integer,
  g_Counter text collate nocase,
  g_MainSupcust text collate nocase,
  g_InPrice real
);
)sql";

// The error number comes in as an argument instead of being read from errno here, because building
// the strings may make calls that change errno. The result reads as action, path, a full-width
// colon and the system's text for the error.
std::runtime_error systemError(const QString& what, const QString& path, int error)
{
    return std::runtime_error(
        QStringLiteral("%1 %2：%3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))).toStdString());
}

// Serves files and folders alike: the caller's flags decide how the path is opened, and fsync then
// works on the descriptor. Both a failed open and a failed fsync throw, so returning means the
// system reported the data as written out.
void syncPath(const QString& path, int flags)
{
    // O_CLOEXEC keeps the descriptor from leaking into a program started by another thread in the
    // meantime.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        throw systemError(QStringLiteral("无法打开"), path, errno);
    const int rc = ::fsync(fd);
    // Saved before close(), which may overwrite errno; the descriptor is closed on the failing
    // path too, ahead of the throw.
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw systemError(QStringLiteral("无法写入磁盘"), path, error);
}

// Takes away the database file together with the journal, write-ahead log and shared-memory files
// SQLite may keep beside it. Results are ignored because some of these files normally do not
// exist, and because this also runs while another exception is being handled.
void removeQuietly(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

// The separator is added just when a non-empty folder lacks one: "/opt/pos" and "/opt/pos/" both
// give "/opt/pos/ZelkDLL/ZelkPos.Dll". An empty appPath gives a path relative to the working
// directory rather than one at the root.
QString LocalDatabasePath(const QString& appPath)
{
    QString folder = appPath;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("ZelkDLL/ZelkPos.Dll");
}

const QStringList& LocalTableNames()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. A table added to kSchema has to be added here by hand, at the same position.
    static const QStringList names = {
        QStringLiteral("Setting"),    QStringLiteral("RetailM"), QStringLiteral("RetailD"),
        QStringLiteral("RetailTemp"), QStringLiteral("HungUpM"), QStringLiteral("HungUpD"),
        QStringLiteral("Retail_Present"), QStringLiteral("curPresent"),
    };
    return names;
}

QString LocalSchemaSql()
{
    return QString::fromUtf8(kSchema);
}

// Tables, indexes and version number are committed together, so a version stamp does not stand
// without its tables. The script says plain "create table", so running it on a database that
// already has one of these tables fails instead of skipping it.
void createLocalSchema(qpos::LocalDatabase& db)
{
    qpos::LocalTransaction tx(db);
    db.execScript(LocalSchemaSql());
    db.execScript(QStringLiteral("pragma user_version = %1;").arg(LocalSchemaVersion));
    tx.commit();
}

// "if not exists" makes this repeatable: a database that already has the index is left as it is.
// The definition must stay the same as the one in kSchema, or new and upgraded databases would
// differ. The version number is not touched here.
void upgradeLocalSchema(qpos::LocalDatabase& db)
{
    db.execScript(QStringLiteral("create index if not exists HungUpM_sale on HungUpM (FlowNO);"));
}

void createLocalDatabase(const QString& path, const QByteArray& key,
                         const std::function<void(qpos::LocalDatabase&)>& fill)
{
    const QFileInfo target(path);
    // exists() follows symbolic links and answers false for one whose target is gone, so the link
    // itself is tested as well. This early check spares the building work; the link() call below
    // is what settles a race.
    if (target.exists() || target.isSymLink())
        throw LocalDatabaseExists(QStringLiteral("本地数据库 %1 已存在").arg(path).toStdString());
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("无法建立目录 %1").arg(folder).toStdString());

    // The temporary file lies in the target's own folder because a hard link cannot cross file
    // systems. Process id and a random number of eight hex digits keep two builders apart: process
    // 1234 might use ".ZelkPos.Dll.new-1234-00ab12cd".
    const QString temp = QStringLiteral("%1/.%2.new-%3-%4")
                             .arg(folder, target.fileName())
                             .arg(::getpid())
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    try {
        {
            // The inner block ends the life of db before the file is synced and linked, so neither
            // happens while this object is still working on it.
            qpos::LocalDatabase db(temp, key, qpos::LocalDatabase::OpenMode::CreateIfMissing);
            createLocalSchema(db);
            // The default argument is an empty function, and calling that would throw
            // std::bad_function_call. When given, it finds the tables already committed.
            if (fill)
                fill(db);
        }
        // Contents first, name second: with the link made before this sync, a power cut could
        // leave the final name on an incomplete file.
        syncPath(temp, O_RDONLY);
        // link() refuses an existing target, so a database that appeared meanwhile is kept.
        if (::link(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
            const int error = errno;
            // Another process may have made the target since the check at the top. It gets the
            // same exception as that check, so the caller handles one case.
            if (error == EEXIST)
                throw LocalDatabaseExists(QStringLiteral("本地数据库 %1 已存在").arg(path).toStdString());
            throw systemError(QStringLiteral("无法建立"), path, error);
        }
        // The file now has two names; removing the temporary one leaves the data in place under
        // the final one.
        removeQuietly(temp);
        // A new name is an entry in the folder, and syncing the file does not cover that entry, so
        // the folder is synced as well.
        syncPath(folder, O_RDONLY | O_DIRECTORY);
    } catch (...) {
        // Also reached when the temporary file was never created or is already gone, which the
        // ignored results allow. The original exception then goes on to the caller.
        removeQuietly(temp);
        throw;
    }
}
