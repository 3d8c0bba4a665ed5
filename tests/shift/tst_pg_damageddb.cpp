// A damaged local database at the login, on the real station program: the station folder holds the
// sales of the day (sent, kept for the reprint), and one page of its encrypted local database is
// overwritten between two runs, so that the page fails its authentication code. The cashier logs
// in: the box "本地数据库打开错误！" paints at once and names the damaged page, no second box follows
// it, the login dialog has the keyboard again, and the file is left exactly as it was for whoever
// rescues its sales. Once for a page in the middle of the file, once for the first page of the
// sale lines' table, which the login reads before anything else of that table.
#include "DemoStation.h"
#include "LocalTables.h"
#include "PaintProbe.h"
#include "SaleRecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace std::chrono_literals;
using qpos::test::PaintProbe;
using qpos::test::StepTimeout;
using qpos::test::waitUntil;

namespace {

const QString LoginDialog = QStringLiteral("登陆");
const QString Box = QStringLiteral("提示");
// The longest a box may go without a paint once it is up.
constexpr auto PaintEvery = 250ms;

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The day's sales as earlier runs left them: sent, so neither the upload nor the purge touches them.
void storeTheDaysSales(qpos::LocalDatabase& db)
{
    const QDateTime today = QDateTime::currentDateTime();
    qpos::LocalTransaction tx(db);
    for (int sale = 1; sale <= 60; ++sale) {
        const QString flowNo = QStringLiteral("01%1").arg(sale, 11, 10, QLatin1Char('0'));
        RetailMRow master;
        FillLocalSaleMaster(master, 1, 1, flowNo, 25, QStringLiteral("01"), QStringLiteral("RMB"), QStringLiteral("A"),
                            QString(), QString(), QStringLiteral("RMB"), 1, 30, 25, today, QStringLiteral("01"),
                            QString(), QString(), QString(), QString(), QStringLiteral("0"), QStringLiteral("0"), true);
        RetailMTable(db).append(master);
        for (int line = 0; line < 10; ++line) {
            RetailDRow row;
            FillLocalSaleDetail(row, 1, 1, flowNo, QStringLiteral("01"), qpos::test::DemoSoda, 2.5, 2.5, 1, 2.5,
                                QStringLiteral("A"), QStringLiteral("01"), QString(), QString(), today,
                                QStringLiteral("0"));
            RetailDTable(db).append(row);
        }
    }
    tx.commit();
}

} // namespace

class TestPgDamagedDb : public QObject {
    Q_OBJECT

private slots:
    void theLoginTellsOfTheDamagedPageOnce_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("a page in the middle") << QStringLiteral("middle");
        QTest::newRow("the first page of RetailD") << QStringLiteral("RetailD");
    }

    void theLoginTellsOfTheDamagedPageOnce()
    {
        QFETCH(QString, where);
        qpos::test::DemoStation station;
        qpos::test::XSession& x = station.x();
        QString database;
        qint64 page = 0;
        qint64 pageSize = 0;
        try {
            station.prepare();
            database = station.folder() + QStringLiteral("ZelkDLL/ZelkPos.Dll");
            const std::unique_ptr<qpos::LocalDatabase> db = station.local();
            storeTheDaysSales(*db);
            const qint64 pages = db->scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
            pageSize = db->scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
            page = where == QLatin1String("middle")
                ? pages / 2
                : db->scalar(QStringLiteral("select rootpage from sqlite_master where name = ?"), {where}).toLongLong();
            QVERIFY(pages > 50 && page > 1 && pageSize > 0);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        // Closed, its log written back: the page now lives in the file alone.
        QVERIFY(!QFile::exists(database + QStringLiteral("-wal")));
        {
            QFile file(database);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.seek((page - 1) * pageSize + 200));
            QCOMPARE(file.write(QByteArray(16, 'x')), 16);
        }
        const QByteArray damaged = fileHash(database);

        QVERIFY(station.launch());
        QVERIFY2(station.logIn(QStringLiteral("01"), QStringLiteral("1234"), 1500ms), "no login dialog");
        QVERIFY2(waitUntil([&] { return x.focusedWindowName().contains(Box); }, StepTimeout),
                 qPrintable(x.windowNames().join(QStringLiteral(" | "))));
        // Painted from the moment it is up, and on as long as it stays.
        PaintProbe probe(x.display(), x.focusedWindowId());
        const auto from = PaintProbe::Clock::now();
        QTest::qWait(2000);
        const std::chrono::milliseconds gap = probe.longestGap(from, PaintProbe::Clock::now());
        qInfo("the box: %d paints in 2 s, longest gap %lld ms", probe.paints(), qlonglong(gap.count()));
        QVERIFY2(gap <= PaintEvery, qPrintable(QStringLiteral("no paint for %1 ms").arg(gap.count())));

        const QString text = x.selectTextOf(x.focusedWindowId());
        qInfo("page %lld damaged; the box says: %s", page, qPrintable(text));
        QVERIFY2(text.startsWith(QStringLiteral("本地数据库打开错误！")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("第 %1 页已损坏").arg(page)), qPrintable(text));

        // Closed with its OK, nothing else follows: the login dialog has the keyboard again.
        x.key(QStringLiteral("Return"));
        QVERIFY2(x.waitForFocus(LoginDialog, StepTimeout), qPrintable(x.windowNames().join(QStringLiteral(" | "))));
        QTest::qWait(2000);
        const QString windows = x.windowNames().join(QStringLiteral(" | "));
        QVERIFY2(x.windowNames().size() == 1 && x.focusedWindowName().contains(LoginDialog), qPrintable(windows));

        // Nothing was written to it: the file is as the damage left it, its log empty.
        station.program().kill();
        QVERIFY(station.program().waitForFinished(10000));
        QCOMPARE(fileHash(database), damaged);
        QCOMPARE(QFileInfo(database + QStringLiteral("-wal")).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPgDamagedDb)
#include "tst_pg_damageddb.moc"
