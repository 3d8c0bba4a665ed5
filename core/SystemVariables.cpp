/*
 * Turns the copied tables and the Setting row into the global station state at login. Later steps
 * overwrite earlier ones: the presets must be in place before the Setting row, which replaces only
 * what it has a value for, and the station number can be tested only after that row was applied. A
 * step that throws leaves the globals written before it as they are and the later ones untouched.
 */
#include "SystemVariables.h"

#include "MemTable.h"
#include "NumberParser.h"
#include "ProgramExit.h"
#include "Prompter.h"
#include "untConstant.h"
#include "untGlobal.h"

namespace {

using namespace msgid;
constexpr int kBadStationNo = 64974;

constexpr int kPrintReport = 2;
constexpr int kFatalExitCode = 1;

void readSystemVariables(const qpos::MemTable& cfg)
{
    // 1. closing lines of the receipt
    for (QString& line : PrnMessage)
        line.clear();
    // Reads pos_message0 to pos_message5. All lines were cleared first, so an absent key gives an
    // empty line and not the text of an earlier login.
    for (int i = 0; i < 6; ++i) {
        if (auto v = SysVarValue(cfg, QStringLiteral("pos_message%1").arg(i)))
            PrnMessage[i] = v->trimmed();
    }

    // 2. member sale mode, then only its two known texts survive
    if (auto v = SysVarValue(cfg, QStringLiteral("VIPSaleMode")))
        VipSaleMode = v->trimmed();
    // An empty or misspelt mode becomes the member price; the match is exact apart from the outer
    // blanks.
    if (VipSaleMode != LoadStr(MemberPrice) && VipSaleMode != LoadStr(MemberDiscount))
        VipSaleMode = LoadStr(MemberPrice);

    // 3. receipt title, also the welcome text
    if (auto v = SysVarValue(cfg, QStringLiteral("pos_prn_title")))
        PrnTitle = v->trimmed();
    ShopTitle = PrnTitle;

    // 4. texts taken as stored
    if (auto v = SysVarValue(cfg, QStringLiteral("pos_prn_footer")))
        PrnFooter = *v;
    // An absent key and an empty value look the same from here on; step 7 keeps its default for
    // both.
    const QString prnOption = SysVarValue(cfg, QStringLiteral("pos_prn_option")).value_or(QString());
    if (auto v = SysVarValue(cfg, QStringLiteral("pos_tel")))
        PrnTel = *v;
    if (auto v = SysVarValue(cfg, QStringLiteral("pos_addr")))
        PrnAddr = *v;

    // 5. flags: exactly "1", untrimmed
    PrintAddr = false;
    PrintTel = false;
    if (auto v = SysVarValue(cfg, QStringLiteral("pos_PrintTel")))
        PrintTel = *v == QLatin1String("1");
    if (auto v = SysVarValue(cfg, QStringLiteral("pos_PrintAddr")))
        PrintAddr = *v == QLatin1String("1");

    // 6. quantity limit; a value that is no number stops the login
    if (auto v = SysVarValue(cfg, QStringLiteral("pos_maxnumber"))) {
        // Only a variable that is present can fail here; without the key MaxNumber stays as it
        // was.
        const std::optional<double> n = qpos::parseNumber(*v);
        if (!n)
            throw SystemVariableError(
                QStringLiteral("系统变量 pos_maxnumber 的值“%1”不是有效的数字。").arg(*v).toStdString());
        MaxNumber = *n;
    }
    if (auto v = SysVarValue(cfg, QStringLiteral("forbidpack")))
        ForbidPack = *v;

    // 7. the time line of the slip header: the third character of pos_prn_option
    PrintStationInfo = true;
    // "001" turns the line on, "110" turns it off, and "11" is too short and turns it off as well.
    // An empty option leaves it on.
    if (!prnOption.isEmpty())
        PrintStationInfo = prnOption.size() >= 3 && prnOption.at(2) == QLatin1Char('1');

    // 8.
    if (auto v = SysVarValue(cfg, QStringLiteral("pos_plu_freshno")))
        PluFreshNo = *v;
}

void setPresets(const qpos::MemTable& cfg)
{
    // 9. devices and print mode until the Setting row says otherwise
    FreshCodeMode = QStringLiteral("编码+金额");
    BillPrinterType = LoadStr(NoDevice);
    BillPrinterPort = QStringLiteral("lpt1");
    CustomerScreenType = LoadStr(NoDevice);
    CustomerScreenPort = QStringLiteral("com1");
    ReceiptPrintMode = PrintOnScan;
    IsPrintCode = false;
    AllowMultiPay = true;
    // Absent means allowed; a stored value other than exactly "1" forbids it.
    if (auto v = SysVarValue(cfg, QStringLiteral("is_allow_multi_payment")))
        AllowMultiPay = *v == QLatin1String("1");
}

void setBranch(const qpos::MemTable& cfg, const qpos::MemTable& storage)
{
    // 10. the variable, else the first storage, else "0001"
    if (auto v = SysVarValue(cfg, QStringLiteral("pos_JvdBranchNo")))
        BranchNo = *v;
    // A variable that is present but empty also falls through to the storage table, and a first
    // storage without a number falls through to "0001".
    if (BranchNo.isEmpty() && !storage.isEmpty())
        BranchNo = storage.text(0, storage.requireColumn(u"JvdBranchNo"));
    if (BranchNo.isEmpty())
        BranchNo = QStringLiteral("0001");
    CoinNo = QStringLiteral("RMB");
}

// Blank device texts leave the presets standing, whereas IsPrintCode and Pos_NO are taken over
// whatever they hold.
void applySettingRow(const SettingRow& row)
{
    // 11. column by column; a shared printer wins over the port
    if (const QString t = row.BillPrinterType.trimmed(); !t.isEmpty())
        BillPrinterType = t;
    if (const QString t = row.BillPrinterInterface.trimmed(); !t.isEmpty())
        BillPrinterPort = t;
    // Has to follow the port column, since it replaces the port with the path of a printer share
    // on this machine.
    if (row.IsWindowPrint)
        BillPrinterPort = QStringLiteral("\\\\127.0.0.1\\") + row.PrintName;
    if (const QString t = row.CustomerScreenType.trimmed(); !t.isEmpty())
        CustomerScreenType = t;
    if (const QString t = row.CustomerScreenInterface.trimmed(); !t.isEmpty())
        CustomerScreenPort = t;
    IsPrintCode = row.IsPrintCode;
    // A text matching none of the three modes leaves the preset, printing on scan.
    const QString mode = row.PrintMode.trimmed();
    if (mode == LoadStr(PrintAtCheckoutText))
        ReceiptPrintMode = PrintAtCheckout;
    else if (mode == LoadStr(PrintOnScanText))
        ReceiptPrintMode = PrintOnScan;
    else if (mode == LoadStr(PrintReportText))
        ReceiptPrintMode = kPrintReport;
    // Not trimmed, so "12 " counts three characters and fails checkStationNumber.
    PosNo = row.Pos_NO;
}

void checkStationNumber(QWidget* owner)
{
    // 12. the length only: every sale number starts with these two characters
    if (PosNo.size() == 2)
        return;
    ShowMsg(kBadStationNo, {}, qpos::PromptIcon::Stop, qpos::PromptButtons::Ok, owner);
    // Cleared before the throw, so that code running while the exception unwinds already sees the
    // login as failed.
    LoginOK = false;
    throw qpos::ProgramExit{kFatalExitCode};
}

void readGiftRow(const qpos::MemTable& promote)
{
    // 13. the first row; no row: no value-added gift this shift
    PromotePermitSend = false;
    // The other gift globals keep their former values on this path, so they mean something only
    // while PromotePermitSend is true.
    if (promote.isEmpty())
        return;
    PromotePermitSend = promote.flag(0, promote.requireColumn(u"JvdPermitSend"));
    PromoteSpilth = promote.number(0, promote.requireColumn(u"JvdSpilth"));
    PromoteShouldPlus = promote.number(0, promote.requireColumn(u"JvdShouldPlus"));
    PromoteGoodsNo = promote.text(0, promote.requireColumn(u"JvdMercherdiseSend")).trimmed();
    PromoteGoodsName = promote.text(0, promote.requireColumn(u"JvdMercherdiseName")).trimmed();
    PromoteGoodsPrice = promote.number(0, promote.requireColumn(u"JvdMercherdisePrice"));
}

} // namespace

std::optional<QString> SysVarValue(const qpos::MemTable& sysConfig, const QString& key)
{
    const int row = sysConfig.locate(sysConfig.requireColumn(u"JvdSysVarID"), key);
    // Callers rely on the difference between no row and an empty value: the first leaves a global
    // or its default alone, the second is stored or tested like other text.
    if (row < 0)
        return std::nullopt;
    return sysConfig.text(row, sysConfig.requireColumn(u"JvdVarValue"));
}

void LoadSystemVariables(const qpos::MemTable& sysConfig, const qpos::MemTable& storage,
                         const std::optional<SettingRow>& setting, const qpos::MemTable& salePromote,
                         QWidget* owner)
{
    readSystemVariables(sysConfig);
    setPresets(sysConfig);
    setBranch(sysConfig, storage);
    // Without a Setting row the presets stay and PosNo keeps what it held, which must still pass
    // the length test below.
    if (setting)
        applySettingRow(*setting);
    checkStationNumber(owner);
    readGiftRow(salePromote);
}
