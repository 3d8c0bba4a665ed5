// The cashier switch (F8) and the supervisor approval on the real sales screen, offline against the
// station's cashier file: the next sale after a switch, the suspended sales, a server that fails
// the cashier read, approvals with and without the approver's right, and the wrong tries.
#include "PaperRoll.h"
#include "SalesFixture.h"
#include "ScreenDriver.h"

#include "AdoXml.h"
#include "CashierSwitch.h"
#include "InputModes.h"
#include "PasswordHash.h"
#include "TableCopies.h"
#include "untConstant.h"
#include "untSwitchCashier.h"
#include "ui_untMain.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace qpos;
using namespace qpos::test;

namespace {

// Kept small because writeCashiers() hashes the password of every cashier again each time it is
// called.
constexpr int TestHashCost = 1000;
const QString AllRights(26, QLatin1Char('1'));
// Modes count from 1 and characters from 0, so {2, 8, 26} clears indexes 1, 7 and 25. A mode must
// lie in 1 to 26.
QString rightsWithout(std::initializer_list<int> modes)
{
    QString rights = AllRights;
    for (int mode : modes)
        rights[mode - 1] = QLatin1Char('0');
    return rights;
}

struct Cashier {
    QString id, name, password, rights, status = QStringLiteral("正常");
};

void writeCashiers(const QList<Cashier>& cashiers)
{
    QList<MemColumn> cols;
    // The order must match the values appended per cashier below.
    for (const char* name : {"JvdCashID", "JvdCashName", "JvdCashPass", "JvdCashDegree", "JvdCashStatus"})
        cols << MemColumn{QString::fromLatin1(name), FieldType::String};
    MemTable table(cols);
    for (const Cashier& c : cashiers)
        table.appendRow({c.id, c.name, password_hash::hash(c.password, TestHashCost), c.rights, c.status});
    // The path hangs on AppPath, so a SalesStation must exist before this is called, and
    // loadCashiers() must come after it.
    ado_xml::save(table, TableFilePath(AppPath, CashierTableSlot));
}

// Each cashier serves a case: A01 may do everything, B02 lacks modes 2, 8 and 26, C03 lacks only
// 26, D04 has a rights text of just 20 characters, and E05 has all rights but a status that bars
// the switch. The list uses AllRights, which must therefore stay defined above it.
const QList<Cashier> Staff = {
    {QStringLiteral("A01"), QStringLiteral("赵敏"), QStringLiteral("a01pw"), AllRights},
    {QStringLiteral("B02"), QStringLiteral("钱多"), QStringLiteral("b02pw"), rightsWithout({2, 8, 26})},
    {QStringLiteral("C03"), QStringLiteral("孙立"), QStringLiteral("c03pw"), rightsWithout({26})},
    {QStringLiteral("D04"), QStringLiteral("李静"), QStringLiteral("d04pw"), QStringLiteral("11111111111111111111")},
    {QStringLiteral("E05"), QStringLiteral("周停"), QStringLiteral("e05pw"), AllRights, QStringLiteral("停用")},
};

// Answers the next switch dialog that opens with `id` and `password`, or cancels it (null id).
void answerSwitchDialog(const QString& id, const QString& password)
{
    // The key press that opens the dialog does not return until the dialog closes, so the answer
    // is set up beforehand and given by a timer from within the dialog's event loop. The timer
    // outlives this function and is its own receiver.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, id, password] {
        auto* dialog = qobject_cast<TFrmSwitchCashier*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before any click, so that a prompt opened by the click cannot let the timer fire
        // again. deleteLater leaves the running lambda and its captures alive until it has
        // returned.
        poll->deleteLater();
        poll->stop();
        // Only a null id cancels; an empty but non-null one would be typed in as an entry.
        if (id.isNull()) {
            dialog->btnCancel->click();
            return;
        }
        // One entry is made and OK is pressed once. Use it only with an entry that closes the
        // dialog, since nothing answers a second round.
        dialog->edtOperator->setText(id);
        dialog->edtPassword->setText(password);
        dialog->btnOK->click();
    });
    poll->start(10);
}

struct Screen : ScreenDriver {
    // Stocks the goods and the cashier file but does not open the screen, so a test can still
    // change globals such as IsLinked or CashierRights before it calls open().
    Screen()
    {
        station.addGoods({QStringLiteral("6901"), QString(), QStringLiteral("可口可乐"), 3.5});
        station.addGoods({QStringLiteral("6902"), QString(), QStringLiteral("雪碧"), 4});
        writeCashiers(Staff);
        CashierID = QStringLiteral("A01");
        CashierName = QStringLiteral("赵敏");
        // The global holds a hash, not the password itself, as the cashier file does.
        CashierPass = password_hash::hash(QStringLiteral("a01pw"), TestHashCost);
    }
    void scan(const QString& code)
    {
        QTest::keyClicks(edit, code);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Read from the local database, not from the grid, so the checks see what is stored.
    std::vector<RetailTempRow> lines() const { return RetailTempTable(*station.dm.ADOCnLocal).all(); }
    void addHungSale()
    {
        // A header row without goods lines is enough here, because the tests only count the
        // suspended sales.
        HungUpMRow m;
        m.FlowNO = QStringLiteral("0100001");
        HungUpMTable(*station.dm.ADOCnLocal).append(m);
    }
    int hungSales() const { return station.dm.ADOCnLocal->scalar(QStringLiteral("select count(*) from HungUpM")).toInt(); }
};

// A host that records what a switch asks of the screen.
struct RecordingHost final : CashierSwitchHost {
    void goOffline() override { IsLinked = false; ++offline; }
    void showCashier() override { ++shown; }
    void startFreshSale() override
    {
        // Throws before counting, so `freshSales` holds only the sales that did start.
        if (refuseFreshSale)
            throw LocalDbError(QStringLiteral("本地数据库操作失败：database or disk is full"));
        ++freshSales;
    }
    int offline = 0, shown = 0, freshSales = 0;
    bool refuseFreshSale = false;   // the current-sale tables cannot be emptied
};

} // namespace

// Some tests press keys on the real screen and answer its dialog; the others call CashierSwitch
// directly with a RecordingHost, where no dialog is needed.
class TstCashierSwitch : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and data row, also after a failed one, so an exit
    // asked for in one does not carry over to the next.
    void cleanup() { clearProgramExit(); }
    void theSaleAfterASwitchHoldsOnlyItsOwnLines();
    void theSameCashierKeepsTheSuspendedSales_data();
    void theSameCashierKeepsTheSuspendedSales();
    void aFailingServerReadTakesTheStationOffline();
    void approvals_data();
    void approvals();
    void approvingAPriceChangeKeepsTheReturnApprover();
    void wrongEntries_data();
    void wrongEntries();
    void localTablesThatRefuseSwitchNobody_data();
    void localTablesThatRefuseSwitchNobody();
};

void TstCashierSwitch::theSaleAfterASwitchHoldsOnlyItsOwnLines()
{
    Screen s;
    s.open();
    // Set up after open(), because it needs the form; it also changes the station from printing at
    // checkout to printing on each scan.
    PaperRoll paper;
    paper.usedBy(*s.form);
    s.addHungSale();
    s.scan(QStringLiteral("6901"));
    s.scan(QStringLiteral("6901"));
    // The sale was paid: a checkout leaves its lines on the screen until the next key.
    s.form->sale().isCheckOut = true;

    s.station.fakes.prompter.answer(PromptAnswer::Ok);   // 成功切换用户！
    // Lower case in the id and blanks around the password are accepted on purpose here; the checks
    // below expect the id as the file has it.
    answerSwitchDialog(QStringLiteral("c03"), QStringLiteral(" c03pw "));
    // Returns once the dialog and the success message are done, so the results can be checked at
    // once.
    QTest::keyClick(s.edit, Qt::Key_F8);
    QCOMPARE(s.station.fakes.prompter.texts(), QStringList{QStringLiteral("成功切换用户！")});
    QCOMPARE(CashierID, QStringLiteral("C03"));   // as the cashier file spells it
    QCOMPARE(CashierName, QStringLiteral("孙立"));
    QCOMPARE(CashierRights, rightsWithout({26}));
    // Compared through verify, as CashierPass holds a hash and not the typed text.
    QVERIFY(password_hash::verify(QStringLiteral("c03pw"), CashierPass));
    QVERIFY(s.form->ui()->lblCashier->text().contains(QStringLiteral("孙立")));
    QCOMPARE(s.hungSales(), 0);   // another cashier: the suspended sales are gone
    QVERIFY(s.lines().empty());
    QVERIFY(!s.form->sale().isCheckOut);

    // Throws away what the first sale and the switch printed, so the text checked below comes from
    // the next scan alone.
    paper.taken();
    s.scan(QStringLiteral("6902"));
    const std::vector<RetailTempRow> lines = s.lines();
    // The two 6901 lines of the paid sale must be gone: 1 line, not 3.
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lines.front().g_BarCode, QStringLiteral("6902"));
    // The next receipt names the cashier now at the till.
    const QString printed = paper.taken();
    QVERIFY2(printed.contains(QStringLiteral("工号:C03")), qPrintable(printed));
}

void TstCashierSwitch::theSameCashierKeepsTheSuspendedSales_data()
{
    QTest::addColumn<QString>("typedId");
    QTest::newRow("as spelled") << "A01";
    QTest::newRow("in other letter case") << "a01";
}

void TstCashierSwitch::theSameCashierKeepsTheSuspendedSales()
{
    QFETCH(QString, typedId);
    Screen s;
    s.open();
    s.addHungSale();
    // The dialog has left the screen when its outcome is shown.
    bool dialogShown = true;
    // The check runs at the moment the message is shown. The flag starts as true, so the test also
    // fails if the message never comes.
    s.station.fakes.prompter.answerWith([&dialogShown](const Prompt&) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        dialogShown = std::any_of(windows.begin(), windows.end(), [](const QWidget* w) {
            return qobject_cast<const TFrmSwitchCashier*>(w) && w->isVisible();
        });
        return PromptAnswer::Ok;
    });
    answerSwitchDialog(typedId, QStringLiteral("a01pw"));
    QTest::keyClick(s.edit, Qt::Key_F8);
    QCOMPARE(s.station.fakes.prompter.texts(), QStringList{QStringLiteral("成功切换用户！")});
    QVERIFY(!dialogShown);
    QCOMPARE(CashierID, QStringLiteral("A01"));
    // Typing the id of the cashier already at the till is no change of person, in either letter
    // case, so the suspended sale survives.
    QCOMPARE(s.hungSales(), 1);
}

void TstCashierSwitch::aFailingServerReadTakesTheStationOffline()
{
    Screen s;
    // Set after the station is built, which puts it offline, and before open(), so that the screen
    // starts up as online. The connection itself was never opened, so the cashier read fails.
    IsLinked = true;   // the screen starts online; its server connection cannot answer
    s.open();
    QCOMPARE(s.form->ui()->lblIsConnect->text(), QStringLiteral("连通状况：连通"));
    // The timer is idle while online and must be running once the link is lost, so it serves as a
    // second sign of the change beside the label.
    QVERIFY(!s.form->Timer2().isActive());

    answerSwitchDialog(QString(), QString());
    QTest::keyClick(s.edit, Qt::Key_F8);
    QVERIFY(!IsLinked);
    QCOMPARE(s.form->ui()->lblIsConnect->text(), QStringLiteral("连通状况：断开"));
    QVERIFY(s.form->Timer2().isActive());
    QCOMPARE(CashierID, QStringLiteral("A01"));   // cancelled: nobody else took over
    // The loss of the server is shown only by the label; the cashier gets no message to answer.
    QVERIFY(s.station.fakes.prompter.shown().empty());
}

void TstCashierSwitch::approvals_data()
{
    // An empty `approved` means a refusal, and `message` is then the one prompt expected.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("approverId");
    QTest::addColumn<QString>("approved");
    QTest::addColumn<QString>("message");
    QTest::newRow("exchange by a cashier with right 26") << 26 << "A01" << "A01" << "";
    QTest::newRow("return by a cashier with right 8, typed in other case") << 8 << "a01" << "A01" << "";
    QTest::newRow("return by a cashier without right 8")
        << 8 << "B02" << "" << FormatMsg(64961, {QStringLiteral("B02"), input_mode::title(8)});
    QTest::newRow("exchange by a cashier without right 26")
        << 26 << "C03" << "" << FormatMsg(64961, {QStringLiteral("C03"), input_mode::title(26)});
    // Mode 24 would be index 23, past the end of the 20 characters, and counts as not granted;
    // mode 20 is index 19, the last one there.
    QTest::newRow("rights string of 20: 24 counts as 0")
        << 24 << "D04" << "" << FormatMsg(64961, {QStringLiteral("D04"), input_mode::title(24)});
    QTest::newRow("rights string of 20: 20 counts") << 20 << "D04" << "D04" << "";
}

void TstCashierSwitch::approvals()
{
    QFETCH(int, mode);
    QFETCH(QString, approverId);
    QFETCH(QString, approved);
    QFETCH(QString, message);
    SalesStation station;
    writeCashiers(Staff);
    RecordingHost host;
    // A mode other than 0 makes this an approval for that mode; 0 is the plain switch of cashier.
    CashierSwitch approval(host, mode);
    approval.loadCashiers();
    QCOMPARE(approval.caption(), FormatMsg(64960, {input_mode::title(mode)}));
    if (!message.isEmpty())
        station.fakes.prompter.answer(PromptAnswer::Ok);
    // Follows the pattern of the staff list: "A01" gives "a01pw", and so does "a01".
    const QString password = approverId.toLower() + QStringLiteral("pw");
    // Close is returned for a refusal too, so the caller must look at approver() to learn the
    // outcome; it is empty when refused.
    QCOMPARE(approval.confirm(approverId, password), CashierSwitch::Next::Close);
    QCOMPARE(approval.approver(), approved);
    QCOMPARE(station.fakes.prompter.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(CashierID, QStringLiteral("A01"));   // an approval switches nobody
    QCOMPARE(host.freshSales, 0);
}

void TstCashierSwitch::approvingAPriceChangeKeepsTheReturnApprover()
{
    Screen s;
    // Set before open(), with rights that lack both modes, so each key press below has to ask for
    // an approval.
    CashierID = QStringLiteral("B02");   // no right to the price (2) nor the return (8)
    CashierRights = rightsWithout({2, 8, 26});
    s.open();
    bool priceTaken = false;
    // Takes the place of the price handler and only notes that it ran. Since no input is typed in
    // price mode, it must stay false to the end.
    s.form->machine().setProcessor(2, [&priceTaken](const QString&) { priceTaken = true; });

    // The return, approved by A01.
    s.station.fakes.prompter.answer(PromptAnswer::Yes);   // 你需要[退货]授权吗？
    answerSwitchDialog(QStringLiteral("A01"), QStringLiteral("a01pw"));
    // Qt::Key_R matches the "r" that the station's settings give to returns, as Key_P matches "p"
    // below.
    QTest::keyClick(s.edit, Qt::Key_R);
    QCOMPARE(s.form->sale().returnAwarder, QStringLiteral("A01"));
    QVERIFY(s.form->sale().isReturn());

    s.scan(QStringLiteral("6901"));
    // The price change, approved by C03: the return keeps its approver.
    s.station.fakes.prompter.answer(PromptAnswer::Yes);
    answerSwitchDialog(QStringLiteral("C03"), QStringLiteral("c03pw"));
    QTest::keyClick(s.edit, Qt::Key_P);
    // The two approvers are held apart: C03 is stored for the price change while A01 stays with
    // the return.
    QCOMPARE(s.form->sale().otherGrantAwarder, QStringLiteral("C03"));
    QCOMPARE(s.form->sale().returnAwarder, QStringLiteral("A01"));
    QCOMPARE(s.form->Edit_Mode(), 2);

    // Refused by a cashier without the right: the mode is refused, the return approver stays.
    s.form->SetEdit_Mode(0);
    // Three prompts follow one key press: the question whether to ask for approval, the notice
    // that B02 lacks the right, and the final refusal of the mode.
    s.station.fakes.prompter.answer(PromptAnswer::Yes).answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
    answerSwitchDialog(QStringLiteral("B02"), QStringLiteral("b02pw"));
    QTest::keyClick(s.edit, Qt::Key_P);
    // A refused request also clears the earlier approval by C03, so that one cannot be used for a
    // later change.
    QVERIFY(s.form->sale().otherGrantAwarder.isEmpty());
    QCOMPARE(s.form->sale().returnAwarder, QStringLiteral("A01"));
    QCOMPARE(s.station.fakes.prompter.texts().last(), FormatMsg(64990, {input_mode::title(2), input_mode::title(2)}));
    QVERIFY(!priceTaken);
}

void TstCashierSwitch::wrongEntries_data()
{
    QTest::addColumn<QStringList>("entries");   // id, password, id, password, ...
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("cashierAfter");
    const QString wrong = QStringLiteral("您的口令是错的！请重试.");
    const QString third = QStringLiteral("您已进行了三次错误尝试！");
    // Passwords are compared with letter case, unlike ids: "C03PW" is wrong. Two failures still
    // leave a third try, which succeeds.
    QTest::newRow("wrong twice, then right")
        << QStringList{"C03", "x", "C03", "C03PW", "C03", "c03pw"}
        << QStringList{wrong, wrong, QStringLiteral("成功切换用户！")} << "C03";
    // A wrong password, an unknown id and a barred cashier with the right password all count
    // towards the same limit of three. The last one shows its own message and then the closing
    // one.
    QTest::newRow("three wrong entries")
        << QStringList{"C03", "x", "Z99", "c03pw", "E05", "e05pw"}
        << QStringList{wrong, FormatMsg(64968, {QStringLiteral("Z99")}), FormatMsg(64969, {QStringLiteral("E05")}), third}
        << "A01";
    // The blank is trimmed, so the message names an empty id; one failure does not stop A01 from
    // succeeding next.
    QTest::newRow("empty id") << QStringList{" ", "", "A01", "a01pw"}
                              << QStringList{FormatMsg(64968, {QString()}), QStringLiteral("成功切换用户！")} << "A01";
}

void TstCashierSwitch::wrongEntries()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, messages);
    QFETCH(QString, cashierAfter);
    SalesStation station;
    writeCashiers(Staff);
    RecordingHost host;
    CashierSwitch cashierSwitch(host, 0);
    cashierSwitch.loadCashiers();
    QCOMPARE(cashierSwitch.caption(), QStringLiteral("收银员用户切换"));
    // One OK is queued for each expected message.
    for (int i = 0; i < messages.size(); ++i)
        station.fakes.prompter.answer(PromptAnswer::Ok);
    CashierSwitch::Next next = CashierSwitch::Next::FocusId;
    // Takes the entries in pairs and stops as soon as the dialog would close, so later pairs are
    // not tried. If the pairs run out first, the Close check below fails.
    for (int i = 0; i + 1 < entries.size() && next != CashierSwitch::Next::Close; i += 2)
        next = cashierSwitch.confirm(entries.at(i), entries.at(i + 1));
    QCOMPARE(next, CashierSwitch::Next::Close);
    QCOMPARE(station.fakes.prompter.texts(), messages);
    QCOMPARE(CashierID, cashierAfter);
    // Only the row with three wrong entries has both A01 and 4 messages, and starts no sale. The
    // empty-id row also ends with A01 but has 2 messages and a real switch, so 1 is expected.
    QCOMPARE(host.freshSales, cashierAfter == QStringLiteral("A01") && messages.size() == 4 ? 0 : 1);
}

void TstCashierSwitch::localTablesThatRefuseSwitchNobody_data()
{
    QTest::addColumn<bool>("freshSaleRefused");
    QTest::newRow("the next sale cannot start") << true;
    QTest::newRow("the suspended sales cannot be cleared") << false;
}

// The local database takes no write (a full disk): the switch fails as a whole, the cashier who was
// at the till stays, with the suspended sales, and nobody is told of a switch.
void TstCashierSwitch::localTablesThatRefuseSwitchNobody()
{
    QFETCH(bool, freshSaleRefused);
    SalesStation station;
    writeCashiers(Staff);
    LocalDatabase& db = *station.dm.ADOCnLocal;
    // Needed in both rows: it is the sale that must survive, and the delete trigger below fires
    // only if there is a row to delete.
    HungUpMRow suspended;
    suspended.FlowNO = QStringLiteral("0100001");
    HungUpMTable(db).append(suspended);
    // Makes clearing the suspended sales fail as a full disk would. A temporary trigger belongs to
    // this connection alone and goes with it, so the database file is not changed.
    if (!freshSaleRefused)
        db.execScript(QStringLiteral("create temp trigger keep_suspended before delete on HungUpM "
                                     "begin select raise(abort, 'database or disk is full'); end;"));
    RecordingHost host;
    host.refuseFreshSale = freshSaleRefused;
    CashierSwitch cashierSwitch(host, 0);
    cashierSwitch.loadCashiers();
    // The error has to reach the caller; if confirm() swallowed it, the switch would look
    // finished.
    QVERIFY_THROWS_EXCEPTION(LocalDbError, cashierSwitch.confirm(QStringLiteral("C03"), QStringLiteral("c03pw")));
    QCOMPARE(CashierID, QStringLiteral("A01"));
    QCOMPARE(CashierName, QStringLiteral("赵敏"));
    // The screen was not told to show a new cashier, which fits the unchanged id and name.
    QCOMPARE(host.shown, 0);
    QVERIFY(station.fakes.prompter.texts().isEmpty());
    // Holds in both rows: when the next sale cannot start, the suspended sale must still be there,
    // whether it was not yet deleted or was restored.
    QCOMPARE(HungUpMTable(db).count(), 1);
}

QTEST_MAIN(TstCashierSwitch)
#include "tst_cashierswitch.moc"
