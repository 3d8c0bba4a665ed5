// The cashier login and the start-of-shift sequence against a real back office: the clock step,
// the server's cashier list with plain passwords hashed on read and ids kept as it spells them,
// falling back to the local copy,
// the shift without the sale procedures, and the upload of unsent sales with its question and its
// failure.
#include "untLogin.h"

#include "AdoXml.h"
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "MemTable.h"
#include "PasswordHash.h"
#include "PgTestServer.h"
#include "ProgramExit.h"
#include "SaleFixtures.h"
#include "ServerConnection.h"
#include "TableCopies.h"
#include "TestDoubles.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qpos;
using namespace qpos::test;

namespace {

// The file is created and then opened with this same key; the value has no meaning beyond that
// match.
const QByteArray LocalKey = "pg-login-test-key";
const QDateTime LoginTime(QDate(2026, 2, 9), QTime(10, 0));   // the FakeClock's start

// A station online against a database of its own: the demo shop, a local database with its
// Setting row, the server clock pinned to the station's day.
class OnlineStation {
public:
    // The reset comes first, so the globals assigned further down are not wiped by it. When the
    // constructor ends, the station is linked and the global pointers lead to this object's own
    // connections; the login dialog has to be created after that.
    OnlineStation() : pg(PgTestServer::Content::Demo)
    {
        QVERIFY(dir.isValid());
        ResetStationState();
        AppPath = dir.path() + QLatin1Char('/');
        QVERIFY(QDir().mkpath(AppPath + QStringLiteral("ZelkDLL")));
        // The callback writes the Setting row while the file is being created, so the row is there
        // when the same path is opened below as the station's local database.
        createLocalDatabase(LocalDatabasePath(AppPath), LocalKey, [](LocalDatabase& db) {
            SettingRow setting;
            setting.Pos_NO = QStringLiteral("01");
            SettingTable(db).save(setting);
        });
        dm.ADOCnLocal = std::make_unique<LocalDatabase>(LocalDatabasePath(AppPath), LocalKey);
        dm.ADOCnServer.open(pg.station());
        MainDM = &dm;
        ServerConn = &dm.ADOCnServer;
        // A borrowed pointer: dm keeps ownership of the local database, so LocalConn must not
        // outlive this object.
        LocalConn = dm.ADOCnLocal.get();
        IsLinked = true;
        pinServerClock(LoginTime);
    }

    // The globals are cleared here, in the destructor body, while dm still exists; the members are
    // destroyed after it.
    ~OnlineStation()
    {
        MainDM = nullptr;
        ResetStationState();
    }

    // Redefines getdate() in the test database, so LoginTime becomes timestamp '2026-02-09
    // 10:00:00'. A test may call it again to replace the constructor's time, but has to do so
    // before it creates the dialog. Fractions of a second are lost in the format.
    void pinServerClock(const QDateTime& time)
    {
        pg.exec(QStringLiteral("create or replace function getdate() returns timestamp language sql stable as "
                               "$$ select timestamp '%1' $$")
                    .arg(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    }

    // The table files of an earlier online login, with a goods file of two rows that no copy from
    // this server could write.
    void earlierLoginFiles()
    {
        // This reads from the server, so a test that breaks a table or drops a function calls
        // earlierLoginFiles() before doing so.
        CopyServerTables(dm.ADOCnServer, dm.p_ConnectionString, AppPath, true, nullptr);
        MemTable goods({MemColumn{QStringLiteral("JvdMercherdiseNo"), FieldType::String}});
        goods.appendRow({QStringLiteral("old-1")});
        goods.appendRow({QStringLiteral("old-2")});
        // Saved after the copy, so it replaces the goods file just written. A dtGoods of two rows
        // after login then shows that this file was loaded and that no fresh copy took its place.
        ado_xml::save(goods, TableFilePath(AppPath, 3));
    }

    LocalDatabase& db() { return *dm.ADOCnLocal; }

    // Stores one payment row and the given number of goods lines under a flow number. A second
    // call with the same number and lines = 0 adds another way of paying for the same sale. The
    // amounts are fixed: two lines of 6.25 make up the 12.5 of the payment row, while other line
    // counts do not add up to it.
    void addSale(const QString& flowNo, const QString& payWay, const QDateTime& when, int lines, bool sent = false)
    {
        RetailMRow row;
        row.JvdFlow_id = 99;
        row.JvdFlow_no = flowNo;
        row.JvdSaleAmount = 12.5;
        row.JvdBranchNo = QStringLiteral("01");
        row.JvdPayWay = payWay;
        row.JvdSellWay = QStringLiteral("A");
        // The card number is set for a SAV payment only; other rows keep the field's default.
        if (payWay == QLatin1String("SAV"))
            row.JvdCardNo = qpos::test::fixtureSaveCard();
        row.JvdCoinNo = QStringLiteral("RMB");
        row.JvdCoinRate = 1;
        row.JvdCustomerAmount = 20;
        row.JvdPayAmount = 12.5;
        row.JvdUserDate = when;
        row.JvdUserID = QStringLiteral("01");
        row.JvdShoppeNo = QStringLiteral("01");
        row.JvdSourceSheetNo = QStringLiteral(" ");
        row.JvdRemotFlag = QStringLiteral("0");
        row.JvdExchangeFlage = QStringLiteral("0");
        row.send_success = sent;
        row.JvdTransNo = 99;
        RetailMTable(db()).append(row);
        for (int i = 0; i < lines; ++i) {
            RetailDRow line;
            line.JvdFlow_id = 99;
            line.JvdFlow_no = flowNo;
            line.JvdBranchNo = QStringLiteral("01");
            // The loop index makes the goods numbers differ within one sale: 690, 691 and so on.
            line.JvdMercherdiseNo = QStringLiteral("69%1").arg(i);
            line.JvdSprice = line.JvdSalePrice = 6.25;
            line.JvdSaleQty = 1;
            line.JvdSaleMoney = 6.25;
            line.JvdSellWay = QStringLiteral("A");
            line.JvdUserID = QStringLiteral("01");
            line.JvdShoppeNo = QStringLiteral("01");
            line.JvdUserDate = when;
            line.JvdRemotFlag = QStringLiteral("0");
            RetailDTable(db()).append(line);
        }
    }

    // One suspended sale, a head row and a line joined by FlowNO. The tests count the head rows:
    // none are left after a completed login, and the row is still there after a failed upload.
    void addHungSale()
    {
        HungUpMRow m;
        m.FlowNO = QStringLiteral("0126020801");
        HungUpMTable(db()).append(m);
        HungUpDRow d;
        d.FlowNO = m.FlowNO;
        HungUpDTable(db()).append(d);
    }

    // "flow/payway" of every local row, with "*" for a sent one.
    QStringList localRows()
    {
        QStringList rows;
        // The tests compare the whole list, so order counts. They expect the order of adding, not
        // of flow number: 0125120100001, added last, comes last.
        for (const RetailMRow& row : RetailMTable(db()).all())
            rows << row.JvdFlow_no + QLatin1Char('/') + row.JvdPayWay + (row.send_success ? "*" : "");
        return rows;
    }

    QStringList serverMasters()
    {
        // A superuser connection of its own, so the check depends neither on the station's rights
        // nor on the state of the station's connection.
        qpos::ServerConnection admin;
        admin.open(pg.superuser());
        // The sort fixes the order the expected lists are written in: by flow number, then RMB
        // before SAV.
        const MemTable t = admin.queryTable(
            QStringLiteral("select JvdFlow_no, JvdPayWay from JvdPosFlowMaster order by JvdFlow_no, JvdPayWay"));
        QStringList rows;
        for (int r = 0; r < t.rowCount(); ++r)
            rows << t.text(r, 0) + QLatin1Char('/') + t.text(r, 1);
        return rows;
    }

    int serverLines(const QString& flowNo)
    {
        qpos::ServerConnection admin;
        admin.open(pg.superuser());
        const MemTable t = admin.queryTable(
            QStringLiteral("select count(*) from JvdPosFlowLine where JvdFlow_no = ?"), {flowNo});
        return int(t.integer(0, 0));
    }

    // Members are destroyed in reverse order, and that matters here: dm goes first with its server
    // connection and its open local file, then the directory holding that file, then the test
    // database. Keep dm last.
    PgTestServer pg;
    QTemporaryDir dir;
    TMainDM dm;
};

// Fills in the two fields and no more; the caller still has to press OK or call CheckCashier().
void logIn(TfrmLogin& dialog, const QString& id, const QString& password)
{
    dialog.edtOperator->setText(id);
    dialog.edtPassword->setText(password);
}

// Built like the numbers of the other fixtures: 01, then the day as 260208, then 00001 to 00003.
// The day is the one before LoginTime, matching the sale dates the tests pass in.
const QString S1 = QStringLiteral("0126020800001");
const QString S2 = QStringLiteral("0126020800002");
const QString S3 = QStringLiteral("0126020800003");

} // namespace

// Each test makes its fakes, then the station, then the dialog. The order is needed because the
// dialog's constructor already does the clock step and reads the cashier list, so server changes
// and the answers to its questions must be in place by then. The OK step does the rest: copy, load
// and upload. After a successful login the dialog deletes itself, which is why the tests hold it
// in a QPointer.
class TstPgLogin : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every test function and after every data row, so one case leaves no
    // program exit behind for the next.
    void cleanup() { clearProgramExit(); }
    void clockStep_data();
    void clockStep();
    void onlineLoginHashesPlainServerPasswords();
    void onlineLoginTakesTheIdAsTheBackOfficeSpellsIt();
    void unreadableCashierListFallsBackToTheCopy();
    void withoutSaleProceduresTheShiftRunsOffline();
    void unsentSalesAndTheQuestion_data();
    void unsentSalesAndTheQuestion();
    void uploadErrorLeavesTheDialogOpen();
    void refusedSaleIsSetAside();
};

// The rows separate two conditions: whether the dates differ, and whether the system clock accepts
// the new time. The notice is expected only when both hold.
void TstPgLogin::clockStep_data()
{
    QTest::addColumn<QDateTime>("station");
    QTest::addColumn<QDateTime>("server");
    QTest::addColumn<bool>("settable");
    QTest::addColumn<bool>("notice");

    const QDateTime lateEvening(QDate(2026, 3, 5), QTime(23, 50));
    const QDateTime pastMidnight(QDate(2026, 3, 6), QTime(0, 10));
    QTest::newRow("server already on the next day") << lateEvening << pastMidnight << true << true;
    QTest::newRow("hours apart on the same day")
        << QDateTime(QDate(2026, 3, 6), QTime(9, 0)) << QDateTime(QDate(2026, 3, 6), QTime(11, 0)) << true << false;
    QTest::newRow("clock cannot be set") << lateEvening << pastMidnight << false << false;
}

void TstPgLogin::clockStep()
{
    QFETCH(QDateTime, station);
    QFETCH(QDateTime, server);
    QFETCH(bool, settable);
    QFETCH(bool, notice);

    FakeServices fakes;
    OnlineStation online;
    // Overrides the time set by the station's constructor.
    online.pinServerClock(server);
    fakes.clock.set(station);
    fakes.systemClock.succeed = settable;
    // Queued before the dialog exists, because the notice appears while its constructor runs.
    if (notice)
        fakes.prompter.answer(PromptAnswer::Ok);

    QPointer<TfrmLogin> dialog = new TfrmLogin;

    // The date decides, not the distance: 23:50 and 00:10 are twenty minutes apart but on
    // different days, so the clock is set; 9:00 and 11:00 are two hours apart on one day, so it is
    // left alone.
    const bool differentDay = station.date() != server.date();
    // The fake records the attempt even when it is told to fail, so the row with the unsettable
    // clock also expects one entry.
    QCOMPARE(fakes.systemClock.settings.size(), std::size_t(differentDay ? 1 : 0));
    if (differentDay)
        QCOMPARE(fakes.systemClock.settings.front(), server);
    QCOMPARE(fakes.prompter.shown().size(), std::size_t(notice ? 1 : 0));
    if (notice) {
        QCOMPARE(fakes.prompter.shown().front().text, QStringLiteral("与服务器时间不同，修改成服务器同步时间"));
        QCOMPARE(fakes.prompter.shown().front().caption, QStringLiteral("时间提示"));
        QCOMPARE(fakes.prompter.shown().front().icon, PromptIcon::Information);
    }
    // Neither a clock that was changed nor one that could not be set takes the station offline.
    QVERIFY(IsLinked);
    QCOMPARE(dialog->dtCashier().rowCount(), 4);
    // No login took place, so the dialog does not close itself and is deleted by hand while the
    // station still exists.
    delete dialog;
}

void TstPgLogin::onlineLoginHashesPlainServerPasswords()
{
    FakeServices fakes;
    OnlineStation online;
    // A cashier whose password the back office still holds in the clear.
    online.pg.exec(QStringLiteral("update JvdPosCasherInfo set JvdCashPass = 'plain-2222' where JvdCashID = '02'"));

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    logIn(*dialog, QStringLiteral("02"), QStringLiteral("plain-2222"));
    // Called directly to look at the check on its own: 0 means the cashier was accepted, and
    // CashierPass then holds a hash although the server's value is plain text.
    QCOMPARE(dialog->CheckCashier(), 0);
    QVERIFY(password_hash::isHashForm(CashierPass));
    dialog->btnOKClick();

    QVERIFY(LoginOK);
    QVERIFY(IsLinked);
    QVERIFY(fakes.prompter.shown().empty());
    const MemTable goods = online.dm.ADOCnServer.queryTable(QStringLiteral("select count(*) from JvdBasicMercherdise"));
    // As many goods in memory as on the server: the tables were copied and loaded in this login.
    QCOMPARE(qint64(online.dm.dtGoods.rowCount()), goods.integer(0, 0));
    // The cashier file holds hashes only, and the one made from the plain value checks.
    const MemTable file = ado_xml::load(TableFilePath(AppPath, CashierTableSlot));
    const int id = file.requireColumn(u"JvdCashID");
    const int pass = file.requireColumn(u"JvdCashPass");
    QCOMPARE(file.rowCount(), 4);
    for (int row = 0; row < file.rowCount(); ++row) {
        QVERIFY(password_hash::isHashForm(file.text(row, pass)));
        if (file.text(row, id) == QLatin1String("02"))
            QVERIFY(password_hash::verify(QStringLiteral("plain-2222"), file.text(row, pass)));
    }
    // The deletion happens later, from the event loop; QTRY_VERIFY keeps the loop running until
    // the QPointer turns null.
    QTRY_VERIFY(dialog.isNull());
}

// The sale tables on the back office compare ids with regard to case: what the station stores is
// the cashier table's spelling, whatever the case typed.
void TstPgLogin::onlineLoginTakesTheIdAsTheBackOfficeSpellsIt()
{
    FakeServices fakes;
    OnlineStation online;

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    // A leading space and a lower-case letter, and the login still finds A01.
    logIn(*dialog, QStringLiteral(" a01"), QStringLiteral("0000"));
    dialog->btnOKClick();

    QVERIFY(LoginOK);
    QVERIFY(IsLinked);
    QCOMPARE(CashierID, QStringLiteral("A01"));
    QCOMPARE(CashierName, QStringLiteral("赵敏"));
    QTRY_VERIFY(dialog.isNull());
}

void TstPgLogin::unreadableCashierListFallsBackToTheCopy()
{
    FakeServices fakes;
    OnlineStation online;
    online.earlierLoginFiles();
    // The connection itself stays good; only reading the cashier table fails. The dialog is
    // therefore offline as soon as it is constructed, before anyone logs in.
    online.pg.exec(QStringLiteral("alter table JvdPosCasherInfo rename to JvdPosCasherInfo_away"));

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    QVERIFY(!IsLinked);
    QCOMPARE(dialog->dtCashier().rowCount(), 4);
    logIn(*dialog, QStringLiteral("a01"), QStringLiteral("0000"));
    dialog->btnOKClick();

    QVERIFY(LoginOK);
    QVERIFY(!IsLinked);
    QCOMPARE(CashierID, QStringLiteral("A01"));   // as the copy spells it
    QCOMPARE(online.dm.dtGoods.rowCount(), 2);   // offline: nothing copied
    QVERIFY(fakes.prompter.shown().empty());
    QTRY_VERIFY(dialog.isNull());
}

void TstPgLogin::withoutSaleProceduresTheShiftRunsOffline()
{
    FakeServices fakes;
    OnlineStation online;
    online.earlierLoginFiles();
    online.addSale(S1, QStringLiteral("RMB"), QDateTime(QDate(2026, 2, 8), QTime(15, 0)), 2);
    // Unlike a missing cashier table, this does not show until OK is pressed, so IsLinked is true
    // after construction and false after the login.
    online.pg.exec(QStringLiteral("drop function sp_jvd_xxx_flow"));

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    QVERIFY(IsLinked);   // the cashier list still came from the server
    logIn(*dialog, QStringLiteral("01"), QStringLiteral("1234"));
    dialog->btnOKClick();

    QVERIFY(LoginOK);
    QVERIFY(!IsLinked);
    QVERIFY(fakes.prompter.shown().empty());          // silently
    QCOMPARE(online.dm.dtGoods.rowCount(), 2);          // nothing copied
    QCOMPARE(online.localRows(), QStringList{S1 + QStringLiteral("/RMB")});   // nothing sent
    QTRY_VERIFY(dialog.isNull());
}

void TstPgLogin::unsentSalesAndTheQuestion_data()
{
    QTest::addColumn<bool>("goOn");
    QTest::newRow("Yes goes on") << true;
    QTest::newRow("No leaves the station offline") << false;
}

// Three sales meet the upload. S1 goes out with both payment rows; S2 has no lines and brings up
// the question. Yes leaves S2 unsent and carries on with S3; No stops there, so S3 stays unsent
// too and the station goes offline. Either way the login succeeds and the suspended sale is
// removed.
void TstPgLogin::unsentSalesAndTheQuestion()
{
    QFETCH(bool, goOn);

    FakeServices fakes;
    OnlineStation online;
    const QDateTime yesterday(QDate(2026, 2, 8), QTime(15, 0));
    online.addSale(S1, QStringLiteral("RMB"), yesterday, 2);   // paid in two ways
    online.addSale(S1, QStringLiteral("SAV"), yesterday, 0);
    online.addSale(S2, QStringLiteral("RMB"), yesterday, 0);   // no lines were stored
    online.addSale(S3, QStringLiteral("RMB"), yesterday, 1);
    online.addHungSale();

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    QString labelMeanwhile;
    // A callback instead of a queued answer, so the label can be read at the moment the question
    // is open. It captures the dialog variable by reference and runs during btnOKClick().
    fakes.prompter.answerWith([&](const Prompt& box) {
        labelMeanwhile = dialog->Label1->text();
        return goOn ? PromptAnswer::Yes : PromptAnswer::No;
    });
    logIn(*dialog, QStringLiteral("01"), QStringLiteral("1234"));
    dialog->btnOKClick();

    QVERIFY(LoginOK);
    QCOMPARE(fakes.prompter.shown().size(), std::size_t(1));
    const Prompt& question = fakes.prompter.shown().front();
    QCOMPARE(question.text, LoadStr(64942));
    QCOMPARE(question.caption, QStringLiteral("提示"));
    QCOMPARE(question.buttons, PromptButtons::YesNo);
    QCOMPARE(labelMeanwhile, QStringLiteral("系统载入中，请稍候..."));

    const QString s1rmb = S1 + QStringLiteral("/RMB"), s1sav = S1 + QStringLiteral("/SAV");
    const QString s2 = S2 + QStringLiteral("/RMB"), s3 = S3 + QStringLiteral("/RMB");
    if (goOn) {
        QCOMPARE(online.localRows(), (QStringList{s1rmb + "*", s1sav + "*", s2, s3 + "*"}));
        QCOMPARE(online.serverMasters(), (QStringList{s1rmb, s1sav, s3}));
        QCOMPARE(online.serverLines(S3), 1);
        QVERIFY(IsLinked);
    } else {
        QCOMPARE(online.localRows(), (QStringList{s1rmb + "*", s1sav + "*", s2, s3}));
        QCOMPARE(online.serverMasters(), (QStringList{s1rmb, s1sav}));
        QVERIFY(!IsLinked);
    }
    QCOMPARE(online.serverLines(S1), 2);   // the lines once, for both payment rows
    QCOMPARE(online.serverLines(S2), 0);
    QCOMPARE(HungUpMTable(online.db()).count(), 0);
    QTRY_VERIFY(dialog.isNull());
}

void TstPgLogin::uploadErrorLeavesTheDialogOpen()
{
    FakeServices fakes;
    OnlineStation online;
    const QDateTime yesterday(QDate(2026, 2, 8), QTime(15, 0));
    online.addSale(S1, QStringLiteral("RMB"), yesterday, 1);
    online.addSale(S2, QStringLiteral("RMB"), yesterday, 1);
    // A sale from December that was already sent. It survives the failed attempt below and is gone
    // after the successful one, so it shows when old sent sales are cleared out.
    online.addSale(QStringLiteral("0125120100001"), QStringLiteral("RMB"), QDateTime(QDate(2025, 12, 1), QTime(9, 0)),
                   1, true);
    online.addHungSale();
    // The trigger raises an error for S2 alone. S1 comes before it and is stored, which leaves the
    // upload half done when the error stops it.
    online.pg.exec(QStringLiteral(
        "create function test_refuse_s2() returns trigger language plpgsql as $$ begin "
        "if new.JvdFlow_no = '%1' then raise exception 'refused by the test'; end if; return new; end $$; "
        "create trigger test_refuse_s2 before insert on JvdPosFlowMaster for each row "
        "execute function test_refuse_s2();").arg(S2));

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    logIn(*dialog, QStringLiteral("01"), QStringLiteral("1234"));
    // The error reaches the platform's box; the dialog stays for another try.
    fakes.prompter.answerWith([](const Prompt& box) {
        // The caption is the display name set in main(), so the two must change together. A box
        // with another caption or icon gets Cancel.
        return box.caption == QStringLiteral("QuorvelPOS前台") && box.icon == PromptIcon::Stop ? PromptAnswer::Ok
                                                                                                : PromptAnswer::Cancel;
    });
    // A real click, where the other tests call btnOKClick() directly: the error has to leave the
    // slot through the application's event handling. That is why the dialog is shown and exposed
    // first.
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);

    QCOMPARE(fakes.prompter.shown().size(), std::size_t(1));
    QVERIFY(!LoginOK);
    QVERIFY(!dialog.isNull());
    QVERIFY(dialog->isVisible());
    QCOMPARE(HungUpMTable(online.db()).count(), 1);
    QCOMPARE(online.localRows(), (QStringList{S1 + "/RMB*", S2 + "/RMB", QStringLiteral("0125120100001/RMB*")}));
    QCOMPARE(online.serverMasters(), QStringList{S1 + "/RMB"});

    // Mended on the server, OK runs the copy, the load and the upload again.
    online.pg.exec(QStringLiteral("drop trigger test_refuse_s2 on JvdPosFlowMaster"));
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    QVERIFY(LoginOK);
    QCOMPARE(online.localRows(), (QStringList{S1 + "/RMB*", S2 + "/RMB*"}));
    // S1 was marked as sent in the first attempt, so the second one adds only S2 and the server
    // holds each sale once.
    QCOMPARE(online.serverMasters(), (QStringList{S1 + "/RMB", S2 + "/RMB"}));
    QCOMPARE(HungUpMTable(online.db()).count(), 0);
    QTRY_VERIFY(dialog.isNull());
}

// A sale the back office refuses for its values, between two others: the login asks nothing, tells
// of it by its number, sends the two others once and goes on online; the refused one stays unsent.
void TstPgLogin::refusedSaleIsSetAside()
{
    FakeServices fakes;
    OnlineStation online;
    const QDateTime yesterday(QDate(2026, 2, 8), QTime(15, 0));
    online.addSale(S1, QStringLiteral("RMB"), yesterday, 1);
    online.addSale(S2, QStringLiteral("RMB"), yesterday, 2);
    online.addSale(S3, QStringLiteral("RMB"), yesterday, 1);
    // Changes the stored local sale, so it has to follow addSale().
    makeSaleUnstorable(online.db(), S2);

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    fakes.prompter.answer(PromptAnswer::Ok);
    logIn(*dialog, QStringLiteral("01"), QStringLiteral("1234"));
    dialog->btnOKClick();

    QVERIFY(LoginOK);
    QVERIFY(IsLinked);
    QCOMPARE(fakes.prompter.shown().size(), std::size_t(1));
    const Prompt& box = fakes.prompter.shown().front();
    QCOMPARE(box.caption, QStringLiteral("提示"));
    // Only the start of the message is compared, up to the refused number; what follows it is left
    // open.
    QVERIFY2(box.text.startsWith(QStringLiteral("服务器拒收单号%1的数据").arg(S2)), qPrintable(box.text));
    QCOMPARE(online.localRows(), (QStringList{S1 + "/RMB*", S2 + "/RMB", S3 + "/RMB*"}));
    QCOMPARE(online.serverMasters(), (QStringList{S1 + "/RMB", S3 + "/RMB"}));
    QCOMPARE(online.serverLines(S1), 1);
    // S2 had two lines locally, and none of them reached the server without its payment row.
    QCOMPARE(online.serverLines(S2), 0);
    QCOMPARE(online.serverLines(S3), 1);
    QTRY_VERIFY(dialog.isNull());
}

// Written out instead of using QTEST_MAIN because the tests need GuardedApplication, and the
// display name must be set before a box uses it as its caption.
int main(int argc, char** argv)
{
    GuardedApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("QuorvelPOS"));
    app.setApplicationDisplayName(QStringLiteral("QuorvelPOS前台"));
    TstPgLogin test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pg_login.moc"
