// A whole shift on the real station program: the built QuorvelPOS runs in a station folder of its own
// against the demo shop on a PostgreSQL cluster of this test, on an X server without a screen, and is
// driven only through its keys, as a cashier drives it: a sale online, a sale while the back office is
// down, and the way out that sends it. What the shift leaves is then read where a
// shop would look: the back office's sale tables, the station's local database and the bytes that
// reached the receipt printer.
//
// The steps run in order and share the one station process; once a step fails, the later ones are
// skipped. A failing step leaves a dump of the screen in the test's folder (read it with
// `convert shift-failure.xwd shift-failure.png`).
#include "GbkText.h"
#include "LocalDatabase.h"
#include "LocalTables.h"
#include "PgPrivateCluster.h"
#include "ServerConnection.h"
#include "StationConfig.h"
#include "XSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using qpos::test::waitUntil;

// Opens a step: skipped once an earlier one failed, counted as failed until it ends well.
#define BEGIN_STEP()                                                                                     \
    do {                                                                                                 \
        if (m_broken)                                                                                    \
            QSKIP("an earlier step of the shift failed");                                               \
        m_broken = true;                                                                                 \
    } while (false)

namespace {

const QString BinaryDir = QStringLiteral(QPOS_BINARY_DIR);
const QString SourceDir = QStringLiteral(QPOS_SOURCE_DIR);
constexpr auto kStep = 30s;   // the longest a single step may take on a busy machine

// Runs a tool to its end; its output when it failed.
QString runTool(const QString& program, const QStringList& args, const QByteArray& input = {},
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(p.readAll()) + QStringLiteral(" (failed)");
    return {};
}

} // namespace

class TestPgShift : public QObject {
    Q_OBJECT

    qpos::test::PgPrivateCluster m_cluster;
    qpos::test::XSession m_x;
    QTemporaryDir m_dir;
    QString m_station;   // the station folder, ending in '/'
    QProcess m_program;
    bool m_broken = false;

    // ---- where the shift leaves its traces

    qpos::ServerSettings superuser() const
    {
        qpos::ServerSettings s;
        s.host = m_cluster.dir() + QStringLiteral("/socket");
        s.port = m_cluster.port();
        s.database = QStringLiteral("qpos_demo");
        s.user = QStringLiteral("postgres");
        return s;
    }

    qlonglong onServer(const QString& sql) const
    {
        qpos::ServerConnection admin;
        admin.open(superuser());
        const qpos::MemTable t = admin.queryTable(sql);
        return t.isEmpty() ? 0 : t.value(0, 0).toLongLong();
    }

    std::unique_ptr<qpos::LocalDatabase> local() const
    {
        const StationConfig config = StationConfig::load(m_station);
        return std::make_unique<qpos::LocalDatabase>(m_station + QStringLiteral("ZelkDLL/ZelkPos.Dll"),
                                                     config.localDbKey);
    }

    int linesOnScreen() const { return RetailTempTable(*local()).count(); }

    // The receipt printer's paper so far, as text (the control bytes left in).
    QString paper() const
    {
        QFile f(m_station + QStringLiteral("receipt-printer.bin"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return qpos::gbk::decode(f.readAll());
    }

    // ---- the steps' frame

    void endStep() { m_broken = false; }

    void failureReport()
    {
        if (!m_broken)
            return;
        const QString dump = QDir::currentPath() + QStringLiteral("/shift-failure.xwd");
        if (m_x.screenshot(dump))
            qWarning("screen at the failure: %s", qPrintable(dump));
        qWarning("windows: %s", qPrintable(m_x.windowNames().join(QStringLiteral(" | "))));
        qWarning("station output: %s", m_program.readAll().constData());
    }

    void scan(const QString& code)
    {
        m_x.type(code);
        m_x.key(QStringLiteral("Return"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        try {
            m_cluster.start({QStringLiteral("--demo")});
            m_x.start();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }

        // A station folder as a shop's first set-up makes it: the program, the display library, the
        // report template, a local database for station 01, a receipt printer on a file, and DB.ini
        // with a back-office role of its own.
        m_station = m_dir.path() + QStringLiteral("/station/");
        QVERIFY(QDir().mkpath(m_station + QStringLiteral("ZelkDLL")));
        QVERIFY(QDir().mkpath(m_station + QStringLiteral("ZelkReport")));
        QVERIFY(QFile::copy(BinaryDir + QStringLiteral("/QuorvelPOS"), m_station + QStringLiteral("QuorvelPOS")));
        QVERIFY(QFile::setPermissions(m_station + QStringLiteral("QuorvelPOS"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(QFile::copy(BinaryDir + QStringLiteral("/ZelkDLL/api_com.dll"),
                            m_station + QStringLiteral("ZelkDLL/api_com.dll")));
        QVERIFY(QFile::copy(SourceDir + QStringLiteral("/station/ZelkReport/pos.frf"),
                            m_station + QStringLiteral("ZelkReport/pos.frf")));
        const QString init = BinaryDir + QStringLiteral("/station-init");
        QString failed = runTool(init, {m_station, QStringLiteral("--pos-no"), QStringLiteral("01")});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = runTool(init, {m_station, QStringLiteral("--receipt-printer"), QStringLiteral("通用"),
                                m_station + QStringLiteral("receipt-printer.bin")});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString passwordFile = m_dir.path() + QStringLiteral("/station01.password");
        failed = runTool(SourceDir + QStringLiteral("/scripts/backoffice"),
                         {QStringLiteral("station-role"), m_cluster.dir(), QStringLiteral("station01"),
                          QStringLiteral("01"), QStringLiteral("--password-file"), passwordFile});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QFile password(passwordFile);
        QVERIFY(password.open(QIODevice::ReadOnly));
        failed = runTool(init, {m_station, QStringLiteral("--write-dbini"),
                                QStringLiteral("127.0.0.1,%1").arg(m_cluster.port()), QStringLiteral("qpos_demo"),
                                QStringLiteral("station01"), QStringLiteral("-")},
                         password.readAll());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_program.setProcessEnvironment(env);
        m_program.setWorkingDirectory(m_station);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        m_program.start(m_station + QStringLiteral("QuorvelPOS"), {});
        QVERIFY(m_program.waitForStarted(10000));
    }

    void cleanup() { failureReport(); }

    void cleanupTestCase()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
    }

    // The cashier logs in online; the table copies are made and the sales screen comes up.
    void login()
    {
        BEGIN_STEP();
        QVERIFY2(m_x.waitForFocus(QStringLiteral("登陆"), 60s), "the login dialog never had the focus");
        // The window has the focus before the program has set its own focus field: on a busy machine
        // keys typed at once can arrive before it.
        QTest::qWait(2000);
        m_x.type(QStringLiteral("01"));
        m_x.key(QStringLiteral("Tab"));
        m_x.type(QStringLiteral("1234"));
        // Enter in the password goes to OK, Enter on OK logs in.
        m_x.keys({QStringLiteral("Return"), QStringLiteral("Return")});
        QVERIFY2(m_x.waitForFocus(QStringLiteral("前台POS"), 120s), "the sales screen never had the focus");
        QVERIFY(QFile::exists(m_station + QStringLiteral("ZelkDLL/JvdBasicMercherdise.DLL")));
        endStep();
    }

    // Goods are scanned; each line is priced from the back office and printed while scanning.
    void scanGoods()
    {
        BEGIN_STEP();
        scan(QStringLiteral("400002"));
        scan(QStringLiteral("400003"));
        QVERIFY2(waitUntil([&] { return linesOnScreen() == 2; }, kStep), "the two lines never reached the sale");
        // The first line goes to paper once the second is added.
        QVERIFY2(waitUntil([&] { return paper().contains(QStringLiteral("西红柿")); }, kStep), qPrintable(paper()));
        const std::vector<RetailTempRow> lines = RetailTempTable(*local()).all();
        QCOMPARE(lines.at(0).g_BarCode, QStringLiteral("400002"));
        QCOMPARE(lines.at(1).g_BarCode, QStringLiteral("400003"));
        endStep();
    }

    // The checkout key opens the payment panel with the rounded total; 20 in cash checks out: the
    // sale is on the back office once, stored locally as sent, and the receipt shows the change.
    void payInCash()
    {
        BEGIN_STEP();
        m_x.key(QStringLiteral("KP_Add"));   // the checkout key "+" (the keyboard filter drops Shift)
        m_x.type(QStringLiteral("20"));
        m_x.key(QStringLiteral("Return"));
        QVERIFY2(waitUntil([&] { return onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")) == 1; }, kStep),
                 "the sale never reached the back office");
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 2);
        QCOMPARE(onServer(QStringLiteral("select round(sum(JvdSaleAmount) * 100) from JvdPosFlowMaster")), 1260);
        QCOMPARE(onServer(QStringLiteral("select round(sum(JvdCustomerAmount) * 100) from JvdPosFlowMaster")), 2000);
        QVERIFY2(waitUntil([&] { return RetailMTable(*local()).all().size() == 1; }, kStep), "not stored locally");
        QVERIFY(RetailMTable(*local()).unsent().empty());
        QVERIFY2(waitUntil([&] { return paper().contains(QStringLiteral("7.40")); }, kStep), qPrintable(paper()));
        endStep();
    }

    // The back office goes down: the next scan waits for its deadline once, the station goes offline
    // and prices from its local copies; the sale is paid and stored unsent. The server comes back.
    void sellWhileTheServerIsDown()
    {
        BEGIN_STEP();
        QCOMPARE(m_cluster.stopHard(), 0);
        scan(QStringLiteral("400002"));
        QVERIFY2(waitUntil([&] { return linesOnScreen() == 1; }, 90s), "the line never reached the sale offline");
        m_x.key(QStringLiteral("KP_Add"));
        m_x.type(QStringLiteral("10"));
        m_x.key(QStringLiteral("Return"));
        QVERIFY2(waitUntil([&] { return RetailMTable(*local()).unsent().size() == 1; }, kStep),
                 "the offline sale was not stored unsent");
        try {
            m_cluster.restart();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        endStep();
    }

    // Esc on the empty sale asks whether to leave (Cancel is the default: Tab to OK), then the
    // exit-choice dialog's first choice leaves the program. It finds the unsent sale and offers to
    // send it (No is the default: Tab to Yes); once it is on the back office, OK ends the program.
    void leaveThroughTheExitDialog()
    {
        BEGIN_STEP();
        m_x.key(QStringLiteral("Escape"));   // the next sale starts, empty, and Esc asks at once
        QVERIFY2(m_x.waitForWindow(QStringLiteral("提示"), kStep), "no exit question");
        m_x.keys({QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(m_x.waitForWindow(QStringLiteral("退出选项"), kStep), "no exit-choice dialog");
        m_x.keys({QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(m_x.waitForWindow(QStringLiteral("提示"), 60s), "no offer to send the unsent sale");
        m_x.keys({QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(waitUntil([&] { return onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")) == 2; }, 60s),
                 "the offline sale never reached the back office");
        QVERIFY2(m_x.waitForWindow(QStringLiteral("提示"), kStep), "no message of the sales sent");
        m_x.key(QStringLiteral("space"));
        QVERIFY2(m_program.waitForFinished(60000), "the program did not end");
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program.exitCode(), 0);
        // Every finished sale is on the back office exactly once, and nothing stays unsent.
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 2);
        QCOMPARE(onServer(QStringLiteral("select count(distinct JvdFlow_no) from JvdPosFlowMaster")), 2);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 3);
        QVERIFY(RetailMTable(*local()).unsent().empty());
        endStep();
    }
};

QTEST_GUILESS_MAIN(TestPgShift)
#include "tst_pg_shift.moc"
