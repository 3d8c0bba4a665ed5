// The station's own keys on the real sales screen: F2 locks until the password, the password key
// offline refuses, the value-added-gift key records the gift sale under the prepared sheet number
// and starts a new sale.
#include "SalesFixture.h"
#include "ScreenDriver.h"

#include "PasswordHash.h"
#include "untLock.h"
#include "ui_untMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace qpos;
using namespace qpos::test;

namespace {

// Types `password` into the next lock dialog and confirms it; records whether one was shown.
void answerLock(const QString& password, bool& seen)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, password, &seen] {
        auto* dialog = qobject_cast<TFrmLock*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        seen = true;
        dialog->edtPassword->setText(password);
        dialog->Button1->click();
    });
    poll->start(10);
}

} // namespace

class TstScreenStationKeys : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { clearProgramExit(); }
    void f2LocksUntilThePassword();
    void thePasswordKeyRefusesOffline();
    void theGiftKeyRecordsTheGiftSale();
};

void TstScreenStationKeys::f2LocksUntilThePassword()
{
    ScreenDriver s;
    CashierPass = password_hash::hash(QStringLiteral("a01pw"), 1000);
    s.open();
    bool seen = false;
    answerLock(QStringLiteral("a01pw"), seen);
    QTest::keyClick(s.edit, Qt::Key_F2);
    QVERIFY(seen);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(s.station.fakes.prompter.shown().empty());
}

void TstScreenStationKeys::thePasswordKeyRefusesOffline()
{
    ScreenDriver s;
    s.open();
    s.station.fakes.prompter.answer(PromptAnswer::Ok);
    QTest::keyClick(s.edit, Qt::Key_W);   // the password key of the test station
    QCOMPARE(s.station.fakes.prompter.texts(), QStringList{QStringLiteral("目前已脱网，不能密码修改！")});
    QCOMPARE(s.form->Edit_Mode(), 0);
}

void TstScreenStationKeys::theGiftKeyRecordsTheGiftSale()
{
    ScreenDriver s;
    CoinNo = QStringLiteral("RMB");
    PromotePermitSend = true;
    PromoteSpilth = 100;
    PromoteShouldPlus = 5;
    PromoteGoodsNo = QStringLiteral("6909");
    PromoteGoodsName = QStringLiteral("水杯");
    PromoteGoodsPrice = 15;
    s.open();
    LastSaleAmount = 150;   // what the last checkout left
    const QString prepared = s.form->_SheetNo();

    s.station.fakes.prompter.answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);
    QTest::keyClick(s.edit, Qt::Key_K);   // the value-added-gift key of the test station
    QCOMPARE(s.station.fakes.prompter.texts().last(), QStringLiteral("当前操作已成功！"));
    QCOMPARE(LastSaleAmount, -1.0);
    QVERIFY(s.form->_SheetNo() != prepared);
    const std::vector<RetailMRow> masters = RetailMTable(*s.station.dm.ADOCnLocal).all();
    QCOMPARE(masters.size(), size_t(1));
    QCOMPARE(masters.front().JvdFlow_no, prepared);
    QCOMPARE(masters.front().JvdSaleAmount, 5.0);
    QVERIFY(!masters.front().send_success);   // offline: the upload takes it later

    // Once per sale.
    s.station.fakes.prompter.answer(PromptAnswer::Ok);
    QTest::keyClick(s.edit, Qt::Key_K);
    QCOMPARE(s.station.fakes.prompter.texts().last(), QStringLiteral("一单数据上<增值赠送>功能不允许使用两次。"));
    QCOMPARE(RetailMTable(*s.station.dm.ADOCnLocal).all().size(), size_t(1));
}

QTEST_MAIN(TstScreenStationKeys)
#include "tst_screenstationkeys.moc"
