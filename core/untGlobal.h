#pragma once
// The station state (program-wide variables filled at start-up and login, read everywhere) and the
// shared routines. All of it lives on the main thread; nothing here is saved.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>

namespace qpos { class ServerConnection; class LocalDatabase; class MemTable; }
class QWidget;
class QSqlQuery;

// ---- program, connections and run flags
extern QString AppPath;                    // program folder with a trailing '/'
extern qpos::ServerConnection* ServerConn; // TMainDM::ADOCnServer, set even when offline
extern qpos::LocalDatabase* LocalConn;     // TMainDM::ADOCnLocal
extern bool IsLinked;                      // the back office is reachable
extern bool IsClosing;                     // the program is to end
extern bool LoginOK;                       // the login completed, with the start-of-shift load
extern bool LoginCloseFlag;                // the login dialog closes itself after OK

// ---- cashier
extern QString CashierID;
extern QString CashierName;
extern QString CashierPass;                // in the hashed form
extern QString CashierRights;              // 26 characters, '1' grants
extern int PassErrCount;

// ---- work mode: the text of message 64984 (normal) or 64985 (practice)
extern QString WorkMode;

// ---- station settings (the local Setting row)
extern QString PosNo;
extern QString BillPrinterType;
extern QString BillPrinterPort;
extern QString CustomerScreenType;
extern QString CustomerScreenPort;
constexpr int PrintOnScan = 0;
constexpr int PrintAtCheckout = 1;
extern int ReceiptPrintMode;
extern bool IsPrintCode;

// ---- system variables and the value-added gift row
extern QString BranchNo;
extern QString CoinNo;
extern QString ShopTitle;
extern QString PrnTitle;
extern QString PrnFooter;
extern QString PrnTel;
extern QString PrnAddr;
extern std::array<QString, 6> PrnMessage;
extern bool PrintAddr;
extern bool PrintTel;
extern bool PrintStationInfo;
extern QString VipSaleMode;
extern QString PluFreshNo;
extern QString FreshCodeMode;
extern double MaxNumber;
extern QString ForbidPack;
extern bool AllowMultiPay;
extern bool PromotePermitSend;
extern double PromoteSpilth;
extern double PromoteShouldPlus;
extern QString PromoteGoodsNo;
extern QString PromoteGoodsName;
extern double PromoteGoodsPrice;

// ---- values of the sales screen
extern bool OfflinePromotions;
extern double LastSaleAmount;

// ---- function keys (one character each, " " for none) and their concatenation in mode order
extern QString KeyQuantity, KeyPrice, KeySelfDefCode, KeyUndo, KeyZap, KeyDiscount, KeyHangUp,
    KeyGoodsReturn, KeyPresent, KeyCheckOut, KeyRMB, KeyHK, KeyDollar, KeyCheck, KeyCreditCard,
    KeyOpenMoneyBox, KeyMemberCard, KeyLoss, KeyDepartment, KeyCounterNO, KeyChangePassword,
    KeySaveCard, KeyPaymentForm, KeyMyLocate, KeyZzzs, KeyHuanhuo;
extern QString AllKeys;

// Puts every variable above back to its program-start value (empty, zero, false). Tests use it.
void ResetStationState();

// ---- shared routines
QString GetAppPath();
QString EncryptStr(const QString& text, const QString& mode, const QString& key);
QString PadStr(const QString& s, int count, QChar ch, bool atLeft);
// A new time stamp (an exchange's sale number) and a new sale-number stem (PosNo + stem is the sale
// number): never one issued in this run, nor one a sale in the local database (LocalConn) carries.
QString MakeTimeStamp();
QString MakeFlowNo();
QString ExtractBracketCode(const QString& s);
QString ExtractBracketName(const QString& s);
QString GetLocalIP();
void ClearSaleTemp();
void LoadFunctionKeys();
// A new station's function keys, so that a till can sell before anyone opened its settings: the
// number pad's "*" quantity, "/" price, "-" cancel and "+" checkout, and a letter for each other key.
void SetDefaultFunctionKeys(struct SettingRow& row);
bool ClearHungSales();

// ---- server statements: the statement text and its values stay apart ('?' placeholders, bound)
// Runs the statement on `conn`; a select is returned standing on its first row. Failures throw
// qpos::ServerError. Call it on the connection's thread (qpos::onServerThread) and read the rows there.
QSqlQuery RunSQL(qpos::ServerConnection& conn, const QString& sql, const QVariantList& params, bool isSelect);
// One value of the first row of a select on ServerConn, by type name (any case): "BOOLEAN" and
// "VARIANT" the value as it is, "STRING" its text, "INTEGER", "FLOAT", "DATETIME" converted; any
// other type name, a missing row or a null value gives an empty result of that kind. A missing
// field, or no server connection, throws qpos::ServerError. The call runs on the connection's thread.
QVariant GetLookupValue(const QString& sql, const QVariantList& params, const QString& fieldName,
                        const QString& typeName);
// Fills `table` with the whole result of a select on `conn` (ServerConn when none). Returns true;
// a failure is thrown (qpos::ServerError), never reported as false. The query runs on the
// connection's thread.
bool OpenADODataSet(qpos::MemTable& table, const QString& sql, const QVariantList& params = {},
                    qpos::ServerConnection* conn = nullptr);
