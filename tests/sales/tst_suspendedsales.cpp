// Suspended sales driven through the hang-up key of the real sales screen, offline against the local
// database: suspending, the recall dialog (recall, clear, cancel), the prints of print mode 0, and a
// local write failing in the middle of a suspension and of a recall.
#include "SalesFixture.h"
#include "ScreenDriver.h"

#include "ModalDriver.h"

#include "PaperRoll.h"
#include "SuspendedSales.h"
#include "ui_untMain.h"
#include "ui_untHung.h"
#include "untHung.h"

using namespace qpos;
using namespace qpos::test;
using qpos::test::ModalDriver;

namespace {

// A sales screen with three goods in stock, opened by its constructor. The helpers below drive it
// by keys and read the tables, so a check can compare what is stored with what the form shows.
struct Screen : ScreenDriver {
    Screen()
    {
        station.addGoods({QStringLiteral("6901"), QString(), QStringLiteral("可口可乐"), 3.5});
        station.addGoods({QStringLiteral("6902"), QString(), QStringLiteral("雪碧"), 10, 9});
        // The special price is what a scan of 6902 charges, not the 10 above: one each of 6901,
        // 6902 and 6903 comes to 3.5 + 8 + 2 = 13.5.
        station.addSpecialPrice(QStringLiteral("6902"), 8);
        station.addGoods({QStringLiteral("6903"), QString(), QStringLiteral("矿泉水"), 2});
        open();
    }
    void scan(const QString& code)
    {
        QTest::keyClicks(edit, code);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // One key with three outcomes: with lines on the sale it suspends them, on an empty sale it
    // opens the recall dialog, and with nothing suspended either it only shows a box.
    void hangUpKey() { QTest::keyClicks(edit, QStringLiteral("h")); }
    LocalDatabase& db() { return *station.dm.ADOCnLocal; }
    std::vector<RetailTempRow> current() { return RetailTempTable(db()).all(); }
    // Newest suspension first, so front() is the sale suspended last; the tests below rely on this
    // order.
    std::vector<HungUpMRow> suspended() { return HungUpMTable(db()).all(); }
    // Counts the lines of all suspended sales together, not those of one sale.
    int suspendedLines() { return HungUpDTable(db()).count(); }
    ScriptedPrompter& prompter() { return station.fakes.prompter; }
};

// Gives each line as number:barcode, for example "3:6902", so one comparison covers order,
// numbering and goods.
QStringList barcodes(const std::vector<RetailTempRow>& lines)
{
    QStringList out;
    for (const RetailTempRow& l : lines)
        out << QString::number(l.NO) + QLatin1Char(':') + l.g_BarCode;
    return out;
}

} // namespace

// Each private slot runs as a test of its own and builds its own Screen. The class holds no
// members, so nothing is handed from one test to the next.
class TstSuspendedSales : public QObject {
    Q_OBJECT
private slots:
    void suspendingMovesTheWholeSaleAndDropsTheMemberCard();
    void recallTakesTheChosenSaleBackNumberedAfresh();
    void hangUpKeyRefusals();
    void clearAsksAndEmptiesBothTables();
    void printModeZeroVoidsOnSuspendAndReprintsOnRecall();
    void failingSuspensionLeavesTheSaleCurrent();
    void failingRecallLeavesTheSaleSuspended();
};

void TstSuspendedSales::suspendingMovesTheWholeSaleAndDropsTheMemberCard()
{
    Screen s;
    for (const char* code : {"6901", "6902", "6903"})
        s.scan(QString::fromLatin1(code));
    // A member with a discount rate and a bill discount on the sale.
    s.form->set_VIPCard(QStringLiteral("88000001"));
    // These fields are set after the scans and leave the lines already on the sale alone. They are
    // here to show what a suspension stores (the 0.8) and what it resets for the next customer.
    s.form->sale().vipCardType = QStringLiteral("A");
    s.form->sale().vipCardDiscount = 0.9;
    s.form->sale().discount = 0.8;
    s.form->sale().qty = 2;
    const QString sheet = s.form->_SheetNo();
    // Copied before the key is pressed, because the suspension empties RetailTemp and the stored
    // lines need something to be compared with.
    const std::vector<RetailTempRow> before = s.current();

    // The answer is queued before the key, since the box comes up while the key press is still
    // being handled.
    s.prompter().answer(PromptAnswer::Ok);
    s.hangUpKey();
    QCOMPARE(s.prompter().shown().back().text, QStringLiteral("挂单成功！"));
    QCOMPARE(s.prompter().shown().back().icon, PromptIcon::Warning);

    QCOMPARE(s.current().size(), size_t(0));
    QCOMPARE(s.form->sale().lineCount(), 0);
    QCOMPARE(s.form->_Sum(), 0.0);
    const std::vector<HungUpMRow> sales = s.suspended();
    QCOMPARE(sales.size(), size_t(1));
    const HungUpMRow& m = sales.front();
    QVERIFY2(m.FlowNO.startsWith(QStringLiteral("01")) && m.FlowNO.size() == 13, qPrintable(m.FlowNO));
    QCOMPARE(m.Operator, QStringLiteral("赵敏"));
    QCOMPARE(m.Storage, QStringLiteral("0101"));
    QCOMPARE(m.g_Discount, 0.8);
    // The total is the plain sum of the lines, 13.5. The bill discount of 0.8 is stored beside it
    // in g_Discount and not multiplied in.
    QCOMPARE(m.Sum, 3.5 + 8 + 2);
    // An exact comparison works because the station runs on a fake clock, which has not moved
    // since the suspension.
    QCOMPARE(m.OperateTime, s.station.fakes.clock.now());
    const std::vector<HungUpDRow> lines = SuspendedSales(s.db()).linesOf(m.FlowNO);
    QCOMPARE(lines.size(), before.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // The line number is passed in by the caller, not read from the suspended row, so it is
        // not among the fields compared. This is what lets a recall number the lines afresh.
        const RetailTempRow back = SuspendedSales::recalledLine(lines[i], before[i].NO);
        QCOMPARE(back.g_BarCode, before[i].g_BarCode);
        QCOMPARE(back.g_Price, before[i].g_Price);
        QCOMPARE(back.g_SpecPrice, before[i].g_SpecPrice);
        QCOMPARE(back.g_PriceType, before[i].g_PriceType);
        QCOMPARE(back.g_Sum, before[i].g_Sum);
        QCOMPARE(back.g_Unit, before[i].g_Unit);
        QCOMPARE(back.g_MainSupcust, before[i].g_MainSupcust);
    }

    // The next customer: no card, no card discount, neither the discount factor nor the quantity
    // for new lines; the sheet number stays.
    QCOMPARE(s.form->_VIPCard(), QString());
    QCOMPARE(s.form->_VIPCardType(), QString());
    // -1.0 is the value without a card; the 0.9 set above must not reach the next customer.
    QCOMPARE(s.form->_VIPCardDiscount(), -1.0);
    QCOMPARE(s.form->memberCardPanel(), QStringLiteral("  当前会员卡:"));
    QCOMPARE(s.form->_SheetNo(), sheet);
    QCOMPARE(s.form->sale().discount, 1.0);
    QCOMPARE(s.form->sale().qty, 1.0);

    // A second suspension in the same clock tick gets a number of its own and comes first.
    s.scan(QStringLiteral("6903"));
    s.prompter().answer(PromptAnswer::Ok);
    s.hangUpKey();
    const std::vector<HungUpMRow> two = s.suspended();
    QCOMPARE(two.size(), size_t(2));
    QVERIFY(two[0].FlowNO != two[1].FlowNO);
    // The first suspension has moved to second place, so the new one was sorted ahead of it
    // although both carry the same time.
    QCOMPARE(two[1].FlowNO, m.FlowNO);
    // Three lines from the first sale and one from the second.
    QCOMPARE(s.suspendedLines(), 4);
}

void TstSuspendedSales::recallTakesTheChosenSaleBackNumberedAfresh()
{
    Screen s;
    s.scan(QStringLiteral("6901"));
    s.scan(QStringLiteral("6902"));
    s.prompter().answer(PromptAnswer::Ok);
    s.hangUpKey();
    const QString older = s.suspended().front().FlowNO;
    for (const char* code : {"6903", "6901", "6902", "6903"})
        s.scan(QString::fromLatin1(code));
    // The second line is gone: the lines left are numbered 1, 3, 4.
    s.db().exec(QStringLiteral("delete from RetailTemp where NO = 2"));
    // The delete went straight to the table, so the form still holds four lines until it reads
    // them again.
    s.form->sale().reloadLines();
    QCOMPARE(barcodes(s.current()), (QStringList{QStringLiteral("1:6903"), QStringLiteral("3:6902"), QStringLiteral("4:6903")}));
    s.prompter().answer(PromptAnswer::Ok);
    s.hangUpKey();
    const QString newer = s.suspended().front().FlowNO;
    QVERIFY(newer != older);

    // Filled inside the dialog and checked after it has closed; the lambda captures them by
    // reference, so they are declared ahead of the driver.
    QStringList listed;
    QStringList detail;
    s.prompter().answer(PromptAnswer::Ok);   // 取单成功！
    // The driver has to exist before the key is pressed, as hangUpKey() returns only once the
    // dialog is closed.
    ModalDriver driver([&](QDialog* d) {
        auto* dialog = qobject_cast<TFrmHung*>(d);
        // A failing check in here leaves only the lambda, not the test function; the checks after
        // hangUpKey() still run.
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("挂单与解挂"));
        QAbstractItemModel* list = dialog->ui()->DBGrdM->model();
        for (int r = 0; r < list->rowCount(); ++r)
            listed << list->index(r, 0).data().toString();
        QAbstractItemModel* lines = dialog->ui()->DBGrdD->model();
        for (int r = 0; r < lines->rowCount(); ++r)
            detail << lines->index(r, 0).data().toString();
        QCOMPARE(dialog->focusWidget(), dialog->ui()->DBGrdM);
        // Enter in the list moves to OK; Enter there takes the selected (newest) sale back.
        QTest::keyClick(dialog->ui()->DBGrdM, Qt::Key_Return);
        QCOMPARE(dialog->focusWidget(), dialog->ui()->btnOk);
        QTest::keyClick(dialog->ui()->btnOk, Qt::Key_Return);
    });
    s.hangUpKey();
    QVERIFY(driver.acted());
    QCOMPARE(listed, (QStringList{newer, older}));
    // The lines of the selected sale only, which is the newest: 6901 was deleted from it before it
    // was suspended.
    QCOMPARE(detail, (QStringList{QStringLiteral("6903"), QStringLiteral("6902"), QStringLiteral("6903")}));
    QCOMPARE(s.prompter().shown().back().text, QStringLiteral("取单成功！"));

    // Numbers 1, 3, 4 became 1, 2, 3; the order of the lines is kept.
    QCOMPARE(barcodes(s.current()), (QStringList{QStringLiteral("1:6903"), QStringLiteral("2:6902"), QStringLiteral("3:6903")}));
    QCOMPARE(s.form->sale().lineCount(), 3);
    QCOMPARE(s.form->_Sum(), 2 + 8 + 2.0);
    QCOMPARE(s.suspended().size(), size_t(1));
    QCOMPARE(s.suspended().front().FlowNO, older);
    // The two lines of the older sale, untouched by the recall of the newer one.
    QCOMPARE(s.suspendedLines(), 2);
    QVERIFY(s.form->isVisible());
}

void TstSuspendedSales::hangUpKeyRefusals()
{
    Screen s;
    // Empty sale, nothing suspended.
    s.prompter().answer(PromptAnswer::Ok);
    s.hangUpKey();
    QCOMPARE(s.prompter().shown().back().text, QStringLiteral("当前没有挂单！"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // Return mode, with lines.
    QTest::keyClicks(s.edit, QStringLiteral("r"));
    // The sale needs a line here: on an empty one the key would take the recall path and never get
    // to this refusal.
    s.scan(QStringLiteral("6901"));
    s.prompter().answer(PromptAnswer::Ok);
    s.hangUpKey();
    QCOMPARE(s.prompter().shown().back().text, QStringLiteral("当前状态不允许挂单！"));
    QCOMPARE(s.prompter().shown().back().icon, PromptIcon::Stop);
    QCOMPARE(s.current().size(), size_t(1));
    QCOMPARE(s.suspended().size(), size_t(0));
}

void TstSuspendedSales::clearAsksAndEmptiesBothTables()
{
    Screen s;
    // Every suspension leaves the sale empty, so each round starts a new sale of two lines. After
    // the last round the empty sale makes the key open the dialog.
    for (int i = 0; i < 3; ++i) {
        s.scan(QStringLiteral("6901"));
        s.scan(QStringLiteral("6903"));
        s.prompter().answer(PromptAnswer::Ok);
        s.hangUpKey();
    }
    QCOMPARE(s.suspended().size(), size_t(3));

    // No keeps everything and the dialog open; Cancel then closes it.
    bool stillOpen = false;
    // No is given only to the exact question with Yes/No buttons. Any other box gets Yes, which
    // would let a clear go through and fail the count of three below.
    s.prompter().answerWith([](const Prompt& p) {
        return p.text == QStringLiteral("您确实要清空挂单数据？") && p.buttons == PromptButtons::YesNo ? PromptAnswer::No
                                                                                                : PromptAnswer::Yes;
    });
    {
        ModalDriver driver([&](QDialog* d) {
            auto* dialog = qobject_cast<TFrmHung*>(d);
            dialog->ui()->btnClear->click();
            // Noted before Cancel is pressed, as the dialog is closed by the time hangUpKey()
            // returns.
            stillOpen = dialog->isVisible();
            dialog->ui()->btnCancel->click();
        });
        s.hangUpKey();
        QVERIFY(driver.acted());
    }
    QVERIFY(stillOpen);
    QCOMPARE(s.suspended().size(), size_t(3));

    s.prompter().answer(PromptAnswer::Yes);
    ModalDriver driver([&](QDialog* d) { qobject_cast<TFrmHung*>(d)->ui()->btnClear->click(); });
    s.hangUpKey();
    QVERIFY(driver.acted());
    QCOMPARE(s.suspended().size(), size_t(0));
    QCOMPARE(s.suspendedLines(), 0);
    QCOMPARE(s.current().size(), size_t(0));
}

void TstSuspendedSales::printModeZeroVoidsOnSuspendAndReprintsOnRecall()
{
    // Declared before the screen and so destroyed after it: the roll outlives the form that prints
    // on it.
    PaperRoll paper;
    Screen s;
    paper.usedBy(*s.form);
    for (const char* code : {"6901", "6902", "6903"})
        s.scan(QString::fromLatin1(code));
    // Drops what the scans printed, so the next taken() holds the output of the suspension alone.
    paper.taken();

    s.prompter().answer(PromptAnswer::Ok);
    s.hangUpKey();
    const QString voided = paper.taken();
    QVERIFY2(voided.contains(QStringLiteral("  以上打印作废！")), qPrintable(voided));
    QVERIFY2(!voided.contains(QStringLiteral("可口可乐")), qPrintable(voided));

    s.prompter().answer(PromptAnswer::Ok);
    ModalDriver driver([](QDialog* d) { qobject_cast<TFrmHung*>(d)->ui()->btnOk->click(); });
    s.hangUpKey();
    QVERIFY(driver.acted());
    const QString recalled = paper.taken();
    // A fresh header, then every recalled line but the last, which waits for the next line.
    QVERIFY2(recalled.startsWith(QStringLiteral("<ESC @ init>")), qPrintable(recalled));
    // The leading line break ties the number to the start of a printed line, which shows that the
    // recalled lines are numbered from 1.
    QVERIFY2(recalled.contains(QStringLiteral("\n1 可口可乐")), qPrintable(recalled));
    QVERIFY2(recalled.contains(QStringLiteral("\n2 雪碧")), qPrintable(recalled));
    QVERIFY2(!recalled.contains(QStringLiteral("矿泉水")), qPrintable(recalled));
    QVERIFY(!recalled.contains(QStringLiteral("作废")));
}

void TstSuspendedSales::failingSuspensionLeavesTheSaleCurrent()
{
    PaperRoll paper;
    Screen s;
    paper.usedBy(*s.form);
    for (const char* code : {"6901", "6902", "6903"})
        s.scan(QString::fromLatin1(code));
    paper.taken();
    // The second suspended line cannot be written.
    s.db().execScript(QStringLiteral(
        "create temp trigger fail_second_line before insert on HungUpD when (select count(*) from HungUpD) >= 1 "
        "begin select raise(abort, 'disk full'); end;"));
    // Called directly and not by key, because the exception has to reach this macro and Qt does
    // not support exceptions passing through its event handling.
    QVERIFY_THROWS_EXCEPTION(LocalDbError, s.form->HangUpSale());

    QCOMPARE(barcodes(s.current()), (QStringList{QStringLiteral("1:6901"), QStringLiteral("2:6902"), QStringLiteral("3:6903")}));
    QCOMPARE(s.form->sale().lineCount(), 3);
    QCOMPARE(s.suspended().size(), size_t(0));
    // The abort undoes only the failing insert. That the first line is gone too shows that the
    // whole suspension was rolled back.
    QCOMPARE(s.suspendedLines(), 0);
    // The paper voided the sale, then got it again, as it still is the current sale.
    const QString printed = paper.taken();
    const qsizetype voidAt = printed.indexOf(QStringLiteral("以上打印作废"));
    QVERIFY2(voidAt >= 0 && printed.indexOf(QStringLiteral("2 雪碧"), voidAt) > voidAt, qPrintable(printed));

    // Once the disk takes writes again the same sale suspends whole.
    s.db().execScript(QStringLiteral("drop trigger fail_second_line;"));
    s.prompter().answer(PromptAnswer::Ok);
    s.form->HangUpSale();
    QCOMPARE(s.current().size(), size_t(0));
    QCOMPARE(s.suspendedLines(), 3);
}

void TstSuspendedSales::failingRecallLeavesTheSaleSuspended()
{
    Screen s;
    for (const char* code : {"6901", "6902", "6903"})
        s.scan(QString::fromLatin1(code));
    s.prompter().answer(PromptAnswer::Ok);
    s.hangUpKey();
    const QString flowNo = s.suspended().front().FlowNO;
    // Removing the suspended sale's row fails after its lines were copied and deleted.
    s.db().execScript(QStringLiteral(
        "create temp trigger fail_remove before delete on HungUpM begin select raise(abort, 'disk full'); end;"));

    SuspendedSales sales(s.db());
    bool told = false;
    // The callback reports a finished recall; told must stay false as long as the recall fails.
    TFrmHung dialog(sales, [&] { told = true; });
    // Shown without a modal loop, so the test keeps control and can call btnOkClick() itself and
    // catch what it throws.
    dialog.show();
    QCOMPARE(dialog.selectedFlowNo(), flowNo);
    QVERIFY_THROWS_EXCEPTION(LocalDbError, dialog.btnOkClick());
    QVERIFY(!told);
    // The lines already copied into RetailTemp are gone again, and the three deleted from HungUpD
    // are back.
    QCOMPARE(s.current().size(), size_t(0));
    QCOMPARE(s.suspended().size(), size_t(1));
    QCOMPARE(s.suspendedLines(), 3);

    s.db().execScript(QStringLiteral("drop trigger fail_remove;"));
    s.prompter().answer(PromptAnswer::Ok);
    // The same dialog is used again: the failed attempt left its selection usable, and no second
    // dialog is needed for the retry.
    dialog.btnOkClick();
    QVERIFY(told);
    QCOMPARE(s.current().size(), size_t(3));
    QCOMPARE(s.suspended().size(), size_t(0));
    QCOMPARE(s.suspendedLines(), 0);
}

QTEST_MAIN(TstSuspendedSales)
#include "tst_suspendedsales.moc"
