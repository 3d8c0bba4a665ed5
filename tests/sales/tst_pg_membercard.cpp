// The member-card key of the sales screen against a real back office (the demo shop's cards) and
// offline against the local copies: cards accepted and refused, points, the discount rate, the
// repricing in both member modes, taking the card off again, and the reprint of print mode 0.
#include "CardScreen.h"
#include "PaperRoll.h"

#include "MemberCard.h"
#include "ui_untMain.h"
#include "ui_untMemberCard.h"
#include "untMemberCard.h"

using namespace qpos;
using namespace qpos::test;
using qpos::test::ModalDriver;

namespace {

// What one use of the member-card dialog showed.
struct Use {
    QStringList messages;
    bool closedByOk = false;       // the dialog closed itself after OK
    bool focusInCardField = false; // when it stayed open
};

// Presses the member-card key, types `card` and Enter. A dialog still open afterwards is then
// answered with Cancel when `cancelAfter`, else closed without either button.
Use useCard(CardScreen& s, const QString& card, bool cancelAfter = false)
{
    Use use;
    const size_t before = s.prompter().shown().size();
    ModalDriver driver([&](QDialog* d) {
        auto* dialog = qobject_cast<TFrmMemberCard*>(d);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("会员卡"));
        QTest::keyClicks(dialog->ui()->edtMemberCard, card);
        QTest::keyClick(dialog->ui()->edtMemberCard, Qt::Key_Return);
        use.closedByOk = !dialog->isVisible();
        if (use.closedByOk)
            return;
        use.focusInCardField = dialog->focusWidget() == dialog->ui()->edtMemberCard;
        if (cancelAfter)
            dialog->ui()->btnCancel->click();
        else
            dialog->done(QDialog::Rejected);
    });
    QTest::keyClicks(s.edit, QStringLiteral("m"));
    if (!driver.acted())
        QTest::qFail("the member-card dialog did not open", __FILE__, __LINE__);
    for (size_t i = before; i < s.prompter().shown().size(); ++i)
        use.messages << s.prompter().shown()[i].text;
    return use;
}

// Takes the card off through the dialog's Cancel.
void cancelCard(CardScreen& s)
{
    ModalDriver driver([](QDialog* d) { qobject_cast<TFrmMemberCard*>(d)->ui()->btnCancel->click(); });
    QTest::keyClicks(s.edit, QStringLiteral("m"));
    QVERIFY(driver.acted());
}

QString prices(const std::vector<RetailTempRow>& lines)
{
    QStringList out;
    for (const RetailTempRow& l : lines)
        out << QStringLiteral("%1:%2/t%3=%4").arg(l.g_BarCode).arg(l.g_Price).arg(l.g_PriceType).arg(l.g_Sum);
    return out.join(QLatin1Char(' '));
}

// The local copies of the member cards and their types, as a login loads them.
void stockCardCopies(TMainDM& dm)
{
    using qpos::FieldType;
    dm.dtMemCard = qpos::MemTable({{QStringLiteral("JvdSaveCardID")}, {QStringLiteral("JvdCardType")},
                                   {QStringLiteral("JvdCardStatus"), FieldType::Integer},
                                   {QStringLiteral("JvdVipStartDate"), FieldType::DateTime},
                                   {QStringLiteral("JvdVipEndDate"), FieldType::DateTime}});
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    dm.dtMemCard.appendRow({QStringLiteral("LOCAL01"), QStringLiteral("A"), 0, today.addDays(-30), today.addDays(30)});
    dm.dtMemCard.appendRow({QStringLiteral("LOCAL02"), QStringLiteral("N"), 0, today.addDays(-30), today.addDays(30)});
    dm.dtMemCard.appendRow({QStringLiteral("LOCAL03"), QStringLiteral("X"), 0, today.addDays(-30), today.addDays(30)});
    dm.dtMemCard.appendRow({QStringLiteral("LOCAL04"), QStringLiteral("A"), 2, today.addDays(-30), today.addDays(30)});
    dm.dtJvdPosVipCardlx = qpos::MemTable({{QStringLiteral("JvdTypeID")}, {QStringLiteral("JvdTypeName")},
                                           {QStringLiteral("JvdBasicDiscount"), FieldType::Float}});
    dm.dtJvdPosVipCardlx.appendRow({QStringLiteral("a"), QStringLiteral("金卡"), 0.8});
    dm.dtJvdPosVipCardlx.appendRow({QStringLiteral("N"), QStringLiteral("无折扣"), QVariant()});
    dm.dtJvdPosVipCardlx.appendRow({QStringLiteral("X"), QStringLiteral("错卡"), 95.0});
}

} // namespace

class TstPgMemberCard : public QObject {
    Q_OBJECT
private slots:
    void cardsAcceptedAndRefused_data();
    void cardsAcceptedAndRefused();
    void memberPriceModeAndTakingTheCardOff();
    void discountModeAndTakingTheCardOff();
    void discountRatesOfTheLocalCopy();
    void serverFailureGoesOfflineAndChecksTheLocalCopy();
    void printModeZeroReprintsWhatIsOnPaper();
    void blankFieldDoesNothing();
};

void TstPgMemberCard::cardsAcceptedAndRefused_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("message");   // empty: accepted
    QTest::newRow("valid") << QStringLiteral("88000001") << QString();
    QTest::newRow("unknown") << QStringLiteral("88009999") << QStringLiteral("对不起，没有找到该卡！");
    QTest::newRow("blocked") << QStringLiteral("88000007") << QStringLiteral("该卡状态无效！");
    QTest::newRow("ended yesterday") << QStringLiteral("88000013") << QStringLiteral("该卡超出有效使用日期！");
    QTest::newRow("begins tomorrow") << QStringLiteral("88000019") << QString();
    QTest::newRow("ends today") << QStringLiteral("ENDSTODAY") << QString();
    QTest::newRow("begins the day after tomorrow") << QStringLiteral("LATER") << QStringLiteral("该卡超出有效使用日期！");
}

void TstPgMemberCard::cardsAcceptedAndRefused()
{
    QFETCH(QString, card);
    QFETCH(QString, message);
    CardScreen s;
    s.pg.exec(QStringLiteral(
        "insert into JvdPosVipCard (JvdSaveCardID, JvdCardType, JvdCardStatus, JvdVipStartDate, JvdVipEndDate) values "
        "('EndsToday', 'A', 0, current_date - 10, current_date), ('Later', 'A', 0, current_date + 2, current_date + 9)"));
    s.addLine(QStringLiteral("6903"), 10, 10, 9, 0);
    const QString sumBefore = prices(s.lines());

    if (!message.isEmpty())
        s.prompter().answer(PromptAnswer::Ok);
    const Use use = useCard(s, card);
    if (message.isEmpty()) {
        QVERIFY(use.closedByOk);
        QCOMPARE(use.messages, QStringList());
        QCOMPARE(s.form->_VIPCard(), card);
        QCOMPARE(s.form->memberCardPanel(), QStringLiteral("  当前会员卡:") + card);
        QCOMPARE(prices(s.lines()), QStringLiteral("6903:9/t2=9"));
    } else {
        QVERIFY(!use.closedByOk);
        QVERIFY(use.focusInCardField);
        QCOMPARE(use.messages, QStringList{message});
        QCOMPARE(s.form->_VIPCard(), QString());
        QCOMPARE(s.form->_VIPCardCount(), 0.0);
        QCOMPARE(prices(s.lines()), sumBefore);
    }
    QVERIFY(IsLinked);
}

void TstPgMemberCard::memberPriceModeAndTakingTheCardOff()
{
    CardScreen s;
    VipSaleMode = QStringLiteral("使用会员价");
    PluFreshNo = QStringLiteral("29");
    s.addLine(QStringLiteral("A"), 10, 10, 9, 0);        // member price below the special price
    s.addLine(QStringLiteral("B"), 10, 8, 9, 1);         // special price already lower
    s.addLine(QStringLiteral("C"), 10, 9, 9, 1);         // special = member price
    s.addLine(QStringLiteral("2900123"), 20, 20, 18, 0); // fresh goods, repriced by the card, kept when it comes off
    s.addLine(QStringLiteral("Z"), 0, 0, 0, 0);          // price typed at the zero-price prompt
    {
        std::vector<RetailTempRow> typed = s.lines();
        typed.back().g_Price = 5;
        typed.back().g_Sum = 10;
        typed.back().g_Qty = 2;
        RetailTempTable(*s.station.dm.ADOCnLocal).update(typed.back());
        s.form->sale().reloadLines();
    }

    QVERIFY(useCard(s, QStringLiteral("88000001")).closedByOk);
    QCOMPARE(s.form->_VIPCardType(), QStringLiteral("B"));
    QCOMPARE(s.form->_VIPCardCount(), 137.0);   // JvdPosScore at branch 01
    QCOMPARE(s.form->_VIPCardDiscount(), -1.0); // not read in member-price mode
    QCOMPARE(prices(s.lines()), QStringLiteral("A:9/t2=9 B:8/t1=8 C:9/t1=9 2900123:18/t2=18 Z:5/t0=10"));
    QCOMPARE(s.form->_Sum(), 9 + 8 + 9 + 18 + 10.0);

    cancelCard(s);
    QCOMPARE(s.form->_VIPCard(), QString());
    QCOMPARE(s.form->_VIPCardCount(), 0.0);
    QCOMPARE(s.form->memberCardPanel(), QStringLiteral("  当前会员卡:"));
    QCOMPARE(prices(s.lines()), QStringLiteral("A:10/t0=10 B:8/t1=8 C:9/t1=9 2900123:18/t2=18 Z:5/t0=10"));
    QCOMPARE(s.form->_Sum(), 10 + 8 + 9 + 18 + 10.0);

    // With no fresh-goods prefix no line counts as fresh goods.
    PluFreshNo.clear();
    cancelCard(s);
    QCOMPARE(prices(s.lines()), QStringLiteral("A:10/t0=10 B:8/t1=8 C:9/t1=9 2900123:20/t0=20 Z:5/t0=10"));
}

void TstPgMemberCard::discountModeAndTakingTheCardOff()
{
    CardScreen s;
    VipSaleMode = QStringLiteral("使用折扣");
    s.addLine(QStringLiteral("A"), 10, 10, 9, 0);
    s.addLine(QStringLiteral("B"), 10, 8, 9, 1);
    s.addLine(QStringLiteral("C"), 20, 20, 20, 0, 2);

    QVERIFY(useCard(s, QStringLiteral("88000003")).closedByOk);   // type A, 0.9
    QCOMPARE(s.form->_VIPCardType(), QStringLiteral("A"));
    QCOMPARE(s.form->_VIPCardDiscount(), 0.9);
    QCOMPARE(prices(s.lines()), QStringLiteral("A:9/t2=9 B:8/t1=8 C:18/t2=36"));
    QCOMPARE(s.lines()[2].g_Discount, 0.9);

    cancelCard(s);
    QCOMPARE(s.form->_VIPCardDiscount(), -1.0);
    QCOMPARE(prices(s.lines()), QStringLiteral("A:10/t0=10 B:8/t1=8 C:20/t0=40"));

    // A card type whose rate is NULL in the back office gives no rate: nothing is repriced.
    s.pg.exec(QStringLiteral("alter table JvdPosVipCardlx alter column JvdBasicDiscount drop not null;"
                             "update JvdPosVipCardlx set JvdBasicDiscount = null where JvdTypeID = 'A'"));
    QVERIFY(useCard(s, QStringLiteral("88000003")).closedByOk);
    QCOMPARE(s.form->_VIPCardDiscount(), -1.0);
    QCOMPARE(prices(s.lines()), QStringLiteral("A:10/t0=10 B:8/t1=8 C:20/t0=40"));
}

void TstPgMemberCard::discountRatesOfTheLocalCopy()
{
    CardScreen s;
    stockCardCopies(s.station.dm);
    s.form->set_IsConnect(false);
    VipSaleMode = QStringLiteral("使用折扣");
    s.addLine(QStringLiteral("A"), 10, 10, 10, 0);

    // No rate yet, and the type's rate is NULL: nothing changes, points unknown offline.
    QVERIFY(useCard(s, QStringLiteral("local02")).closedByOk);
    QCOMPARE(s.form->_VIPCard(), QStringLiteral("local02"));
    QCOMPARE(s.form->_VIPCardCount(), -1.0);
    QCOMPARE(s.form->_VIPCardDiscount(), -1.0);
    QCOMPARE(prices(s.lines()), QStringLiteral("A:10/t0=10"));

    // A rate of 95 is no rate either.
    QVERIFY(useCard(s, QStringLiteral("LOCAL03")).closedByOk);
    QCOMPARE(s.form->_VIPCardDiscount(), -1.0);
    QCOMPARE(prices(s.lines()), QStringLiteral("A:10/t0=10"));

    // The type found whatever its case.
    QVERIFY(useCard(s, QStringLiteral("LOCAL01")).closedByOk);
    QCOMPARE(s.form->_VIPCardDiscount(), 0.8);
    QCOMPARE(prices(s.lines()), QStringLiteral("A:8/t2=8"));

    s.prompter().answer(PromptAnswer::Ok);
    QCOMPARE(useCard(s, QStringLiteral("LOCAL04")).messages, QStringList{QStringLiteral("该卡状态无效！")});
    s.prompter().answer(PromptAnswer::Ok);
    QCOMPARE(useCard(s, QStringLiteral("88000001")).messages, QStringList{QStringLiteral("对不起，没有找到该卡！")});
    QVERIFY(!IsLinked);
}

void TstPgMemberCard::serverFailureGoesOfflineAndChecksTheLocalCopy()
{
    CardScreen s;
    stockCardCopies(s.station.dm);
    s.station.dm.ADOCnServer.close();   // the link is gone, the station does not know it yet
    s.prompter().answer(PromptAnswer::Ok);
    const Use use = useCard(s, QStringLiteral("LOCAL01"));
    QVERIFY(use.closedByOk);
    QCOMPARE(use.messages, QStringList{QStringLiteral("提示！脱网了。")});
    QVERIFY(!IsLinked);
    QVERIFY(!s.form->_IsConnect());
    QVERIFY(s.form->Timer2().isActive());
    QCOMPARE(s.form->_VIPCard(), QStringLiteral("LOCAL01"));
    QCOMPARE(s.form->_VIPCardCount(), -1.0);
}

void TstPgMemberCard::printModeZeroReprintsWhatIsOnPaper()
{
    PaperRoll paper;
    CardScreen s;
    paper.usedBy(*s.form);
    VipSaleMode = QStringLiteral("使用会员价");

    // One line: repriced, nothing printed.
    s.addLine(QStringLiteral("6901"), 10, 10, 9, 0);
    paper.taken();
    QVERIFY(useCard(s, QStringLiteral("88000001")).closedByOk);
    QCOMPARE(prices(s.lines()), QStringLiteral("6901:9/t2=9"));
    QCOMPARE(paper.taken(), QString());

    // Two lines: the void slip, the header and every line but the last.
    s.addLine(QStringLiteral("6902"), 10, 10, 9, 0);
    s.addLine(QStringLiteral("6903"), 4, 4, 3, 0);
    paper.taken();
    cancelCard(s);
    const QString printed = paper.taken();
    const qsizetype voidAt = printed.indexOf(QStringLiteral("  以上打印作废！"));
    const qsizetype headerAt = printed.indexOf(QStringLiteral("<ESC @ init>"), voidAt);
    QVERIFY2(voidAt >= 0 && headerAt > voidAt, qPrintable(printed));
    QVERIFY2(printed.indexOf(QStringLiteral("1 商品6901"), headerAt) > headerAt, qPrintable(printed));
    QVERIFY2(printed.indexOf(QStringLiteral("2 商品6902"), headerAt) > headerAt, qPrintable(printed));
    QVERIFY2(!printed.contains(QStringLiteral("商品6903")), qPrintable(printed));
}

void TstPgMemberCard::blankFieldDoesNothing()
{
    CardScreen s;
    s.addLine(QStringLiteral("A"), 10, 10, 9, 0);
    const Use use = useCard(s, QStringLiteral("   "), true);
    QVERIFY(!use.closedByOk);
    QCOMPARE(use.messages, QStringList());
    // Cancel still takes the card values off and sets the lines to their special prices.
    QCOMPARE(s.form->_VIPCardDiscount(), -1.0);
    QCOMPARE(prices(s.lines()), QStringLiteral("A:10/t0=10"));
}

QTEST_MAIN(TstPgMemberCard)
#include "tst_pg_membercard.moc"
