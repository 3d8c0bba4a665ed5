// The input-mode machine and the current sale without a screen: mode titles and set keys, the
// character checks per mode, the 20-character limit, the mode switch with rights, approvals and
// applicability, Esc, the line cursor with its markers, the recount and the checkout rounding.
#include "CurrentSale.h"
#include "InputModeMachine.h"
#include "InputModes.h"

#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "Money.h"
#include "TestDoubles.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qpos;
using namespace qpos::test;

namespace {

// Function keys of the tests: mode k's key is the k-th character ('1' none of them, blanks for the
// modes that never have one). Mode 1 'q', 2 'p', 3 'z', 4 'u', 5 'v', 6 'd', 7 'h', 8 'r', 9 'y',
// 10 'c', 16 'o', 17 'm', 18 'l', 19 'b', 20 'n', 21 'w', 24 'j', 25 'k', 26 'x'.
const QString TestKeys = QStringLiteral("qpzuvdhryc     omlbnw  jkx");

struct FakeHost final : InputModeHost {
    QString entry;
    QStringList calls;
    QString approver;   // what the approval answers

    QString entryText() const override { return entry; }
    void clearEntry() override { entry.clear(); }
    void showMode(int mode) override { calls << QStringLiteral("mode %1").arg(mode); }
    void keyAfterCheckout(bool isEnter) override { calls << QStringLiteral("after checkout %1").arg(isEnter); }
    void openPayment() override { calls << QStringLiteral("payment"); }
    void focusLines() override { calls << QStringLiteral("grid"); }
    QString requestApproval(int mode) override
    {
        calls << QStringLiteral("approve %1").arg(mode);
        return approver;
    }
    void exitStation() override { calls << QStringLiteral("exit"); }
    void showHelp() override { calls << QStringLiteral("help"); }
    void lockStation() override { calls << QStringLiteral("lock"); }
    void searchGoods() override { calls << QStringLiteral("search"); }
    void switchCashier() override { calls << QStringLiteral("switch"); }
};

// A local database with an empty sale, the machine over it and a recording processor per value mode.
struct Counter {
    Counter()
    {
        ResetStationState();
        PosNo = QStringLiteral("01");
        AllKeys = TestKeys;
        CashierRights = QString(26, QLatin1Char('1'));
        const QString path = dir.path() + QStringLiteral("/local.db");
        createLocalDatabase(path, "machine-test-key");
        db = std::make_unique<LocalDatabase>(path, "machine-test-key");
        sale = std::make_unique<CurrentSale>(*db);
        machine = std::make_unique<InputModeMachine>(host, *sale);
        for (int mode : {0, 1, 2, 3, 4, 6})
            machine->setProcessor(mode, [this, mode](const QString& text) {
                processed << QStringLiteral("%1:%2").arg(mode).arg(text);
            });
        sale->startNew();
        host.calls.clear();
    }
    ~Counter() { ResetStationState(); }

    // Types `text` character by character as the entry field would take it.
    void type(const QString& text)
    {
        for (QChar c : text) {
            switch (machine->keyPress(c)) {
            case InputModeMachine::CharAction::Insert: host.entry += c; break;
            case InputModeMachine::CharAction::Edit: host.entry.chop(1); break;
            case InputModeMachine::CharAction::Drop: break;
            }
        }
    }
    void addLine(const QString& goods, double qty, double sum)
    {
        RetailTempRow line;
        line.g_BarCode = goods;
        line.g_Qty = qty;
        line.g_Sum = sum;
        sale->appendLine(line);
    }

    FakeServices fakes;
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    FakeHost host;
    std::unique_ptr<CurrentSale> sale;
    std::unique_ptr<InputModeMachine> machine;
    QStringList processed;
};

const QString Enter = QStringLiteral("\r");
const QString Esc = QStringLiteral("\x1b");

} // namespace

class TstInputModes : public QObject {
    Q_OBJECT
private slots:
    void titlesCountPrinterColumns_data();
    void titlesCountPrinterColumns();
    void setKeys();
    void charactersPerMode_data();
    void charactersPerMode();
    void typedValueIsProcessedThenBarcodeModeAgain();
    void twentyCharacterLimit();
    void refusedCharactersAndF4();
    void inputErrorTextPerMode_data();
    void inputErrorTextPerMode();
    void switchWithoutRightOrWhileNotApplicable();
    void approvalOfARefusedMode();
    void returnModeToggles();
    void modeWithoutProcessingYetIsNotSelectable();
    void checkoutRoundsTheTotalAndOpensPayment();
    void escape();
    void upDownWrapOverTheMarkers();
    void functionKeys();
    void recountAndRenumber();
    void newSaleKeepsTheLinesAndTakesANewNumber();
    void checkoutRounding_data();
    void checkoutRounding();
};

void TstInputModes::titlesCountPrinterColumns_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("title");
    QTest::newRow("barcode") << 0 << QStringLiteral("条码");
    QTest::newRow("quantity") << 1 << QStringLiteral("数量");
    QTest::newRow("whole-sale discount, 8 columns exactly") << 3 << QStringLiteral("整单打折");
    QTest::newRow("salesman, name of 6 columns and blanks") << 9 << QStringLiteral("营业员");
    QTest::newRow("checkout") << 10 << QStringLiteral("结算");
    QTest::newRow("reprint") << 19 << QStringLiteral("补打小票");
    QTest::newRow("value-added gift") << 25 << QStringLiteral("增值赠送");
    QTest::newRow("exchange") << 26 << QStringLiteral("换货");
    QTest::newRow("outside") << 27 << QString();
}

void TstInputModes::titlesCountPrinterColumns()
{
    QFETCH(int, mode);
    QFETCH(QString, title);
    QCOMPARE(input_mode::title(mode), title);
}

void TstInputModes::setKeys()
{
    QCOMPARE(TestKeys.size(), 26);
    QCOMPARE(input_mode::modeOfSetKey(QLatin1Char('q'), TestKeys), 1);
    QCOMPARE(input_mode::modeOfSetKey(QLatin1Char('Q'), TestKeys), 1);   // Caps Lock
    QCOMPARE(input_mode::modeOfSetKey(QLatin1Char('c'), TestKeys), 10);
    QCOMPARE(input_mode::modeOfSetKey(QLatin1Char('l'), TestKeys), 0);   // mode 18 is never selected
    QCOMPARE(input_mode::modeOfSetKey(QLatin1Char('L'), TestKeys), 0);
    QCOMPARE(input_mode::modeOfSetKey(QLatin1Char(' '), TestKeys), 0);
    QCOMPARE(input_mode::modeOfSetKey(QLatin1Char('5'), TestKeys), 0);
}

void TstInputModes::charactersPerMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("allowChar");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("barcode: digit first") << 0 << "" << "6" << false << true;
    QTest::newRow("barcode: letter first") << 0 << "" << "a" << false << false;
    QTest::newRow("barcode: letter first after F4") << 0 << "" << "a" << true << true;
    QTest::newRow("barcode: letter later") << 0 << "6" << "a" << false << true;
    QTest::newRow("quantity: minus first") << 1 << "" << "-" << false << false;
    QTest::newRow("quantity: point first") << 1 << "" << "." << false << true;
    QTest::newRow("quantity: .5") << 1 << "." << "5" << false << true;
    QTest::newRow("quantity: 0.5") << 1 << "0." << "5" << false << true;
    QTest::newRow("quantity: exponent") << 1 << "1" << "e" << false << true;
    QTest::newRow("quantity: a letter") << 1 << "1" << "x" << false << false;
    QTest::newRow("discount: 100") << 3 << "10" << "0" << false << true;
    QTest::newRow("discount: 101") << 3 << "10" << "1" << false << false;
    QTest::newRow("line discount: 99.5") << 6 << "99." << "5" << false << true;
    QTest::newRow("hang-up: one digit") << 7 << "" << "3" << false << true;
    QTest::newRow("hang-up: a second digit") << 7 << "3" << "3" << false << false;
    QTest::newRow("return: never") << 8 << "" << "1" << false << false;
    QTest::newRow("reprint: always") << 19 << "" << "x" << false << true;
}

void TstInputModes::charactersPerMode()
{
    QFETCH(int, mode);
    QFETCH(QString, entry);
    QFETCH(QString, typed);
    QFETCH(bool, allowChar);
    QFETCH(bool, accepted);
    QCOMPARE(input_mode::acceptsChar(mode, entry, typed.at(0), allowChar), accepted);
}

void TstInputModes::typedValueIsProcessedThenBarcodeModeAgain()
{
    Counter c;
    c.type(QStringLiteral("q"));
    QCOMPARE(c.machine->mode(), 1);
    QCOMPARE(c.host.entry, QString());   // the set key does not reach the field
    QCOMPARE(c.host.calls, QStringList{QStringLiteral("mode 1")});
    c.type(QStringLiteral("2") + Enter);
    QCOMPARE(c.processed, QStringList{QStringLiteral("1:2")});
    QCOMPARE(c.machine->mode(), 0);
    QCOMPARE(c.host.entry, QString());

    // A set key after other characters is part of the value; in the barcode mode part of the code.
    c.type(QStringLiteral("69q01") + Enter);
    QCOMPARE(c.processed.last(), QStringLiteral("0:69q01"));
    QVERIFY(c.fakes.prompter.shown().empty());
}

void TstInputModes::twentyCharacterLimit()
{
    Counter c;
    c.fakes.prompter.answer(PromptAnswer::Ok);
    c.type(QStringLiteral("69012345678901234567"));
    QCOMPARE(c.host.entry.size(), 20);
    c.type(QStringLiteral("8"));   // refused with the code: the field is empty for the next one
    QCOMPARE(c.host.entry, QString());
    QVERIFY(c.processed.isEmpty());
    QCOMPARE(c.fakes.prompter.texts(), QStringList{LoadStr(64832)});
    QCOMPARE(c.fakes.prompter.shown().front().icon, PromptIcon::Information);
    c.type(QStringLiteral("6901234567890123457\b6") + Enter);   // Backspace still works
    QCOMPARE(c.processed, QStringList{QStringLiteral("0:6901234567890123456")});
}

void TstInputModes::refusedCharactersAndF4()
{
    Counter c;
    c.fakes.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
    c.type(QStringLiteral(" 中"));   // not entry characters: dropped without a message
    QCOMPARE(c.host.entry, QString());
    QVERIFY(c.fakes.prompter.shown().empty());

    c.type(QStringLiteral("a"));
    QCOMPARE(c.fakes.prompter.texts(), QStringList{LoadStr(64862)});
    QCOMPARE(c.fakes.prompter.shown().back().icon, PromptIcon::Stop);
    QVERIFY(c.machine->keyDown(Qt::Key_F4, Qt::NoModifier));
    c.type(QStringLiteral("ab"));   // F4 lets the first through; later letters need none
    QCOMPARE(c.host.entry, QStringLiteral("ab"));
    QVERIFY(!c.machine->allowChar());

    // F4, then a set key into the empty field: a plain character, no mode switch.
    c.host.entry.clear();
    c.machine->keyDown(Qt::Key_F4, Qt::NoModifier);
    c.type(QStringLiteral("c"));
    QCOMPARE(c.host.entry, QStringLiteral("c"));
    QCOMPARE(c.machine->mode(), 0);

    // A value mode refuses with its own message.
    c.host.entry.clear();
    c.type(QStringLiteral("z101"));
    QCOMPARE(c.host.entry, QStringLiteral("10"));
    QCOMPARE(c.fakes.prompter.texts().last(), LoadStr(64860));
}

void TstInputModes::inputErrorTextPerMode_data()
{
    // The modes a character reaches only when they stay current after a failure in their processing,
    // and the value modes: each refuses with its own text.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("message");
    const QString notANumber = QStringLiteral("a");   // no set key of the test keys
    for (int mode : {1, 2, 10, 18})
        QTest::addRow("mode %d: not a number", mode) << mode << notANumber << 64863;   // 请输入一个正确的数字！
    for (int mode : {8, 11, 12, 13, 16, 25}) {
        QTest::addRow("mode %d: a digit", mode) << mode << QStringLiteral("1") << 64859;   // 请直接敲回车键！
        QTest::addRow("mode %d: a letter", mode) << mode << notANumber << 64859;
    }
}

void TstInputModes::inputErrorTextPerMode()
{
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(int, message);
    Counter c;
    c.machine->setMode(mode);
    c.fakes.prompter.answer(PromptAnswer::Ok);
    c.type(typed);
    QCOMPARE(c.fakes.prompter.texts(), QStringList{LoadStr(message)});
    QCOMPARE(c.fakes.prompter.shown().front().icon, PromptIcon::Stop);
    QCOMPARE(c.fakes.prompter.shown().front().caption, LoadStr(msgid::Caption));
    QCOMPARE(c.host.entry, QString());   // the character is dropped
    QCOMPARE(c.machine->mode(), mode);
}

void TstInputModes::switchWithoutRightOrWhileNotApplicable()
{
    Counter c;
    // Checkout with an empty sale and the right: not now.
    c.fakes.prompter.answer(PromptAnswer::Ok);
    c.type(QStringLiteral("c"));
    QCOMPARE(c.fakes.prompter.texts().last(), FormatMsg(64991, {QStringLiteral("条码"), QStringLiteral("结算")}));
    QCOMPARE(c.machine->mode(), 0);

    // Without the right the right test comes first.
    CashierRights[9] = QLatin1Char('0');
    c.fakes.prompter.answer(PromptAnswer::Ok);
    c.type(QStringLiteral("c"));
    QCOMPARE(c.fakes.prompter.texts().last(), FormatMsg(64950, {QStringLiteral("结算")}));
    QCOMPARE(c.fakes.prompter.shown().back().icon, PromptIcon::Stop);

    // From a value mode the message names that mode, which stays current.
    c.type(QStringLiteral("q"));
    c.fakes.prompter.answer(PromptAnswer::Ok);
    c.type(QStringLiteral("p"));   // price needs lines
    QCOMPARE(c.fakes.prompter.texts().last(), FormatMsg(64991, {QStringLiteral("数量"), QStringLiteral("单价")}));
    QCOMPARE(c.machine->mode(), 1);
    // Another set key into the empty field switches straight to its mode.
    c.type(QStringLiteral("z"));
    QCOMPARE(c.machine->mode(), 3);
}

void TstInputModes::approvalOfARefusedMode()
{
    Counter c;
    c.addLine(QStringLiteral("6901"), 1, 5);
    CashierRights[1] = QLatin1Char('0');   // no right for the price mode
    const QString asked = FormatMsg(64989, {QStringLiteral("单价"), QStringLiteral("单价")});
    const QString refused = FormatMsg(64990, {QStringLiteral("单价"), QStringLiteral("单价")});

    c.fakes.prompter.answer(PromptAnswer::No).answer(PromptAnswer::Ok);
    c.type(QStringLiteral("p"));
    QCOMPARE(c.fakes.prompter.texts(), (QStringList{asked, refused}));
    QCOMPARE(c.fakes.prompter.shown().front().icon, PromptIcon::Question);
    QCOMPARE(c.machine->mode(), 0);
    QVERIFY(!c.host.calls.contains(QStringLiteral("approve 2")));

    // Yes, but nobody approves (the approver has no right): refused the same way.
    c.fakes.prompter.answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);
    c.type(QStringLiteral("p"));
    QCOMPARE(c.fakes.prompter.texts().mid(2), (QStringList{asked, refused}));
    QCOMPARE(c.machine->mode(), 0);

    // Yes and an approving cashier: the mode is selected and the approver kept.
    c.host.approver = QStringLiteral("A02");
    c.fakes.prompter.answer(PromptAnswer::Yes);
    c.type(QStringLiteral("p"));
    QCOMPARE(c.machine->mode(), 2);
    QCOMPARE(c.sale->otherGrantAwarder, QStringLiteral("A02"));
    QCOMPARE(c.host.calls.filter(QStringLiteral("approve")).size(), 2);
}

void TstInputModes::returnModeToggles()
{
    Counter c;
    CashierRights[7] = QLatin1Char('0');
    c.host.approver = QStringLiteral("A02");
    c.fakes.prompter.answer(PromptAnswer::Yes);
    c.type(QStringLiteral("r"));
    QCOMPARE(c.sale->saleMode(), LoadStr(msgid::ReturnMode));
    QCOMPARE(c.sale->sale_way, QStringLiteral("B"));
    QCOMPARE(c.sale->returnAwarder, QStringLiteral("A02"));
    QCOMPARE(c.machine->mode(), 0);

    // Back to the sale needs no right, and forgets the approver.
    c.type(QStringLiteral("r"));
    QCOMPARE(c.fakes.prompter.shown().size(), size_t(1));
    QCOMPARE(c.sale->saleMode(), LoadStr(msgid::SaleMode));
    QCOMPARE(c.sale->sale_way, QStringLiteral("A"));
    QCOMPARE(c.sale->returnAwarder, QString());

    // A sale with lines cannot change its mode.
    c.addLine(QStringLiteral("6901"), 1, 5);
    c.fakes.prompter.answer(PromptAnswer::Ok);
    c.type(QStringLiteral("r"));
    QCOMPARE(c.fakes.prompter.texts().last(), FormatMsg(64991, {QStringLiteral("条码"), QStringLiteral("退货")}));
    QCOMPARE(c.sale->saleMode(), LoadStr(msgid::SaleMode));
}

void TstInputModes::modeWithoutProcessingYetIsNotSelectable()
{
    Counter c;
    CashierRights[6] = QLatin1Char('0');   // not even the approval is asked for
    c.fakes.prompter.answer(PromptAnswer::Ok);
    c.type(QStringLiteral("h"));
    QCOMPARE(c.fakes.prompter.texts(), QStringList{FormatMsg(64991, {QStringLiteral("条码"), QStringLiteral("挂单")})});
    QCOMPARE(c.machine->mode(), 0);

    // Once its processing exists the mode acts at once with the empty entry and falls back.
    c.machine->setProcessor(7, [&](const QString& text) { c.processed << QStringLiteral("7:") + text; });
    CashierRights[6] = QLatin1Char('1');
    c.type(QStringLiteral("h"));
    QCOMPARE(c.processed, QStringList{QStringLiteral("7:")});
    QCOMPARE(c.machine->mode(), 0);
    QCOMPARE(c.host.calls.mid(c.host.calls.size() - 2), (QStringList{QStringLiteral("mode 7"), QStringLiteral("mode 0")}));
}

void TstInputModes::checkoutRoundsTheTotalAndOpensPayment()
{
    Counter c;
    c.addLine(QStringLiteral("6901"), 1, 12.25);
    c.sale->saveCard = QStringLiteral("S1");
    c.type(QStringLiteral("c"));
    QCOMPARE(c.machine->mode(), 10);
    QCOMPARE(c.sale->sum(), 12.3);
    QCOMPARE(c.sale->payment(), 12.3);
    QCOMPARE(c.sale->saveCard, QString());
    QCOMPARE(c.host.calls.last(), QStringLiteral("payment"));
}

void TstInputModes::escape()
{
    Counter c;
    c.type(QStringLiteral("q5"));
    c.type(Esc);   // text in the field: emptied, barcode mode
    QCOMPARE(c.host.entry, QString());
    QCOMPARE(c.machine->mode(), 0);

    c.type(QStringLiteral("q"));
    c.fakes.prompter.answer(PromptAnswer::Cancel);
    c.type(Esc);
    QCOMPARE(c.fakes.prompter.texts(), QStringList{LoadStr(64983)});
    const Prompt& question = c.fakes.prompter.shown().back();
    QCOMPARE(question.buttons, PromptButtons::OkCancel);
    QCOMPARE(question.defaultButton, std::optional<PromptAnswer>(PromptAnswer::Cancel));
    QCOMPARE(c.machine->mode(), 1);   // Cancel leaves the mode as it was
    QVERIFY(!c.host.calls.contains(QStringLiteral("exit")));

    c.fakes.prompter.answer(PromptAnswer::Ok);
    c.type(Esc);
    QCOMPARE(c.host.calls.last(), QStringLiteral("exit"));

    c.addLine(QStringLiteral("6901"), 1, 5);
    c.fakes.prompter.answer(PromptAnswer::Ok);
    c.type(Esc);
    QCOMPARE(c.fakes.prompter.texts().last(), LoadStr(64939));
    QCOMPARE(c.fakes.prompter.shown().back().icon, PromptIcon::Stop);
}

void TstInputModes::upDownWrapOverTheMarkers()
{
    Counter c;
    c.addLine(QStringLiteral("A"), 1, 1);
    QVERIFY(c.machine->keyDown(Qt::Key_Up, Qt::NoModifier));   // one line: nothing moves
    QCOMPARE(c.sale->currentLine(), 0);
    QVERIFY(!c.host.calls.contains(QStringLiteral("grid")));

    c.addLine(QStringLiteral("B"), 1, 1);
    c.addLine(QStringLiteral("C"), 1, 1);
    QList<int> rows;
    auto press = [&](int key, int times) {
        for (int i = 0; i < times; ++i) {
            c.machine->keyDown(key, Qt::NoModifier);
            rows << c.sale->currentLine();
        }
    };
    // Up from the newest line: up to the first, one press sets the at-beginning marker, the next
    // goes round to the last line, and on up from there.
    press(Qt::Key_Up, 5);
    QCOMPARE(rows, (QList<int>{1, 0, 0, 2, 1}));
    rows.clear();
    press(Qt::Key_Down, 4);
    QCOMPARE(rows, (QList<int>{2, 2, 0, 1}));
    QVERIFY(c.host.calls.contains(QStringLiteral("grid")));
}

void TstInputModes::functionKeys()
{
    Counter c;
    const bool before = OfflinePromotions;
    QVERIFY(c.machine->keyDown(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier));
    QCOMPARE(OfflinePromotions, !before);
    c.machine->keyDown(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(OfflinePromotions, before);
    QVERIFY(!c.machine->keyDown(Qt::Key_T, Qt::ControlModifier));

    c.machine->keyDown(Qt::Key_F8, Qt::NoModifier);
    c.machine->keyDown(Qt::Key_F5, Qt::NoModifier);
    c.machine->keyDown(Qt::Key_F1, Qt::NoModifier);
    c.machine->keyDown(Qt::Key_F2, Qt::NoModifier);
    QCOMPARE(c.host.calls, (QStringList{QStringLiteral("switch"), QStringLiteral("search"), QStringLiteral("help"),
                                        QStringLiteral("lock")}));

    c.addLine(QStringLiteral("A"), 1, 1);
    c.machine->keyDown(Qt::Key_F8, Qt::NoModifier);   // a sale under way: no cashier switch
    c.type(QStringLiteral("q"));
    c.fakes.prompter.answer(PromptAnswer::Ok);
    c.machine->keyDown(Qt::Key_F5, Qt::NoModifier);   // no goods search outside the barcode mode
    QCOMPARE(c.fakes.prompter.texts(), QStringList{LoadStr(64916)});
    QCOMPARE(c.host.calls.count(QStringLiteral("switch")), 1);
    QCOMPARE(c.host.calls.count(QStringLiteral("search")), 1);
}

void TstInputModes::recountAndRenumber()
{
    Counter c;
    QCOMPARE(c.sale->sum(), 0.0);
    c.sale->CountQtySum(true);   // empty
    QCOMPARE(c.sale->count, 0.0);
    QCOMPARE(c.sale->sum(), 0.0);

    c.addLine(QStringLiteral("A"), 1, 2.5);
    c.addLine(QStringLiteral("B"), 2, 4);
    c.addLine(QStringLiteral("C"), 0.5, 1.25);
    QCOMPARE(c.sale->count, 3.5);
    QCOMPARE(c.sale->sum(), 7.75);
    c.db->exec(QStringLiteral("delete from RetailTemp where g_BarCode = 'B'"));

    c.sale->CountQtySum(false);
    QCOMPARE(c.sale->sum(), 3.75);
    QCOMPARE(c.sale->count, 1.5);
    QCOMPARE(c.sale->lines().back().NO, 3);
    QVERIFY(c.sale->atEnd());

    c.sale->CountQtySum(true);
    const std::vector<RetailTempRow> stored = RetailTempTable(*c.db).all();
    QCOMPARE(stored.size(), size_t(2));
    QCOMPARE(stored[0].NO, 1);
    QCOMPARE(stored[1].NO, 2);
    QCOMPARE(c.sale->lines()[1].NO, 2);
}

void TstInputModes::newSaleKeepsTheLinesAndTakesANewNumber()
{
    Counter c;
    const QString first = c.sale->sheetNo();
    QVERIFY(first.startsWith(QStringLiteral("01")));
    QCOMPARE(first.size(), 13);
    c.addLine(QStringLiteral("A"), 1, 2);
    c.sale->qty = 3;
    c.sale->discount = 0.9;
    c.sale->vipCardDiscount = 0.8;
    c.sale->setSaleMode(LoadStr(msgid::ReturnMode));
    c.fakes.clock.advanceMs(1000);
    c.sale->startNew();
    QVERIFY(c.sale->sheetNo() != first);
    QCOMPARE(c.sale->lineCount(), 1);
    QCOMPARE(RetailTempTable(*c.db).count(), 1);
    QCOMPARE(c.sale->sum(), 0.0);
    QCOMPARE(c.sale->qty, 1.0);
    QCOMPARE(c.sale->discount, 1.0);
    QCOMPARE(c.sale->vipCardDiscount, -1.0);
    QCOMPARE(c.sale->sale_way, QStringLiteral("A"));
}

void TstInputModes::checkoutRounding_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("rounded");
    QTest::newRow("12.35") << 12.35 << 12.4;
    QTest::newRow("12.25") << 12.25 << 12.3;
    QTest::newRow("12.34") << 12.34 << 12.3;
    QTest::newRow("9.96") << 9.96 << 10.0;
    QTest::newRow("0.05") << 0.05 << 0.1;
    QTest::newRow("0.04") << 0.04 << 0.0;
    QTest::newRow("a return: -12.35") << -12.35 << -12.4;
    QTest::newRow("a return: -12.25") << -12.25 << -12.3;
    QTest::newRow("a return: -12.34") << -12.34 << -12.3;
    QTest::newRow("a return: -9.96") << -9.96 << -10.0;
    QTest::newRow("whole") << 100.0 << 100.0;
}

void TstInputModes::checkoutRounding()
{
    QFETCH(double, total);
    QFETCH(double, rounded);
    QCOMPARE(money::roundCheckoutTotal(total), rounded);
}

QTEST_MAIN(TstInputModes)
#include "tst_inputmodes.moc"
