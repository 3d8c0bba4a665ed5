/*
 * Turns the shop's HTML template into one printed page: the file is read whole as UTF-8, its
 * bracketed fields are filled from the sale's figures, and the result is laid out for the printer
 * and drawn. The stages signal trouble in different ways, by an empty optional, an exception or
 * false, and PrintReportTemplate folds these into one result. Only a missing template is told to
 * the cashier.
 */
#include "ReportTemplate.h"

#include "Money.h"
#include "StationConfig.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>

#include <optional>
#include <stdexcept>

namespace qpos {

namespace {

// A number as the template shows it: its plain decimal value, up to 15 significant digits.
QString numberText(double value)
{
    return money::general(value);
}

// An empty optional means the name is unknown, which is not the same as a known variable with an
// empty text, such as saleWay on an ordinary sale: fillReportTemplate throws on the first and
// prints nothing for the second.
std::optional<QString> variableText(const QString& name, const ReportVariables& v)
{
    // The whole name is compared, so "accept1" is not taken for "accept", while "SUM" and "sum"
    // are the same.
    const auto is = [&](const char* variable) { return name.compare(QLatin1String(variable), Qt::CaseInsensitive) == 0; };
    if (is("payment")) return numberText(v.payment);
    if (is("accept")) return numberText(v.accept);
    if (is("accept1")) return numberText(v.accept1);
    if (is("change")) return numberText(v.change);
    if (is("sum")) return numberText(v.sum);
    if (is("currency")) return v.currency;
    if (is("UserId")) return v.userId;
    if (is("Pos_No")) return v.posNo;
    if (is("SheetNo")) return v.sheetNo;
    if (is("sale_way")) return v.saleWay;
    return std::nullopt;
}

std::optional<QString> readTemplate(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got when reading breaks off, so only the file's error state
    // tells a cut template from a whole one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // The decoder replaces invalid bytes and carries on, so the flag must be asked afterwards;
    // otherwise a template in another encoding would print garbled.
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// Both ends are tested: a queue whose name merely ends in ".pdf" has no leading slash and stays a
// queue.
bool isPdfTarget(const QString& printer)
{
    return printer.startsWith(QLatin1Char('/')) && printer.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

bool printFirstPage(const QString& html, const QString& printerSetting)
{
    QPrinter printer(QPrinter::HighResolution);
    if (isPdfTarget(printerSetting)) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printerSetting);
    } else if (!printerSetting.isEmpty()) {
        printer.setPrinterName(printerSetting);
    }
    // Asked after the name is set, because a queue name the system does not know makes the printer
    // invalid.
    if (!printer.isValid())
        return false;
    printer.setCopyCount(1);
    printer.setCollateCopies(false);

    QTextDocument document;
    // Gives the layout the printer's resolution; at screen resolution the text would come out tiny
    // on the page.
    document.documentLayout()->setPaintDevice(&printer);
    document.setHtml(html);
    const QSizeF page = printer.pageRect(QPrinter::DevicePixel).size();
    // The page is in device pixels, as the painter draws, so lines wrap at the printable width.
    document.setPageSize(page);

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Only what the layout put on the first page is drawn.
    document.drawContents(&painter, QRectF(QPointF(0, 0), page));
    return painter.end();
}

} // namespace

QString reportSaleWay(const QString& saleWayCode)
{
    return saleWayCode == QLatin1String("B") ? QStringLiteral("退货") : QString();
}

QString fillReportTemplate(const QString& templateHtml, const ReportVariables& variables)
{
    // A name starts with a letter or underscore, so bracketed text such as [1] is no field and
    // stays as it is.
    static const QRegularExpression field(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)\\]"));
    QString out;
    out.reserve(templateHtml.size());
    qsizetype done = 0;
    for (auto it = field.globalMatch(templateHtml); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const std::optional<QString> value = variableText(match.captured(1), variables);
        if (!value)
            throw std::runtime_error("report template names an unknown variable: " + match.captured(1).toStdString());
        // For "A[sum]B" with a sum of 12.5, this copies "A", the value follows, `done` becomes 6,
        // and the tail after the loop adds "B". Matches are sought in the template, not in `out`,
        // so brackets inside a value are not filled again.
        out += QStringView(templateHtml).mid(done, match.capturedStart() - done);
        out += value->toHtmlEscaped();
        done = match.capturedEnd();
    }
    out += QStringView(templateHtml).mid(done);
    return out;
}

ReportPrintResult PrintReportTemplate(const ReportVariables& variables)
{
    // AppPath is joined without a separator, so it has to end with one.
    return PrintReportTemplate(AppPath + QStringLiteral("ZelkReport/pos.frf"), Station().reportPrinter, variables);
}

ReportPrintResult PrintReportTemplate(const QString& templatePath, const QString& printer,
                                      const ReportVariables& variables)
{
    if (!QFileInfo::exists(templatePath)) {
        ShowMsg(QStringLiteral("打印文件丢失！"), PromptIcon::None);
        return ReportPrintResult::TemplateMissing;
    }
    // The shop's file: whatever goes wrong from here on prints nothing more and says nothing.
    try {
        const std::optional<QString> html = readTemplate(templatePath);
        if (!html)
            return ReportPrintResult::Failed;
        return printFirstPage(fillReportTemplate(*html, variables), printer) ? ReportPrintResult::Printed
                                                                             : ReportPrintResult::Failed;
    } catch (const std::exception&) {
        return ReportPrintResult::Failed;
    }
}

} // namespace qpos
