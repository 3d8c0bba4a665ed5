#pragma once
// The cashier takings slip printed at the end of a shift: the day's takings of this station per
// cashier from the local sale store (sent and unsent rows alike, so it works offline) and the
// cashier's cash float from PosSetPara.ini. Plain text, no printer control bytes.
#include "SlipText.h"

#include <QDate>
#include <QString>

#include <vector>

namespace qpos { class LocalDatabase; }
class SlipOutput;

struct CashierTakings {
    QString cashierId;
    double amount = 0;   // payments, returns counted negative
};

// The takings of the stored payment rows dated from `day` 00:00 up to and including the next day's
// 00:00, one entry per cashier id (ids that differ only in case are one cashier), in id order.
std::vector<CashierTakings> ReadDayTakings(const qpos::LocalDatabase& db, const QDate& day);

// <appPath>PosSetPara.ini.
QString PosSetParaPath(const QString& appPath);
// The cashier's float (standbyAmt of the cashier's section); 0 when the file, the section or the
// key is missing, the file cannot be read or the value is not a number.
double ReadStandbyAmount(const QString& iniPath, const QString& cashierId);
// Records in the cashier's section that the slip was printed (Current_date=over), keeping the rest
// of the file. False, and the file left alone, when it cannot be read; throws qpos::IniError when
// it cannot be written.
bool MarkTakingsPrinted(const QString& iniPath, const QString& cashierId);

// The slip's text: heading, station and day, one row per cashier each followed by the float line,
// the total (every row plus the float once) and the feed.
slip::Slip TakingsSlip(const QString& posNo, const QDate& day, const std::vector<CashierTakings>& takings,
                       double standbyAmount);

// The whole takings print for the logged-in cashier on `day`: false (and nothing touched) without a
// receipt printer; otherwise the float is read, the file marked, and the slip sent to `output`
// when the day has takings. Errors of the sale store and the printer are thrown to the caller.
struct TakingsPrintJob {
    QString billPrinterType;
    QString appPath;
    QString cashierId;
    QString posNo;
    QDate day;
};
bool PrintCashierTakings(const TakingsPrintJob& job, const qpos::LocalDatabase& db, SlipOutput& output);
