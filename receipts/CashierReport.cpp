/*
 * Turns the local store's payment rows and one cashier's float into the takings slip.
 * PrintCashierTakings drives the other functions: it checks the printer type, reads the float,
 * marks the ini file, then queries the day and sends the slip. The mark is written before the
 * query, so it is already in the file when the store or the printer throws.
 */
#include "CashierReport.h"

#include "IniFile.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "NumberParser.h"
#include "PrinterPort.h"
#include "PrinterProfile.h"

#include <QDateTime>
#include <QLocale>

namespace {

const QString kStandbyKey = QStringLiteral("standbyAmt");
const QString kPrintedKey = QStringLiteral("Current_date");
const QString kRule = QStringLiteral("========================");

} // namespace

// Rows with JvdSellWay 'B' are subtracted: a payment of 100 and a 'B' row of 30 give 70. min()
// supplies one spelling for a group that holds both a01 and A01.
std::vector<CashierTakings> ReadDayTakings(const qpos::LocalDatabase& db, const QDate& day)
{
    // The day's bounds are bound values; JvdUserID compares without regard to case (its collation),
    // so the grouping does too.
    const qpos::LocalRows rows = db.query(
        QStringLiteral("select min(JvdUserID) as JvdUserID,"
                       " sum(case when JvdSellWay = 'B' then -JvdPayAmount else JvdPayAmount end) as sum_amount"
                       " from RetailM where JvdUserDate between ? and ?"
                       " group by JvdUserID order by JvdUserID"),
        {QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0))});
    std::vector<CashierTakings> takings;
    takings.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        takings.push_back({rows.value(i, u"JvdUserID").toString(), rows.value(i, u"sum_amount").toDouble()});
    return takings;
}

QString PosSetParaPath(const QString& appPath)
{
    // appPath must already end with its separator, as none is inserted here.
    return appPath + QStringLiteral("PosSetPara.ini");
}

double ReadStandbyAmount(const QString& iniPath, const QString& cashierId)
{
    try {
        const qpos::IniFile ini = qpos::IniFile::load(iniPath);
        return qpos::parseNumber(ini.readString(cashierId, kStandbyKey)).value_or(0);
    } catch (const qpos::IniError&) {
        return 0;
    }
}

bool MarkTakingsPrinted(const QString& iniPath, const QString& cashierId)
{
    // Declared outside the try so that only load() is guarded; an IniError from save() passes to
    // the caller.
    qpos::IniFile ini;
    try {
        ini = qpos::IniFile::load(iniPath);
    } catch (const qpos::IniError&) {
        // A file the station cannot read still holds the floats the shop keeps there: never replaced.
        return false;
    }
    ini.writeString(cashierId, kPrintedKey, QStringLiteral("over"));
    ini.save();
    return true;
}

slip::Slip TakingsSlip(const QString& posNo, const QDate& day, const std::vector<CashierTakings>& takings,
                       double standbyAmount)
{
    slip::Slip s;
    // Every line ends with a bare line feed, without a carriage return.
    const auto line = [&s](const QString& text) { s.text(text).control({0x0A}); };
    line(QStringLiteral("  前台收银清单报表"));
    line(QString());
    // The day in the short date form of the station's locale ("2026/3/5" in Chinese).
    line(QStringLiteral("台号: ") + posNo + QStringLiteral("  日期: ") + QLocale().toString(day, QLocale::ShortFormat));
    line(kRule);
    line(QStringLiteral("收银员代码  收银金额"));
    // Rows of 100 and 250 with a float of 50 total 400: the float is printed under both rows but
    // added after the loop.
    double total = 0;
    for (const CashierTakings& row : takings) {
        line(row.cashierId + slip::blanks(7) + money::general(row.amount));
        line(QStringLiteral("备用金额  ：") + money::general(standbyAmount));
        total += row.amount;
    }
    total += standbyAmount;
    line(kRule);
    line(QStringLiteral("合计金额: ") + slip::F2(total));
    s.repeat(0x0A, 6);
    return s;
}

bool PrintCashierTakings(const TakingsPrintJob& job, const qpos::LocalDatabase& db, SlipOutput& output)
{
    if (InitPrinterProfile(job.billPrinterType).noPrinter())
        return false;
    const QString iniPath = PosSetParaPath(job.appPath);
    const double standby = ReadStandbyAmount(iniPath, job.cashierId);
    // The result is not checked, so an unreadable ini file does not stop the slip.
    MarkTakingsPrinted(iniPath, job.cashierId);
    const std::vector<CashierTakings> takings = ReadDayTakings(db, job.day);
    // A day without rows sends nothing and still returns true; false means only that there is no
    // printer.
    if (!takings.empty())
        output.send(TakingsSlip(job.posNo, job.day, takings, standby).bytes());
    return true;
}
