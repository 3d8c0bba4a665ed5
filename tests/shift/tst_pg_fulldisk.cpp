// A full disk on the real station program: the built QuorvelPOS runs in a station folder on a small
// tmpfs of this test, against the demo shop, on an X server without a screen, driven only through its
// keys. The disk is filled (every free block taken) at the three moments a sale writes: the first key
// after a checkout (the next sale starts), a scan, and the checkout itself. Each time the cashier is
// told in a box that the scanner's next code and Enter do not close, nothing is printed or sent, and
// once there is room again the sale goes on and is stored and sent once. The sales are counted on
// both sides: the station's local database and the back office.
//
// Mounting a tmpfs needs root, as CI runs; elsewhere the test is skipped. The steps run in order and
// share the one station process; once a step fails the later ones are skipped, and a dump of the
// screen is left in the test's folder (fulldisk-failure.xwd).
#include "DemoStation.h"
#include "LocalTables.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <set>

#include <unistd.h>

using namespace std::chrono_literals;
using qpos::test::StepTimeout;
using qpos::test::waitUntil;

namespace {

// Demo goods: a can of soda, tomatoes and cucumbers (no gift rules).
const QString Soda = QStringLiteral("6900000000052");
const QString Tomatoes = QStringLiteral("400002");
const QString Cucumbers = QStringLiteral("400003");
// The box of a local-database failure carries the program's own name; every other window adds its
// caption in front of it.
const QString AlarmBox = QStringLiteral("QuorvelPOS前台");
const QString SalesScreen = QStringLiteral("前台POS");

} // namespace

class TestPgFullDisk : public QObject {
    Q_OBJECT

    QTemporaryDir m_mount;
    bool m_mounted = false;
    qpos::test::DemoStation m_station;
    qpos::test::StepChain m_steps;
    qsizetype m_paperMark = 0;

    qpos::test::XSession& x() { return m_station.x(); }
    void endStep() { m_steps.end(); }
    QString fillerPath() const { return m_mount.filePath(QStringLiteral("filler")); }

    // ---- the disk

    // Takes every free block of the disk. The station's write-ahead log is emptied first (its space
    // given back to the disk), so that the next commit has to grow it.
    bool fillDisk()
    {
        {
            const std::unique_ptr<qpos::LocalDatabase> db = m_station.local();
            const qpos::LocalRows done = db->query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            if (done.empty() || done.rows.front().value(0).toInt() != 0)
                return false;   // the station held the log: try again later
        }
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(64 * 1024, '\0');
        for (const qint64 size : {qint64(64 * 1024), qint64(4096), qint64(1)}) {
            while (filler.write(block.constData(), size) == size) {
            }
        }
        filler.close();
        QStorageInfo disk(m_mount.path());
        disk.refresh();
        return disk.bytesAvailable() == 0;
    }

    void makeRoom() { QFile::remove(fillerPath()); }

    // ---- what the screen shows

    bool alarmShown(std::chrono::milliseconds timeout = StepTimeout)
    {
        return waitUntil([&] { return x().focusedWindowName() == AlarmBox; }, timeout);
    }

    // The alarm takes a whole scan, Enter included, and stays; Esc closes it and the sales screen has
    // the keyboard again.
    void checkAlarmStaysThroughAScan()
    {
        QVERIFY2(alarmShown(), "no box told the cashier");
        m_station.scan(Soda);
        x().key(QStringLiteral("KP_Enter"));
        QTest::qWait(1500);   // time for the keys to reach the box and close it, were it to close
        QCOMPARE(x().focusedWindowName(), AlarmBox);
        x().key(QStringLiteral("Escape"));
        QVERIFY2(x().waitForFocus(SalesScreen, StepTimeout), "the sales screen never got the keyboard back");
        QTest::qWait(500);
    }

    // ---- the two sides

    std::vector<RetailTempRow> current() const { return RetailTempTable(*m_station.local()).all(); }
    QStringList currentCodes() const
    {
        QStringList codes;
        for (const RetailTempRow& l : current())
            codes << l.g_BarCode;
        return codes;
    }

    // The stored sales, each "number: goods goods ..." in line order, with the back office's the same way.
    QStringList localSales() const
    {
        const std::unique_ptr<qpos::LocalDatabase> db = m_station.local();
        std::set<QString> numbers;
        for (const RetailMRow& m : RetailMTable(*db).all())
            numbers.insert(m.JvdFlow_no);
        QStringList out;
        for (const QString& no : numbers) {
            QStringList goods;
            for (const RetailDRow& d : RetailDTable(*db).linesOfSale(no))
                goods << d.JvdMercherdiseNo;
            out << no + QStringLiteral(": ") + goods.join(QLatin1Char(' '))
                       + QStringLiteral(" (%1 payment row)").arg(RetailMTable(*db).rowsOfSale(no).size());
        }
        return out;
    }

    QStringList serverSales() const
    {
        const QString all = m_station.textOnServer(QStringLiteral(
            "select string_agg(s, '|' order by s) from ("
            " select m.JvdFlow_no || ': ' || coalesce((select string_agg(l.JvdMercherdiseNo, ' ' order by l.JvdLineID)"
            "   from JvdPosFlowLine l where l.JvdFlow_no = m.JvdFlow_no), '')"
            "   || ' (' || count(*) || ' payment row)' as s"
            " from JvdPosFlowMaster m group by m.JvdFlow_no) sales"));
        return all.isEmpty() ? QStringList() : all.split(QLatin1Char('|'));
    }

    qlonglong unsentRows() const { return qlonglong(RetailMTable(*m_station.local()).unsent().size()); }

    // Both sides hold the same `count` sales, each once and whole, all of them sent.
    void checkSalesOnBothSides(int count)
    {
        QVERIFY2(waitUntil([&] { return serverSales().size() == count && unsentRows() == 0; }, StepTimeout),
                 qPrintable(serverSales().join(QStringLiteral("; "))));
        QCOMPARE(serverSales(), localSales());
    }

    QByteArray newPaper() const { return m_station.printed().mid(m_paperMark); }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a tmpfs needs root");
        QVERIFY(m_mount.isValid());
        const QString failed = qpos::test::DemoStation::runTool(
            QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=96m,mode=0755"),
             QStringLiteral("tmpfs"), m_mount.path()});
        if (!failed.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no tmpfs could be mounted: ") + failed));
        m_mounted = true;
        try {
            m_station.prepare(m_mount.filePath(QStringLiteral("station")));
            x().movePointer(0, 0);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(m_station.launch());
    }

    void cleanupTestCase()
    {
        if (!m_mounted)
            return;
        // The program runs from the disk: it goes first.
        m_station.program().kill();
        m_station.program().waitForFinished(10000);
        const QString failed = qpos::test::DemoStation::runTool(QStringLiteral("umount"), {m_mount.path()});
        if (!failed.isEmpty())
            qWarning("%s", qPrintable(failed));
    }

    void cleanup()
    {
        if (m_steps.failureToReport())
            m_station.reportFailure(QStringLiteral("fulldisk-failure"));
        makeRoom();
    }

    void login()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(m_station.logIn(QStringLiteral("01"), QStringLiteral("1234"), 1500ms),
                 "the login dialog never had the focus");
        QVERIFY2(x().waitForFocus(SalesScreen, 120s), "the sales screen never had the focus");
        QTest::qWait(1500);
        endStep();
    }

    // A first sale with room on the disk: stored and sent once.
    void firstSale()
    {
        BEGIN_STEP(m_steps);
        m_station.scan(Tomatoes);
        m_station.scan(Cucumbers);
        QVERIFY2(waitUntil([&] { return current().size() == 2; }, StepTimeout), "the two lines never reached the sale");
        m_station.payInCash(QStringLiteral("20"));
        checkSalesOnBothSides(1);
        endStep();
    }

    // The disk is full when the next customer's first code is scanned: the next sale cannot start.
    // The finished sale stays as it was (its lines, stored and sent once), the box stays through the
    // scanner's keys, and every later scan fails visibly again until there is room; then the next
    // sale starts with none of the last sale's lines.
    void nextSaleOnAFullDisk()
    {
        BEGIN_STEP(m_steps);
        const QStringList finished = currentCodes();
        QVERIFY2(waitUntil([&] { return fillDisk(); }, StepTimeout), "the disk could not be filled");
        m_station.scan(Soda);
        checkAlarmStaysThroughAScan();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(currentCodes(), finished);
        m_station.scan(Soda);   // still full: told again
        checkAlarmStaysThroughAScan();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(currentCodes(), finished);
        checkSalesOnBothSides(1);

        makeRoom();
        m_station.scan(Soda);
        QVERIFY2(waitUntil([&] { return currentCodes() == QStringList{Soda}; }, StepTimeout),
                 qPrintable(currentCodes().join(QLatin1Char(' '))));
        endStep();
    }

    // The disk is full when a code is scanned: the line is not added, the box says so; with room
    // the same code scanned again is added once.
    void scanOnAFullDisk()
    {
        BEGIN_STEP(m_steps);
        QVERIFY2(waitUntil([&] { return fillDisk(); }, StepTimeout), "the disk could not be filled");
        m_station.scan(Tomatoes);
        checkAlarmStaysThroughAScan();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(currentCodes(), QStringList{Soda});

        makeRoom();
        m_station.scan(Tomatoes);
        QVERIFY2(waitUntil([&] { return currentCodes() == (QStringList{Soda, Tomatoes}); }, StepTimeout),
                 qPrintable(currentCodes().join(QLatin1Char(' '))));
        endStep();
    }

    // The disk is full when the amount is confirmed: no drawer, no receipt, nothing stored or sent,
    // the box stays through the scanner's keys and the payment view stays. With room, Enter on the
    // same amount stores, prints and sends the sale once.
    void checkoutOnAFullDisk()
    {
        BEGIN_STEP(m_steps);
        x().key(QStringLiteral("KP_Add"));   // the checkout key: the payment view
        QTest::qWait(1500);
        QVERIFY2(waitUntil([&] { return fillDisk(); }, StepTimeout), "the disk could not be filled");
        m_paperMark = m_station.printed().size();
        x().type(QStringLiteral("50"));
        x().key(QStringLiteral("Return"));
        checkAlarmStaysThroughAScan();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(newPaper(), QByteArray());
        checkSalesOnBothSides(1);
        QCOMPARE(currentCodes(), (QStringList{Soda, Tomatoes}));

        makeRoom();
        x().key(QStringLiteral("Return"));   // the amount is still in its field
        checkSalesOnBothSides(2);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitUntil([&] { return m_station.paper().contains(QStringLiteral("实收 RMB")); }, StepTimeout),
                 qPrintable(m_station.paper()));
        // The second sale holds its own two lines and nothing of the first.
        const QStringList sales = serverSales();
        QVERIFY2(sales.at(1).contains(QStringLiteral(": %1 %2 (1 payment row)").arg(Soda, Tomatoes)),
                 qPrintable(sales.join(QStringLiteral("; "))));
        QCOMPARE(newPaper().count(QByteArray::fromHex("1b70003cff")), qsizetype(1));   // one drawer pulse
        endStep();
    }
};

QTEST_MAIN(TestPgFullDisk)
#include "tst_pg_fulldisk.moc"
