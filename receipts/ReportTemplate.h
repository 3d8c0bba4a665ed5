#pragma once
// The report-template receipt: ZelkReport/pos.frf beside the program is the shop's rich-text (HTML
// subset) template; its [name] fields take the figures of the sale. It is rendered and printed, first
// page only, on the report printer of Station.ini: a printer queue (empty: the default printer), or
// a PDF file when the setting is an absolute path ending in ".pdf".
#include <QString>

namespace qpos {

// The figures of the sale as the template receives them.
struct ReportVariables {
    double payment = 0;  // "payment": the amount to pay
    double accept = 0;   // "accept": received in the first payment way
    double accept1 = 0;  // "accept1": received in the second way, 0 with one way
    double change = 0;   // "change"
    double sum = 0;      // "sum": the sale total
    QString currency;    // "currency"
    QString userId;      // "UserId": the cashier
    QString posNo;       // "Pos_No"
    QString sheetNo;     // "SheetNo": the sheet-number label, "流水号：" and the number
    QString saleWay;     // "sale_way": "退货" for a return, else empty
};

// The "sale_way" text of a sale's way code ("B" is a return).
QString reportSaleWay(const QString& saleWayCode);

// The template with every [name] field replaced by the value of that variable (names in any case),
// HTML-escaped. Numbers are written as their plain decimal value ("12.5", "0"). Throws
// std::runtime_error when a field names no variable.
QString fillReportTemplate(const QString& templateHtml, const ReportVariables& variables);

enum class ReportPrintResult { Printed, TemplateMissing, Failed };

// Prints AppPath + "ZelkReport/pos.frf" on the report printer of the station. A missing template
// shows "打印文件丢失！"; every other failure (unreadable template, unknown field, printer) is silent.
ReportPrintResult PrintReportTemplate(const ReportVariables& variables);

// The same with the template and the printer setting given.
ReportPrintResult PrintReportTemplate(const QString& templatePath, const QString& printer,
                                      const ReportVariables& variables);

} // namespace qpos
