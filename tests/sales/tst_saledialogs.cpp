// The salesman and storage dialogs (modes 9 and 20) and the function-key help (F1): the choices and
// their messages, the copies that were not loaded, and the keys as the settings row stores them.
#include "SalesFixture.h"
#include "ScreenDriver.h"

#include "BracketChoice.h"
#include "CurrentSale.h"
#include "ModalDriver.h"
#include "untHint.h"
#include "untMain.h"
#include "untSaleman.h"
#include "untStorage.h"
#include "ui_untMain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace qpos;
using namespace qpos::test;

namespace {

MemTable traders()
{
    MemTable t({{QStringLiteral("JvdSaleID")}, {QStringLiteral("JvdSaleName")}});
    // The blanks round number and name are deliberate input: the dialog has to show "陈明(001)" and
    // hand on "001".
    t.appendRow({QStringLiteral(" 001 "), QStringLiteral(" 陈明 ")});
    t.appendRow({QStringLiteral("002"), QStringLiteral("周婷")});
    return t;
}

// "0101" is also the branch the station starts with, so choosing the first entry is a change and
// choosing the second is not.
MemTable storages()
{
    MemTable t({{QStringLiteral("JvdBranchNo")}, {QStringLiteral("JvdBranchName")}});
    t.appendRow({QStringLiteral("01"), QStringLiteral("总店")});
    t.appendRow({QStringLiteral("0101"), QStringLiteral("总店仓库")});
    return t;
}

} // namespace

// Each test builds its dialogs on the stack over small in-memory copies and checks them after they
// close, so keepAfterClose is called before show. Answers are queued before the click, because the
// boxes open inside it.
class TstSaleDialogs : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, so a program exit left by one
    // cannot reach the next.
    void cleanup() { clearProgramExit(); }
    void salesmanChoice();
    void salesmanCancelClearsEscKeeps();
    void storageChoice_data();
    void storageChoice();
    void copiesNotLoadedDisableTheirDialogOnly();
    void modesOpenTheDialogsFromTheScreen();
    void helpShowsTheStoredKeys();
};

void TstSaleDialogs::salesmanChoice()
{
    SalesStation station;
    CurrentSale sale(*station.dm.ADOCnLocal);
    const MemTable copy = traders();
    TFrmSaleman dialog(copy, sale);
    keepAfterClose(dialog);
    dialog.show();
    QCOMPARE(dialog.cmbSaleman()->count(), 2);
    QCOMPARE(dialog.cmbSaleman()->itemText(0), QStringLiteral("陈明(001)"));
    // A salesman can only be picked from the list, while the storage dialog also takes typed text.
    QVERIFY(!dialog.cmbSaleman()->isEditable());

    // Nothing chosen: 64952, the dialog stays.
    station.fakes.prompter.answer(PromptAnswer::Ok);
    dialog.btnOK()->click();
    QCOMPARE(station.fakes.prompter.texts().last(), QStringLiteral("请正确选择一个营业员！"));
    QVERIFY(dialog.isVisible());

    station.fakes.prompter.answer(PromptAnswer::Ok);
    dialog.cmbSaleman()->setCurrentIndex(1);
    dialog.btnOK()->click();
    // The message puts the whole entry in brackets, hence the double pair. The sale gets the two
    // parts separately, as number and name.
    QCOMPARE(station.fakes.prompter.texts().last(), QStringLiteral("操作成功！当前营业员为(周婷(002))。"));
    QCOMPARE(sale.saleMan(), QStringLiteral("002"));
    QCOMPARE(sale.saleManName(), QStringLiteral("周婷"));
    QVERIFY(!dialog.isVisible());

    // The salesman already set: no message, the dialog stays open.
    TFrmSaleman again(copy, sale);
    keepAfterClose(again);
    again.show();
    QCOMPARE(again.edtCurSaleman()->text(), QStringLiteral("002"));
    // No answer is queued for the next click. The count taken here must stay the same, which shows
    // that no box opened.
    const size_t boxes = station.fakes.prompter.shown().size();
    again.cmbSaleman()->setCurrentIndex(1);
    again.btnOK()->click();
    QCOMPARE(station.fakes.prompter.shown().size(), boxes);
    QVERIFY(again.isVisible());
}

// The two ways out differ: Esc leaves the salesman as he was, the Cancel button removes him from
// the sale. Both start from salesman 001.
void TstSaleDialogs::salesmanCancelClearsEscKeeps()
{
    SalesStation station;
    CurrentSale sale(*station.dm.ADOCnLocal);
    const MemTable copy = traders();
    sale.setSaleMan(QStringLiteral("001"), QStringLiteral("陈明"));
    {
        // The block ends the first dialog before the second is made over the same sale, which
        // still has its salesman.
        TFrmSaleman dialog(copy, sale);
        keepAfterClose(dialog);
        dialog.show();
        QTest::keyClick(dialog.cmbSaleman(), Qt::Key_Escape);   // closes the drop-down
        QTest::keyClick(dialog.cmbSaleman(), Qt::Key_Escape);   // closes the dialog
        QVERIFY(!dialog.isVisible());
        QCOMPARE(sale.saleMan(), QStringLiteral("001"));
    }
    TFrmSaleman dialog(copy, sale);
    keepAfterClose(dialog);
    dialog.show();
    dialog.btnCancel()->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(sale.saleMan(), QString());
    QCOMPARE(sale.saleManName(), QString());
}

// Each row gives the text in the box, the answer to the question, the branch in force afterwards
// and the boxes in their order. "0101" as the result means nothing changed.
void TstSaleDialogs::storageChoice_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");     // to the question; -1: no question
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QStringList>("boxes");
    const QString ask = QStringLiteral("您确实要改变当前仓库吗？");
    const QString refused = QStringLiteral("请正确选择一个仓库！");
    QTest::newRow("entry, OK") << QStringLiteral("总店(01)") << int(PromptAnswer::Ok) << QStringLiteral("01")
                               << QStringList{ask, QStringLiteral("操作成功！当前仓库号为(01)。")};
    QTest::newRow("entry, Cancel") << QStringLiteral("总店(01)") << int(PromptAnswer::Cancel) << QStringLiteral("0101") << QStringList{ask};
    // Text without brackets is taken as the branch number itself, with its outer blanks removed.
    QTest::newRow("typed without brackets") << QStringLiteral("  02 ") << int(PromptAnswer::Ok) << QStringLiteral("02")
                                            << QStringList{ask, QStringLiteral("操作成功！当前仓库号为(02)。")};
    QTest::newRow("the branch in use") << QStringLiteral("总店仓库(0101)") << -1 << QStringLiteral("0101") << QStringList{};
    QTest::newRow("blank") << QStringLiteral("   ") << -1 << QStringLiteral("0101") << QStringList{refused};
    // Seven characters are refused before the question. The next row shows that six still pass.
    QTest::newRow("longer than the column") << QStringLiteral("0101010") << -1 << QStringLiteral("0101") << QStringList{refused};
    QTest::newRow("six characters fit") << QStringLiteral("010101") << int(PromptAnswer::Ok) << QStringLiteral("010101")
                                        << QStringList{ask, QStringLiteral("操作成功！当前仓库号为(010101)。")};
}

void TstSaleDialogs::storageChoice()
{
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QString, branch);
    QFETCH(QStringList, boxes);
    SalesStation station;
    const MemTable copy = storages();
    // Counts the calls of the dialog's callback, which must come once when the branch changes and
    // not at all otherwise.
    int told = 0;
    TFrmStorage dialog(copy, [&told] { ++told; });
    keepAfterClose(dialog);
    dialog.show();
    QCOMPARE(dialog.edtCurStorage()->text(), QStringLiteral("0101"));
    QVERIFY(dialog.cmbStorage()->isEditable());
    if (answer >= 0)
        station.fakes.prompter.answer(PromptAnswer(answer));
    // Queues the Ok for the closing message. "entry, OK" has two boxes and needs two answers,
    // "entry, Cancel" only its Cancel, "blank" just this Ok, and the branch in use none.
    if (boxes.size() == 2 || (answer < 0 && !boxes.isEmpty()))
        station.fakes.prompter.answer(PromptAnswer::Ok);
    dialog.cmbStorage()->setEditText(typed);
    dialog.btnOK()->click();
    // Compares texts and order together, so a box too many or too few fails here as well.
    QCOMPARE(station.fakes.prompter.texts(), boxes);
    QCOMPARE(BranchNo, branch);
    QCOMPARE(told, branch == QStringLiteral("0101") ? 0 : 1);
    // A refusal keeps the dialog open; every other way closes it.
    QCOMPARE(dialog.isVisible(), boxes == QStringList{QStringLiteral("请正确选择一个仓库！")});
}

void TstSaleDialogs::copiesNotLoadedDisableTheirDialogOnly()
{
    SalesStation station;
    CurrentSale sale(*station.dm.ADOCnLocal);
    // A table made without columns or rows stands for a copy that was not loaded.
    const MemTable notLoaded;
    const MemTable loadedTraders = traders();
    const MemTable loadedStorages = storages();
    TFrmSaleman salesmanOff(notLoaded, sale);
    keepAfterClose(salesmanOff);
    salesmanOff.show();
    // The first pair has the salesman copy missing and the storage copy present; the second pair
    // swaps them. Together they show that neither dialog looks at the other's copy.
    TFrmStorage storageOn(loadedStorages, {});
    keepAfterClose(storageOn);
    storageOn.show();
    QVERIFY(!salesmanOff.btnOK()->isEnabled() && !salesmanOff.cmbSaleman()->isEnabled());
    QVERIFY(storageOn.btnOK()->isEnabled() && storageOn.cmbStorage()->isEnabled());
    TFrmSaleman salesmanOn(loadedTraders, sale);
    keepAfterClose(salesmanOn);
    salesmanOn.show();
    TFrmStorage storageOff(notLoaded, {});
    keepAfterClose(storageOff);
    storageOff.show();
    QVERIFY(salesmanOn.btnOK()->isEnabled());
    QVERIFY(!storageOff.btnOK()->isEnabled() && !storageOff.edtCurStorage()->isEnabled());
    // A disabled dialog must still be possible to leave, so Cancel keeps working.
    storageOff.btnCancel()->click();
    QVERIFY(!storageOff.isVisible());
}

void TstSaleDialogs::modesOpenTheDialogsFromTheScreen()
{
    ScreenDriver screen;
    screen.station.dm.dtJvdPosTrader = traders();
    screen.station.dm.dtStorage = storages();
    screen.open();
    // Mode 9 (key y): the salesman shows on the screen.
    screen.station.fakes.prompter.answer(PromptAnswer::Ok);
    // The key opens a modal dialog and does not return until it closes, so the second function has
    // to operate the dialog from inside.
    QVERIFY(driveModal<TFrmSaleman>([&] { QTest::keyClicks(screen.edit, QStringLiteral("y")); },
                                    [](TFrmSaleman& d) {
                                        d.cmbSaleman()->setCurrentIndex(0);
                                        d.btnOK()->click();
                                    }));
    QCOMPARE(screen.form->_SaleMan(), QStringLiteral("001"));
    QCOMPARE(screen.form->ui()->lblSaleman->text(), QStringLiteral("营业员：陈明(001)"));
    // Back in mode 0, the barcode mode, so the next scan is read as goods again.
    QCOMPARE(screen.form->Edit_Mode(), 0);
    // Mode 20 (key n) in an empty sale: the storage label follows the new branch.
    screen.station.fakes.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
    // Two answers are waiting: one for the question, one for the success message. The first entry
    // is branch 01, which differs from the station's 0101, so the question does come.
    QVERIFY(driveModal<TFrmStorage>([&] { QTest::keyClicks(screen.edit, QStringLiteral("n")); },
                                    [](TFrmStorage& d) {
                                        d.cmbStorage()->setCurrentIndex(0);
                                        d.btnOK()->click();
                                    }));
    QCOMPARE(BranchNo, QStringLiteral("01"));
    QCOMPARE(screen.form->ui()->lblStorage->text(), QStringLiteral("仓库号：01"));
}

void TstSaleDialogs::helpShowsTheStoredKeys()
{
    SalesStation station;
    SettingRow row = *SettingTable(*station.dm.ADOCnLocal).first();
    row.Key_Zzzs.clear();            // no key for the value-added gift
    row.Key_Department = QStringLiteral("B");   // shown as stored
    SettingTable(*station.dm.ADOCnLocal).save(row);
    // Read back after the save, so the dialog shows what the database holds and not the row edited
    // above.
    const std::optional<SettingRow> stored = SettingTable(*station.dm.ADOCnLocal).first();
    TfrmHint dialog(stored);
    keepAfterClose(dialog);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral(" 功能键提示"));
    QCOMPARE(dialog.keyField(QStringLiteral("Key_Quantity"))->text(), QStringLiteral("q"));
    QCOMPARE(dialog.keyField(QStringLiteral("Key_MyLocate"))->text(), QStringLiteral("j"));
    QCOMPARE(dialog.keyField(QStringLiteral("Key_Zzzs"))->text(), QString());
    QCOMPARE(dialog.keyField(QStringLiteral("Key_Department"))->text(), QStringLiteral("B"));
    // A name without a field gives null, whereas Key_Zzzs above has a field that is merely blank.
    QVERIFY(!dialog.keyField(QStringLiteral("Key_huanhuo")));
    QVERIFY(dialog.keyField(QStringLiteral("Key_Quantity"))->isReadOnly());
    QCOMPARE(dialog.focusWidget(), dialog.btnOK());
    // Esc ends it as OK does.
    QTest::keyClick(dialog.btnOK(), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    // QDialog normally ends with Rejected on Esc, so this result depends on the dialog's own
    // handling.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // F1 on the screen opens it over the stored row.
    ScreenDriver screen;
    screen.open();
    // Copied out while the dialog is open, as it may be gone once the key click returns.
    QString shown;
    QVERIFY(driveModal<TfrmHint>([&] { QTest::keyClick(screen.edit, Qt::Key_F1); },
                                 [&shown](TfrmHint& d) {
                                     shown = d.keyField(QStringLiteral("Key_CheckOut"))->text();
                                     d.btnOK()->click();
                                 }));
    QCOMPARE(shown, QStringLiteral("c"));
}

QTEST_MAIN(TstSaleDialogs)
#include "tst_saledialogs.moc"
