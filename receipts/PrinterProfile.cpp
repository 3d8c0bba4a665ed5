/*
 * Turns the printer setting into a profile by starting from the struct's defaults, setting the
 * family flags from the name's prefix, letting modelOf pick the kind, and replacing widths and
 * heading for the two wider models.
 */
#include "PrinterProfile.h"

namespace {

const QString kHeadingA = QStringLiteral("商品名称    单价 数量     金额");
const QString kHeadingB = QStringLiteral("商 品 名 称            单价 数量   金 额");
const QString kHeadingC = QStringLiteral("商 品 名 称        单价 数量   金 额");

// Exact names are tested before the family flags, which the caller must have set already. A value
// that matches neither, "通用" included, ends as Generic.
PrinterModel modelOf(const QString& value, bool isEpsonTM210, bool isTYSSO)
{
    if (value == QStringLiteral("无")) return PrinterModel::None;
    if (value == QStringLiteral("TP-POS58")) return PrinterModel::TpPos58;
    if (value == QStringLiteral("中崎 AB-58K")) return PrinterModel::Ab58k;
    if (value == QStringLiteral("EPSON LQ-300K")) return PrinterModel::EpsonLq300k;
    if (value == QStringLiteral("DIY-POS RP-POS58NL")) return PrinterModel::DiyPos58;
    if (isEpsonTM210) return PrinterModel::EpsonTm210;
    if (isTYSSO) return PrinterModel::Tysso;
    return PrinterModel::Generic;
}

} // namespace

QStringList PrinterModelNames()
{
    return {QStringLiteral("无"), QStringLiteral("通用"), QStringLiteral("TP-POS58"), QStringLiteral("中崎 AB-58K"),
            QStringLiteral("EPSON TM-U210A"), QStringLiteral("EPSON TM-U210D"), QStringLiteral("EPSON LQ-300K"),
            QStringLiteral("TYSSO PRP-058P"), QStringLiteral("DIY-POS RP-POS58NL")};
}

PrinterProfile InitPrinterProfile(const QString& billPrinterType)
{
    PrinterProfile p;
    p.model = billPrinterType;
    p.sTitle = kHeadingA;
    p.isTYSSO = billPrinterType.startsWith(QStringLiteral("TYSSO"));
    p.isEpsonTM210 = billPrinterType.startsWith(QStringLiteral("EPSON TM-U210"));
    p.hasPaperKnife = billPrinterType == QStringLiteral("EPSON TM-U210A");
    p.kind = modelOf(billPrinterType, p.isEpsonTM210, p.isTYSSO);
    // The name, price and amount columns must add up to lWidth: 18 + 13 + 9 = 40 here, 14 + 13 + 9
    // = 36 for the LQ-300K and 10 + 13 + 9 = 32 by default. saleLine relies on that sum when it
    // ends a line, so change these widths together.
    if (p.kind == PrinterModel::EpsonTm210) {
        p.lWidth = 40;
        p.len_Name = 18;
        p.sum_width = 12;
        p.sTitle = kHeadingB;
    } else if (p.kind == PrinterModel::EpsonLq300k) {
        p.lWidth = 36;
        p.len_Name = 14;
        p.sum_width = 12;
        p.sTitle = kHeadingC;
    }
    return p;
}
