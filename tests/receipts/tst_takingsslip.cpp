// The cashier takings slip: the day's takings per cashier from the local sale store (returns
// negative, ids grouped without regard to case, both ends of the day included), the float from
// PosSetPara.ini, the slip's text, and mode 24 on the sales screen.
#include "../sales/SalesFixture.h"
#include "../sales/ScreenDriver.h"

#include "CashierReport.h"
#include "IniFile.h"
#include "PrinterCapture.h"
#include "PrinterPort.h"
#include "SaleRecord.h"
#include "StrictSlipDecoder.h"
#include "untMain.h"
#include "ui_untMain.h"

#include <QFile>
#include <QLocale>

using namespace qpos;
using namespace qpos::test;

namespace {

// Takes the place of the printer and keeps each slip as one entry, so a test can check both the
// bytes and that nothing was sent at all.
class CaptureOutput final : public SlipOutput {
public:
    void send(const QByteArray& slip) override { slips << slip; }
    QList<QByteArray> slips;
};

const QDate kToday(2026, 2, 9);

void storePayment(LocalDatabase& db, const QString& cashier, const QString& sellWay, double amount, const QDateTime& when)
{
    // The counter is static, so flow numbers stay distinct over all tests of the run:
    // 0126020900001, then 0126020900002 and so on.
    static int number = 0;
    RetailMRow row;
    // The amount is given as total, tendered and booked alike, so these payments never have
    // change.
    FillLocalSaleMaster(row, 1, 1, QStringLiteral("01260209%1").arg(++number, 5, 10, QLatin1Char('0')), amount,
                        QStringLiteral("01"), QStringLiteral("RMB"), sellWay, QString(), QString(), QStringLiteral("RMB"), 1,
                        amount, amount, when, cashier, QString(), QString(), QString(), QString(), QStringLiteral("0"),
                        QStringLiteral("0"), false);
    RetailMTable(db).append(row);
}

// Times are relative to the fixed day of the report, so the tests do not depend on the real date:
// at(1, 0, 0) is midnight at the end of kToday.
QDateTime at(int dayOffset, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(kToday.addDays(dayOffset), QTime(h, m, s, ms));
}

QString text(const QByteArray& slip)
{
    // A slip that does not decode yields the decoder's error, which then appears in the failed
    // comparison in place of the text.
    const DecodedSlip decoded = decodeSlip(slip, PrinterModel::Generic);
    return decoded.error.isEmpty() ? decoded.text : decoded.error;
}

void writeIni(const QString& path, const QByteArray& content)
{
    QFile f(path);
    // QVERIFY leaves only this helper on failure; the test is marked as failed, but its remaining
    // lines still run.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Converts text to UTF-8. Contents in another encoding, such as the GBK comments below, have to go
// through the overload for bytes.
void writeIni(const QString& path, const QString& content)
{
    writeIni(path, content.toUtf8());
}

QByteArray readIni(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// AppPath is read at the moment of the call, so job() belongs after the station has been set up.
TakingsPrintJob job(const QString& printer = QStringLiteral("通用"))
{
    return {printer, AppPath, QStringLiteral("A01"), QStringLiteral("01"), kToday};
}

} // namespace

class TstTakingsSlip : public QObject {
    Q_OBJECT
private slots:
    // The date on the slip is the short date of the station's locale, which the program makes Chinese.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void cleanup() { clearProgramExit(); }
    void oneCashierWithAReturn();
    void twoCashiersMixedCaseAndTheDayBounds();
    void floats_data();
    void floats();
    void noSaleTodayPrintsNothingButMarks();
    void noPrinterTouchesNothing();
    void modeOnTheScreen();
};

// The return is stored as a positive 20 with sell way B, so it is the report that has to subtract
// it. The total of 200.50 is the takings of 100.5 plus the float of 100.
void TstTakingsSlip::oneCashierWithAReturn()
{
    SalesStation station;
    LocalDatabase& db = *station.dm.ADOCnLocal;
    storePayment(db, QStringLiteral("A01"), QStringLiteral("A"), 100.2, at(0, 9, 0));
    storePayment(db, QStringLiteral("A01"), QStringLiteral("A"), 20.3, at(0, 10, 0));
    storePayment(db, QStringLiteral("A01"), QStringLiteral("B"), 20.0, at(0, 11, 0));
    writeIni(PosSetParaPath(AppPath), QStringLiteral("[A01]\nstandbyAmt=100\n"));
    CaptureOutput out;
    QVERIFY(PrintCashierTakings(job(), db, out));
    QCOMPARE(out.slips.size(), 1);
    // 100.2 + 20.3 - 20 is 100.50000000000001 in binary: the slip shows 100.5.
    QCOMPARE(text(out.slips[0]), QStringLiteral("  前台收银清单报表\n\n台号: 01  日期: 2026/2/9\n========================\n"
                                                "收银员代码  收银金额\nA01       100.5\n备用金额  ：100\n"
                                                "========================\n合计金额: 200.50\n\n\n\n\n\n\n"));
}

void TstTakingsSlip::twoCashiersMixedCaseAndTheDayBounds()
{
    SalesStation station;
    LocalDatabase& db = *station.dm.ADOCnLocal;
    // The five payments sit on the edges of the day: both midnights count, and one millisecond
    // outside either does not. The two payments outside are 1000 each, so a wrong bound shows
    // clearly in the sums.
    storePayment(db, QStringLiteral("A01"), QStringLiteral("A"), 10, at(0, 0, 0));          // today's start
    storePayment(db, QStringLiteral("a01"), QStringLiteral("A"), 5, at(0, 12, 0));          // the same cashier
    storePayment(db, QStringLiteral("B02"), QStringLiteral("A"), 7.25, at(1, 0, 0));        // tomorrow 00:00 counts
    storePayment(db, QStringLiteral("B02"), QStringLiteral("A"), 1000, at(1, 0, 0, 0, 1));  // just after: not
    storePayment(db, QStringLiteral("B02"), QStringLiteral("A"), 1000, at(-1, 23, 59, 59, 999));
    const std::vector<CashierTakings> takings = ReadDayTakings(db, kToday);
    QCOMPARE(takings.size(), size_t(2));
    // Either spelling may stand for the group, so the id is compared in capitals; the amount of 15
    // = 10 + 5 shows that A01 and a01 were put together.
    QCOMPARE(takings[0].cashierId.toUpper(), QStringLiteral("A01"));
    QCOMPARE(takings[0].amount, 15.0);
    QCOMPARE(takings[1].cashierId, QStringLiteral("B02"));
    QCOMPARE(takings[1].amount, 7.25);

    // Each row is followed by the float line; the total adds the float once.
    const QString slip = text(TakingsSlip(QStringLiteral("01"), kToday, takings, 100).bytes());
    QVERIFY2(slip.contains(QStringLiteral("       15\n备用金额  ：100\nB02       7.25\n备用金额  ：100\n====")), qPrintable(slip));
    // 15 + 7.25 + 100 = 122.25. Counting the float once for each cashier would give 222.25.
    QVERIFY2(slip.contains(QStringLiteral("合计金额: 122.25\n")), qPrintable(slip));
}

void TstTakingsSlip::floats_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<double>("standby");
    // A null array means that no file is written at all, which the test tells apart with isNull();
    // an empty but non-null array would create an empty file.
    QTest::newRow("no file") << QByteArray() << 0.0;
    QTest::newRow("section any case, value trimmed") << QByteArray("[a01]\nSTANDBYAMT = 50.5 \n") << 50.5;
    QTest::newRow("no section for the cashier") << QByteArray("[B02]\nstandbyAmt=100\n") << 0.0;
    QTest::newRow("not a number") << QStringLiteral("[A01]\nstandbyAmt=一百\n").toUtf8() << 0.0;
    // Read as a hexadecimal number this would be 16; only decimal text counts as a float.
    QTest::newRow("hex is not a number") << QByteArray("[A01]\nstandbyAmt=0x10\n") << 0.0;
    // Without its closing bracket the line opens no section, so the key below it does not belong
    // to A01.
    QTest::newRow("its section never closed") << QByteArray("[A01\nstandbyAmt=100\n") << 0.0;
    // The shop edits the file by hand: what cannot be read is skipped, the rest counts.
    QTest::newRow("a comment in GBK") << QByteArray("; \xB1\xB8\xD3\xC3\xBD\xF0\r\n[A01]\r\nstandbyAmt=100\r\n") << 100.0;
    QTest::newRow("a line without '='") << QByteArray("[A01]\nthe float\nstandbyAmt=100\n") << 100.0;
    QTest::newRow("a key before the first section") << QByteArray("standbyAmt=5\n[A01]\nstandbyAmt=100\n") << 100.0;
    QTest::newRow("a note after the section's name") << QByteArray("[A01] \xD5\xC5\xC8\xFD\nstandbyAmt=100\n") << 100.0;
}

void TstTakingsSlip::floats()
{
    QFETCH(QByteArray, ini);
    QFETCH(double, standby);
    SalesStation station;
    if (!ini.isNull())
        writeIni(PosSetParaPath(AppPath), ini);
    QCOMPARE(ReadStandbyAmount(PosSetParaPath(AppPath), QStringLiteral("A01")), standby);
}

// Yesterday's payment is outside the day. The call still returns true, because a day without sales
// is not a failure: it sends no slip but writes the mark for the cashier.
void TstTakingsSlip::noSaleTodayPrintsNothingButMarks()
{
    SalesStation station;
    storePayment(*station.dm.ADOCnLocal, QStringLiteral("A01"), QStringLiteral("A"), 9, at(-1, 12, 0));
    writeIni(PosSetParaPath(AppPath), QStringLiteral("; floats kept by the office\n[B02]\nstandbyAmt=80\n[A01]\nstandbyAmt=100\n"));
    CaptureOutput out;
    QVERIFY(PrintCashierTakings(job(), *station.dm.ADOCnLocal, out));
    QVERIFY(out.slips.isEmpty());
    const IniFile ini = IniFile::load(PosSetParaPath(AppPath));
    // The mark goes into the cashier's own section, and the floats of both cashiers must survive
    // the rewriting of the file.
    QCOMPARE(ini.readString(QStringLiteral("A01"), QStringLiteral("Current_date")), QStringLiteral("over"));
    QCOMPARE(ini.readString(QStringLiteral("A01"), QStringLiteral("standbyAmt")), QStringLiteral("100"));
    QCOMPARE(ini.readString(QStringLiteral("B02"), QStringLiteral("standbyAmt")), QStringLiteral("80"));
    // Comments cannot be seen through readString, so the file is read again as bytes.
    QFile raw(PosSetParaPath(AppPath));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(raw.readAll().startsWith("; floats kept by the office"));

    // A file edited by hand, in GBK with lines the station cannot read: the float counts, the mark
    // is written, and every line the shop wrote stays as it was.
    const QByteArray edited("; \xB1\xB8\xD3\xC3\xBD\xF0\r\nnote\r\n[A01]\r\nstandbyAmt=100\r\n");
    writeIni(PosSetParaPath(AppPath), edited);
    QCOMPARE(ReadStandbyAmount(PosSetParaPath(AppPath), QStringLiteral("A01")), 100.0);
    QVERIFY(PrintCashierTakings(job(), *station.dm.ADOCnLocal, out));
    // The whole file is compared byte by byte: the GBK comment and the loose line are unchanged,
    // and the new line ends in CR LF like those around it.
    QCOMPARE(readIni(PosSetParaPath(AppPath)), edited + "Current_date=over\r\n");
}

// There is a sale today, so only the missing printer can stop the slip. The result is false, and
// the ini file, which did not exist before, is not created for a mark either.
void TstTakingsSlip::noPrinterTouchesNothing()
{
    SalesStation station;
    storePayment(*station.dm.ADOCnLocal, QStringLiteral("A01"), QStringLiteral("A"), 9, at(0, 12, 0));
    CaptureOutput out;
    QVERIFY(!PrintCashierTakings(job(QStringLiteral("无")), *station.dm.ADOCnLocal, out));
    QVERIFY(out.slips.isEmpty());
    QVERIFY(!QFile::exists(PosSetParaPath(AppPath)));
}

void TstTakingsSlip::modeOnTheScreen()
{
    // The same port is set as BillPrinterPort below, so the capture receives what the screen
    // prints.
    PrinterCapture printer(QStringLiteral("COM2"));
    ScreenDriver screen;
    storePayment(*screen.station.dm.ADOCnLocal, QStringLiteral("A01"), QStringLiteral("A"), 12.5, at(0, 9, 0));
    BillPrinterPort = QStringLiteral("COM2");
    screen.open();
    // Without a printer: the message, nothing written.
    BillPrinterType = QStringLiteral("无");
    // Only one answer is queued: the first key press shows the message, while the second, with a
    // printer set, is expected to print.
    screen.station.fakes.prompter.answer(PromptAnswer::Ok);
    QTest::keyClicks(screen.edit, QStringLiteral("j"));
    QCOMPARE(screen.station.fakes.prompter.texts(), QStringList{QStringLiteral("当前没有票据打印机！")});
    QVERIFY(printer.bytes().isEmpty());
    // The printer type is changed while the screen stays open, so it has to be read at each key
    // press, not once at opening.
    BillPrinterType = QStringLiteral("通用");
    QTest::keyClicks(screen.edit, QStringLiteral("j"));
    const QString paper = printer.paper();
    QVERIFY2(paper.startsWith(QStringLiteral("  前台收银清单报表\n")), qPrintable(paper));
    // No float has been stored for A01, so its line shows 0 and is not left out.
    QVERIFY2(paper.contains(QStringLiteral("A01       12.5\n备用金额  ：0\n")), qPrintable(paper));
    // After the slip the screen must be back in mode 0, ready for the next entry.
    QCOMPARE(screen.form->Edit_Mode(), 0);
}

QTEST_MAIN(TstTakingsSlip)
#include "tst_takingsslip.moc"
