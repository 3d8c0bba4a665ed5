// The station settings dialog: the function-key check, OK and Cancel on an empty Setting table,
// the Windows-printing switch, the work mode under the cashier's right, the printer name, and the
// clean-up of sale lines whose sale is gone.
#include "untSetting.h"
#include "ui_untSetting.h"

#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "TestDoubles.h"
#include "untGlobal.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace qpos;
using namespace qpos::test;
using station_settings::KeyVerdict;

// Lets the verdict travel through the test table as a QVariant. The macro has to stand outside any
// namespace, hence the qualified type name.
Q_DECLARE_METATYPE(station_settings::KeyVerdict)

namespace {

// Builds a station in dependency order: globals and host address, then a local database with or
// without a Setting row, then the form working on it. The destructor deletes the form first,
// because the form was given a reference to the database.
struct SettingsStation {
    explicit SettingsStation(bool withRow, const QString& workMode = QStringLiteral("正常模式"),
                             const QString& rights = QString(26, QLatin1Char('1')))
    {
        ResetStationState();
        WorkMode = workMode;
        CashierRights = rights;
        fakes.hostInfo.addresses = {QStringLiteral("192.168.1.20")};
        // The callback fills the database while it is being created. The file is then opened again
        // below with the same path and key, so the form reads what was really stored.
        createLocalDatabase(dir.path() + QStringLiteral("/pos.db"), "settings-test-key", [withRow](LocalDatabase& db) {
            if (!withRow)
                return;
            SettingRow s;
            s.Pos_NO = QStringLiteral("03");
            s.BillPrinterType = QStringLiteral("EPSON TM-U210A");
            s.BillPrinterInterface = QStringLiteral("COM2");
            s.PrintMode = QStringLiteral("结算时打印小票");
            s.IsWindowPrint = true;
            s.PrintName = QStringLiteral("receipt");
            // Eighteen different letters, given out in the order of functionKeys(): index 0 gets
            // q, index 1 gets p, index 17 gets x. A longer key list needs more letters here, or
            // at() runs past the end.
            const QString keys = QStringLiteral("qpzuvdhrycomnwjkbx");
            int i = 0;
            for (const auto& key : station_settings::functionKeys())
                s.*(key.column) = keys.at(i++);
            SettingTable(db).save(s);
        });
        db = std::make_unique<LocalDatabase>(dir.path() + QStringLiteral("/pos.db"), "settings-test-key");
        form = new TfrmSetting(*db);
        form->show();
        QApplication::setActiveWindow(form);
        QVERIFY(QTest::qWaitForWindowActive(form));
    }
    ~SettingsStation()
    {
        delete form.data();
        ResetStationState();
    }
    // The index follows functionKeys(), so key(0) is the field that shows the q stored above.
    QLineEdit* key(int index) const { return form->keyEdits().at(index); }

    FakeServices fakes;
    // Members are destroyed in reverse order: the database closes before the temporary directory
    // that holds its file is removed.
    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    QPointer<TfrmSetting> form;
};

} // namespace

class TstStationSettings : public QObject {
    Q_OBJECT
private slots:
    void keyCheck_data();
    void keyCheck();
    void keysTypedIntoTheFields();
    void anEmptyTableGetsANewRowOnlyByOk();
    void theStoredRowIsShownAndSaved();
    void workModeNeedsItsRight();
    void workModeWithoutTheRightStaysAsItIs();
    void aPrinterNameMustBeAQueueName();
    void cleanUpDeletesOnlyOrphanLines();
};

void TstStationSettings::keyCheck_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<KeyVerdict>("verdict");
    // The character the check hands back. It is set only for Taken; the other verdicts return
    // none.
    QTest::addColumn<QString>("holds");
    // The other fields hold q, P and a blank.
    QTest::newRow("letter") << int(Qt::Key_A) << 0 << "a" << KeyVerdict::Taken << "a";
    QTest::newRow("space") << int(Qt::Key_Space) << 0 << " " << KeyVerdict::Refused << "";
    QTest::newRow("main-row 1") << int(Qt::Key_1) << 0 << "1" << KeyVerdict::Refused << "";
    // The keypad sends the same key code as the main row and differs only in the modifier. Both
    // digits are refused.
    QTest::newRow("keypad 1") << int(Qt::Key_1) << int(Qt::KeypadModifier) << "1" << KeyVerdict::Refused << "";
    QTest::newRow("keypad point") << int(Qt::Key_Period) << int(Qt::KeypadModifier) << "." << KeyVerdict::Refused << "";
    // Being on the keypad doesn't rule a key out by itself: the star is taken where the digit and
    // the point are not.
    QTest::newRow("keypad star") << int(Qt::Key_Asterisk) << int(Qt::KeypadModifier) << "*" << KeyVerdict::Taken << "*";
    // Duplicates are found regardless of case: p collides with the stored P here, and Q with the
    // stored q in the next row.
    QTest::newRow("duplicate, other case") << int(Qt::Key_P) << 0 << "p" << KeyVerdict::Duplicate << "";
    QTest::newRow("duplicate, caps lock") << int(Qt::Key_Q) << 0 << "Q" << KeyVerdict::Duplicate << "";
    QTest::newRow("F11 types nothing") << int(Qt::Key_F11) << 0 << "" << KeyVerdict::Passed << "";
    // F11 and F12 both come without text but get different verdicts, so F12 is recognised by its
    // key code.
    QTest::newRow("F12") << int(Qt::Key_F12) << 0 << "" << KeyVerdict::Refused << "";
    // Backspace does carry text, the control character \b, and must still pass so that a field can
    // be edited.
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << "\b" << KeyVerdict::Passed << "";
    QTest::newRow("shift+A unchecked") << int(Qt::Key_A) << int(Qt::ShiftModifier) << "A" << KeyVerdict::Unchecked << "";
    // With Shift held, the 1 key arrives as Key_Exclam. The modifier decides before the character
    // is looked at.
    QTest::newRow("shift+1 unchecked") << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << "!" << KeyVerdict::Unchecked << "";
}

void TstStationSettings::keyCheck()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(KeyVerdict, verdict);
    QFETCH(QString, holds);
    const station_settings::KeyCheck check = station_settings::checkFunctionKey(
        key, modifiers, text, {QStringLiteral("q"), QStringLiteral("P"), QString()});
    QCOMPARE(check.verdict, verdict);
    // A null QChar must be mapped by hand: QString(QChar()) is a string of length one holding
    // U+0000 and would not equal the empty text expected.
    QCOMPARE(check.character.isNull() ? QString() : QString(check.character), holds);
}

void TstStationSettings::keysTypedIntoTheFields()
{
    SettingsStation s(true);
    QLineEdit* quantity = s.key(0);   // holds "q"; the price key holds "p"
    quantity->setFocus();
    // The typed letter replaces the old one: the field goes from q to t, not to qt.
    QTest::keyClick(quantity, Qt::Key_T);
    QCOMPARE(quantity->text(), QStringLiteral("t"));

    s.fakes.prompter.answer(PromptAnswer::Ok);
    QTest::keyClick(quantity, Qt::Key_Space);
    QCOMPARE(s.fakes.prompter.texts(), QStringList{QStringLiteral("此键不可为功能设置键！")});
    QCOMPARE(quantity->text(), QStringLiteral("t"));   // a refused key leaves the field as it was

    // One answer for the duplicate P and one for the refused keypad 1. The prompter keeps earlier
    // texts, so the space refusal stays at index 0 and the duplicate message is at index 1.
    s.fakes.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
    QTest::keyClick(quantity, Qt::Key_P, Qt::NoModifier);
    QTest::keyClick(quantity, Qt::Key_1, Qt::KeypadModifier);
    QCOMPARE(s.fakes.prompter.texts().at(1), QStringLiteral("此键重复！请选用其它键。"));
    QCOMPARE(quantity->text(), QString());             // a duplicate empties the field
    QCOMPARE(s.fakes.prompter.texts().size(), 3);      // the keypad 1 was refused too

    // The price key still holds p, so without Shift this would be a duplicate, as it was above.
    QTest::keyClick(quantity, 'P', Qt::ShiftModifier);
    QCOMPARE(quantity->text(), QStringLiteral("P"));   // Shift: no check at all
}

void TstStationSettings::anEmptyTableGetsANewRowOnlyByOk()
{
    {
        SettingsStation s(false);
        QCOMPARE(s.form->ui()->edtPosNo->text(), QStringLiteral("99"));
        QCOMPARE(s.form->ui()->lblIP->text(), QStringLiteral("192.168.1.20"));
        s.fakes.prompter.answer(PromptAnswer::Ok);
        s.form->ui()->btnOK1->click();
        QCOMPARE(s.fakes.prompter.texts(), QStringList{QStringLiteral("请设置上面的所有功能键。")});
        QVERIFY(s.form->isVisible());
        // After the refusal the focus goes to the first key field, which is empty here.
        QCOMPARE(QApplication::focusWidget(), s.key(0));
        // Cancel must leave the table empty, although the form was showing the default number 99.
        s.form->ui()->btnCancel2->click();
        QVERIFY(!SettingTable(*s.db).first());
    }
    SettingsStation s(false);
    const QString keys = QStringLiteral("qpzuvdhrycomnwjkbx");
    for (int i = 0; i < keys.size(); ++i)
        s.key(i)->setText(keys.at(i));
    // setText() sends no key event, so the blank gets past the check made while typing and has to
    // be caught by OK. The other 17 fields are filled, which leaves the blank as the only reason
    // for refusal.
    s.key(17)->setText(QStringLiteral(" "));
    s.fakes.prompter.answer(PromptAnswer::Ok);
    s.form->ui()->btnOK2->click();
    QVERIFY(!SettingTable(*s.db).first());   // a blank is no key
    s.key(17)->setText(QStringLiteral("x"));
    // A successful save also raises one prompt, the message naming the current work mode, so it
    // needs an answer too.
    s.fakes.prompter.answer(PromptAnswer::Ok);
    s.form->ui()->btnOK2->click();
    QCOMPARE(s.fakes.prompter.texts().last(), QStringLiteral("当前工作模式为<正常模式>"));
    const std::optional<SettingRow> saved = SettingTable(*s.db).first();
    QVERIFY(saved);
    QCOMPARE(saved->Pos_NO, QStringLiteral("99"));
    // Index 17, the last field, is stored in this column.
    QCOMPARE(saved->Key_huanhuo, QStringLiteral("x"));
}

void TstStationSettings::theStoredRowIsShownAndSaved()
{
    SettingsStation s(true);
    Ui::TfrmSetting& ui = *s.form->ui();
    QCOMPARE(ui.cmbBillPrinterInterface->currentText(), QStringLiteral("COM2"));
    QCOMPARE(ui.cmbPrintMode->currentText(), QStringLiteral("结算时打印小票"));
    QVERIFY(ui.cmbBillPrinterInterface->isEditable() == false);
    // Windows printing on: the printer lists are off until the switch is clicked.
    QVERIFY(ui.chkIsWindowPrint->isChecked());
    QVERIFY(!ui.cmbBillPrinterType->isEnabled() && !ui.cmbBillPrinterInterface->isEnabled());
    // One click turns Windows printing off, which both enables the lists and is saved as false
    // below.
    ui.chkIsWindowPrint->click();
    QVERIFY(ui.cmbBillPrinterType->isEnabled() && ui.cmbBillPrinterInterface->isEnabled());

    ui.cmbBillPrinterInterface->setCurrentText(QStringLiteral("LPT1"));
    ui.edtPosNo->setText(QStringLiteral("07"));
    s.fakes.prompter.answer(PromptAnswer::Ok);
    ui.btnOK1->click();
    const SettingRow saved = *SettingTable(*s.db).first();
    QCOMPARE(saved.Pos_NO, QStringLiteral("07"));
    QCOMPARE(saved.BillPrinterInterface, QStringLiteral("LPT1"));
    QCOMPARE(saved.IsWindowPrint, false);
    // A key nobody touched must survive the save unchanged.
    QCOMPARE(saved.Key_Quantity, QStringLiteral("q"));
}

void TstStationSettings::workModeNeedsItsRight()
{
    SettingsStation s(true);
    QVERIFY(s.form->ui()->cmbWorkMode->isEnabled());
    // Index 1 is the practice mode expected in WorkMode after OK.
    s.form->ui()->cmbWorkMode->setCurrentIndex(1);
    s.fakes.prompter.answer(PromptAnswer::Ok);
    s.form->ui()->btnOK1->click();
    QCOMPARE(WorkMode, QStringLiteral("练习模式"));

}

void TstStationSettings::workModeWithoutTheRightStaysAsItIs()
{
    // Twenty-five rights granted and the 26th denied. Only that last character differs from the
    // default, so it alone decides whether the work mode can be chosen.
    SettingsStation s(true, QStringLiteral("练习模式"), QString(25, QLatin1Char('1')) + QLatin1Char('0'));
    QVERIFY(!s.form->ui()->cmbWorkMode->isEnabled());
    QCOMPARE(s.form->ui()->cmbWorkMode->currentText(), QStringLiteral("练习模式"));
    s.fakes.prompter.answer(PromptAnswer::Ok);
    // OK still saves with the list disabled, and must write back the mode the station already had.
    s.form->ui()->btnOK1->click();
    QCOMPARE(WorkMode, QStringLiteral("练习模式"));
}

void TstStationSettings::aPrinterNameMustBeAQueueName()
{
    SettingsStation s(true);
    // The semicolon, blanks and slash don't belong in a queue name. The form must stay open and
    // the stored name must remain receipt.
    s.form->ui()->edtPrintName->setText(QStringLiteral("rcpt; rm -rf /"));
    s.fakes.prompter.answer(PromptAnswer::Ok);
    s.form->ui()->btnOK1->click();
    QVERIFY(s.form->isVisible());
    QCOMPARE(SettingTable(*s.db).first()->PrintName, QStringLiteral("receipt"));
    // Letters of both cases, an underscore, a digit and a dot are all accepted.
    s.form->ui()->edtPrintName->setText(QStringLiteral("Receipt_2.lan"));
    s.fakes.prompter.answer(PromptAnswer::Ok);
    s.form->ui()->btnOK1->click();
    QCOMPARE(SettingTable(*s.db).first()->PrintName, QStringLiteral("Receipt_2.lan"));
}

void TstStationSettings::cleanUpDeletesOnlyOrphanLines()
{
    SettingsStation s(true);
    const QDateTime when(QDate(2026, 2, 9), QTime(10, 0));
    RetailMRow sale;
    sale.JvdFlow_no = QStringLiteral("010001");
    sale.JvdUserDate = when;
    RetailMTable(*s.db).append(sale);
    // Two lines belong to the sale 010001 and one, 019999, has no sale. All share one date, so
    // only the flow number tells them apart.
    for (const QString& flowNo : {QStringLiteral("010001"), QStringLiteral("010001"), QStringLiteral("019999")}) {
        RetailDRow line;
        line.JvdFlow_no = flowNo;
        line.JvdUserDate = when;
        RetailDTable(*s.db).append(line);
    }
    // No: nothing happens.
    s.fakes.prompter.answerWith([](const Prompt& p) {
        // Answers No only if No is the default button. Were the default anything else, this would
        // say Yes, the orphan would be deleted and the count of 3 below would fail.
        return p.defaultButton == PromptAnswer::No ? PromptAnswer::No : PromptAnswer::Yes;
    });
    s.form->ui()->btnClean->click();
    QCOMPARE(s.db->scalar(QStringLiteral("select count(*) from RetailD")).toInt(), 3);

    // Yes confirms the clean-up, and Ok closes the message that reports it done.
    s.fakes.prompter.answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);
    s.form->ui()->btnClean->click();
    QCOMPARE(s.fakes.prompter.texts().last(), QStringLiteral("数据清理完毕！"));
    QCOMPARE(s.db->scalar(QStringLiteral("select count(*) from RetailD")).toInt(), 2);
    // Together with the total of 2 this shows that the orphan went and both lines of the existing
    // sale stayed.
    QCOMPARE(s.db->scalar(QStringLiteral("select count(*) from RetailD where JvdFlow_no = '019999'")).toInt(), 0);

    // Nothing left to clean: the same answer.
    s.fakes.prompter.answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);
    s.form->ui()->btnClean->click();
    QCOMPARE(s.fakes.prompter.texts().last(), QStringLiteral("数据清理完毕！"));
    QCOMPARE(s.db->scalar(QStringLiteral("select count(*) from RetailD")).toInt(), 2);
}

QTEST_MAIN(TstStationSettings)
#include "tst_stationsettings.moc"
