// The payment panel of the real sales screen, driven through its keys: the lists filled from the
// payment-way copy, the amount field's keys and whole-text selection, the lists' keys, the second
// way, the stored-value card hook, and Esc back to the sale.
#include "SalesFixture.h"
#include "ScreenDriver.h"

#include "untConstant.h"
#include "untMain.h"
#include "ui_untMain.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>

using namespace qpos;
using namespace qpos::test;

namespace {

struct Screen : ScreenDriver {
    explicit Screen(bool multiPay = true)
    {
        station.addGoods({QStringLiteral("6901"), QString(), QStringLiteral("可口可乐"), 3.5});
        station.addGoods({QStringLiteral("6903"), QString(), QStringLiteral("矿泉水"), 10});
        station.dm.dtPaymentForm = MemTable({{QStringLiteral("JvdPayWay")}, {QStringLiteral("JvdPayName")}});
        for (const auto& [code, name] : {std::pair{"CRD", "银行卡"}, {"SAV", "储值卡"}, {"CHK", "支票"}})
            station.dm.dtPaymentForm.appendRow({QString::fromUtf8(code), QString::fromUtf8(name)});
        open();
        AllowMultiPay = multiPay;
    }
    Ui::TfrmMain& ui() { return *form->ui(); }
    void scan(const QString& code)
    {
        QTest::keyClicks(edit, code);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Rings up `code` and presses the checkout key.
    void toPayment(const QString& code)
    {
        scan(code);
        QTest::keyClicks(edit, QStringLiteral("c"));
        QVERIFY(ui().pnlCheck->isVisible());
    }
    void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(w, k, m); }
    ScriptedPrompter& prompter() { return station.fakes.prompter; }
};

} // namespace

class TstPaymentScreen : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { clearProgramExit(); }
    void listsAndTheFirstAmount();
    void aCodeScannedIntoTheAmountPaysNothing();
    void listKeysAndEscape();
    void secondWayOpensForAShortAmount();
    void storedValueCardThroughTheHook();
};

void TstPaymentScreen::listsAndTheFirstAmount()
{
    Screen s;
    s.toPayment(QStringLiteral("6901"));
    Ui::TfrmMain& ui = s.ui();
    QCOMPARE(ui.cmbPaymentForm->count(), 4);
    QCOMPARE(ui.cmbPaymentForm->itemText(0), QStringLiteral("人民币现金(RMB)"));
    QCOMPARE(ui.cmbPaymentForm->itemText(2), QStringLiteral("储值卡(SAV)"));
    QCOMPARE(ui.cmbPaymentForm->itemData(2).toString(), QStringLiteral("SAV"));
    QCOMPARE(ui.cmbPaymentForm1->count(), 3);
    QCOMPARE(ui.cmbPaymentForm1->itemText(0), QStringLiteral("银行卡(CRD)"));
    QCOMPARE(ui.cmbPaymentForm->currentIndex(), 0);

    // The amount comes selected: what the cashier types replaces it; letters never get in.
    QVERIFY(ui.edtAccept->hasFocus());
    QCOMPARE(ui.edtAccept->selectedText(), QStringLiteral("3.50"));
    QTest::keyClicks(ui.edtAccept, QStringLiteral("x2a0.5"));
    QCOMPARE(ui.edtAccept->text(), QStringLiteral("20.5"));
    QApplication::clipboard()->setText(QStringLiteral("99999999"));
    s.key(ui.edtAccept, Qt::Key_V, Qt::ControlModifier);
    s.key(ui.edtAccept, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(ui.edtAccept->text(), QStringLiteral("20.5"));
    // A point before the existing one cuts the amount there.
    s.key(ui.edtAccept, Qt::Key_Home);
    s.key(ui.edtAccept, Qt::Key_Right);
    QTest::keyClicks(ui.edtAccept, QStringLiteral("."));
    QCOMPARE(ui.edtAccept->text(), QStringLiteral("2."));
    QCOMPARE(ui.edtAccept->cursorPosition(), 2);

    // Enter on nothing does nothing; the panel stays.
    ui.edtAccept->clear();
    s.key(ui.edtAccept, Qt::Key_Return);
    QVERIFY(ui.pnlCheck->isVisible() && ui.pnlCheck->isEnabled());
    QVERIFY(!s.form->sale().isCheckOut);
    QVERIFY(s.prompter().shown().empty());
}

// A code scanned into the amount (a number of 1,000,000 or more) is refused as a whole: the field
// empties, the rest of its keys and its Enter are dropped, nothing is paid; the cashier's amount pays.
void TstPaymentScreen::aCodeScannedIntoTheAmountPaysNothing()
{
    Screen s;
    s.toPayment(QStringLiteral("6901"));
    Ui::TfrmMain& ui = s.ui();
    QTest::keyClicks(ui.edtAccept, QStringLiteral("6900000000083"));
    s.key(ui.edtAccept, Qt::Key_Return);
    QCOMPARE(ui.edtAccept->text(), QString());
    QVERIFY(!s.form->sale().isCheckOut);
    QVERIFY(ui.pnlCheck->isVisible());
    QTest::keyClicks(ui.edtAccept, QStringLiteral("5"));
    s.key(ui.edtAccept, Qt::Key_Return);
    QVERIFY(s.form->sale().isCheckOut);
    QCOMPARE(s.form->sale().accept(), 5.0);
}

void TstPaymentScreen::listKeysAndEscape()
{
    Screen s;
    s.toPayment(QStringLiteral("6901"));
    Ui::TfrmMain& ui = s.ui();
    // Up opens the first list; letters do not move it, the arrows do.
    s.key(ui.edtAccept, Qt::Key_Up);
    QVERIFY(ui.cmbPaymentForm->hasFocus() || ui.cmbPaymentForm->view()->isVisible());
    ui.cmbPaymentForm->hidePopup();
    ui.cmbPaymentForm->setFocus();
    s.key(ui.cmbPaymentForm, Qt::Key_Y);
    QCOMPARE(ui.cmbPaymentForm->currentIndex(), 0);
    s.key(ui.cmbPaymentForm, Qt::Key_Down);
    QCOMPARE(ui.cmbPaymentForm->currentIndex(), 1);
    QCOMPARE(s.form->_PaymentForm(), QStringLiteral("CRD"));
    // Enter goes to the amount, whole text selected.
    s.key(ui.cmbPaymentForm, Qt::Key_Return);
    QVERIFY(ui.edtAccept->hasFocus());
    QCOMPARE(ui.edtAccept->selectedText(), ui.edtAccept->text());

    // Esc: back to the sale as it was, the code back to cash.
    s.key(ui.edtAccept, Qt::Key_Escape);
    QVERIFY(!ui.pnlCheck->isVisible());
    QVERIFY(ui.pnlTempD->isVisible());
    QVERIFY(!ui.pnlSumAndCharge->isVisible());
    QVERIFY(ui.edtEnter->isEnabled());
    QVERIFY(ui.edtEnter->hasFocus());
    QCOMPARE(s.form->Edit_Mode(), 0);
    QCOMPARE(s.form->_PaymentForm(), QStringLiteral("RMB"));
    QCOMPARE(s.form->sale().lineCount(), 1);
    QCOMPARE(s.form->_Sum(), 3.5);

    // The checkout key again opens it afresh, on cash.
    QTest::keyClicks(s.edit, QStringLiteral("c"));
    QVERIFY(ui.pnlCheck->isVisible());
    QCOMPARE(ui.cmbPaymentForm->currentIndex(), 0);
    QCOMPARE(s.form->_PaymentForm(), QStringLiteral("RMB"));
    QVERIFY(s.prompter().shown().empty());
}

void TstPaymentScreen::secondWayOpensForAShortAmount()
{
    Screen s;
    s.toPayment(QStringLiteral("6903"));
    Ui::TfrmMain& ui = s.ui();
    QVERIFY(!ui.cmbPaymentForm1->isVisible());
    QTest::keyClicks(ui.edtAccept, QStringLiteral("4"));
    s.key(ui.edtAccept, Qt::Key_Return);
    QVERIFY(ui.cmbPaymentForm1->isVisible());
    QVERIFY(ui.edtAccept1->isVisible());
    QCOMPARE(ui.edtAccept1->text(), QStringLiteral("6.00"));
    QCOMPARE(ui.cmbPaymentForm1->currentIndex(), 0);
    QVERIFY(ui.cmbPaymentForm1->hasFocus() || ui.cmbPaymentForm1->view()->isVisible());
    ui.cmbPaymentForm1->hidePopup();
    ui.cmbPaymentForm1->setFocus();
    // The amount field takes the focus with its text selected, also by a mouse click.
    s.key(ui.cmbPaymentForm1, Qt::Key_Return);
    QVERIFY(ui.edtAccept1->hasFocus());
    QCOMPARE(ui.edtAccept1->selectedText(), QStringLiteral("6.00"));
    ui.edtAccept->deselect();
    QTest::mouseClick(ui.edtAccept, Qt::LeftButton, Qt::NoModifier, QPoint(2, ui.edtAccept->height() / 2));
    QTRY_COMPARE(ui.edtAccept->selectedText(), ui.edtAccept->text());

    // Esc in the second list closes the whole panel.
    ui.cmbPaymentForm1->setFocus();
    s.key(ui.cmbPaymentForm1, Qt::Key_Escape);
    QVERIFY(!ui.pnlCheck->isVisible());
    QCOMPARE(s.form->focusWidget(), ui.edtEnter);   // the window's focus (a closed drop-down may leave it inactive)
    QVERIFY(s.prompter().shown().empty());
}

void TstPaymentScreen::storedValueCardThroughTheHook()
{
    Screen s;
    s.toPayment(QStringLiteral("6903"));
    Ui::TfrmMain& ui = s.ui();
    // Without a card dialog no card is accepted: back to cash.
    s.form->SaveCardDialog = nullptr;
    ui.cmbPaymentForm->setFocus();
    s.key(ui.cmbPaymentForm, Qt::Key_Down);
    s.key(ui.cmbPaymentForm, Qt::Key_Down);
    QCOMPARE(s.form->_PaymentForm(), QStringLiteral("SAV"));
    s.prompter().answer(PromptAnswer::Ok);
    s.key(ui.cmbPaymentForm, Qt::Key_Return);
    QCOMPARE(s.prompter().texts(), QStringList{LoadStr(64959)});
    QCOMPARE(s.form->_PaymentForm(), QStringLiteral("RMB"));
    QCOMPARE(ui.cmbPaymentForm->currentIndex(), 0);
    ui.cmbPaymentForm->hidePopup();

    // With the card dialog: its card and balance cap the amount.
    int dialogs = 0;
    s.form->SaveCardDialog = [&] {
        ++dialogs;
        s.form->set_SaveCard(QStringLiteral("C001"));
        s.form->set_SaveCardBalance(6);
    };
    ui.cmbPaymentForm->setFocus();
    s.key(ui.cmbPaymentForm, Qt::Key_Down);
    s.key(ui.cmbPaymentForm, Qt::Key_Down);
    s.key(ui.cmbPaymentForm, Qt::Key_Return);
    QCOMPARE(dialogs, 1);
    QVERIFY(ui.edtAccept->hasFocus());
    s.prompter().answer(PromptAnswer::Ok);
    s.key(ui.edtAccept, Qt::Key_Return);
    QCOMPARE(s.prompter().texts().last(), QStringLiteral("请注意：该卡[C001]尚有余额[¥6.00]！"));
    QCOMPARE(ui.edtAccept->text(), QStringLiteral("6.00"));
    QCOMPARE(ui.edtAccept->selectedText(), QStringLiteral("6.00"));
    QVERIFY(!s.form->sale().isCheckOut);
}

QTEST_MAIN(TstPaymentScreen)
#include "tst_paymentscreen.moc"
