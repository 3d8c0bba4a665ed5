// The cashier login and the start-of-shift sequence without a back office: the cashier check, the
// three tries, the settings button, an offline login from the table files, the purge of old sales
// and the failures that end the program or leave the dialog open.
#include "untLogin.h"

#include "AdoXml.h"
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "MemTable.h"
#include "PasswordHash.h"
#include "ProgramExit.h"
#include "TableCopies.h"
#include "TestDoubles.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace qpos;
using namespace qpos::test;

namespace {

const QByteArray LocalKey = "login-test-key";
// Cheap hashes: the cost is part of the stored value, so the station checks them as it finds them.
constexpr int TestHashCost = 1000;

// Builds a table whose columns are all texts. The values of a row have to follow the order of the
// column names. Without rows the table still has its columns, which is how an empty cashier list
// or gift table is made.
MemTable stringTable(const QStringList& columns, const QList<QVariantList>& rows = {})
{
    QList<MemColumn> cols;
    for (const QString& name : columns)
        cols << MemColumn{name, FieldType::String};
    MemTable table(cols);
    for (const QVariantList& row : rows)
        table.appendRow(row);
    return table;
}

// A cashier as a test writes it down. The password is plain here and is hashed by writeCashiers.
// In rights the position of a character is the number of the right, so right 18 is the eighteenth
// character.
struct Cashier {
    QString id, name, password, rights, status;
};

// One payment row of a sale. The caller picks the number, the pay way, the date and the sent flag,
// since the purge decides by these; the amounts stay at 10.
RetailMRow saleRow(const QString& flowNo, const QString& payWay, const QDateTime& when, bool sent)
{
    RetailMRow row;
    row.JvdFlow_id = 99;
    row.JvdFlow_no = flowNo;
    row.JvdSaleAmount = 10;
    row.JvdBranchNo = QStringLiteral("0001");
    row.JvdPayWay = payWay;
    row.JvdSellWay = QStringLiteral("A");
    row.JvdCoinNo = QStringLiteral("RMB");
    row.JvdCoinRate = 1;
    row.JvdCustomerAmount = 10;
    row.JvdPayAmount = 10;
    row.JvdUserDate = when;
    row.JvdUserID = QStringLiteral("A01");
    row.JvdShoppeNo = QStringLiteral("01");
    row.JvdRemotFlag = QStringLiteral("0");
    row.JvdExchangeFlage = QStringLiteral("0");
    row.send_success = sent;
    row.JvdTransNo = 99;
    return row;
}

// One goods line. It carries no sent flag of its own: whether it may be purged depends on the
// payment rows with the same number.
RetailDRow saleLine(const QString& flowNo, const QDateTime& when)
{
    RetailDRow line;
    line.JvdFlow_id = 99;
    line.JvdFlow_no = flowNo;
    line.JvdBranchNo = QStringLiteral("0001");
    line.JvdMercherdiseNo = QStringLiteral("6901");
    line.JvdSaleQty = 1;
    line.JvdSaleMoney = 10;
    line.JvdSellWay = QStringLiteral("A");
    line.JvdUserDate = when;
    line.JvdRemotFlag = QStringLiteral("0");
    return line;
}

// A station folder as an earlier online login left it: every table file, the local database with
// its Setting row, and a data module over it, offline.
class StationFolder {
public:
    // Builds the station from the ground up: folder, table files, database, then the global
    // pointers. The order is needed, as each step uses what the one before has made.
    StationFolder()
    {
        QVERIFY(dir.isValid());
        // The station's state is global and outlives a test, so it is reset before the values of
        // the new folder go in.
        ResetStationState();
        // Paths are made by appending to AppPath, as two lines below, so it has to end with a
        // slash.
        AppPath = dir.path() + QLatin1Char('/');
        QVERIFY(QDir().mkpath(AppPath + QStringLiteral("ZelkDLL")));
        writeTables();
        // The settings row is written while the database is being created. Its Pos_NO is the PosNo
        // that the offline login test expects.
        createLocalDatabase(LocalDatabasePath(AppPath), LocalKey, [](LocalDatabase& db) {
            SettingRow setting;
            setting.Pos_NO = QStringLiteral("01");
            SettingTable(db).save(setting);
        });
        dm.ADOCnLocal = std::make_unique<LocalDatabase>(LocalDatabasePath(AppPath), LocalKey);
        MainDM = &dm;
        ServerConn = &dm.ADOCnServer;   // set, but never opened: any server call would fail
        // A plain pointer into an object that dm owns. Whoever resets ADOCnLocal has to change
        // LocalConn as well, as the damaged page test does, or it points at a closed and deleted
        // database.
        LocalConn = dm.ADOCnLocal.get();
        IsLinked = false;
    }

    // The globals are cleared while dm still exists, so they do not point at a destroyed module.
    // Afterwards the members go in reverse order: dm closes the database before dir removes the
    // folder.
    ~StationFolder()
    {
        MainDM = nullptr;
        ResetStationState();
    }

    // Needs an open database; it must not be called between a reset of ADOCnLocal and its new
    // opening.
    LocalDatabase& db() { return *dm.ADOCnLocal; }

    // Writes the cashier table file with hashed passwords. A test may call it again after the
    // station is built to put its own list in place of the three standard cashiers, as long as it
    // does so before making the dialog, which reads the file.
    void writeCashiers(const QList<Cashier>& cashiers, int hashCost = TestHashCost)
    {
        QList<QVariantList> rows;
        for (const Cashier& c : cashiers)
            rows << QVariantList{c.id, c.name, password_hash::hash(c.password, hashCost), c.rights, c.status};
        ado_xml::save(stringTable({QStringLiteral("JvdCashID"), QStringLiteral("JvdCashName"),
                                   QStringLiteral("JvdCashPass"), QStringLiteral("JvdCashDegree"),
                                   QStringLiteral("JvdCashStatus")},
                                  rows),
                      TableFilePath(AppPath, CashierTableSlot));
    }

    // Adds a suspended sale as one master row and one line, so a test can see both tables cleared
    // or both kept.
    void addHungSale(const QString& flowNo)
    {
        HungUpMRow m;
        m.FlowNO = flowNo;
        m.Operator = QStringLiteral("A01");
        HungUpMTable(db()).append(m);
        HungUpDRow d;
        d.FlowNO = flowNo;
        d.g_BarCode = QStringLiteral("6901");
        HungUpDTable(db()).append(d);
    }

    QTemporaryDir dir;
    TMainDM dm;

private:
    void writeTables()
    {
        const QString normal = QStringLiteral("正常");
        // Three cashiers for different cases: A01 with two rights only, B02 with a blank after the
        // status, and c03 with an id in lower case and thirty rights.
        writeCashiers({{QStringLiteral("A01"), QStringLiteral("赵敏"), QStringLiteral("Pw1"), QStringLiteral("11"), normal},
                       {QStringLiteral("B02"), QStringLiteral("王芳"), QStringLiteral("2222"),
                        QStringLiteral("00000000000000000100000000"), normal + QLatin1Char(' ')},
                       {QStringLiteral("c03"), QStringLiteral("李强"), QStringLiteral("3333"),
                        QStringLiteral("000000000000000001000000001111"), normal}});
        // An offline login reads its tables from these files, and a missing one ends the program,
        // so each slot in use gets a file.
        for (int slot = 0; slot < TableSlotCount; ++slot) {
            // The vacant slot has no table, and writeCashiers has already written the cashier
            // slot.
            if (slot == VacantTableSlot || slot == CashierTableSlot)
                continue;
            MemTable table;
            switch (slot) {
            case 0:
                // The login takes ShopTitle from this row.
                table = stringTable({QStringLiteral("JvdSysVarID"), QStringLiteral("JvdVarValue")},
                                    {{QStringLiteral("pos_prn_title"), QStringLiteral("测试店")}});
                break;
            case 2:
                // Deliberately not the 0001 of the sale rows, so a BranchNo of 0002 after the
                // login must have come from this file.
                table = stringTable({QStringLiteral("JvdBranchNo")}, {{QStringLiteral("0002")}});
                break;
            case 3:
                // Two goods, which is the row count the offline login test looks for.
                table = stringTable({QStringLiteral("JvdMercherdiseNo"), QStringLiteral("JvdMercherdiseName")},
                                    {{QStringLiteral("6901"), QStringLiteral("可乐")},
                                     {QStringLiteral("6902"), QStringLiteral("雪碧")}});
                break;
            case 11:   // no value-added gift
                table = stringTable({QStringLiteral("JvdPermitSend"), QStringLiteral("JvdSpilth")});
                break;
            default:
                // The tests look at nothing inside these tables; one row is enough to make a file
                // that loads.
                table = stringTable({QStringLiteral("Code")}, {{QStringLiteral("1")}});
                break;
            }
            ado_xml::save(table, TableFilePath(AppPath, slot));
        }
    }
};

// The paints a window gets while a step runs, a timer of the screen's thread asking for one all along.
class PaintCount : public QObject {
public:
    // The filter sees the window's events before the window does. The window is also the context
    // of the timer connection, so the connection ends if the window is destroyed first.
    explicit PaintCount(QWidget& window) : m_window(window)
    {
        window.installEventFilter(this);
        m_ticks.setInterval(10);
        // update() only asks for a paint, which arrives later through the event loop. Neither the
        // tick nor the paint gets through while the thread is blocked.
        connect(&m_ticks, &QTimer::timeout, &window, [&window] { window.update(); });
    }

    // Runs the step and returns how many paints arrived during it. A step that blocks without
    // handling events gives 0, because the timer cannot fire; paints before and after the step are
    // left out through m_counting.
    int during(const std::function<void()>& step)
    {
        m_count = 0;
        m_ticks.start();
        m_counting = true;
        step();
        m_counting = false;
        m_ticks.stop();
        return m_count;
    }

protected:
    // Returns false so that the event goes on to the window. Counting must not keep it from
    // painting.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_counting && watched == &m_window && event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    QWidget& m_window;
    QTimer m_ticks;
    bool m_counting = false;
    int m_count = 0;
};

// Queues one OK for each message box a test expects, as the boxes are answered from the queue and
// not by a user.
void queueOks(ScriptedPrompter& prompter, int count)
{
    for (int i = 0; i < count; ++i)
        prompter.answer(PromptAnswer::Ok);
}

// Asks the window for its own focus widget and not the application for the active one, so the
// answer does not depend on the test window being active on the desktop. Gives an empty text when
// nothing has the focus.
QString focusName(const QWidget& window)
{
    const QWidget* focus = window.focusWidget();
    return focus ? focus->objectName() : QString();
}

// Sends real key events, so the edit reacts as it does to a cashier, which setText would not bring
// about. The old text is cleared first, or the keys would be added to it.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

// Runs the login as the program entry does; `drive` works the dialog once it is up. A watchdog
// fails the test instead of letting a dialog that never closes hang it.
bool runLogin(const std::function<void(TfrmLogin&)>& drive, bool* hung)
{
    *hung = false;
    // The timer can fire only once an event loop runs, which is the dialog's own loop inside
    // runLoginAndShift. Capturing by reference is fine, since that call ends before this function
    // returns.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget()))
            drive(*dialog);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Sets the flag first and then rejects the dialog, so that runLoginAndShift returns and the
    // caller can fail on its check of hung.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        *hung = true;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<TfrmLogin*>(window))
                dialog->reject();
        }
    });
    // Twenty seconds, which leaves room for a password check at the full work factor.
    watchdog.start(20000);
    const bool ok = runLoginAndShift();
    watchdog.stop();
    return ok;
}

} // namespace

// The tests build FakeServices first and StationFolder second, so the station is taken down while
// the fakes still stand. Some work the dialog through runLogin and its modal loop; others make it
// themselves and call its handlers.
class TstLogin : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void checkCashier_data();
    void checkCashier();
    void failedTriesCountTogetherAndTheThirdEndsTheLogin();
    void goodLoginAfterTwoFailuresResetsTheCounter();
    void dialogPaintsWhileThePasswordIsChecked();
    void settingsButton();
    void emptyCashierList();
    void offlineWithoutCashierFileEndsTheProgram();
    void offlineLoginFromTheFiles();
    void purgeKeepsTwentyDaysAndEveryUnsentSale();
    void localTableFailureLeavesTheDialogOpen();
    void damagedPageIsReportedAndTheFileKept();
    void missingTableFileEndsTheProgram();
};

// Qt Test runs this after each test function and each data row. The settings hook holds a
// reference to a local list of its test, so it must not outlive that test, and a program exit that
// was asked for must not carry over into the next one.
void TstLogin::cleanup()
{
    LoginSettingsDialog = nullptr;
    clearProgramExit();
}

// The results are 0 for a good login, -1 for a wrong password, 1 for an id not in the list and 2
// for a status that is not valid. Rights and id are expected in the failed cases too, since
// CheckCashier fills them as soon as the cashier is found.
void TstLogin::checkCashier_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QString>("cashierId");   // as the station keeps it

    // Short rights are filled up with zeros to 26 characters: the "11" of A01 needs 24 more.
    // Longer ones are not cut, as the last row shows.
    const QString zeros24(24, QLatin1Char('0'));
    QTest::newRow("id trimmed, any case") << " a01 " << "  Pw1 " << 0 << QStringLiteral("11") + zeros24 << "A01";
    QTest::newRow("password case counts") << "A01" << "pw1" << -1 << QStringLiteral("11") + zeros24 << "A01";
    // Blanks are trimmed away, so this counts as no id, and the station keeps an empty one. The
    // next row differs: an unknown id stays as typed.
    QTest::newRow("no id typed") << "   " << "Pw1" << 1 << QString() << "";
    QTest::newRow("unknown id") << "Z99" << "Pw1" << 1 << QString() << "Z99";
    QTest::newRow("status with a blank is not valid") << "b02" << "2222" << 2
                                                      << QStringLiteral("00000000000000000100000000") << "B02";
    // The list's spelling, not an upper-cased one.
    QTest::newRow("long rights kept whole, id listed in lower case")
        << "C03" << "3333" << 0 << QStringLiteral("000000000000000001000000001111") << "c03";
}

// Calls CheckCashier directly on a dialog that is never shown, so what is tested is the check
// alone, without message boxes or the counting of tries.
void TstLogin::checkCashier()
{
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(int, result);
    QFETCH(QString, rights);
    QFETCH(QString, cashierId);

    FakeServices fakes;
    StationFolder station;
    QPointer<TfrmLogin> dialog = new TfrmLogin;
    dialog->edtOperator->setText(id);
    dialog->edtPassword->setText(password);

    QCOMPARE(dialog->CheckCashier(), result);
    QCOMPARE(CashierID, cashierId);
    QCOMPARE(CashierRights, rights);
    // Empty rights in the data row stand for a cashier that was not found; then there is no stored
    // hash to check.
    if (!rights.isEmpty()) {
        // Found: the password is kept only as a hash that the typed password checks against.
        QVERIFY(password_hash::isHashForm(CashierPass));
        // The typed password fits the hash for result 0 and also for 2, where only the status is
        // wrong. It is trimmed first, as the login does with the typed text.
        QCOMPARE(password_hash::verify(password.trimmed(), CashierPass), result != -1);
    }
    // CheckCashier answers by number only; telling the cashier is left to the button handlers.
    QVERIFY(fakes.prompter.shown().empty());
    delete dialog;
}

// Two wrong passwords and one unknown id add up to three tries, whatever the cause of each. The
// third closes the dialog, and runLoginAndShift returns false.
void TstLogin::failedTriesCountTogetherAndTheThirdEndsTheLogin()
{
    FakeServices fakes;
    StationFolder station;
    // One box for each of the three tries and a last one before the dialog closes.
    queueOks(fakes.prompter, 4);

    QStringList focusAfter;
    bool hung = false;
    const bool ok = runLogin([&](TfrmLogin& d) {
        typeInto(d.edtOperator, QStringLiteral("A01"));
        typeInto(d.edtPassword, QStringLiteral("bad"));
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        focusAfter << focusName(d);
        typeInto(d.edtPassword, QStringLiteral("worse"));
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        focusAfter << focusName(d);
        QCOMPARE(PassErrCount, 2);
        typeInto(d.edtOperator, QStringLiteral("nobody"));
        QTest::mouseClick(d.btnOK, Qt::LeftButton);   // the third try closes the dialog
    }, &hung);

    QVERIFY(!hung);
    QVERIFY(!ok);
    // The order counts: the third try is first told its own reason, with the typed id in the text,
    // and only then comes the message that ends the login.
    QCOMPARE(fakes.prompter.texts(),
             (QStringList{LoadStr(64970), LoadStr(64970), FormatMsg(64968, {QStringLiteral("nobody")}), LoadStr(64972)}));
    for (const Prompt& box : fakes.prompter.shown()) {
        QCOMPARE(box.caption, QStringLiteral("提示"));
        QCOMPARE(box.icon, PromptIcon::Information);
    }
    // After a wrong password the focus is in the password field, ready for the next attempt.
    // Nothing is recorded for the third try, as the dialog closes.
    QCOMPARE(focusAfter, (QStringList{QStringLiteral("edtPassword"), QStringLiteral("edtPassword")}));
    QCOMPARE(PassErrCount, 3);
    QVERIFY(LoginCloseFlag);
    QVERIFY(!LoginOK);
}

// An unknown id and an invalid status bring the counter to two. A good login then sets it back to
// zero, so these failures do not count against the next cashier.
void TstLogin::goodLoginAfterTwoFailuresResetsTheCounter()
{
    FakeServices fakes;
    StationFolder station;
    queueOks(fakes.prompter, 2);

    QString focusAfterUnknown;
    bool hung = false;
    const bool ok = runLogin([&](TfrmLogin& d) {
        typeInto(d.edtOperator, QStringLiteral("X1"));
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        focusAfterUnknown = focusName(d);
        typeInto(d.edtOperator, QStringLiteral("b02"));
        typeInto(d.edtPassword, QStringLiteral("2222"));
        QTest::mouseClick(d.btnOK, Qt::LeftButton);   // invalid status: a failed try too
        typeInto(d.edtOperator, QStringLiteral("a01"));
        typeInto(d.edtPassword, QStringLiteral("Pw1"));
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
    }, &hung);

    QVERIFY(!hung);
    QVERIFY(ok);
    QCOMPARE(fakes.prompter.texts(), (QStringList{FormatMsg(64968, {QStringLiteral("X1")}),
                                                  FormatMsg(64969, {QStringLiteral("b02")})}));
    // With an unknown id the focus goes to the operator field, unlike after a wrong password,
    // where the id can stay as it is.
    QCOMPARE(focusAfterUnknown, QStringLiteral("edtOperator"));
    QCOMPARE(PassErrCount, 0);
    QVERIFY(LoginOK);
    QVERIFY(!LoginCloseFlag);
    QCOMPARE(CashierID, QStringLiteral("A01"));   // as the local copy spells it
    QCOMPARE(CashierName, QStringLiteral("赵敏"));
}

// A password stored at the station's real work factor takes far longer to check than a wait blocks:
// the dialog goes on painting while the key is made, and the wrong password is still told.
void TstLogin::dialogPaintsWhileThePasswordIsChecked()
{
    FakeServices fakes;
    StationFolder station;
    // Replaces the cheap test hashes by one at the full cost. With the cheap cost the check could
    // be over before a single timer tick.
    station.writeCashiers({{QStringLiteral("A01"), QStringLiteral("赵敏"), QStringLiteral("Pw1"), QStringLiteral("11"),
                            QStringLiteral("正常")}},
                          password_hash::DefaultIterations);
    queueOks(fakes.prompter, 1);

    // Starts below zero, so the check at the end also fails if the dialog never came up and
    // nothing was measured.
    int paints = -1;
    bool hung = false;
    const bool ok = runLogin([&](TfrmLogin& d) {
        // A window that is not on the screen gets no paint events, so the count starts only after
        // it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        typeInto(d.edtOperator, QStringLiteral("A01"));
        typeInto(d.edtPassword, QStringLiteral("bad"));
        PaintCount painted(d);
        // A click of its own, which runs no events of the test's around the dialog's answer.
        paints = painted.during([&] { d.btnOK->click(); });
        // One wrong password leaves the dialog open, so the test has to close it for runLogin to
        // return.
        d.reject();
    }, &hung);

    QVERIFY(!hung);
    QVERIFY(!ok);
    QCOMPARE(fakes.prompter.texts(), QStringList{LoadStr(64970)});
    QCOMPARE(PassErrCount, 1);
    QVERIFY2(paints > 0, "the dialog never painted while the password was checked");
}

// The settings button checks the cashier as OK does, but then asks for right 18 and opens the
// settings over the dialog. The three parts cover a missing right, a wrong password and success on
// one and the same dialog.
void TstLogin::settingsButton()
{
    FakeServices fakes;
    StationFolder station;
    QList<QWidget*> opened;
    // Stands in for the real settings dialog and notes the owner it was given.
    LoginSettingsDialog = [&](QWidget* owner) { opened << owner; };

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    // Without right 18: refused, no icon, the dialog stays.
    fakes.prompter.answer(PromptAnswer::Ok);
    // The rights of A01 are "11" followed by zeros, so the password is right but the eighteenth
    // character is 0.
    typeInto(dialog->edtOperator, QStringLiteral("A01"));
    typeInto(dialog->edtPassword, QStringLiteral("Pw1"));
    QTest::mouseClick(dialog->btnSet, Qt::LeftButton);
    QCOMPARE(fakes.prompter.shown().size(), std::size_t(1));
    QCOMPARE(fakes.prompter.shown().back().text, QStringLiteral("对不起，你无权限进行前台设置！"));
    QCOMPARE(fakes.prompter.shown().back().caption, QStringLiteral("提示"));
    QCOMPARE(fakes.prompter.shown().back().icon, PromptIcon::None);
    QVERIFY(opened.isEmpty());

    // A wrong password only moves the focus.
    typeInto(dialog->edtPassword, QStringLiteral("nope"));
    // The focus is put elsewhere first, so that the next check shows the button moving it and not
    // a focus left over from typing.
    dialog->edtOperator->setFocus();
    QTest::mouseClick(dialog->btnSet, Qt::LeftButton);
    QCOMPARE(dialog->focusWidget(), dialog->edtPassword);
    // Still the one box from before: here a wrong password gives no message.
    QCOMPARE(fakes.prompter.shown().size(), std::size_t(1));

    // With right 18 the settings dialog opens over the login.
    typeInto(dialog->edtOperator, QStringLiteral("C03"));
    // In the rights of c03 the eighteenth character is 1. The id typed in upper case still finds
    // the lower-case entry.
    typeInto(dialog->edtPassword, QStringLiteral("3333"));
    QTest::mouseClick(dialog->btnSet, Qt::LeftButton);
    QCOMPARE(opened, QList<QWidget*>{dialog.data()});

    QVERIFY(dialog->isVisible());
    QCOMPARE(PassErrCount, 0);   // the settings button counts no try
    delete dialog;
}

// With no cashier in the list nobody can log in. Both buttons tell it and set IsClosing, but they
// end differently: OK closes the dialog, while the settings button throws ProgramExit.
void TstLogin::emptyCashierList()
{
    FakeServices fakes;
    StationFolder station;
    station.writeCashiers({});

    {
        QPointer<TfrmLogin> dialog = new TfrmLogin;
        dialog->show();
        fakes.prompter.answer(PromptAnswer::Ok);
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        QCOMPARE(fakes.prompter.texts(), QStringList{LoadStr(64882)});
        QVERIFY(IsClosing);
        QVERIFY(!LoginOK);
        // The dialog deletes itself some time after closing. QTRY_VERIFY keeps the event loop
        // running until the pointer has cleared.
        QTRY_VERIFY(dialog.isNull());
    }

    // IsClosing is global and was set by the first half; without this reset the check below would
    // pass by itself.
    IsClosing = false;
    QPointer<TfrmLogin> dialog = new TfrmLogin;
    fakes.prompter.answer(PromptAnswer::Ok);
    // The handler is called directly, because an exception must not travel through Qt's event
    // handling. The dialog survives the throw, so the test deletes it.
    QVERIFY_THROWS_EXCEPTION(ProgramExit, dialog->btnSetClick());
    // The prompter keeps the texts of the whole test, so the second box makes two.
    QCOMPARE(fakes.prompter.texts().size(), 2);
    QCOMPARE(fakes.prompter.texts().back(), LoadStr(64882));
    QVERIFY(IsClosing);
    delete dialog;
}

// Offline there is no server to fetch the cashiers from, so a missing file ends the program while
// the dialog is still being constructed.
void TstLogin::offlineWithoutCashierFileEndsTheProgram()
{
    FakeServices fakes;
    StationFolder station;
    QVERIFY(QFile::remove(TableFilePath(AppPath, CashierTableSlot)));

    fakes.prompter.answer(PromptAnswer::Ok);
    bool ended = false;
    // The throw comes from the constructor, so the object never comes into being and there is
    // nothing to close or delete.
    try {
        TfrmLogin dialogNeverMade;
    } catch (const ProgramExit&) {
        ended = true;
    }
    QVERIFY(ended);
    QCOMPARE(fakes.prompter.texts(), QStringList{FormatMsg(64946, {QStringLiteral("JvdPosCasherInfo.DLL")})});
    QCOMPARE(fakes.prompter.shown().front().icon, PromptIcon::Stop);
    QVERIFY(IsClosing);
    QVERIFY(!LoginOK);
}

// The whole start of a shift with nothing but local files. The checks compare the station's
// globals and tables with what StationFolder wrote, and make sure that neither the server nor the
// clock setting was touched.
void TstLogin::offlineLoginFromTheFiles()
{
    FakeServices fakes;
    StationFolder station;
    // Two suspended sales left from before; both tables have to be empty after the login.
    station.addHungSale(QStringLiteral("0126020901"));
    station.addHungSale(QStringLiteral("0126020902"));
    WorkMode = LoadStr(64985);   // a practice mode left from an earlier login does not carry over

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    QCOMPARE(WorkMode, LoadStr(64984));
    dialog->show();
    typeInto(dialog->edtOperator, QStringLiteral("A01"));
    typeInto(dialog->edtPassword, QStringLiteral("Pw1"));
    dialog->btnOKClick();

    QVERIFY(LoginOK);
    QVERIFY(!IsLinked);
    QVERIFY(!station.dm.ADOCnServer.isOpen());   // nothing asked the server
    QVERIFY(fakes.systemClock.settings.empty());
    QVERIFY(fakes.prompter.shown().empty());
    // The copies, the settings row and the system variables of the last online login.
    QCOMPARE(station.dm.dtGoods.rowCount(), 2);
    QCOMPARE(station.dm.dtCashier.rowCount(), 3);
    QCOMPARE(PosNo, QStringLiteral("01"));
    QCOMPARE(ShopTitle, QStringLiteral("测试店"));
    QCOMPARE(BranchNo, QStringLiteral("0002"));
    // Suspended sales never outlive a login.
    QCOMPARE(HungUpMTable(station.db()).count(), 0);
    QCOMPARE(HungUpDTable(station.db()).count(), 0);
    QTRY_VERIFY(dialog.isNull());
}

// With the clock at 21 March the limit is twenty days back, midnight at the start of 1 March. Sent
// rows before it go, rows from that midnight on stay, and unsent rows stay however old they are.
void TstLogin::purgeKeepsTwentyDaysAndEveryUnsentSale()
{
    FakeServices fakes;
    StationFolder station;
    fakes.clock.set(QDateTime(QDate(2026, 3, 21), QTime(8, 30)));

    RetailMTable masters(station.db());
    RetailDTable lines(station.db());
    const auto add = [&](const QString& flowNo, const QString& payWay, const QDateTime& when, bool sent) {
        masters.append(saleRow(flowNo, payWay, when, sent));
    };
    // Two lines a sale, so the counts below tell apart a sale kept whole, half deleted or gone.
    const auto addLines = [&](const QString& flowNo, const QDateTime& when) {
        lines.append(saleLine(flowNo, when));
        lines.append(saleLine(flowNo, when));
    };
    const QDateTime firstMorning(QDate(2026, 3, 1), QTime(0, 0));
    const QDateTime firstEvening(QDate(2026, 3, 1), QTime(23, 59, 59));
    // The last millisecond before the limit, next to firstMorning, which lies exactly on it.
    const QDateTime lastOfFeb(QDate(2026, 2, 28), QTime(23, 59, 59, 999));
    const QDateTime longAgo(QDate(2025, 1, 5), QTime(12, 0));
    add(QStringLiteral("first-am"), QStringLiteral("RMB"), firstMorning, true);
    addLines(QStringLiteral("first-am"), firstMorning);
    add(QStringLiteral("first-pm"), QStringLiteral("RMB"), firstEvening, true);
    addLines(QStringLiteral("first-pm"), firstEvening);
    // Both payment rows are sent and old, so the sale goes altogether: two master rows and its
    // lines.
    add(QStringLiteral("feb-28"), QStringLiteral("RMB"), lastOfFeb, true);
    add(QStringLiteral("feb-28"), QStringLiteral("SAV"), lastOfFeb, true);
    addLines(QStringLiteral("feb-28"), lastOfFeb);
    add(QStringLiteral("unsent"), QStringLiteral("RMB"), longAgo, false);
    addLines(QStringLiteral("unsent"), longAgo);
    // One payment row is sent and one is not. The sent row is purged, yet the sale's lines have to
    // stay.
    add(QStringLiteral("half-sent"), QStringLiteral("RMB"), longAgo, true);
    add(QStringLiteral("half-sent"), QStringLiteral("SAV"), longAgo, false);
    addLines(QStringLiteral("half-sent"), longAgo);

    // Offline: the purge still runs.
    QPointer<TfrmLogin> dialog = new TfrmLogin;
    dialog->edtOperator->setText(QStringLiteral("A01"));
    dialog->edtPassword->setText(QStringLiteral("Pw1"));
    dialog->btnOKClick();
    QVERIFY(LoginOK);

    QStringList left;
    for (const RetailMRow& row : masters.all())
        left << row.JvdFlow_no + QLatin1Char('/') + row.JvdPayWay;
    // Of seven payment rows four remain; the two of feb-28 and the sent one of half-sent are gone.
    QCOMPARE(left, (QStringList{QStringLiteral("first-am/RMB"), QStringLiteral("first-pm/RMB"),
                                QStringLiteral("unsent/RMB"), QStringLiteral("half-sent/SAV")}));
    QCOMPARE(lines.linesOfSale(QStringLiteral("first-am")).size(), std::size_t(2));
    QCOMPARE(lines.linesOfSale(QStringLiteral("first-pm")).size(), std::size_t(2));
    QCOMPARE(lines.linesOfSale(QStringLiteral("feb-28")).size(), std::size_t(0));
    QCOMPARE(lines.linesOfSale(QStringLiteral("unsent")).size(), std::size_t(2));
    // Its unsent row still has to take them to the server.
    QCOMPARE(lines.linesOfSale(QStringLiteral("half-sent")).size(), std::size_t(2));
    QTRY_VERIFY(dialog.isNull());
}

// A failing local step has to be told once and leave the dialog usable, without starting a shift.
// After the cause is removed, the same dialog can log in.
void TstLogin::localTableFailureLeavesTheDialogOpen()
{
    FakeServices fakes;
    StationFolder station;
    fakes.clock.set(QDateTime(QDate(2026, 3, 21), QTime(8, 30)));
    // The suspended sale and the old sent sale below serve as markers: later steps of the login
    // would remove both, so their survival shows that the sequence stopped at the failure.
    station.addHungSale(QStringLiteral("0126032001"));
    RetailMTable(station.db()).append(saleRow(QStringLiteral("old"), QStringLiteral("RMB"),
                                              QDateTime(QDate(2026, 1, 2), QTime(9, 0)), true));
    // Renaming the table makes the statement that needs it fail, and can be undone without losing
    // anything.
    station.db().exec(QStringLiteral("alter table Retail_Present rename to Retail_Present_away"));

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    dialog->show();
    dialog->edtOperator->setText(QStringLiteral("A01"));
    dialog->edtPassword->setText(QStringLiteral("Pw1"));
    fakes.prompter.answer(PromptAnswer::Ok);
    // Told once: the failure is not thrown on to be shown a second time.
    dialog->btnOKClick();
    QCOMPARE(fakes.prompter.texts(), QStringList{LoadStr(64973)});
    QCOMPARE(fakes.prompter.shown().front().icon, PromptIcon::Stop);
    QVERIFY(!LoginOK);
    QVERIFY(!dialog.isNull());
    QVERIFY(dialog->isVisible());
    // The label is back to its prompt and does not go on showing a step of the login that has
    // stopped.
    QCOMPARE(dialog->Label1->text(), QStringLiteral("请输入正确的工号登录..."));
    // The steps after the failing one did not run.
    QCOMPARE(HungUpMTable(station.db()).count(), 1);
    QCOMPARE(RetailMTable(station.db()).all().size(), std::size_t(1));

    // Mended, OK runs the whole sequence again.
    station.db().exec(QStringLiteral("alter table Retail_Present_away rename to Retail_Present"));
    dialog->btnOKClick();
    QVERIFY(LoginOK);
    // The steps skipped before have now run: the suspended sale is cleared and the sale of 2
    // January is purged.
    QCOMPARE(HungUpMTable(station.db()).count(), 0);
    QVERIFY(RetailMTable(station.db()).all().empty());
    QTRY_VERIFY(dialog.isNull());
}

// One damaged page of the local database, in an index that no read of the login would touch: every
// try with the right password says that the local database cannot be opened (never that the password
// is wrong), no shift starts, and the file is left exactly as it was for whoever rescues its sales.
void TstLogin::damagedPageIsReportedAndTheFileKept()
{
    FakeServices fakes;
    StationFolder station;
    const QDateTime when(QDate(2026, 3, 20), QTime(9, 0));
    RetailMTable(station.db()).append(saleRow(QStringLiteral("unsent"), QStringLiteral("RMB"), when, false));
    RetailDTable(station.db()).append(saleLine(QStringLiteral("unsent"), when));
    // Finds the first page of the index on the sale lines, so the damage can be placed there and
    // nowhere else.
    const qint64 page = station.db().scalar(QStringLiteral("select rootpage from sqlite_master where name = 'RetailD_sale'")).toLongLong();
    const qint64 pageSize = station.db().scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
    // Page 1 holds the file header and the start of the schema. Damage there would stop the
    // opening itself, which is not the case tested here.
    QVERIFY(page > 1);
    // The file is closed before it is written to directly. Otherwise the open database could still
    // hold the old page in memory, or write it back over the damage.
    station.dm.ADOCnLocal.reset();
    LocalConn = nullptr;
    const QString path = LocalDatabasePath(AppPath);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Pages count from 1, hence the minus one. With page 5 and pages of 4096 bytes, for example,
    // the position is 4 * 4096 + 100 = 16484, well inside the page.
    QVERIFY(file.seek((page - 1) * pageSize + 100));
    file.write(QByteArray(64, 'x'));
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Taken after the damage and before the reopening, so the comparison at the end covers
    // everything the login does to the file.
    const QByteArray damaged = file.readAll();
    file.close();
    // The schema is intact: the station opens the file.
    station.dm.ADOCnLocal = std::make_unique<LocalDatabase>(path, LocalKey);
    LocalConn = station.dm.ADOCnLocal.get();

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    dialog->show();
    dialog->edtOperator->setText(QStringLiteral("A01"));
    dialog->edtPassword->setText(QStringLiteral("Pw1"));
    // One box a try, naming the page; nothing thrown on to be shown again.
    const QString told = LoadStr(64973) + QStringLiteral("\r本地数据库第 %1 页已损坏，文件未作改动。").arg(page);
    // The second try has to meet the same report: the first must neither hide the damage nor
    // change how the dialog behaves.
    for (int attempt = 0; attempt < 2; ++attempt) {
        fakes.prompter.answer(PromptAnswer::Ok);
        dialog->btnOKClick();
    }
    QCOMPARE(fakes.prompter.texts(), (QStringList{told, told}));
    QCOMPARE(fakes.prompter.shown().front().icon, PromptIcon::Stop);
    QVERIFY(!LoginOK);
    // The password was right, so a damaged file does not use up one of the cashier's three tries.
    QCOMPARE(PassErrCount, 0);
    QVERIFY(!dialog.isNull());
    delete dialog.data();

    // The database is closed before the file is read, so anything that closing might write is part
    // of the comparison too.
    station.dm.ADOCnLocal.reset();
    LocalConn = nullptr;
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == damaged);
}

// The cashier file is there, so the dialog can be made and the password checked. The missing goods
// file is noticed only when OK loads the other tables, and then the program ends.
void TstLogin::missingTableFileEndsTheProgram()
{
    FakeServices fakes;
    StationFolder station;
    station.addHungSale(QStringLiteral("0126020901"));
    QVERIFY(QFile::remove(TableFilePath(AppPath, 3)));

    QPointer<TfrmLogin> dialog = new TfrmLogin;
    dialog->edtOperator->setText(QStringLiteral("A01"));
    dialog->edtPassword->setText(QStringLiteral("Pw1"));
    fakes.prompter.answer(PromptAnswer::Ok);
    QVERIFY_THROWS_EXCEPTION(ProgramExit, dialog->btnOKClick());
    QCOMPARE(fakes.prompter.texts(), QStringList{FormatMsg(64946, {QStringLiteral("JvdBasicMercherdise.DLL")})});
    QVERIFY(!LoginOK);
    QVERIFY(IsClosing);
    // The suspended sale is still there, so the tables are loaded before anything local is
    // cleared. A station that cannot start a shift loses nothing.
    QCOMPARE(HungUpMTable(station.db()).count(), 1);
    delete dialog;
}

// Written out instead of using QTEST_MAIN because the tests run under GuardedApplication, the
// program's own application class. It has to exist before the first widget is made.
int main(int argc, char** argv)
{
    GuardedApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("QuorvelPOS"));
    app.setApplicationDisplayName(QStringLiteral("QuorvelPOS前台"));
    TstLogin test;
    // Gives Qt Test the path of this source file, which it uses to find test data, and so has to
    // come before qExec.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_login.moc"
