// The report-template receipt: the shop's template filled with the sale's figures, printed to a
// PDF file and read back with pdftotext; the message and the silences of its failures.
#include "ReportTemplate.h"
#include "StationConfig.h"
#include "TestDoubles.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace qpos;

namespace {

const QString kShippedTemplate = QStringLiteral(QPOS_SOURCE_DIR "/station/ZelkReport/pos.frf");

// Reads the PDF back as text on standard output. The -layout option keeps a caption and its value
// on one line as they stand on the page, which slipLine relies on. A failed or slow run returns a
// marker instead of text, and the marker then shows in the failure message.
QString pdfText(const QString& pdf, const QStringList& extra = {})
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), extra + QStringList{QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Takes the count from pdfinfo's "Pages:" line. A timeout or output without that line gives -1,
// which can never equal an expected page count.
int pdfPages(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    if (!process.waitForFinished(30000))
        return -1;
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                           .match(QString::fromUtf8(process.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Comparing the written count with the size also catches a short write; the file is closed when
// the object goes out of scope, before the template is read.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The base sale the rows vary: 20 accepted for 12.5 gives the change of 7.5, with nothing on the
// second payment way. The figures are set by hand, so a row that alters one must keep the others
// consistent itself.
ReportVariables sale()
{
    ReportVariables v;
    v.payment = 12.5;
    v.sum = 12.5;
    v.accept = 20;
    v.accept1 = 0;
    v.change = 7.5;
    v.currency = QStringLiteral("RMB");
    v.userId = QStringLiteral("01");
    v.posNo = QStringLiteral("03");
    v.sheetNo = QStringLiteral("流水号：0326021000015");
    v.saleWay = reportSaleWay(QStringLiteral("A"));
    return v;
}

// A line of the slip: its caption, then blanks, then the value.
QRegularExpression slipLine(const QString& caption, const QString& value)
{
    // The caption must be followed by a blank, so the one for the first payment does not match the
    // longer caption of the second, which starts with the same characters. Escaping keeps the
    // point in 12.5 from matching any character, and the anchored end stops 20 from matching 20.5.
    return QRegularExpression(QRegularExpression::escape(caption) + QStringLiteral("\\s+")
                              + QRegularExpression::escape(value) + QStringLiteral("\\s*$"),
                              QRegularExpression::MultilineOption);
}

} // namespace

// Lets the test data table hold a whole ReportVariables in a column and QFETCH take it out again.
Q_DECLARE_METATYPE(qpos::ReportVariables)

class TestReportTemplate : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString pdfPath() const { return m_dir.filePath(QStringLiteral("slip.pdf")); }

private slots:
    void init()
    {
        // Runs before every data row. The folder is shared by the whole class, so a PDF left by an
        // earlier row has to go, or the checks that nothing was printed would find the old one.
        ResetStationState();
        QFile::remove(pdfPath());
    }
    // Puts the default configuration back, because the shipped-template test points the report
    // printer at a file.
    void cleanup() { setStation(StationConfig::defaults()); }

    void theShippedTemplateShowsTheSale_data()
    {
        QTest::addColumn<ReportVariables>("variables");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        QTest::newRow("one payment way") << sale() << QStringList{"流水号：0326021000015", "收银台：03", "收银员：01"}
                                         << QStringList{"退货"};
        // 10 and 2.5 on the two ways make up the 12.5 exactly, so the change is 0 and must be
        // shown as 0.
        ReportVariables twoWays = sale();
        twoWays.accept = 10;
        twoWays.accept1 = 2.5;
        twoWays.change = 0;
        QTest::newRow("two ways") << twoWays << QStringList() << QStringList{"退货"};
        ReportVariables giveBack = sale();
        giveBack.saleWay = reportSaleWay(QStringLiteral("B"));
        QTest::newRow("return") << giveBack << QStringList{"退货"} << QStringList();
    }

    void theShippedTemplateShowsTheSale()
    {
        QFETCH(ReportVariables, variables);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        test::FakeServices fakes;

        // Through the station's own path: AppPath's ZelkReport/pos.frf and Station.ini's printer.
        AppPath = m_dir.path() + QLatin1Char('/');
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("ZelkReport")));
        // QFile::copy does not overwrite, and the previous row has left its copy in the same
        // folder, so without the removal the second row would fail here.
        QFile::remove(AppPath + QStringLiteral("ZelkReport/pos.frf"));
        QVERIFY(QFile::copy(kShippedTemplate, AppPath + QStringLiteral("ZelkReport/pos.frf")));
        StationConfig config = StationConfig::defaults();
        // A PDF path in the place of the printer name sends the slip to that file, where pdfText
        // can read it.
        config.reportPrinter = pdfPath();
        setStation(config);

        QCOMPARE(PrintReportTemplate(variables), ReportPrintResult::Printed);

        const QString text = pdfText(pdfPath());
        // Up to 15 significant digits without trailing zeros: 12.5 stays 12.5, and 20.0 is
        // expected as 20.
        const auto number = [](double v) { return QString::number(v, 'g', 15); };
        for (const auto& [caption, value] : std::initializer_list<std::pair<QString, QString>>{
                 {"合计", number(variables.sum)},
                 {"应付", number(variables.payment)},
                 {"实收", number(variables.accept)},
                 {"实收（第二种付款方式）", number(variables.accept1)},
                 {"找零", number(variables.change)},
                 {"币种", "RMB"}})
            QVERIFY2(text.contains(slipLine(caption, value)), qPrintable(caption + " " + value + " in:\n" + text));
        for (const QString& s : present)
            QVERIFY2(text.contains(s), qPrintable(s + " in:\n" + text));
        for (const QString& s : absent)
            QVERIFY2(!text.contains(s), qPrintable(s + " in:\n" + text));
        QVERIFY(fakes.prompter.shown().empty());
    }

    void fieldsAreFilledAsText_data()
    {
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QString>("filled");
        // Names match without regard to case: both PAYMENT and userid find their values.
        QTest::newRow("names in any case") << "<p>[PAYMENT]/[userid]</p>" << "<p>12.5/01</p>";
        // Only the inserted value is escaped; the template's own paragraph tags must come through
        // as markup.
        QTest::newRow("a value is text, not markup") << "<p>[SheetNo]</p>"
                                                   << "<p>流水号：&lt;b&gt;7&amp;8&quot;</p>";
        // Text in brackets that does not have the form of a name stays as written. A well-formed
        // but unknown name such as [discount] is different: it fails the print, as the failure
        // rows below check.
        QTest::newRow("brackets around no name stay") << "<p>[会员] [ 1 ] [a-b]</p>" << "<p>[会员] [ 1 ] [a-b]</p>";
        QTest::newRow("zero and a float's shortest text") << "[accept1] [change]" << "0 0.3";
    }

    void fieldsAreFilledAsText()
    {
        QFETCH(QString, templateText);
        QFETCH(QString, filled);
        ReportVariables v = sale();
        v.sheetNo = QStringLiteral("流水号：<b>7&8\"");
        // In binary this sum is 0.30000000000000004; the filled text must still read 0.3.
        v.change = 0.1 + 0.2;
        QCOMPARE(fillReportTemplate(templateText, v), filled);
    }

    void onlyTheFirstPageIsPrinted()
    {
        const QString templatePath = m_dir.filePath(QStringLiteral("pages.frf"));
        // The forced break puts SECOND on a page of its own, so one page in the PDF and no SECOND
        // in its text show that printing stopped after the first.
        QVERIFY(writeFile(templatePath, "<p style=\"page-break-after: always\">FIRST [sum]</p><p>SECOND</p>"));
        test::FakeServices fakes;

        QCOMPARE(PrintReportTemplate(templatePath, pdfPath(), sale()), ReportPrintResult::Printed);

        QCOMPARE(pdfPages(pdfPath()), 1);
        const QString text = pdfText(pdfPath());
        QVERIFY2(text.contains(QStringLiteral("FIRST 12.5")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("SECOND")), qPrintable(text));
    }

    void aMissingTemplateIsReported()
    {
        test::FakeServices fakes;
        // The answer is queued before the call, since the message is shown and answered while
        // PrintReportTemplate is still running.
        fakes.prompter.answer(PromptAnswer::Ok);

        QCOMPARE(PrintReportTemplate(m_dir.filePath(QStringLiteral("none.frf")), pdfPath(), sale()),
                 ReportPrintResult::TemplateMissing);

        QCOMPARE(fakes.prompter.texts(), QStringList{QStringLiteral("打印文件丢失！")});
        QCOMPARE(fakes.prompter.shown().front().caption, LoadStr(msgid::Caption));
        QCOMPARE(fakes.prompter.shown().front().icon, PromptIcon::None);
        QVERIFY(!QFile::exists(pdfPath()));
    }

    void otherFailuresPrintNothingAndSayNothing_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: the template path is a folder
        QTest::addColumn<QString>("printer");    // empty: the PDF file
        QTest::newRow("template cannot be read") << QByteArray() << QString();
        // C1 can never occur in UTF-8, so the template has to be refused, not printed with
        // replacement characters.
        QTest::newRow("not UTF-8") << QByteArray("<p>\xC1\xF7\xCB\xAE [sum]</p>") << QString();
        QTest::newRow("unknown variable") << QByteArray("<p>[sum] [discount]</p>") << QString();
        QTest::newRow("printer queue that does not exist") << QByteArray("<p>[sum]</p>") << "no-such-queue-qpos";
    }

    void otherFailuresPrintNothingAndSayNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, printer);
        const QString templatePath = m_dir.filePath(QStringLiteral("bad.frf"));
        // The rows share one name that is a folder in the first row and a file in the later ones.
        // Each of these two calls removes one kind and does nothing to the other, so their results
        // are not checked.
        QFile::remove(templatePath);
        QDir(m_dir.path()).rmdir(QStringLiteral("bad.frf"));
        // A folder under the template's name exists but cannot be read as a file, which separates
        // this case from the missing template and its message.
        if (content.isEmpty())
            QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("bad.frf")));
        else
            QVERIFY(writeFile(templatePath, content));
        test::FakeServices fakes;

        QCOMPARE(PrintReportTemplate(templatePath, printer.isEmpty() ? pdfPath() : printer, sale()),
                 ReportPrintResult::Failed);

        // The outcome is told by the return value alone: no PDF is left behind and no prompt
        // appears, unlike the missing template.
        QVERIFY(!QFile::exists(pdfPath()));
        QVERIFY(fakes.prompter.shown().empty());
    }
};


QTEST_MAIN(TestReportTemplate)
#include "tst_reporttemplate.moc"
