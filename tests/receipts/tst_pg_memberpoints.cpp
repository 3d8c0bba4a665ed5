// The member lines of a receipt read the points from the back office; a missing row or a server
// that cannot answer leaves them out without an error.
#include "MemberPoints.h"
#include "PgTestServer.h"
#include "ReceiptPrinterSession.h"
#include "ServerConnection.h"
#include "GbkText.h"
#include "PrinterPort.h"
#include "TestDoubles.h"

#include <QtTest>

class TestMemberPoints : public QObject {
    Q_OBJECT

private slots:
    void readsThePointsOfTheCardAtTheBranch()
    {
        qpos::test::PgTestServer db;
        db.exec(QStringLiteral("insert into JvdPosScore values ('88000001', '01', 900, 123.45), ('88000001', '02', 5, 7),"
                               " ('88000002', '02', 1, 2)"));
        qpos::ServerConnection server;
        server.open(db.station());
        QCOMPARE(ReadMemberPoints(&server, QStringLiteral("88000001"), QStringLiteral("0101")), std::optional<double>(123.45));
        QCOMPARE(ReadMemberPoints(&server, QStringLiteral("88000001"), QStringLiteral("02")), std::optional<double>(7));
        QCOMPARE(ReadMemberPoints(&server, QStringLiteral("88000002"), QStringLiteral("01")), std::nullopt);
        QCOMPARE(ReadMemberPoints(&server, QStringLiteral("' or ''='"), QStringLiteral("01")), std::nullopt);
        server.close();
        QCOMPARE(ReadMemberPoints(&server, QStringLiteral("88000001"), QStringLiteral("01")), std::nullopt);
        QCOMPARE(ReadMemberPoints(nullptr, QStringLiteral("88000001"), QStringLiteral("01")), std::nullopt);
    }

    void receiptAsksOnlyForAMembersClosingPart()
    {
        class Capture final : public SlipOutput {
        public:
            void send(const QByteArray& slip) override { slips.append(slip); }
            QList<QByteArray> slips;
        } out;
        qpos::test::FakeClock clock;
        qpos::test::FakePause pause(clock);
        ReceiptPrinterSession session(InitPrinterProfile(QStringLiteral("通用")), ReceiptStation{}, PrintOnScan, out, clock, pause);
        QStringList asked;
        session.setMemberPointsReader([&](const QString& card) { asked << card; return std::optional<double>(12.3); });
        ReceiptSale sale;
        sale._VIPCard = QStringLiteral("88000001");
        sale.lines = {{QStringLiteral("牛奶"), QString(), 1, 2, 2}};
        session.lineAdded(sale);
        session.PrintLastAndFooter(sale);
        QCOMPARE(asked, QStringList{QStringLiteral("88000001")});
        QVERIFY(qpos::gbk::decode(out.slips.last()).contains(QStringLiteral("上次积分：     12.30")));
    }
};

QTEST_GUILESS_MAIN(TestMemberPoints)
#include "tst_pg_memberpoints.moc"
