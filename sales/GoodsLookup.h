#pragma once
// Goods lookup: turns a scanned or typed code into the current-goods record TGoodsInfo.
//
// How the sales screen uses it (one TGoodsLookup over the data module, made with the screen):
//
//     TGoodsLookup lookup(*MainDM);
//     bool answered = false;
//     if (IsLinked) {
//         answered = lookup.FindGoodsOnServer(BranchNo, code, _qty, GG) != TGoodsLookup::ServerAnswer::Failed;
//         if (!answered)
//             set_IsConnect(false);   // the screen's setter: offline, link label, reconnect timer
//     }
//     if (!answered)
//         lookup.FindGoodsLocal(BranchNo, code, QStringLiteral("barcode"), _qty, GG);
//     if (GG.JvdMercherdiseNo.isEmpty())
//         ... not found
//
// The server lookup never changes the online flag itself: a failed call is reported as Failed and
// the caller goes offline, so that the next scans go to the local copies at once and a dead link
// costs its time-out only once. The server procedure (backoffice/functions.sql) and FindGoodsLocal
// give the same record for the same data.
//
// The cancel-line mode maps a second barcode to its goods number with GetGoodsNoByMultiCode: the
// server connection while online, the loaded copy of the second-barcode table while offline.
#include "GoodsInfo.h"

#include <QString>

#include <stdexcept>

namespace qpos { class Clock; class MemTable; class ServerConnection; }
class TMainDM;
class TStoredProc;

// The back office's goods lookup procedure as the station names it.
inline constexpr const char* GoodsLookupProcName = "Sp_Jvd_GetItemInfo;1";

// A special-price row whose daily window cannot be read as times of day: the local lookup stops and
// no line is added (the back office's procedure fails the same way).
class GoodsLookupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TGoodsLookup {
public:
    enum class ServerAnswer { Found, NotFound, Failed };

    // Over the data module: its copies dtGoods, dtMulticode and dtJvdPosSpecialPrice, and its
    // spGoodsGet on ADOCnServer. `clock` null: the station's clock (qpos::services()), read per call.
    explicit TGoodsLookup(TMainDM& dm, const qpos::Clock* clock = nullptr);
    // The same over given copies, procedure component and server connection.
    TGoodsLookup(const qpos::MemTable& goods, const qpos::MemTable& multiCode, const qpos::MemTable& specialPrice,
                 TStoredProc& spGoodsGet, qpos::ServerConnection* server, const qpos::Clock* clock = nullptr);

    // Asks the back office: fills GG from the first row of "Sp_Jvd_GetItemInfo;1" with the branch,
    // the code and the quantity. Found / NotFound (no row, or no goods number: GG is left cleared);
    // Failed for any failure of the call (no connection, missing procedure or column, a server
    // error, no answer within the sales screen's deadline, SaleCallDeadline()): GG is then cleared
    // and nothing else changes. The call runs on the connection's thread (ServerCalls.h).
    ServerAnswer FindGoodsOnServer(const QString& BranchNo, const QString& Code, Extended Qty, TGoodsInfo& GG);

    // Looks the code up in the local copies with the kind "barcode" (any case): goods number, second
    // barcode, package barcode, own code, in this order; then the special price and the gift rule in
    // force now at the branch (its first two characters). Leaves GG cleared when nothing is found
    // (also for any other kind of code). Qty is not used. A copy without a column it reads throws
    // qpos::MemTableError, a daily window that is not a time of day GoodsLookupError.
    void FindGoodsLocal(const QString& BranchNo, const QString& Code, const QString& Mode, Extended Qty,
                        TGoodsInfo& GG) const;

private:
    const qpos::Clock& clock() const;
    // The server part of FindGoodsOnServer, on the connection's thread; throws on any failure.
    void readFromServer(const QString& BranchNo, const QString& Code, Extended Qty, TGoodsInfo& GG);

    const qpos::MemTable& m_goods;
    const qpos::MemTable& m_multiCode;
    const qpos::MemTable& m_specialPrice;
    TStoredProc& m_spGoodsGet;
    qpos::ServerConnection* m_server;
    const qpos::Clock* m_clock;
};

// The two answers of GetGoodsNoByMultiCode that are not a goods number.
inline const QString NotThisBarcode = QStringLiteral("NotThisBarcode");   // no such second barcode
inline const QString MultiCodeDisconnect = QStringLiteral("Disconnect");   // the query failed

// The goods number of a second barcode on the server (`connection` null: ServerConn), or
// NotThisBarcode, or "Disconnect" for any failure. Never throws; the online flag is not changed.
void GetGoodsNoByMultiCode(const QString& Barcode, qpos::ServerConnection* connection, QString& GoodsNo);
// The same from the loaded copy of the second-barcode table (dtMulticode), while offline.
void GetGoodsNoByMultiCode(const QString& Barcode, const qpos::MemTable& multiCodeCopy, QString& GoodsNo);
