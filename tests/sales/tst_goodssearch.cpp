// The goods search: the class tree, the search text taken literally, the class filter, and the
// dialog on the real sales screen: a chosen goods goes through the normal scan path, also right
// after a checkout, and a server that cannot give the classes sends the station offline.
#include "SalesFixture.h"
#include "ScreenDriver.h"

#include "GoodsSearch.h"
#include "ModalDriver.h"
#include "untGoodLocate.h"
#include "untMain.h"
#include "ui_untMain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

using namespace qpos;
using namespace qpos::test;

namespace {

// Builds a class table in memory with a code column and a name column, both filled as given.
// Blanks around a value are kept, so a test can pass " 01 " and see whether the tree code trims
// it.
MemTable classTable(const QList<QPair<QString, QString>>& rows)
{
    MemTable t({{QStringLiteral("JvdMercherdiseClassNo")}, {QStringLiteral("JvdMercherdiseClassName")}});
    for (const auto& [code, name] : rows)
        t.appendRow({code, name});
    return t;
}

// The goods of these tests: names with a quote, a percent sign, an underscore and a star.
void stock(SalesStation& s)
{
    // Each entry gives the number, own code, name and price. Several tests depend on these exact
    // values: the digit 5 occurs in 6901234567890 and 6905, is the whole price of 6902, and is
    // only part of the price 15 of 6906. A further entry would also change the counts 5 and 7
    // expected below.
    s.addGoods({QStringLiteral("6901234567890"), QStringLiteral("KL01"), QStringLiteral("可口可乐"), 3.5});
    s.addGoods({QStringLiteral("6902"), QStringLiteral("XB05"), QStringLiteral("雪碧"), 5});
    s.addGoods({QStringLiteral("6903"), QString(), QStringLiteral("Mike's 饼干"), 7});
    s.addGoods({QStringLiteral("6904"), QString(), QStringLiteral("果汁 100%"), 8});
    s.addGoods({QStringLiteral("6905"), QString(), QStringLiteral("纸巾_大包"), 9});
    s.addGoods({QStringLiteral("6906"), QString(), QStringLiteral("星*牌"), 15});
    s.addGoods({QStringLiteral("abc1"), QString(), QStringLiteral("Apple"), 2});
}

// Turns row indexes into goods numbers and keeps their order, so a comparison with an expected
// list checks the order of the rows as well as their content.
QStringList numbersOf(const MemTable& goods, const std::vector<int>& rows)
{
    QStringList out;
    for (int row : rows)
        out << goods.text(row, goods.columnIndex(u"JvdMercherdiseNo"));
    return out;
}

// The class of each stocked goods: "01" for all by the fixture; these tests set their own.
void setClass(MemTable& goods, const QString& no, const QString& classNo)
{
    // The number must be one that stock() has added, because the row found here is written to
    // directly.
    const int row = goods.locate(goods.columnIndex(u"JvdMercherdiseNo"), no);
    goods.setValue(row, goods.columnIndex(u"JvdMercherdiseClassNo"), classNo);
}

} // namespace

class TstGoodsSearch : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls cleanup() after each test function and after each data row, also when the test
    // failed, so what is reset here does not carry over into the next one.
    void cleanup() { clearProgramExit(); }
    void classTreeHangsEachClassUnderItsExactParent();
    void searchText_data();
    void searchText();
    void classListsItsSubclasses();
    void dialogOpensWithTheTreeAndNoGoods();
    void chosenGoodsGoesThroughTheScanPath();
    void chosenGoodsAfterACheckoutStartsTheNextSale();
    void choosingWithoutARowAsksForOne();
    void serverClassQueryFailureGoesOffline();
};

void TstGoodsSearch::classTreeHangsEachClassUnderItsExactParent()
{
    // "0201" must hang under "02", not under "0" + anything whose text begins with "02" ("020").
    // "0301" has no "03": neither it nor its child "030101" is shown. A one- or three-character code
    // can have no parent.
    const MemTable classes = classTable({{QStringLiteral(" 01 "), QStringLiteral(" 食品 ")},
                                         {QStringLiteral("0101"), QStringLiteral("饼干")},
                                         {QStringLiteral("02"), QStringLiteral("饮料")},
                                         {QStringLiteral("020"), QStringLiteral("三位")},
                                         {QStringLiteral("0201"), QStringLiteral("碳酸")},
                                         {QStringLiteral("020101"), QStringLiteral("可乐")},
                                         {QStringLiteral("0301"), QStringLiteral("孤儿")},
                                         {QStringLiteral("030101"), QStringLiteral("孤儿之子")},
                                         {QStringLiteral("5"), QStringLiteral("一位")}});
    // Nine rows go in and five nodes are expected back: "020", "0301", "030101" and "5" are left
    // out.
    const std::vector<GoodsClassNode> nodes =
        FillClassTree(classes, QStringLiteral("JvdMercherdiseClassNo"), QStringLiteral("JvdMercherdiseClassName"));
    QStringList shown;
    // A node's parent is an index into this same vector, negative for a root. Each node becomes
    // "text<parent code", for example "0101(饼干)<01", with "-" for a root, so one list comparison
    // covers text, order and parent together.
    for (const GoodsClassNode& node : nodes)
        shown << node.text() + QLatin1Char('<') + (node.parent < 0 ? QStringLiteral("-") : nodes[size_t(node.parent)].code);
    // The blanks around " 01 " and " 食品 " must be gone here. Without trimming, "0101" would not
    // find its parent "01".
    QCOMPARE(shown, QStringList({QStringLiteral("01(食品)<-"), QStringLiteral("0101(饼干)<01"), QStringLiteral("02(饮料)<-"),
                                 QStringLiteral("0201(碳酸)<02"), QStringLiteral("020101(可乐)<0201")}));
}

// Qt Test pairs this function with searchText() by the _data suffix and runs that test once for
// each row. The expected numbers stand in the order in which stock() adds the goods.
void TstGoodsSearch::searchText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    // 6901234567890 and 6905 match by a digit in the number, 6902 by its price of 5. 6906 costs 15
    // and must not appear: a price has to equal the number typed, not merely contain its digits.
    QTest::newRow("price 5 and digit 5") << QStringLiteral("5") << QStringList{QStringLiteral("6901234567890"), QStringLiteral("6902"), QStringLiteral("6905")};
    // No number or name contains "5.00", so 6902 can only be found by comparing the price as a
    // number.
    QTest::newRow("price as 5.00") << QStringLiteral("5.00") << QStringList{QStringLiteral("6902")};
    QTest::newRow("barcode finds its goods") << QStringLiteral("6901234567890") << QStringList{QStringLiteral("6901234567890")};
    // Read as a number both are 5: twelve characters may be a price, thirteen (a barcode) never.
    QTest::newRow("12 characters may be a price") << QStringLiteral("000000000005") << QStringList{QStringLiteral("6902")};
    QTest::newRow("13-digit code is never a price") << QStringLiteral("0000000000005") << QStringList{};
    // The typed "kl01" differs in case from the stored own code KL01 and occurs in neither the
    // number nor the name of that goods.
    QTest::newRow("own code any case") << QStringLiteral("kl01") << QStringList{QStringLiteral("6901234567890")};
    QTest::newRow("name any case") << QStringLiteral("APPLE") << QStringList{QStringLiteral("abc1")};
    QTest::newRow("quote") << QStringLiteral("'s") << QStringList{QStringLiteral("6903")};
    QTest::newRow("lone quote") << QStringLiteral("'") << QStringList{QStringLiteral("6903")};
    // Taken as an SQL LIKE wildcard, the percent sign would match every goods instead of the one
    // with "100%" in its name. The underscore and the star below are tested for the same reason.
    QTest::newRow("percent is literal") << QStringLiteral("%") << QStringList{QStringLiteral("6904")};
    QTest::newRow("underscore is literal") << QStringLiteral("_") << QStringList{QStringLiteral("6905")};
    QTest::newRow("star is literal") << QStringLiteral("*") << QStringList{QStringLiteral("6906")};
    QTest::newRow("trimmed") << QStringLiteral("  雪碧 ") << QStringList{QStringLiteral("6902")};
    // After trimming, the text is empty, and an empty text is contained in every name. The
    // expected result is still no goods at all, not the whole table.
    QTest::newRow("blank finds nothing") << QStringLiteral("   ") << QStringList{};
    QTest::newRow("no match") << QStringLiteral("xyz") << QStringList{};
}

void TstGoodsSearch::searchText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    // Each data row gets its own station and freshly stocked goods, so no row depends on an
    // earlier one.
    SalesStation station;
    stock(station);
    QCOMPARE(numbersOf(station.dm.dtGoods, SearchGoods(station.dm.dtGoods, text)), found);
}

void TstGoodsSearch::classListsItsSubclasses()
{
    SalesStation station;
    stock(station);
    MemTable& goods = station.dm.dtGoods;
    setClass(goods, QStringLiteral("6902"), QStringLiteral("0101"));
    setClass(goods, QStringLiteral("6903"), QStringLiteral("0201"));
    setClass(goods, QStringLiteral("6904"), QStringLiteral("A1"));
    // Only 6902 has class "0101". The goods of the parent class "01" are not listed under the
    // subclass.
    QCOMPARE(GoodsOfClass(goods, QStringLiteral("0101")).size(), size_t(1));
    // Three of the seven goods were moved to other classes, so four keep "01", and 6902 in "0101"
    // makes five. 6903 in "0201" also contains "01", but at the end: the class code must match
    // from its beginning.
    QCOMPARE(numbersOf(goods, GoodsOfClass(goods, QStringLiteral("01"))).size(), 5);   // 01 and 0101
    // The stored class is "A1", so class codes are compared without regard to case.
    QCOMPARE(numbersOf(goods, GoodsOfClass(goods, QStringLiteral("a1"))), QStringList{QStringLiteral("6904")});
}

void TstGoodsSearch::dialogOpensWithTheTreeAndNoGoods()
{
    SalesStation station;
    stock(station);
    station.dm.dtJvdBasicClass = classTable({{QStringLiteral("01"), QStringLiteral("食品")}, {QStringLiteral("0101"), QStringLiteral("饼干")}});
    // The arguments are the goods, the local class table, the online flag, the function called on
    // going offline and the function that receives the chosen number. Both functions are left
    // empty because this test neither goes offline nor chooses a goods.
    TFrmGoodLocate dialog({station.dm.dtGoods, station.dm.dtJvdBasicClass, false, {}, {}});
    keepAfterClose(dialog);
    dialog.show();
    QCOMPARE(dialog.treGoodClass()->topLevelItemCount(), 1);
    QCOMPARE(dialog.treGoodClass()->topLevelItem(0)->text(0), QStringLiteral("01(食品)"));
    QCOMPARE(dialog.treGoodClass()->topLevelItem(0)->child(0)->text(0), QStringLiteral("0101(饼干)"));
    QCOMPARE(dialog.goodsList().rowCount(), 0);
    // The dialog's own focusWidget() is asked, which names the child that has or would get the
    // focus, so the check does not need the window to be active.
    QCOMPARE(dialog.focusWidget(), dialog.edtLocateText());
    // Choosing the root lists its goods; Enter in the search field searches and moves to the grid.
    dialog.treGoodClass()->setCurrentItem(dialog.treGoodClass()->topLevelItem(0));
    // setClass() is not used in this test, so all seven goods still have the fixture's class "01".
    QCOMPARE(dialog.goodsList().rowCount(), 7);
    dialog.edtLocateText()->setFocus();
    QTest::keyClicks(dialog.edtLocateText(), QStringLiteral("'"));
    QTest::keyClick(dialog.edtLocateText(), Qt::Key_Return);
    QCOMPARE(dialog.goodsList().rowCount(), 1);
    QCOMPARE(dialog.goodsList().data(dialog.goodsList().index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("Mike's 饼干"));
    QCOMPARE(dialog.focusWidget(), dialog.grdGoods());
    QVERIFY(station.fakes.prompter.shown().empty());
}

void TstGoodsSearch::chosenGoodsGoesThroughTheScanPath()
{
    ScreenDriver screen;
    stock(screen.station);
    screen.open();
    screen.form->sale().qty = 3;   // a quantity set beforehand applies, as to a scan
    // F5 opens the dialog modally, so the key click does not return until the dialog is closed.
    // The second function therefore has to work the dialog while the first is still waiting.
    const bool driven = driveModal<TFrmGoodLocate>([&] { QTest::keyClick(screen.edit, Qt::Key_F5); },
                                                   [](TFrmGoodLocate& d) {
                                                       d.edtLocateText()->setText(QStringLiteral("雪碧"));
                                                       d.btnLocate()->click();
                                                       d.grdGoods()->setFocus();
                                                       QTest::keyClick(d.grdGoods(), Qt::Key_Return);
                                                   });
    QVERIFY(driven);
    // QTRY_COMPARE keeps running the event loop until the line appears or its time is up, so the
    // line need not exist yet at the moment the dialog closes.
    QTRY_COMPARE(screen.form->sale().lineCount(), 1);
    const RetailTempRow& line = screen.form->sale().lines()[0];
    QCOMPARE(line.g_BarCode, QStringLiteral("6902"));
    QCOMPARE(line.g_Qty, 3.0);
    // The quantity 3 set before the search times the price 5 of 6902 gives 15.
    QCOMPARE(line.g_Sum, 15.0);
    QCOMPARE(screen.edit->text(), QString());
    QCOMPARE(screen.form->Edit_Mode(), 0);
}

void TstGoodsSearch::chosenGoodsAfterACheckoutStartsTheNextSale()
{
    ScreenDriver screen;
    stock(screen.station);
    screen.open();
    QTest::keyClicks(screen.edit, QStringLiteral("6903"));
    QTest::keyClick(screen.edit, Qt::Key_Return);
    QCOMPARE(screen.form->sale().lineCount(), 1);
    // Kept before the next sale begins, since it is compared with the new number at the end.
    const QString paidSheet = screen.form->_SheetNo();
    // Paid and stored, the payment view still up: there the next Enter would only show the change.
    screen.form->sale().isCheckOut = true;
    screen.form->ui()->pnlTempD->hide();
    QVERIFY(driveModal<TFrmGoodLocate>([&] { QTest::keyClick(screen.edit, Qt::Key_F5); },
                                       [](TFrmGoodLocate& d) {
                                           d.edtLocateText()->setText(QStringLiteral("6902"));
                                           d.btnLocate()->click();
                                           d.btnSelect()->click();
                                       }));
    // The paid sale also had exactly one line, so the count alone would already be true at the
    // start; the barcode shows that the line is the new one. The count is tested first, so
    // lines()[0] is read only when a line exists.
    QTRY_VERIFY(screen.form->sale().lineCount() == 1 && screen.form->sale().lines()[0].g_BarCode == QStringLiteral("6902"));
    QVERIFY(!screen.form->sale().isCheckOut);
    QVERIFY(screen.form->_SheetNo() != paidSheet);
    // The local table must hold one row as well: the paid line of 6903 may not remain beside the
    // new one.
    QCOMPARE(RetailTempTable(*screen.station.dm.ADOCnLocal).count(), 1);
}

void TstGoodsSearch::choosingWithoutARowAsksForOne()
{
    SalesStation station;
    stock(station);
    QString chosen;
    TFrmGoodLocate dialog({station.dm.dtGoods, station.dm.dtJvdBasicClass, false, {},
                           [&chosen](const QString& no) { chosen = no; }});
    // The dialog lives on the stack and is still asked for its visibility after Esc has closed it,
    // so closing must not delete it.
    keepAfterClose(dialog);
    dialog.show();
    // The answer is queued before the click, because the message is shown and answered while
    // click() is still running.
    station.fakes.prompter.answer(PromptAnswer::Ok);
    dialog.btnSelect()->click();
    QCOMPARE(station.fakes.prompter.texts(), QStringList{QStringLiteral("请首先选择一个商品。")});
    // The refused choice must not reach the callback, and the dialog stays open with the focus on
    // the grid, where a row can be chosen.
    QVERIFY(chosen.isEmpty());
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.focusWidget(), dialog.grdGoods());
    // Esc closes without a choice.
    QTest::keyClick(dialog.grdGoods(), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QVERIFY(chosen.isEmpty());
}

void TstGoodsSearch::serverClassQueryFailureGoesOffline()
{
    // Online by the flag, but the server connection was never opened: the class query fails.
    SalesStation station;
    station.dm.dtJvdBasicClass = classTable({{QStringLiteral("01"), QStringLiteral("食品")}});
    bool wentOffline = false;
    // The answer is queued before the dialog exists, as the failure message comes up before show()
    // returns.
    station.fakes.prompter.answer(PromptAnswer::Ok);
    TFrmGoodLocate dialog({station.dm.dtGoods, station.dm.dtJvdBasicClass, true, [&] { wentOffline = true; }, {}});
    keepAfterClose(dialog);
    dialog.show();
    QCOMPARE(station.fakes.prompter.texts(), QStringList{QStringLiteral("无法读取数据库服务器数据。")});
    QCOMPARE(station.fakes.prompter.shown()[0].icon, PromptIcon::Stop);
    QVERIFY(wentOffline);
    // The failed query must not leave the tree empty: the one root comes from the class table
    // filled above.
    QCOMPARE(dialog.treGoodClass()->topLevelItemCount(), 1);   // from the local copy
}

// The tests use widgets, so the generated main() has to create a QApplication. The moc include
// after it is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TstGoodsSearch)
#include "tst_goodssearch.moc"
