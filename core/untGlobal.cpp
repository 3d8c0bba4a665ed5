/*
 * Holds the station's program-wide variables and the shared routines that fill, reset or use them.
 * The function keys hang together through modeKeys: loading, joining into AllKeys and resetting
 * all follow that one table. Time stamps and sale-number stems come from the same waiting loop,
 * IssuedCodes, which rejects codes already issued or stored. Database work goes through LocalConn,
 * ServerConn or a connection passed in; a missing connection raises an exception, except in the
 * sale-number check, where it means no stored sale, and in ClearHungSales, which returns false.
 */
#include "untGlobal.h"

#include "Clock.h"
#include "HostInfo.h"
#include "LocalDatabase.h"
#include "LocalTables.h"
#include "MemTable.h"
#include "SaleRecord.h"
#include "ServerConnection.h"
#include "Services.h"
#include "StationConfig.h"
#include "SuspendedSales.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <stdexcept>

// ---- program, connections and run flags
QString AppPath;
// Neither connection pointer owns its object: nothing here creates or deletes what they point to.
qpos::ServerConnection* ServerConn = nullptr;
qpos::LocalDatabase* LocalConn = nullptr;
bool IsLinked = false;
bool IsClosing = false;
bool LoginOK = false;
bool LoginCloseFlag = false;

// ---- cashier
QString CashierID;
QString CashierName;
QString CashierPass;
QString CashierRights;
int PassErrCount = 0;

QString WorkMode;

// ---- station settings
QString PosNo;
QString BillPrinterType;
QString BillPrinterPort;
QString CustomerScreenType;
QString CustomerScreenPort;
int ReceiptPrintMode = 0;
bool IsPrintCode = false;

// ---- system variables and the value-added gift row
QString BranchNo;
QString CoinNo;
QString ShopTitle;
QString PrnTitle;
QString PrnFooter;
QString PrnTel;
QString PrnAddr;
std::array<QString, 6> PrnMessage;
bool PrintAddr = false;
bool PrintTel = false;
bool PrintStationInfo = false;
QString VipSaleMode;
QString PluFreshNo;
QString FreshCodeMode;
double MaxNumber = 0;
QString ForbidPack;
bool AllowMultiPay = false;
bool PromotePermitSend = false;
double PromoteSpilth = 0;
double PromoteShouldPlus = 0;
QString PromoteGoodsNo;
QString PromoteGoodsName;
double PromoteGoodsPrice = 0;

// ---- values of the sales screen
bool OfflinePromotions = false;
double LastSaleAmount = 0;

// ---- function keys
QString KeyQuantity, KeyPrice, KeySelfDefCode, KeyUndo, KeyZap, KeyDiscount, KeyHangUp, KeyGoodsReturn, KeyPresent,
    KeyCheckOut, KeyRMB, KeyHK, KeyDollar, KeyCheck, KeyCreditCard, KeyOpenMoneyBox, KeyMemberCard, KeyLoss,
    KeyDepartment, KeyCounterNO, KeyChangePassword, KeySaveCard, KeyPaymentForm, KeyMyLocate, KeyZzzs, KeyHuanhuo;
QString AllKeys;

namespace {

// The key variables in input-mode order (mode n is entry n - 1).
const std::array<QString*, 26>& modeKeys()
{
    // The position is the input mode: KeyQuantity at entry 0 is mode 1, KeyHuanhuo at entry 25 is
    // mode 26. Moving an entry renumbers modes and changes the order of AllKeys.
    static const std::array<QString*, 26> keys = {
        &KeyQuantity, &KeyPrice, &KeySelfDefCode, &KeyUndo, &KeyZap, &KeyDiscount, &KeyHangUp, &KeyGoodsReturn,
        &KeyPresent, &KeyCheckOut, &KeyRMB, &KeyHK, &KeyDollar, &KeyCheck, &KeyCreditCard, &KeyOpenMoneyBox,
        &KeyMemberCard, &KeyLoss, &KeyDepartment, &KeyCounterNO, &KeyChangePassword, &KeySaveCard,
        &KeyPaymentForm, &KeyMyLocate, &KeyZzzs, &KeyHuanhuo,
    };
    return keys;
}

// Turns a missing local database into an exception, so callers get a reference they need not test.
qpos::LocalDatabase& localConn()
{
    if (!LocalConn)
        throw qpos::LocalDbError(QStringLiteral("本地数据库未打开"));
    return *LocalConn;
}

// Sale numbers and time stamps never repeat, even when the clock stands still or is set back: a
// code issued in this run, or one that a stored or suspended sale still carries (the clock may have
// been set back over it since), waits for the next tick of its resolution.
class IssuedCodes {
public:
    template <class Make, class InUse>
    QString next(int tickMs, Make make, InUse inUse)
    {
        // Held through the test, the insert and the pause, so two callers cannot both find the
        // same code free; the second one waits until the first has its code.
        QMutexLocker lock(&m_mutex);
        for (;;) {
            const QDateTime now = qpos::services().clock->now();
            const QString code = make(now);
            // The codes of this run are tested first, so inUse, which may query the database, is
            // asked only about a code not yet issued.
            if (!m_issued.contains(code) && !inUse(code)) {
                m_issued.insert(code);
                return code;
            }
            // Waits just to the next tick boundary, since the code cannot change earlier. With a
            // tick of 100 at 250 ms, intoTick is 50 and the pause is 50 ms; with a tick of 1 the
            // pause is 1 ms.
            const int intoTick = int(now.time().msec() % tickMs);
            qpos::services().pause->pauseMs(tickMs - intoTick);
        }
    }

private:
    QMutex m_mutex;
    QSet<QString> m_issued;
};

// Whether a sale in the local database carries this number (no local database: none does).
bool storedSaleNumber(const QString& flowNo)
{
    return LocalConn && SaleNumberInUse(*LocalConn, flowNo);
}

// Sale-number stems and time stamps each have their own set and lock, so waiting for one kind does
// not hold up the other.
IssuedCodes& flowNumbers()
{
    static IssuedCodes codes;
    return codes;
}

IssuedCodes& timeStamps()
{
    static IssuedCodes codes;
    return codes;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Only the letters A to Z are lowered: the keys are key codes, not text.
QString lowerAscii(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return out;
}

} // namespace

void ResetStationState()
{
    AppPath.clear();
    // Only the pointers are dropped; the connections are neither closed nor deleted.
    ServerConn = nullptr;
    LocalConn = nullptr;
    IsLinked = IsClosing = LoginOK = LoginCloseFlag = false;
    CashierID.clear();
    CashierName.clear();
    CashierPass.clear();
    CashierRights.clear();
    PassErrCount = 0;
    WorkMode.clear();
    PosNo.clear();
    BillPrinterType.clear();
    BillPrinterPort.clear();
    CustomerScreenType.clear();
    CustomerScreenPort.clear();
    ReceiptPrintMode = 0;
    IsPrintCode = false;
    for (QString* text : {&BranchNo, &CoinNo, &ShopTitle, &PrnTitle, &PrnFooter, &PrnTel, &PrnAddr, &VipSaleMode,
                          &PluFreshNo, &FreshCodeMode, &ForbidPack, &PromoteGoodsNo, &PromoteGoodsName})
        text->clear();
    for (QString& line : PrnMessage)
        line.clear();
    PrintAddr = PrintTel = PrintStationInfo = false;
    MaxNumber = 0;
    AllowMultiPay = PromotePermitSend = false;
    PromoteSpilth = PromoteShouldPlus = PromoteGoodsPrice = 0;
    OfflinePromotions = false;
    LastSaleAmount = 0;
    // The keys become empty here, not the single space that LoadFunctionKeys uses for a mode
    // without a key.
    for (QString* key : modeKeys())
        key->clear();
    AllKeys.clear();
    ForgetReportedSales();
}

QString GetAppPath()
{
    // applicationDirPath() ends without a slash, so one is added and file names can be appended
    // directly.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QString EncryptStr(const QString& text, const QString& mode, const QString& key)
{
    Q_UNUSED(mode) // scrambling and unscrambling are the same transformation
    const QString useKey = key.isEmpty() ? Station().dbIniKey : key;
    // Must come before the loop, where a key length of zero would be a division by zero in i %
    // keyLength.
    if (useKey.isEmpty())
        throw std::invalid_argument("EncryptStr: empty key");
    QString out = text;
    const qsizetype keyLength = useKey.size();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        const char16_t k = useKey.at(i % keyLength).unicode();
        // Only the low four bits are XORed with the key character; the upper twelve stay. '1'
        // (0x31) with key character 'A' (0x41) gives '0' (0x30), and the same step on '0' gives
        // '1' again, so a second pass with the same key restores the text.
        out[i] = QChar(char16_t((c & ~0x000F) | ((c ^ k) & 0x000F)));
    }
    return out;
}

QString PadStr(const QString& s, int count, QChar ch, bool atLeft)
{
    // count is the number of characters to add, not the final width: "7" with count 3 and '0' at
    // the left gives "0007". Zero or a negative count returns the text unchanged.
    if (count < 1)
        return s;
    const QString fill(count, ch);
    return atLeft ? fill + s : s + fill;
}

QString MakeTimeStamp()
{
    // The tick is 1 ms because the code ends in milliseconds: a time of 09:07:02.045 ends it with
    // 090702045. The bare code is looked up as a whole sale number, without PosNo.
    return timeStamps().next(1, [](const QDateTime& now) {
        const QDate d = now.date();
        const QTime t = now.time();
        return QString::number(d.year()) + twoDigits(d.month()) + twoDigits(d.day()) + twoDigits(t.hour())
            + twoDigits(t.minute()) + twoDigits(t.second()) + QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
    }, storedSaleNumber);
}

QString MakeFlowNo()
{
    // The tick of 100 ms matches the last digit, the tenth of a second. Year 24, day 65,
    // 09:07:02.345 gives 24, 065, 32822 and 3, so the stem is 24065328223. PosNo is put in front
    // only for the database check, as stored sale numbers carry it.
    return flowNumbers().next(100, [](const QDateTime& now) {
        const QDate d = now.date();
        const QTime t = now.time();
        QString year = QString::number(d.year());
        if (year.size() == 4)
            year = year.mid(2, 2);
        const int seconds = t.hour() * 3600 + t.minute() * 60 + t.second();
        // The number is not padded, so fewer than three digits means less than 100 ms and the
        // tenth is 0: 345 gives "3", 45 gives "0".
        const QString ms = QString::number(t.msec());
        return year + QStringLiteral("%1").arg(d.dayOfYear(), 3, 10, QLatin1Char('0'))
            + QStringLiteral("%1").arg(seconds, 5, 10, QLatin1Char('0'))
            + (ms.size() == 3 ? ms.left(1) : QStringLiteral("0"));
    }, [](const QString& stem) { return storedSaleNumber(PosNo + stem); });
}

QString ExtractBracketCode(const QString& s)
{
    const qsizetype open = s.indexOf(QLatin1Char('('));
    const qsizetype close = s.indexOf(QLatin1Char(')'));
    // Needs at least one character between the brackets. "Cash(01)" has them at 4 and 7 and gives
    // "01"; "()", a missing bracket or a ")" before the first "(" gives the whole text back.
    if (open >= 0 && open < close - 1)
        return s.mid(open + 1, close - open - 1);
    return s;
}

QString ExtractBracketName(const QString& s)
{
    const qsizetype open = s.indexOf(QLatin1Char('('));
    // Cuts at the first "(" whether or not a ")" follows: "Cash(01)" gives "Cash", and a text that
    // starts with "(" gives an empty one.
    return open >= 0 ? s.left(open) : s;
}

QString GetLocalIP()
{
    return qpos::services().hostInfo->hostAddresses().join(QString());
}

void ClearSaleTemp()
{
    qpos::LocalDatabase& db = localConn();
    // One transaction covers both deletes, so they take effect together at commit().
    qpos::LocalTransaction tx(db);
    RetailTempTable(db).deleteAll();
    RetailPresentTable(db).deleteAll();
    tx.commit();
}

void LoadFunctionKeys()
{
    const std::optional<SettingRow> row = SettingTable(localConn()).first();
    // Each key is one character: a longer value would shift every later mode in AllKeys.
    auto key = [](const QString& stored) { return stored.isEmpty() ? QStringLiteral(" ") : lowerAscii(stored.left(1)); };
    // Without a stored row the same assignments run on a default-constructed one, so every key
    // variable is still set.
    const SettingRow r = row.value_or(SettingRow{});
    KeyQuantity = key(r.Key_Quantity);
    KeyPrice = key(r.Key_Price);
    KeySelfDefCode = key(r.Key_SelfDefCode);
    KeyUndo = key(r.Key_Undo);
    KeyZap = key(r.Key_Zap);
    KeyDiscount = key(r.Key_Discount);
    KeyHangUp = key(r.Key_HangUp);
    KeyGoodsReturn = key(r.Key_GoodsReturn);
    KeyPresent = key(r.Key_Present);
    KeyCheckOut = key(r.Key_CheckOut);
    KeyOpenMoneyBox = key(r.Key_OpenMoneyBox);
    KeyMemberCard = key(r.Key_MemberCard);
    KeyLoss = key(r.Key_Loss);
    KeyDepartment = key(r.Key_Department);
    KeyCounterNO = key(r.Key_CounterNO);
    KeyChangePassword = key(r.Key_ChangePassword);
    KeyMyLocate = key(r.Key_MyLocate);
    KeyZzzs = key(r.Key_Zzzs);
    KeyHuanhuo = key(r.Key_huanhuo);
    // Modes 11-15, 22 and 23 have no function key, whatever the row holds.
    for (QString* none : {&KeyRMB, &KeyHK, &KeyDollar, &KeyCheck, &KeyCreditCard, &KeySaveCard, &KeyPaymentForm})
        *none = QStringLiteral(" ");
    // Cleared first because the loop appends. Each key is exactly one character by now, so AllKeys
    // has 26 characters and a key's index plus one is its mode.
    AllKeys.clear();
    for (const QString* k : modeKeys())
        AllKeys += *k;
}

void SetDefaultFunctionKeys(SettingRow& row)
{
    // Only the passed row changes; the keys in use follow once the row is stored and
    // LoadFunctionKeys reads it. The characters all differ, since two modes sharing one could not
    // be told apart in AllKeys.
    row.Key_Quantity = QStringLiteral("*");
    row.Key_Price = QStringLiteral("/");
    row.Key_SelfDefCode = QStringLiteral("z");
    row.Key_Undo = QStringLiteral("-");
    row.Key_Zap = QStringLiteral("v");
    row.Key_Discount = QStringLiteral("d");
    row.Key_HangUp = QStringLiteral("h");
    row.Key_GoodsReturn = QStringLiteral("r");
    row.Key_Present = QStringLiteral("y");
    row.Key_CheckOut = QStringLiteral("+");
    row.Key_OpenMoneyBox = QStringLiteral("k");
    row.Key_MemberCard = QStringLiteral("m");
    row.Key_CounterNO = QStringLiteral("w");
    row.Key_ChangePassword = QStringLiteral("g");
    row.Key_MyLocate = QStringLiteral("j");
    row.Key_Zzzs = QStringLiteral("x");
    row.Key_Department = QStringLiteral("b");
    row.Key_huanhuo = QStringLiteral("e");
}

bool ClearHungSales()
{
    try {
        SuspendedSales(localConn()).clearAll();
        // Reached only if nothing threw. Any failure, a local database that is not open included,
        // comes back as false, so the result is the caller's only sign of it.
        return true;
    } catch (...) {
        return false;
    }
}

QSqlQuery RunSQL(qpos::ServerConnection& conn, const QString& sql, const QVariantList& params, bool isSelect)
{
    QSqlQuery query = conn.exec(sql, params);
    // A fresh query stands before its first row. On an empty result first() fails and the query
    // stays invalid, which callers find out with isValid().
    if (isSelect)
        query.first();
    return query;
}

QVariant GetLookupValue(const QString& sql, const QVariantList& params, const QString& fieldName,
                        const QString& typeName)
{
    if (!ServerConn)
        throw qpos::ServerError(QStringLiteral("没有服务器连接"));
    QSqlQuery query = RunSQL(*ServerConn, sql, params, true);
    // The column is looked up before the row is tested, so a wrong field name throws even when the
    // select found no rows.
    const int column = query.record().indexOf(fieldName);
    if (column < 0)
        throw qpos::ServerError(QStringLiteral("查询结果中没有字段 %1").arg(fieldName));
    // A missing row becomes a null value here, so the conversions below treat it just like a null
    // in the database.
    const QVariant value = query.isValid() ? query.value(column) : QVariant();
    const bool null = value.isNull();
    const QString type = typeName.toUpper();
    // Passed on without conversion, so a "BOOLEAN" keeps the type the query delivered.
    if (type == QLatin1String("BOOLEAN") || type == QLatin1String("VARIANT"))
        return null ? QVariant() : value;
    if (type == QLatin1String("STRING"))
        return null ? QString() : value.toString();
    if (type == QLatin1String("INTEGER"))
        return null ? 0 : value.toInt();
    if (type == QLatin1String("FLOAT"))
        return null ? 0.0 : value.toDouble();
    if (type == QLatin1String("DATETIME"))
        return null ? QDateTime() : value.toDateTime();
    return QVariant();
}

bool OpenADODataSet(qpos::MemTable& table, const QString& sql, const QVariantList& params,
                    qpos::ServerConnection* conn)
{
    qpos::ServerConnection* use = conn ? conn : ServerConn;
    if (!use)
        throw qpos::ServerError(QStringLiteral("没有服务器连接"));
    // Assigned only after the query has returned, so if it throws, the table keeps its earlier
    // contents.
    table = use->queryTable(sql, params);
    return true;
}
