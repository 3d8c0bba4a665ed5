// The exchange slip's bytes per printer model against golden files (QPOS_UPDATE_GOLDEN=1 rewrites
// them after a deliberate change), and the parts that vary with the station's settings.
#include "PrinterProfile.h"
#include "ReceiptLayout.h"
#include "StrictSlipDecoder.h"

#include <QtTest>

using qpos::test::compareGolden;
using qpos::test::decodeSlip;

namespace {

const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 26, 53));

ReceiptStation shopStation()
{
    ReceiptStation s;
    s.PrnTitle = QStringLiteral("鲜果超市");
    s.PrnAddr = QStringLiteral("和平路12号");
    s.PrnTel = QStringLiteral("0571-88886666");
    s.PrintAddr = true;
    s.PrintTel = true;
    s.PrintStationInfo = true;
    s.PosNo = QStringLiteral("01");
    s.CashierID = QStringLiteral("0007");
    return s;
}

// Two bottles returned at 3.5, one bigger bottle taken at 8: the difference is -1.
const ExchangeSlipFields kExchange{QStringLiteral("6901234567890"), QStringLiteral("3.5"), QStringLiteral("2"),
                                   QStringLiteral("7"), QStringLiteral("6909"), QStringLiteral("8"), QStringLiteral("1"),
                                   QStringLiteral("8"), QStringLiteral("差价为：-1")};

QString text(const QByteArray& bytes, PrinterModel model)
{
    const auto decoded = decodeSlip(bytes, model);
    return decoded.error.isEmpty() ? decoded.text : decoded.error;
}

} // namespace

class TstExchangeSlip : public QObject {
    Q_OBJECT
private slots:
    void slipPerModel_data();
    void slipPerModel();
    void stationSettingsShapeTheHead();
};

void TstExchangeSlip::slipPerModel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("folder");
    QTest::newRow("generic") << "通用" << "exchange-generic";
    QTest::newRow("TP-POS58") << "TP-POS58" << "exchange-tp-pos58";
    QTest::newRow("AB-58K") << "中崎 AB-58K" << "exchange-ab-58k";
    QTest::newRow("TM-U210A") << "EPSON TM-U210A" << "exchange-tm-u210a";
    QTest::newRow("TM-U210D") << "EPSON TM-U210D" << "exchange-tm-u210d";
    QTest::newRow("LQ-300K") << "EPSON LQ-300K" << "exchange-lq-300k";
    QTest::newRow("TYSSO") << "TYSSO PRP-058P" << "exchange-tysso";
    QTest::newRow("DIY-POS") << "DIY-POS RP-POS58NL" << "exchange-diy-pos";
}

void TstExchangeSlip::slipPerModel()
{
    QFETCH(QString, model);
    QFETCH(QString, folder);
    const PrinterProfile profile = InitPrinterProfile(model);
    const QByteArray slip = ReceiptLayout(profile, shopStation()).exchangeSlip(kExchange, kNow).bytes();
    const QString diff = compareGolden(folder, {slip}, profile.kind);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    const QString decoded = text(slip, profile.kind);
    // the goods, the difference with both prefixes, the farewell and its six feeds, on every model
    QVERIFY2(decoded.contains(QStringLiteral("原商品\n6901234567890    3.5  2  7\n新商品\n6909    8  1  8\n"
                                             "原商品和新商品差额：差价为：-1\n"
                                             "----------------------------------\n"
                                             "！！欢迎下次光临！！\n\n\n\n\n\n")),
             qPrintable(decoded));
    QVERIFY(slip.endsWith(QByteArray(6, '\x0A')));
    // no sheet number and no cut, also on the model with a cutter
    QVERIFY(!decoded.contains(QStringLiteral("单号")));
    QVERIFY(!slip.contains(QByteArray("\x1B\x69", 2)));
}

void TstExchangeSlip::stationSettingsShapeTheHead()
{
    const PrinterProfile generic = InitPrinterProfile(QStringLiteral("通用"));
    ReceiptStation bare = shopStation();
    bare.PrnTitle.clear();
    bare.PrintAddr = false;
    bare.PrintTel = false;
    bare.PrintStationInfo = false;
    const QString plain = text(ReceiptLayout(generic, bare).exchangeSlip(kExchange, kNow).bytes(), generic.kind);
    // after the preset the banner comes first; no address, telephone or time
    QVERIFY2(plain.startsWith(QStringLiteral("<ESC @ init>      !!!!本单是换货单!!!!\n台号:01         工号:0007\n")),
             qPrintable(plain));
    QVERIFY(!plain.contains(QStringLiteral("Add:")));
    QVERIFY(!plain.contains(QStringLiteral("Tel:")));
    QVERIFY(!plain.contains(QStringLiteral("时间:")));

    // a title wider than half the line is cut to it, whole characters kept
    ReceiptStation longTitle = shopStation();
    longTitle.PrnTitle = QStringLiteral("鲜果超市和平路旗舰店欢迎您");
    const QString titled = text(ReceiptLayout(generic, longTitle).exchangeSlip(kExchange, kNow).bytes(), generic.kind);
    QVERIFY2(titled.contains(QStringLiteral("        鲜果超市和平路旗\n")), qPrintable(titled));
}

QTEST_MAIN(TstExchangeSlip)
#include "tst_exchangeslip.moc"
