// Payment entry without widgets: the keystroke rules of the amount fields, confirming one and two
// payment ways (change, rounding, the negligible amount, short amounts), the codes a payment is
// booked with, the stored-value cap and card, the keys of the lists and leaving them, and Esc.
#include "SalesFixture.h"

#include "CurrentSale.h"
#include "Money.h"
#include "PaymentEntry.h"
#include "untConstant.h"

#include <Qt>

#include <map>

using namespace payment;
using namespace qpos;
using namespace qpos::test;

namespace {

// The panel as plain state: what the entry wrote, selected, focused and called.
class FakePanel final : public PaymentView {
public:
    // The caret counts only while nothing is selected; amountCaret reports 0 otherwise.
    struct Amount {
        QString text;
        int caret = 0;
        bool selected = false;
    };
    Amount amounts[2];
    // Index 0 is the first list and 1 the second, as with the amounts.
    std::vector<PaymentWay> lists[2];
    // -1 means that no entry is chosen.
    int current[2] = {-1, -1};
    bool opened[2] = {false, false};   // given the focus and dropped down
    bool panel = true;
    bool secondWay = false;
    bool enabled = true;
    // Name of the control that last received the focus, empty until the entry moves it. Tests
    // clear it to prove that a later key moves it again.
    QString focus;
    // One element for each checkOut call, holding its mode: 1 for one payment way, 2 for two.
    // Empty means that no checkout was started.
    std::vector<int> checkouts;
    int barcodeMode = 0;
    int displayRefreshes = 0;
    int closed = 0;
    // What the stored-value dialog leaves on the sale.
    std::function<void()> cardDialog;
    int cardDialogs = 0;

    Amount& at(Field f) { return amounts[f == Field::First ? 0 : 1]; }
    const Amount& at(Field f) const { return amounts[f == Field::First ? 0 : 1]; }
    static int index(List l) { return l == List::First ? 0 : 1; }

    QString amountText(Field f) const override { return at(f).text; }
    int amountCaret(Field f) const override { return at(f).selected ? 0 : at(f).caret; }
    // An empty field never counts as wholly selected, even after selectAmount.
    bool amountWhollySelected(Field f) const override { return at(f).selected && !at(f).text.isEmpty(); }
    // Writing a text also drops the selection, so the entry has to select again if the next key
    // should replace the amount.
    void setAmountText(Field f, const QString& text, int caret) override { at(f) = {text, caret, false}; }
    void selectAmount(Field f) override { at(f).selected = true; }
    void focusAmount(Field f) override
    {
        at(f).selected = true;
        focus = f == Field::First ? QStringLiteral("edtAccept") : QStringLiteral("edtAccept1");
    }
    // Filling a list clears its choice; selectWay has to come after it.
    void showWays(List l, const std::vector<PaymentWay>& ways) override
    {
        lists[index(l)] = ways;
        current[index(l)] = -1;
    }
    int currentWay(List l) const override { return current[index(l)]; }
    // Selecting from the program reports nothing back to the entry. That is how tests tell a
    // preselected way from one the cashier picked through choose().
    void selectWay(List l, int i) override { current[index(l)] = i; }
    // The flag stays set until a test resets it, so proving a second opening needs a reset to
    // false first.
    void openList(List l) override
    {
        opened[index(l)] = true;
        focus = l == List::First ? QStringLiteral("cmbPaymentForm") : QStringLiteral("cmbPaymentForm1");
    }
    bool panelVisible() const override { return panel; }
    void setSecondWayVisible(bool visible) override { secondWay = visible; }
    // Nothing sets the flag back, so a test sees whether the panel was ever disabled.
    void disablePanel() override { enabled = false; }
    void closePanel() override
    {
        panel = false;
        ++closed;
    }
    void checkOut(int chkMode) override { checkouts.push_back(chkMode); }
    void showOnCustomerDisplay() override { ++displayRefreshes; }
    void setBarcodeMode() override { ++barcodeMode; }
    // Runs the dialog's effect before returning. With no cardDialog set the sale is left without a
    // card, as if the dialog had been cancelled.
    void chooseSaveCard() override
    {
        ++cardDialogs;
        if (cardDialog)
            cardDialog();
    }
    void releaseMouseClip() override {}
};

// Builds the payment-way table in memory from pairs of code and name. No pairs give a table with
// its columns but no rows, which twoWays uses for a shop without further ways.
MemTable payWayTable(const std::vector<std::pair<QString, QString>>& rows)
{
    MemTable t({{QStringLiteral("JvdPayWay")}, {QStringLiteral("JvdPayName")}});
    for (const auto& [code, name] : rows)
        t.appendRow({code, name});
    return t;
}

// The payment panel opened on a sale of `sum`, as the checkout key leaves it.
struct Payment {
    // AllowMultiPay is not a member of this struct, so a second Payment in the same test sets it
    // for the first one too. The lists are filled before an entry is selected, because filling
    // clears the choice.
    explicit Payment(double sum, bool multiPay = true)
    {
        AllowMultiPay = multiPay;
        sale.setSum(sum);
        // The first list puts cash ahead of these rows: 0 RMB, 1 CRD, 2 SAV, 3 VIP, 4 CARD. The
        // second has no cash, so its positions are one lower: 0 CRD, 1 SAV, 2 VIP, 3 CARD. The
        // numbers given to choose() follow from this.
        entry.FillPaymentForms(payWayTable({{QStringLiteral("CRD"), QStringLiteral("银行卡")},
                                            {QStringLiteral("SAV"), QStringLiteral("储值卡")},
                                            {QStringLiteral("VIP"), QStringLiteral("会员卡(新)")},
                                            {QStringLiteral("CARD"), QStringLiteral("信用卡")}}));
        panel.selectWay(List::First, 0);
        panel.setAmountText(Field::First, money::fixed2(sum), 0);
    }
    // Writes the field directly, past the keystroke rules. That is how texts such as "1#2" reach
    // the confirming code, and how an amount changes without the entry being told.
    void type(Field f, const QString& text)
    {
        panel.setAmountText(f, text, int(text.size()));
        panel.at(f).selected = false;
    }
    // Enter reaches an amount field as the carriage-return character, not as a key code; the lists
    // take Qt::Key_Return instead.
    void enter(Field f) { entry.amountKeyPress(f, QChar(0x0D)); }
    void pay(Field f, const QString& text)
    {
        type(f, text);
        enter(f);
    }
    // The cashier picks entry `i` of a list.
    void choose(List l, int i)
    {
        // Both steps are needed: the position alone looks like a choice made by the program, and
        // listChanged is what reports it as the cashier's.
        panel.selectWay(l, i);
        entry.listChanged(l);
    }
    QStringList boxes() const { return station.fakes.prompter.texts(); }
    // The next message box is expected, and answered OK.
    void ok() { station.fakes.prompter.answer(PromptAnswer::Ok); }

    // The order of these members matters. The sale is built on the station's connection, and the
    // entry refers to the panel and the sale, so the station must be constructed first and
    // destroyed last.
    SalesStation station;
    CurrentSale sale{*station.dm.ADOCnLocal};
    FakePanel panel;
    PaymentEntry entry{panel, sale};
};

} // namespace

// The tests build a new Payment for each scenario, drive it with keys and list choices, then read
// the outcome from the panel and the sale. A message box must be announced with ok() before the
// action that raises it. boxes() gathers all texts of a Payment, so comparing the whole list also
// shows that no other box appeared.
class TstPaymentEntry : public QObject {
    Q_OBJECT
private slots:
    void listsFromThePaymentWayTable();
    void keystrokeRules_data();
    void keystrokeRules();
    void confirmOneWay_data();
    void confirmOneWay();
    void shortAmountWithoutMultiPay();
    void twoWays();
    void twoWaysFailures();
    void changedFirstAmountIsCheckedAgain();
    void bookedCodes();
    void storedValueCap();
    void storedValueCardPaysTheRest_data();
    void storedValueCardPaysTheRest();
    void storedValueCardRequired();
    void secondListLeftWithTheFirstWay();
    void listAndFieldKeys();
    void escapeLeavesPayment();
    void saleOfNothingBooksNoPayment();
};

void TstPaymentEntry::listsFromThePaymentWayTable()
{
    Payment p(10);
    const std::vector<PaymentWay>& first = p.entry.ways(List::First);
    // Five entries are cash plus the four rows of the table.
    QCOMPARE(first.size(), size_t(5));
    QCOMPARE(first[0].text, QStringLiteral("人民币现金(RMB)"));
    QCOMPARE(first[0].code, QStringLiteral("RMB"));
    // The shown text is the name with the code in brackets. This name has brackets of its own, so
    // reading the code from the first pair would give the wrong part; the code is held separately.
    QCOMPARE(first[3].text, QStringLiteral("会员卡(新)(VIP)"));
    QCOMPARE(first[3].code, QStringLiteral("VIP"));
    const std::vector<PaymentWay>& second = p.entry.ways(List::Second);
    QCOMPARE(second.size(), size_t(4));
    QCOMPARE(second[0].text, QStringLiteral("银行卡(CRD)"));
    // The panel receives the list in the same order, so a position there can be used as an index
    // into ways().
    QCOMPARE(p.panel.lists[1][0].code, QStringLiteral("CRD"));
}

void TstPaymentEntry::keystrokeRules_data()
{
    // The entry judges a key before the field changes. For a key that passes, the field would
    // insert it itself, so "after" and "caretAfter" are compared only for dropped keys.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("after");   // the field after a dropped key
    QTest::addColumn<int>("caretAfter");

    const QString eleven = QStringLiteral("12345678901");
    QTest::newRow("digit") << "12" << 2 << false << "5" << true << "12" << 2;
    QTest::newRow("into empty") << "" << 0 << false << "5" << true << "" << 0;
    QTest::newRow("letter") << "12" << 2 << false << "a" << false << "12" << 2;
    QTest::newRow("minus") << "12" << 2 << false << "-" << false << "12" << 2;
    QTest::newRow("apostrophe") << "12" << 2 << false << "'" << false << "12" << 2;
    QTest::newRow("backspace") << "12" << 2 << false << "\b" << true << "12" << 2;
    // Pasting by keyboard arrives as the character 0x16 and is dropped like a letter.
    QTest::newRow("Ctrl+V") << "12" << 2 << false << "\x16" << false << "12" << 2;
    QTest::newRow("11 digits, digit") << eleven << 11 << false << "1" << false << eleven << 11;
    // At 11 characters a digit is refused but a point still fits; at 12 the point is refused too.
    QTest::newRow("11 digits, point") << eleven << 11 << false << "." << true << eleven << 11;
    QTest::newRow("12 digits, point") << eleven + "1" << 12 << false << "." << false << eleven + "1" << 12;
    QTest::newRow("12 with point") << "123456.78901" << 12 << false << "1" << false << "123456.78901" << 12;
    // The limit does not apply when the whole text is selected, since the key replaces it.
    QTest::newRow("12 with point, selected") << "123456.78901" << 0 << true << "1" << true << "123456.78901" << 0;
    // With the caret behind the existing point a second one is dropped and the text stays.
    QTest::newRow("point after point") << "123.45" << 5 << false << "." << false << "123.45" << 5;
    // With the caret at or before the existing point, the entry cuts the text at the caret and
    // writes the point itself: "123.45" at 1 becomes "1." with the caret at 2. The key is then
    // dropped, or the point would appear twice.
    QTest::newRow("point before point") << "123.45" << 1 << false << "." << false << "1." << 2;
    QTest::newRow("point at point") << "123.45" << 3 << false << "." << false << "123." << 4;
    // Over a selection the point replaces the whole text, again written by the entry.
    QTest::newRow("point over selection") << "12.50" << 0 << true << "." << false << "." << 1;
    // An amount that has reached 1000000 is cleared by the next key, and that key is lost.
    QTest::newRow("million") << "1000000" << 7 << false << "1" << false << "" << 0;
    // The test looks at the text before the key: 999999.9 is still below the limit, so the 9
    // passes.
    QTest::newRow("just below") << "999999.9" << 8 << false << "9" << true << "999999.9" << 8;
    // Backspace does not shorten an amount that has reached the limit; it clears it too.
    QTest::newRow("million, backspace") << "1000000" << 7 << false << "\b" << false << "" << 0;
    // A text that is no number is cleared by the next key. "#" itself passes, as the following row
    // shows, so such a text can arise by typing.
    QTest::newRow("unreadable") << "12#" << 3 << false << "1" << false << "" << 0;
    QTest::newRow("edit-key char") << "12" << 2 << false << "#" << true << "12" << 2;
}

void TstPaymentEntry::keystrokeRules()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(bool, selected);
    QFETCH(QString, key);
    QFETCH(bool, passes);
    QFETCH(QString, after);
    QFETCH(int, caretAfter);
    for (Field f : {Field::First, Field::Second}) {
        Payment p(10);
        // Assigned as a whole because type() would move the caret to the end and drop the
        // selection.
        p.panel.at(f) = {text, caret, selected};
        const KeyVerdict verdict = p.entry.amountKeyPress(f, key.front());
        QCOMPARE(verdict == KeyVerdict::Pass, passes);
        if (!passes) {
            QCOMPARE(p.panel.at(f).text, after);
            QCOMPARE(p.panel.amountCaret(f), caretAfter);
        }
        // None of the keys in the table may confirm a payment or raise a box.
        QVERIFY(p.panel.checkouts.empty());
        QVERIFY(p.boxes().isEmpty());
    }
}

void TstPaymentEntry::confirmOneWay_data()
{
    QTest::addColumn<double>("sum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("checksOut");
    QTest::addColumn<double>("change");
    QTest::addColumn<QString>("after");   // the field when nothing was paid, else the amount taken

    QTest::newRow("exact") << 10.0 << "10" << true << 0.0 << "10";
    QTest::newRow("more") << 10.0 << "50" << true << 40.0 << "50";
    // A shortfall of 0.004 is negligible: the sale is paid and the change is 0, not -0.004.
    QTest::newRow("0.004 short is paid") << 10.0 << "9.996" << true << 0.0 << "9.996";
    QTest::newRow("0.01 short") << 10.0 << "9.99" << false << 0.0 << "9.99";
    // 10.125 - 10 = 0.125 lies midway between 0.12 and 0.13, and the even last digit wins.
    QTest::newRow("change, half to even") << 10.0 << "10.125" << true << 0.12 << "10.125";
    // 0.135 goes to 0.14 by the same rule, since 4 is even and 3 is not.
    QTest::newRow("change, half to even up") << 10.0 << "10.135" << true << 0.14 << "10.135";
    // An empty field or a lone point is left as it stands, without a message.
    QTest::newRow("empty") << 10.0 << "" << false << 0.0 << "";
    QTest::newRow("point") << 10.0 << "." << false << 0.0 << ".";
    // Only 0.001 is missing here, which the negligible shortfall would forgive. An amount below
    // one cent therefore has to be refused before the total is compared.
    QTest::newRow("0.009 is none") << 0.01 << "0.009" << false << 0.0 << "0.009";
    QTest::newRow("0.01 is taken") << 0.01 << "0.01" << true << 0.0 << "0.01";
    QTest::newRow("blanks around") << 10.0 << "  12.5 " << true << 2.5 << "12.5";
    // Unlike an empty field, a text that cannot be read is cleared.
    QTest::newRow("unreadable") << 10.0 << "1#2" << false << 0.0 << "";
}

void TstPaymentEntry::confirmOneWay()
{
    QFETCH(double, sum);
    QFETCH(QString, typed);
    QFETCH(bool, checksOut);
    QFETCH(double, change);
    QFETCH(QString, after);
    // Without multi-pay a short amount cannot open the second way, so the rows test the first
    // field alone.
    Payment p(sum, false);
    p.pay(Field::First, typed);
    QVERIFY(p.boxes().isEmpty());
    // A refused amount must leave the sale open and the panel usable.
    if (!checksOut) {
        QCOMPARE(p.panel.at(Field::First).text, after);
        QVERIFY(p.panel.checkouts.empty());
        QVERIFY(!p.sale.isCheckOut);
        QVERIFY(p.panel.enabled);
        return;
    }
    QCOMPARE(p.panel.checkouts, std::vector<int>{1});
    // The sale keeps the amount handed over, not the total: 50 for a sale of 10, with 40 as
    // change.
    QCOMPARE(p.sale.accept(), after.toDouble());
    QCOMPARE(p.sale.change(), change);
    QCOMPARE(p.sale.accept1(), 0.0);
    QVERIFY(p.sale.isCheckOut);
    QVERIFY(!p.panel.enabled);
    QVERIFY(!p.panel.secondWay);
    QCOMPARE(p.panel.at(Field::Second).text, QString());
    QCOMPARE(p.panel.displayRefreshes, 1);
    QCOMPARE(p.panel.barcodeMode, 1);
    // Cash is booked although no list choice was ever reported.
    QCOMPARE(p.sale.paymentForm, QStringLiteral("RMB"));
}

void TstPaymentEntry::shortAmountWithoutMultiPay()
{
    Payment p(50, false);
    p.pay(Field::First, QStringLiteral("30"));
    QVERIFY(p.panel.checkouts.empty());
    QVERIFY(!p.panel.secondWay);
    // The refused amount is selected, so the next digit replaces it.
    QVERIFY(p.panel.at(Field::First).selected);
    QVERIFY(p.boxes().isEmpty());
}

void TstPaymentEntry::twoWays()
{
    Payment p(50);
    p.pay(Field::First, QStringLiteral("30"));
    QVERIFY(p.panel.checkouts.empty());
    QVERIFY(p.panel.secondWay);
    // The rest is offered as 50 - 30 = 20, with the first entry of the second list preselected and
    // the list dropped down.
    QCOMPARE(p.panel.at(Field::Second).text, QStringLiteral("20.00"));
    QCOMPARE(p.panel.current[1], 0);
    QVERIFY(p.panel.opened[1]);
    QCOMPARE(p.panel.focus, QStringLiteral("cmbPaymentForm1"));
    QCOMPARE(p.sale.paymentForm1, QString());   // chosen by the program, not by the cashier

    // Enter in the list fills nothing over an amount already there.
    QVERIFY(p.entry.listKeyDown(List::Second, Qt::Key_Return, 0));
    QCOMPARE(p.panel.focus, QStringLiteral("edtAccept1"));
    QCOMPARE(p.panel.at(Field::Second).text, QStringLiteral("20.00"));
    // 30 + 25 - 50 leaves 5 as change.
    p.pay(Field::Second, QStringLiteral("25"));
    QCOMPARE(p.panel.checkouts, std::vector<int>{2});
    QCOMPARE(p.sale.paymentForm, QStringLiteral("RMB"));
    // The preselected way is booked at confirmation, although the field was still empty before.
    QCOMPARE(p.sale.paymentForm1, QStringLiteral("CRD"));
    QCOMPARE(p.sale.accept(), 30.0);
    QCOMPARE(p.sale.accept1(), 25.0);
    QCOMPARE(p.sale.change(), 5.0);
    QVERIFY(p.sale.isCheckOut);
    QVERIFY(!p.panel.enabled);
    QVERIFY(p.boxes().isEmpty());

    // With no payment ways in the table a short first amount stays unconfirmed, silently.
    Payment none(50);
    // The second list holds nothing but the table's rows, so there is no way to offer.
    none.entry.FillPaymentForms(payWayTable({}));
    none.pay(Field::First, QStringLiteral("30"));
    QVERIFY(!none.panel.secondWay);
    QVERIFY(none.panel.checkouts.empty());
    QVERIFY(none.boxes().isEmpty());
}

void TstPaymentEntry::twoWaysFailures()
{
    {   // Both amounts short: the cashier starts over with the whole total in the first field.
        Payment p(50);
        p.pay(Field::First, QStringLiteral("30"));
        p.ok();
        // 30 + 19.99 is one cent below 50, too much for the negligible shortfall.
        p.pay(Field::Second, QStringLiteral("19.99"));
        QCOMPARE(p.boxes(), QStringList{LoadStr(64935)});
        QVERIFY(!p.panel.secondWay);
        QCOMPARE(p.panel.at(Field::Second).text, QString());
        // This path writes the total right-aligned in 11 characters, six blanks and "50.00"; the
        // case below restores it without blanks.
        QCOMPARE(p.panel.at(Field::First).text, QStringLiteral("      50.00"));
        QCOMPARE(p.panel.focus, QStringLiteral("edtAccept"));
        QVERIFY(p.panel.checkouts.empty());
    }
    {   // The first amount gone: 64933 and the total back in it.
        Payment p(50);
        p.pay(Field::First, QStringLiteral("30"));
        // The first amount vanishes without Enter, so the entry notices it only when the second is
        // confirmed.
        p.type(Field::First, QString());
        p.ok();
        p.pay(Field::Second, QStringLiteral("20"));
        QCOMPARE(p.boxes(), QStringList{LoadStr(64933)});
        QCOMPARE(p.panel.at(Field::First).text, QStringLiteral("50.00"));
        QVERIFY(!p.panel.secondWay);
        QVERIFY(p.panel.checkouts.empty());
    }
    {   // The same way twice.
        Payment p(50);
        // The second list preselects CRD as well, so choosing it in the first makes both ways
        // equal.
        p.choose(List::First, 1);   // CRD
        p.pay(Field::First, QStringLiteral("30"));
        p.ok();
        p.pay(Field::Second, QStringLiteral("20"));
        QCOMPARE(p.boxes(), QStringList{LoadStr(64934)});
        // The focus goes to the second list, where another way can be picked.
        QCOMPARE(p.panel.focus, QStringLiteral("cmbPaymentForm1"));
        QVERIFY(p.panel.checkouts.empty());
    }
    {   // A second amount of nothing, or unreadable.
        Payment p(50);
        p.pay(Field::First, QStringLiteral("30"));
        // Below one cent the second amount counts as none; the unreadable "2#0" after it is
        // cleared. Both stay silent.
        p.pay(Field::Second, QStringLiteral("0.009"));
        p.pay(Field::Second, QStringLiteral("2#0"));
        QCOMPARE(p.panel.at(Field::Second).text, QString());
        QVERIFY(p.panel.checkouts.empty());
        QVERIFY(p.boxes().isEmpty());
    }
}

void TstPaymentEntry::changedFirstAmountIsCheckedAgain()
{
    {   // Raised to cover the total: one payment way, nothing booked to the second.
        Payment p(50);
        p.pay(Field::First, QStringLiteral("30"));
        p.type(Field::First, QStringLiteral("60"));
        p.pay(Field::Second, QStringLiteral("20"));
        // 60 covers the 50 alone: mode 1, change 10, and the 20 typed in the second field is not
        // booked.
        QCOMPARE(p.panel.checkouts, std::vector<int>{1});
        QCOMPARE(p.sale.accept(), 60.0);
        QCOMPARE(p.sale.accept1(), 0.0);
        QCOMPARE(p.sale.change(), 10.0);
        QVERIFY(!p.panel.secondWay);
    }
    {   // Lowered: the second way is offered again for the new rest.
        Payment p(50);
        p.pay(Field::First, QStringLiteral("30"));
        p.type(Field::First, QStringLiteral("40"));
        p.pay(Field::Second, QStringLiteral("20"));
        QVERIFY(p.panel.checkouts.empty());
        // The typed 20 is replaced by the new rest, 50 - 40 = 10, and another Enter is needed
        // before checkout.
        QCOMPARE(p.panel.at(Field::Second).text, QStringLiteral("10.00"));
        p.pay(Field::Second, QStringLiteral("10"));
        QCOMPARE(p.panel.checkouts, std::vector<int>{2});
        QCOMPARE(p.sale.accept(), 40.0);
        QCOMPARE(p.sale.accept1(), 10.0);
    }
    {   // The first way changed to the stored-value card: its cap holds.
        Payment p(50);
        p.pay(Field::First, QStringLiteral("30"));
        // Stands in for the dialog by leaving a card number and balance on the sale. It refers to
        // p, which outlives the call.
        p.panel.cardDialog = [&] {
            p.sale.saveCard = QStringLiteral("C001");
            p.sale.saveCardBalance = 10;
        };
        p.choose(List::First, 2);   // SAV
        // Choosing the stored-value way does not yet ask for the card; leaving the list does.
        p.entry.listExit(List::First);
        p.ok();
        p.pay(Field::Second, QStringLiteral("20"));
        QVERIFY(p.panel.checkouts.empty());
        // The first amount of 30 passed as cash. Confirming the second checks it again and finds
        // only 10 on the card.
        QCOMPARE(p.boxes(), QStringList{FormatMsg(64932, {QStringLiteral("C001"), 10.0})});
        QCOMPARE(p.panel.at(Field::First).text, QStringLiteral("10.00"));
    }
}

void TstPaymentEntry::bookedCodes()
{
    {   // A name with brackets books its own code.
        Payment p(10);
        p.choose(List::First, 3);
        QCOMPARE(p.sale.paymentForm, QStringLiteral("VIP"));
        p.pay(Field::First, QStringLiteral("10"));
        QCOMPARE(p.sale.paymentForm, QStringLiteral("VIP"));
    }
    {   // A code of four characters is paid as cash, in either list.
        Payment p(50);
        p.choose(List::First, 4);
        // 30 of 50 opens the second way, yet the first is already booked as RMB.
        p.pay(Field::First, QStringLiteral("30"));
        QCOMPARE(p.sale.paymentForm, QStringLiteral("RMB"));
        p.choose(List::Second, 3);
        // Choosing keeps the code as it is in the table; confirming turns it into the one that is
        // booked.
        QCOMPARE(p.sale.paymentForm1, QStringLiteral("CARD"));
        p.ok();
        p.pay(Field::Second, QStringLiteral("20"));
        QCOMPARE(p.sale.paymentForm1, QStringLiteral("RMB"));
        // With CARD booked as cash in both lists the two ways are equal, so the same-way message
        // follows.
        QCOMPARE(p.boxes(), QStringList{LoadStr(64934)});
        QVERIFY(p.panel.checkouts.empty());
    }
    // An empty code books as cash too, while codes of one and three characters are kept.
    QCOMPARE(bookableCode(QString()), QStringLiteral("RMB"));
    QCOMPARE(bookableCode(QStringLiteral("C")), QStringLiteral("C"));
    QCOMPARE(bookableCode(QStringLiteral("CRD")), QStringLiteral("CRD"));
}

void TstPaymentEntry::storedValueCap()
{
    Payment p(50);
    p.panel.cardDialog = [&] {
        p.sale.saveCard = QStringLiteral("C001");
        p.sale.saveCardBalance = 30;
    };
    p.choose(List::First, 2);
    QCOMPARE(p.sale.paymentForm, QStringLiteral("SAV"));
    p.entry.listExit(List::First);
    QCOMPARE(p.panel.cardDialogs, 1);
    p.ok();
    p.pay(Field::First, QStringLiteral("50"));
    // The text is spelled out here to fix the wording and the two decimals of the balance; other
    // cases build theirs with FormatMsg.
    QCOMPARE(p.boxes(), QStringList{QStringLiteral("请注意：该卡[C001]尚有余额[¥30.00]！")});
    QCOMPARE(p.panel.at(Field::First).text, QStringLiteral("30.00"));
    QVERIFY(p.panel.at(Field::First).selected);
    QVERIFY(p.panel.checkouts.empty());
    // The cut to 30.00 only corrects the field. The second Enter confirms it and leaves 20 for
    // another way.
    p.enter(Field::First);
    QVERIFY(p.panel.secondWay);
    QCOMPARE(p.panel.at(Field::Second).text, QStringLiteral("20.00"));
    p.pay(Field::Second, QStringLiteral("20"));
    QCOMPARE(p.panel.checkouts, std::vector<int>{2});
    QCOMPARE(p.sale.paymentForm, QStringLiteral("SAV"));
    QCOMPARE(p.sale.accept(), 30.0);

    // The card as the second way, with less on it than the rest.
    Payment q(50);
    q.panel.cardDialog = [&] {
        q.sale.saveCard = QStringLiteral("C002");
        q.sale.saveCardBalance = 5;
    };
    q.pay(Field::First, QStringLiteral("30"));
    // Position 1 is SAV in the second list, where the first has it at 2.
    q.choose(List::Second, 1);
    q.entry.listExit(List::Second);
    q.ok();
    q.pay(Field::Second, QStringLiteral("20"));
    QCOMPARE(q.boxes(), QStringList{FormatMsg(64932, {QStringLiteral("C002"), 5.0})});
    // The second amount is cut to the 5 on the card, although the rest is 20, and nothing is
    // checked out.
    QCOMPARE(q.panel.at(Field::Second).text, QStringLiteral("5.00"));
    QVERIFY(q.panel.checkouts.empty());

    // More than the sale on a card that holds enough: the card pays the sale, never cash change.
    Payment r(50);
    r.panel.cardDialog = [&] {
        r.sale.saveCard = QStringLiteral("C003");
        r.sale.saveCardBalance = 500;
    };
    r.choose(List::First, 2);
    r.entry.listExit(List::First);
    r.ok();
    r.pay(Field::First, QStringLiteral("80"));
    QCOMPARE(r.boxes(), QStringList{QStringLiteral("请注意：该卡[C003]尚有余额[¥500.00]！")});
    // The cap is the lower of balance and total: 80 becomes 50, not 500. The notice appears even
    // though the card holds enough.
    QCOMPARE(r.panel.at(Field::First).text, QStringLiteral("50.00"));
    QVERIFY(r.panel.checkouts.empty());
    r.enter(Field::First);
    QCOMPARE(r.panel.checkouts, std::vector<int>{1});
    QCOMPARE(r.sale.change(), 0.0);
}

void TstPaymentEntry::storedValueCardPaysTheRest_data()
{
    QTest::addColumn<double>("sum");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("rest");
    // Totals whose rest, worked in binary, lies a hair below the cents the field offers.
    QTest::newRow("77.60 - 50") << 77.6 << QStringLiteral("50") << QStringLiteral("27.60");
    // In doubles 0.3 - 0.1 is slightly less than 0.2. Comparing the offered 0.20 with that raw
    // difference would make it look like more than the rest and cap it needlessly.
    QTest::newRow("0.30 - 0.10") << 0.3 << QStringLiteral("0.1") << QStringLiteral("0.20");
    QTest::newRow("100.10 - 0.20") << 100.1 << QStringLiteral("0.2") << QStringLiteral("99.90");
    QTest::newRow("12.90 - 5") << 12.9 << QStringLiteral("5") << QStringLiteral("7.90");
}

void TstPaymentEntry::storedValueCardPaysTheRest()
{
    QFETCH(double, sum);
    QFETCH(QString, first);
    QFETCH(QString, rest);
    // Cash first, then the card (500.00 on it) for the rest the panel offers: Enter takes it.
    Payment p(sum);
    p.panel.cardDialog = [&] {
        p.sale.saveCard = QStringLiteral("9900000001");
        p.sale.saveCardBalance = 500;
    };
    p.pay(Field::First, first);
    QCOMPARE(p.panel.at(Field::Second).text, rest);
    p.choose(List::Second, 1);
    p.entry.listExit(List::Second);
    QCOMPARE(p.panel.cardDialogs, 1);
    // The field already holds the offered rest, so Enter moves on without rewriting it.
    QVERIFY(p.entry.listKeyDown(List::Second, Qt::Key_Return, 0));
    p.enter(Field::Second);
    // No notice of the balance: the card holds more than the rest.
    QCOMPARE(p.boxes(), QStringList{});
    QCOMPARE(p.panel.checkouts, std::vector<int>{2});
    QCOMPARE(p.sale.paymentForm1, QStringLiteral("SAV"));
    // Compared as text with two decimals, since the binary value may differ from the rest by a
    // hair.
    QCOMPARE(money::fixed2(p.sale.accept1()), rest);
    QCOMPARE(p.sale.change(), 0.0);
}

void TstPaymentEntry::storedValueCardRequired()
{
    {   // First list: back to cash, dropped down again.
        Payment p(50);
        p.choose(List::First, 2);
        p.ok();
        // No cardDialog is set, so the dialog leaves no card and the stored-value way cannot
        // stand.
        p.entry.listExit(List::First);
        QCOMPARE(p.panel.cardDialogs, 1);
        QCOMPARE(p.boxes(), QStringList{LoadStr(64959)});
        QCOMPARE(p.sale.paymentForm, QStringLiteral("RMB"));
        QCOMPARE(p.panel.current[0], 0);
        QVERIFY(p.panel.opened[0]);
    }
    {   // Second list: the choice stays, the list gets the focus again.
        Payment p(50);
        p.pay(Field::First, QStringLiteral("30"));
        // The short first amount has already opened this list; the reset lets the last check prove
        // that it opens again.
        p.panel.opened[1] = false;
        p.choose(List::Second, 1);
        p.ok();
        p.entry.listExit(List::Second);
        QCOMPARE(p.boxes(), QStringList{LoadStr(64959)});
        QCOMPARE(p.sale.paymentForm1, QStringLiteral("SAV"));
        QCOMPARE(p.panel.current[1], 1);
        QVERIFY(p.panel.opened[1]);
    }
    {   // Leaving a list while the panel is hidden (Esc has just closed it) does nothing.
        Payment p(50);
        p.choose(List::First, 2);
        // Hidden by hand, so that listExit can be tested apart from Esc.
        p.panel.panel = false;
        p.entry.listExit(List::First);
        QCOMPARE(p.panel.cardDialogs, 0);
        QVERIFY(p.boxes().isEmpty());
    }
}

void TstPaymentEntry::secondListLeftWithTheFirstWay()
{
    Payment p(50);
    p.choose(List::First, 1);   // CRD
    p.pay(Field::First, QStringLiteral("30"));
    p.choose(List::Second, 2);
    // Reported through listChanged, so this is now the cashier's own choice and paymentForm1 holds
    // CRD before the list is left.
    p.choose(List::Second, 0);  // CRD again
    p.panel.opened[1] = false;
    p.ok();
    p.entry.listExit(List::Second);
    // The message names the code that both lists share.
    QCOMPARE(p.boxes(), QStringList{FormatMsg(64958, {QStringLiteral("CRD")})});
    QCOMPARE(p.panel.current[1], 0);
    QVERIFY(p.panel.opened[1]);
    QCOMPARE(p.sale.paymentForm1, QStringLiteral("CRD"));   // kept until the cashier chooses again
}

void TstPaymentEntry::listAndFieldKeys()
{
    Payment p(50);
    // Letters and digits are dropped in a list; Tab and the arrows act as usual.
    for (int key : {int(Qt::Key_A), int(Qt::Key_5), int(Qt::Key_Space), int(Qt::Key_F4)})
        QVERIFY(p.entry.listKeyDown(List::First, key, 0));
    // True means that the entry has used up the key; false leaves it to the control.
    for (int key : {int(Qt::Key_Tab), int(Qt::Key_Up), int(Qt::Key_Down), int(Qt::Key_Left), int(Qt::Key_Right)}) {
        QVERIFY(!p.entry.listKeyDown(List::First, key, 0));
        QVERIFY(!p.entry.listKeyDown(List::Second, key, 0));
    }
    // Alt+F4 is used up in a list and in an amount field, so it does not go on to close the
    // window.
    QVERIFY(p.entry.listKeyDown(List::Second, Qt::Key_F4, Qt::AltModifier));
    QVERIFY(p.entry.amountKeyDown(Field::First, Qt::Key_F4, Qt::AltModifier));
    // None of the keys so far may have moved the focus.
    QCOMPARE(p.panel.focus, QString());

    // Shift with any key in the first list: to the first amount.
    QVERIFY(p.entry.listKeyDown(List::First, Qt::Key_Tab, Qt::ShiftModifier));
    QCOMPARE(p.panel.focus, QStringLiteral("edtAccept"));
    p.panel.focus.clear();
    QVERIFY(p.entry.listKeyDown(List::First, Qt::Key_Return, 0));
    QCOMPARE(p.panel.focus, QStringLiteral("edtAccept"));

    // Up and Down in the amount fields open the lists.
    QVERIFY(p.entry.amountKeyDown(Field::First, Qt::Key_Up, 0));
    QVERIFY(p.panel.opened[0]);
    // Down is left to the control in the first field, while the second field uses it to open the
    // first list.
    QVERIFY(!p.entry.amountKeyDown(Field::First, Qt::Key_Down, 0));
    p.panel.opened[0] = false;
    // From the second field Up opens the second list and Down the first; the reset above keeps the
    // two apart.
    QVERIFY(p.entry.amountKeyDown(Field::Second, Qt::Key_Up, 0));
    QVERIFY(p.panel.opened[1] && !p.panel.opened[0]);
    QVERIFY(p.entry.amountKeyDown(Field::Second, Qt::Key_Down, 0));
    QVERIFY(p.panel.opened[0]);
    QVERIFY(!p.entry.amountKeyDown(Field::First, Qt::Key_Left, 0));

    // Enter in the second list with an empty second field: the rest, right-aligned in 11.
    p.type(Field::First, QStringLiteral("30"));
    p.type(Field::Second, QString());
    QVERIFY(p.entry.listKeyDown(List::Second, Qt::Key_Enter, 0));
    // 50 - 30 = 20 is filled in because the field is empty; an amount already there would stay, as
    // twoWays shows.
    QCOMPARE(p.panel.at(Field::Second).text, QStringLiteral("      20.00"));
    QCOMPARE(p.panel.focus, QStringLiteral("edtAccept1"));
    QVERIFY(p.boxes().isEmpty());
}

void TstPaymentEntry::escapeLeavesPayment()
{
    // Esc from each of the four controls closes the whole panel and returns to the sale.
    for (int control = 0; control < 4; ++control) {
        Payment p(50);
        // A short amount first brings the second way into play, so its field and list are tried in
        // a payment already begun.
        p.pay(Field::First, QStringLiteral("30"));
        if (control < 2)
            p.entry.amountKeyPress(control == 0 ? Field::First : Field::Second, QChar(0x1B));
        else
            QVERIFY(p.entry.listKeyDown(control == 2 ? List::First : List::Second, Qt::Key_Escape, 0));
        QCOMPARE(p.panel.closed, 1);
        QCOMPARE(p.panel.barcodeMode, 1);
        QVERIFY(p.panel.checkouts.empty());
        // Leaving must keep the sale open, with nothing booked as paid.
        QVERIFY(!p.sale.isCheckOut);
    }
}

void TstPaymentEntry::saleOfNothingBooksNoPayment()
{
    Payment p(0);
    p.ok();
    // Any amount would cover a total of 0, so the sum has to be tested on its own. The 5 raises a
    // message and no checkout.
    p.pay(Field::First, QStringLiteral("5"));
    QVERIFY(p.panel.checkouts.empty());
    QVERIFY(!p.sale.isCheckOut);
    QCOMPARE(p.boxes(), QStringList{LoadStr(64912)});
}

QTEST_MAIN(TstPaymentEntry)
#include "tst_paymententry.moc"
