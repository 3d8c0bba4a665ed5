// A scan while the link to the back office is frozen (the server's host still acknowledges what
// arrives, nothing comes back): the first scan waits for the lookup's deadline once, then prices the
// line from the local copy and leaves the station offline; the scans after it go to the local copies
// at once, without waiting for the server again.
#include "SalesFixture.h"

#include "PgTestServer.h"
#include "TcpProxy.h"
#include "untMain.h"
#include "ui_untMain.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

// The lookup's deadline: 1 s on the server, 1 s margin on the client.
constexpr int kStatementMs = 1000;
constexpr int kMarginMs = 1000;

} // namespace

class TstPgScanFrozenLink : public QObject {
    Q_OBJECT

    // Types a code, presses Enter and waits for the events it left; the time that took.
    static qint64 scan(TfrmMain& screen, const QString& code)
    {
        QTest::keyClicks(screen.ui()->edtEnter, code);
        QElapsedTimer took;
        took.start();
        QTest::keyClick(screen.ui()->edtEnter, Qt::Key_Return);
        QCoreApplication::processEvents();
        return took.elapsed();
    }

private slots:
    void failingLookupCostsItsTimeOutOnce()
    {
        SalesStation station;
        station.addGoods({QStringLiteral("6901"), QString(), QStringLiteral("可口可乐"), 3.5});
        station.addGoods({QStringLiteral("6902"), QString(), QStringLiteral("雪碧"), 3.0});
        qpos::test::PgTestServer pg;
        qpos::test::TcpProxy proxy(qpos::test::PgTestServer::port());
        TMainDM& dm = station.dm;
        dm.p_ConnectionString = pg.station();
        dm.p_ConnectionString.host = QStringLiteral("127.0.0.1");
        dm.p_ConnectionString.port = proxy.port();
        dm.p_ConnectionString.connectTimeoutSeconds = 2;
        dm.p_ConnectionString.statementTimeoutMs = kStatementMs;
        dm.p_ConnectionString.clientMarginMs = kMarginMs;
        dm.ADOCnServer.open(dm.p_ConnectionString);
        IsLinked = true;

        // The default reconnect tick (minutes): no reconnect runs during the test.
        TfrmMain screen;
        screen.show();
        QApplication::setActiveWindow(&screen);
        QLabel* label = screen.ui()->lblIsConnect;
        QCOMPARE(label->text(), QStringLiteral("连通状况：连通"));

        proxy.freeze(true);
        const qint64 first = scan(screen, QStringLiteral("6901"));
        QVERIFY2(first >= kStatementMs + kMarginMs - 100, qPrintable(QString::number(first)));
        QVERIFY2(first < 3 * (kStatementMs + kMarginMs), qPrintable(QString::number(first)));
        QCOMPARE(screen.sale().lineCount(), 1);
        QCOMPARE(screen.sale().lines().back().g_BarCode, QStringLiteral("6901"));
        QCOMPARE(screen.sale().lines().back().g_Price, 3.5);
        QVERIFY(!IsLinked);
        QVERIFY(!screen._IsConnect());
        QCOMPARE(label->text(), QStringLiteral("连通状况：断开"));
        QVERIFY(!dm.ADOCnServer.isOpen());

        // The link stays frozen: the next scans would wait as long again if they asked the server.
        const QStringList next{QStringLiteral("6902"), QStringLiteral("6901"), QStringLiteral("6902")};
        for (const QString& code : next) {
            const qint64 took = scan(screen, code);
            QVERIFY2(took < kStatementMs / 2, qPrintable(code + QLatin1Char(' ') + QString::number(took)));
            QCOMPARE(screen.sale().lines().back().g_BarCode, code);
        }
        QCOMPARE(screen.sale().lineCount(), 4);
        QCOMPARE(screen._Sum(), 3.5 + 3.0 + 3.5 + 3.0);
        QVERIFY(!IsLinked);
        QCOMPARE(label->text(), QStringLiteral("连通状况：断开"));
        QVERIFY(station.fakes.prompter.shown().empty());

        proxy.freeze(false);
        ClearSaleTemp();
        screen.sale().reloadLines();
    }
};

QTEST_MAIN(TstPgScanFrozenLink)
#include "tst_pg_scanfrozenlink.moc"
