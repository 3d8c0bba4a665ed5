#pragma once
// The receipt printer models the station drives and the profile of each: line width, column
// widths, column heading and the flags that choose the model's control bytes.
#include <QString>
#include <QStringList>

enum class PrinterModel {
    None,        // "无": no receipt printer
    Generic,     // "通用"
    TpPos58,     // "TP-POS58"
    Ab58k,       // "中崎 AB-58K"
    EpsonTm210,  // "EPSON TM-U210A" / "EPSON TM-U210D"
    EpsonLq300k, // "EPSON LQ-300K"
    Tysso,       // "TYSSO PRP-058P"
    DiyPos58,    // "DIY-POS RP-POS58NL"
};

struct PrinterProfile {
    QString model;             // BillPrinterType as set
    PrinterModel kind = PrinterModel::None;
    int lWidth = 32;           // printer columns per line
    int len_Name = 10;         // name (and own-code) column of a sale line
    int len_Price = 13;        // price-times-quantity column
    int len_Sum = 9;           // line-amount column
    int sum_width = 10;        // money figures of the totals
    QString sTitle;            // column heading
    bool isTYSSO = false;
    bool isEpsonTM210 = false;
    bool hasPaperKnife = false;

    bool noPrinter() const { return kind == PrinterModel::None; }
    QChar ruleChar() const { return kind == PrinterModel::DiyPos58 ? QLatin1Char('*') : QLatin1Char('-'); }
};

// The model values the settings offer, in their order ("无" first).
QStringList PrinterModelNames();

// The profile of a BillPrinterType value. A value outside the list prints as the generic model
// (or as its family when it starts with "EPSON TM-U210" or "TYSSO").
PrinterProfile InitPrinterProfile(const QString& billPrinterType);
