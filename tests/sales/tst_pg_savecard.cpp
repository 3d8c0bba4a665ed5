// The stored-value card dialog of the payment entry (the screen's SaveCardDialog hook) against a real
// back office with the demo shop's cards: accepted with and without a balance, refused, offline, a
// failing server, and Cancel.
#include "CardScreen.h"

#include "ui_untMain.h"
#include "ui_untSaveCard.h"
#include "untSaveCard.h"

using namespace qpos;
using namespace qpos::test;
using qpos::test::ModalDriver;

namespace {

// The outcome of one pass through the dialog, filled partly by the driver while the dialog is open
// and partly after the hook has returned.
struct Use {
    // Only the messages of this pass; those of earlier passes on the same screen are left out.
    QStringList messages;
    bool closedByOk = false;
};

// Opens the dialog through the hook, types `card` and presses OK; a dialog still open is then
// answered with Cancel when `cancelAfter`, else closed without either button.
Use useCard(CardScreen& s, const QString& card, bool cancelAfter = false)
{
    Use use;
    // The prompter keeps its earlier messages, so this marks where the new ones begin. If one was
    // shown before, reading starts at index 1.
    const size_t before = s.prompter().shown().size();
    // The driver has to exist before the hook is called, since it acts on the dialog while that
    // call is still running. A failed check inside the lambda leaves only the lambda, not useCard.
    ModalDriver driver([&](QDialog* d) {
        auto* dialog = qobject_cast<TFrmSaveCard*>(d);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("储值卡"));
        dialog->ui()->edtSaveCard->setText(card);
        // Enter moves from the card field to OK; Enter there is OK.
        QTest::keyClick(dialog->ui()->edtSaveCard, Qt::Key_Return);
        // Lets a queued focus change take effect before the focus is checked.
        QCoreApplication::processEvents();
        QCOMPARE(dialog->focusWidget(), dialog->ui()->btnOK);
        QTest::keyClick(dialog->ui()->btnOK, Qt::Key_Return);
        use.closedByOk = !dialog->isVisible();
        if (use.closedByOk)
            return;
        // A refused card leaves the dialog open, and it has to be ended here or the hook would not
        // return.
        if (cancelAfter)
            dialog->ui()->btnCancel->click();
        else
            dialog->done(QDialog::Rejected);
    });
    if (!s.form->SaveCardDialog) {
        // qFail only records the failure, so the function has to return by itself before calling
        // the unset hook.
        QTest::qFail("no stored-value card dialog", __FILE__, __LINE__);
        return use;
    }
    s.form->SaveCardDialog();
    if (!driver.acted())
        QTest::qFail("the stored-value card dialog did not open", __FILE__, __LINE__);
    for (size_t i = before; i < s.prompter().shown().size(); ++i)
        use.messages << s.prompter().shown()[i].text;
    return use;
}

} // namespace

// Each test function builds its own CardScreen, so cards and connection state are not carried from
// one to the next.
class TstPgSaveCard : public QObject {
    Q_OBJECT
private slots:
    void cards_data();
    void cards();
    void offlineNeverAsksTheServer();
    void serverFailureGoesOffline();
    void cancelRemovesAnEarlierCard();
};

void TstPgSaveCard::cards_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("message");
    QTest::addColumn<double>("balance");   // -1: refused
    QTest::newRow("with a balance") << QStringLiteral("9900000001") << QStringLiteral("请注意：该卡[9900000001]尚有余额[¥500.00]！") << 500.0;
    // A balance of 0 and a negative one give the same warning, yet the card is accepted in both
    // cases.
    QTest::newRow("empty card") << QStringLiteral("9900000002") << QStringLiteral("请注意：该卡金额小于零！请到后台检查。") << 0.0;
    QTest::newRow("blocked") << QStringLiteral("9900000003") << QStringLiteral("该卡状态无效！") << -1.0;
    QTest::newRow("expired") << QStringLiteral("9900000004") << QStringLiteral("该卡超出有效使用日期！") << -1.0;
    QTest::newRow("unknown") << QStringLiteral("9900009999") << QStringLiteral("对不起，没有找到该卡！") << -1.0;
    // The card number is not trimmed: the same number without the blank is accepted above.
    QTest::newRow("blank in front") << QStringLiteral(" 9900000001") << QStringLiteral("对不起，没有找到该卡！") << -1.0;
    // A card is accepted one day before its start date.
    QTest::newRow("begins tomorrow") << QStringLiteral("TOMORROW") << QStringLiteral("请注意：该卡[TOMORROW]尚有余额[¥20.50]！") << 20.5;
    // The end date itself still counts as valid.
    QTest::newRow("ends today") << QStringLiteral("TODAY") << QStringLiteral("请注意：该卡[TODAY]尚有余额[¥1.00]！") << 1.0;
    QTest::newRow("overdrawn") << QStringLiteral("OVERDRAWN") << QStringLiteral("请注意：该卡金额小于零！请到后台检查。") << -3.0;
}

void TstPgSaveCard::cards()
{
    QFETCH(QString, card);
    QFETCH(QString, message);
    QFETCH(double, balance);
    CardScreen s;
    s.pg.exec(QStringLiteral(
        "insert into JvdPosSaveCard (JvdSaveCardID, JvdCardStatus, JvdCardBeginDate, JvdCardEndDate, JvdDualAmt) values "
        "('TOMORROW', 1, current_date + 1, current_date + 30, 20.5),"
        "('TODAY', 1, current_date - 30, current_date, 1),"
        "('OVERDRAWN', 1, current_date - 30, current_date + 30, -3)"));
    // -1 is a marker and not an amount, so no accepted row may use it as its balance; the
    // overdrawn card has -3 for that reason.
    const bool refused = balance == -1.0;
    // Queued before the dialog opens, because the message appears while OK is being handled. Each
    // row shows exactly one.
    s.prompter().answer(PromptAnswer::Ok);
    const Use use = useCard(s, card);
    QCOMPARE(use.messages, QStringList{message});
    QCOMPARE(use.closedByOk, !refused);
    QCOMPARE(s.form->_SaveCard(), refused ? QString() : card);
    QCOMPARE(s.form->_SaveCardBalance(), refused ? 0.0 : balance);
    // A refused card is an answer from the server, not a lost link, so the station stays online.
    QVERIFY(IsLinked);
}

void TstPgSaveCard::offlineNeverAsksTheServer()
{
    CardScreen s;
    s.form->set_IsConnect(false);
    // The server would answer; the station must not ask it while offline.
    s.prompter().answer(PromptAnswer::Ok);
    const Use use = useCard(s, QStringLiteral("9900000001"));
    QCOMPARE(use.messages, QStringList{QStringLiteral("脱网时不允许调用此功能。")});
    QVERIFY(!use.closedByOk);
    QCOMPARE(s.form->_SaveCard(), QString());
    // The stored procedure was not even run, so the refusal came from the station itself.
    QVERIFY(!s.station.dm.spCzkGet.isRefreshed());
}

void TstPgSaveCard::serverFailureGoesOffline()
{
    CardScreen s;
    // The link is cut without telling the station, which finds out only when the dialog asks for
    // the card.
    s.station.dm.ADOCnServer.close();
    s.prompter().answer(PromptAnswer::Ok);
    const Use use = useCard(s, QStringLiteral("9900000001"));
    QCOMPARE(use.messages, QStringList{QStringLiteral("提示！脱网了。")});
    QVERIFY(!use.closedByOk);
    QVERIFY(!IsLinked);
    // Going offline also starts Timer2, and the dialog stays open with no card taken.
    QVERIFY(s.form->Timer2().isActive());
    QCOMPARE(s.form->_SaveCard(), QString());
}

// Checks the two ways an accepted card is lost again: a later refusal and the Cancel button. Card
// number and balance must go together.
void TstPgSaveCard::cancelRemovesAnEarlierCard()
{
    CardScreen s;
    s.prompter().answer(PromptAnswer::Ok);
    QVERIFY(useCard(s, QStringLiteral("9900000001")).closedByOk);
    QCOMPARE(s.form->_SaveCard(), QStringLiteral("9900000001"));
    // A refusal after an accepted card leaves none either.
    s.prompter().answer(PromptAnswer::Ok);
    QVERIFY(!useCard(s, QStringLiteral("9900000003")).closedByOk);
    QCOMPARE(s.form->_SaveCard(), QString());
    QCOMPARE(s.form->_SaveCardBalance(), 0.0);

    s.prompter().answer(PromptAnswer::Ok);
    // Accepted once more, since the refusal has already emptied the fields and Cancel would
    // otherwise have nothing to remove.
    QVERIFY(useCard(s, QStringLiteral("9900000001")).closedByOk);
    ModalDriver driver([](QDialog* d) { qobject_cast<TFrmSaveCard*>(d)->ui()->btnCancel->click(); });
    s.form->SaveCardDialog();
    QVERIFY(driver.acted());
    QCOMPARE(s.form->_SaveCard(), QString());
    QCOMPARE(s.form->_SaveCardBalance(), 0.0);
}

// The dialogs are widgets and need a QApplication, which this macro creates.
QTEST_MAIN(TstPgSaveCard)
#include "tst_pg_savecard.moc"
