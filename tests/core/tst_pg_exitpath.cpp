// The way out of the station, through the exit-choice dialog's OK: the table copies written back, the
// offer to upload, the exit-time reconnect with its three attempts and the upload against a real back
// office, the messages, and the restart or power-off request made once the databases are closed.
#include "AdoXml.h"
#include "CustomerDisplay.h"
#include "DisplayLibrary.h"
#include "ExitPath.h"
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "MemTable.h"
#include "PgTestServer.h"
#include "ProgramExit.h"
#include "SaleFixtures.h"
#include "TableCopies.h"
#include "TestDoubles.h"
#include "untExit.h"
#include "untExitSelect.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using qpos::MemColumn;
using qpos::MemTable;
using qpos::PromptAnswer;
using qpos::test::Prompt;

namespace {

const QByteArray LocalKey = "exit-path-test-key";
const QString TwoWaySale = QStringLiteral("0126020910001");
const QString OtherSale = QStringLiteral("0126020910002");

// Settings of a server that is not there: a port just found free on this machine, refused at once.
qpos::ServerSettings deadServer()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    qpos::ServerSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = probe.serverPort();
    settings.database = QStringLiteral("qpos");
    settings.user = QStringLiteral("station");
    settings.password = QStringLiteral("gone");
    settings.connectTimeoutSeconds = 2;
    return settings;
}

MemTable markedTable(const QString& marker)
{
    MemTable t({MemColumn{QStringLiteral("code")}, MemColumn{QStringLiteral("marker")}});
    t.appendRow({QStringLiteral("K1"), marker});
    return t;
}

QString markerIn(const QString& path)
{
    const MemTable t = qpos::ado_xml::load(path);
    return t.rowCount() ? t.text(0, t.requireColumn(u"marker")) : QString();
}

// Counts the resets; the other calls answer as a working library.
class CountingLibrary final : public qpos::DisplayLibrary {
public:
    bool com_init(int, int) override { return true; }
    bool com_send(const QString&) override { return true; }
    bool com_rest() override
    {
        ++resets;
        return true;
    }
    int resets = 0;
};

TfrmExit* openProgressDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<TfrmExit*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

class TestExitPath : public QObject {
    Q_OBJECT

    std::unique_ptr<qpos::test::FakeServices> m_fakes;
    std::unique_ptr<qpos::test::PgTestServer> m_pg;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TMainDM> m_dm;
    int m_reconnectStops = 0;
    CountingLibrary m_display;

    qpos::test::ScriptedPrompter& prompter() { return m_fakes->prompter; }
    qpos::LocalDatabase& local() { return *m_dm->ADOCnLocal; }

    ExitHooks hooks()
    {
        return {[this] { ++m_reconnectStops; }, [this] { qpos::CustomerDisplay(m_display).finish(); }};
    }

    void goOnline() { goOnline(m_pg->station()); }
    void goOnline(const qpos::ServerSettings& settings)
    {
        m_dm->p_ConnectionString = settings;
        m_dm->ADOCnServer.open(settings);
        IsLinked = true;
    }

    // Presses OK in the exit-choice dialog with `choice` selected; the program is then asked to end.
    void pressOk(ExitChoice choice = ExitChoice::ExitProgram)
    {
        TfrmExitSelect dialog(*m_dm, hooks());
        dialog.show();
        QCOMPARE(dialog.CombSelect->currentIndex(), 0);
        dialog.CombSelect->setCurrentIndex(int(choice));
        dialog.BitBtn1->click();
        QVERIFY(!dialog.isVisible());
        bool exitRequested = false;
        try {
            qpos::throwIfExitRequested();
        } catch (const qpos::ProgramExit& exit) {
            exitRequested = exit.code == 0;
        }
        qpos::test::clearProgramExit();
        QVERIFY(exitRequested);
    }

    qlonglong onServer(const QString& sql)
    {
        qpos::ServerConnection admin;
        admin.open(m_pg->superuser());
        return qpos::test::scalar(admin, sql);
    }

private slots:
    void init()
    {
        ResetStationState();
        m_reconnectStops = 0;
        m_display.resets = 0;
        m_fakes = std::make_unique<qpos::test::FakeServices>();
        m_pg = std::make_unique<qpos::test::PgTestServer>();
        qpos::test::addFixtureSaveCard(*m_pg);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        AppPath = m_dir->path() + QLatin1Char('/');
        QVERIFY(QDir().mkpath(AppPath + QStringLiteral("ZelkDLL")));
        createLocalDatabase(LocalDatabasePath(AppPath), LocalKey);
        m_dm = std::make_unique<TMainDM>();
        MainDM = m_dm.get();
        m_dm->ADOCnLocal = std::make_unique<qpos::LocalDatabase>(LocalDatabasePath(AppPath), LocalKey);
        LocalConn = m_dm->ADOCnLocal.get();
        ServerConn = &m_dm->ADOCnServer;
        const TableCopyTargets targets = m_dm->TableCopies();
        for (int slot = 0; slot < TableSlotCount; ++slot)
            if (targets[slot])
                *targets[slot] = markedTable(QStringLiteral("new"));
        CustomerScreenType = QStringLiteral("无");
    }

    void cleanup()
    {
        m_dm.reset();
        m_fakes.reset();
        m_pg.reset();
        m_dir.reset();
        qpos::test::clearProgramExit();
        ResetStationState();
    }

    // Online without unsent sales: one save, no question. A copy that was never loaded is named in a
    // box and its file stays; the others are written. The reconnect is stopped, the display reset only
    // for the library model.
    void savesTheCopiesAndLeaves_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("resets");
        QTest::newRow("serial display") << QStringLiteral("无") << 0;
        QTest::newRow("library display") << QString::fromLatin1(qpos::LibraryDisplayModel) << 1;
    }

    void savesTheCopiesAndLeaves()
    {
        QFETCH(QString, display);
        QFETCH(int, resets);
        goOnline();
        CustomerScreenType = display;
        const QString neverLoaded = TableFilePath(AppPath, 6);
        qpos::ado_xml::save(markedTable(QStringLiteral("old")), neverLoaded);
        m_dm->dtJvdPosSpecialPrice = MemTable();

        bool progressHeld = false;
        int progressAtBox = -1;
        prompter().answerWith([&](const Prompt& p) {
            TfrmExit* progress = openProgressDialog();
            if (progress) {
                progressAtBox = progress->ProgressBar1->value();
                // Neither Esc nor the close button ends it.
                QTest::keyClick(progress, Qt::Key_Escape);
                progress->close();
                progressHeld = progress->isVisible();
            }
            return PromptAnswer::Ok;
        });
        pressOk();

        QCOMPARE(prompter().texts(), QStringList{QDir::toNativeSeparators(neverLoaded)});
        QCOMPARE(prompter().shown().at(0).caption, QGuiApplication::applicationDisplayName());
        QVERIFY(progressHeld);
        QCOMPARE(progressAtBox, 6);
        QCOMPARE(markerIn(neverLoaded), QStringLiteral("old"));
        for (int slot = 0; slot < TableSlotCount; ++slot) {
            if (slot == VacantTableSlot || slot == 6)
                continue;
            const QString path = TableFilePath(AppPath, slot);
            if (slot == TraderTableSlot)
                QVERIFY2(!QFileInfo::exists(path), "the salesman table is not written back");
            else
                QCOMPARE(markerIn(path), QStringLiteral("new"));
        }
        QCOMPARE(m_reconnectStops, 1);
        QCOMPARE(m_display.resets, resets);
        QVERIFY(m_fakes->power.calls.isEmpty());
        // The progress dialog's pauses: 500 ms after the completion text, 1000 ms as it closes.
        QCOMPARE(m_fakes->pause.pauses(), (std::vector<int>{500, 1000}));
    }

    // No on the upload offer: nothing is sent, the rows wait for the next start.
    void declinedUploadLeavesTheSales()
    {
        goOnline();
        qpos::test::storeUnsentSale(local(), OtherSale, {QStringLiteral("RMB")}, 2);
        prompter().answerWith([](const Prompt& p) {
            if (p.defaultButton != PromptAnswer::No || p.buttons != qpos::PromptButtons::YesNo)
                QTest::qFail("the offer is a Yes/No question with No as the default", __FILE__, __LINE__);
            return PromptAnswer::No;
        });
        pressOk();
        QCOMPARE(prompter().texts(), QStringList{QStringLiteral("系统检测到本地有未上传数据，是否现在尝试上传？")});
        QCOMPARE(qpos::test::unsentRowCount(local()), 1);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 0);
    }

    // Offline with unsent sales and Yes: up to three attempts, each failure numbered, Cancel gives up;
    // a later attempt that connects sends every row.
    void offlineUpload_data()
    {
        QTest::addColumn<QList<int>>("answers");        // per failure box: 0 Ok, 1 Cancel, 2 Ok and the server is back
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("unsentAfter");
        const QString offer = QStringLiteral("系统检测到本地有未上传数据，是否现在尝试上传？");
        const QString giveUp = QStringLiteral("连接失败！系统会在下次启动时自动上传数据。");
        QTest::newRow("three failures") << QList<int>{0, 0, 0}
                                        << QStringList{offer, QStringLiteral("服务器连接测试第1次失败！"),
                                                       QStringLiteral("服务器连接测试第2次失败！"),
                                                       QStringLiteral("服务器连接测试第3次失败！"), giveUp}
                                        << 3;
        QTest::newRow("cancel at the first") << QList<int>{1}
                                             << QStringList{offer, QStringLiteral("服务器连接测试第1次失败！"), giveUp}
                                             << 3;
        QTest::newRow("second attempt connects")
            << QList<int>{2}
            << QStringList{offer, QStringLiteral("服务器连接测试第1次失败！"), QStringLiteral("成功回传3单数据！")} << 0;
    }

    void offlineUpload()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, boxes);
        QFETCH(int, unsentAfter);
        m_dm->p_ConnectionString = deadServer();
        IsLinked = false;
        qpos::test::storeUnsentSale(local(), TwoWaySale, {QStringLiteral("RMB"), QStringLiteral("SAV")}, 2);
        qpos::test::storeUnsentSale(local(), OtherSale, {QStringLiteral("RMB")}, 1);

        QStringList hints;
        prompter().answer(PromptAnswer::Yes);
        for (int answer : answers) {
            prompter().answerWith([&, answer](const Prompt&) {
                if (TfrmExit* progress = openProgressDialog())
                    hints << progress->lblHint->text();
                if (answer == 2)
                    m_dm->p_ConnectionString = m_pg->station();
                return answer == 1 ? PromptAnswer::Cancel : PromptAnswer::Ok;
            });
        }
        prompter().answer(PromptAnswer::Ok);   // the count of rows sent, or the give-up notice
        pressOk();

        QCOMPARE(prompter().texts(), boxes);
        for (int i = 0; i < hints.size(); ++i)
            QCOMPARE(hints[i], QStringLiteral("正在尝试连接服务器(第%1次)...").arg(i + 1));
        QCOMPARE(qpos::test::unsentRowCount(local()), unsentAfter);
        QCOMPARE(IsLinked, unsentAfter == 0);
        const qlonglong masters = unsentAfter == 0 ? 3 : 0;
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), masters);
        // The two-way sale's lines went once.
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), unsentAfter == 0 ? 3 : 0);
    }

    // A sale without lines takes the station offline and ends the run; the count reports what went before it.
    void saleWithoutLinesStopsTheRun()
    {
        goOnline();
        qpos::test::storeUnsentSale(local(), TwoWaySale, {QStringLiteral("RMB")}, 1);
        qpos::test::storeUnsentSale(local(), OtherSale, {QStringLiteral("RMB")}, 0);
        qpos::test::storeUnsentSale(local(), QStringLiteral("0126020910003"), {QStringLiteral("RMB")}, 1);
        prompter().answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);
        pressOk();
        QCOMPARE(prompter().texts().last(), QStringLiteral("成功回传1单数据！"));
        QVERIFY(!IsLinked);
        QCOMPARE(qpos::test::unsentRowCount(local()), 2);
    }

    // A sale the back office refuses for its values, between two others: the two others go once, the
    // refused one stays unsent and is named, the count reports the rows sent, the station stays online.
    void refusedSaleIsSetAside()
    {
        goOnline();
        const QString later = QStringLiteral("0126020910003");
        qpos::test::storeUnsentSale(local(), TwoWaySale, {QStringLiteral("RMB")}, 1);
        qpos::test::storeUnsentSale(local(), OtherSale, {QStringLiteral("RMB"), QStringLiteral("SAV")}, 2);
        qpos::test::makeSaleUnstorable(local(), OtherSale);
        qpos::test::storeUnsentSale(local(), later, {QStringLiteral("RMB")}, 1);
        prompter().answer(PromptAnswer::Yes).answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
        pressOk();

        const QStringList texts = prompter().texts();
        QCOMPARE(texts.size(), 3);
        QVERIFY2(texts.at(1).startsWith(QStringLiteral("服务器拒收单号%1的数据").arg(OtherSale)), qPrintable(texts.at(1)));
        QCOMPARE(texts.at(2), QStringLiteral("成功回传2单数据！"));
        QVERIFY(IsLinked);
        QCOMPARE(qpos::test::unsentRowCount(local()), 2);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowMaster")), 2);
        QCOMPARE(onServer(QStringLiteral("select count(*) from JvdPosFlowLine")), 2);
        const QString refusedOnServer = QStringLiteral("select count(*) from JvdPosFlowMaster where JvdFlow_no = '%1'");
        QCOMPARE(onServer(refusedOnServer.arg(OtherSale)), 0);
    }

    // A server error ends the upload with the server's text, never a connection setting; what went
    // before it is counted.
    void uploadErrorShowsTheServersTextOnly()
    {
        const qpos::ServerSettings settings = m_pg->createRole(QStringLiteral("Pw-Secret-77"));
        m_pg->exec(QStringLiteral(
            "create function refuse_sale() returns trigger language plpgsql as $$ begin "
            "if new.JvdFlow_no = '%1' then raise exception '收银机已停用: % @ %', current_user, current_database(); "
            "end if; return new; end $$; "
            "create trigger refuse_sale before insert on JvdPosFlowMaster for each row execute function refuse_sale();")
                       .arg(OtherSale));
        goOnline(settings);
        qpos::test::storeUnsentSale(local(), TwoWaySale, {QStringLiteral("RMB")}, 1);
        qpos::test::storeUnsentSale(local(), OtherSale, {QStringLiteral("RMB")}, 1);
        prompter().answer(PromptAnswer::Yes).answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
        pressOk();

        const QStringList texts = prompter().texts();
        QCOMPARE(texts.size(), 3);
        const QString error = texts.at(1);
        QVERIFY2(error.contains(QStringLiteral("收银机已停用")), qPrintable(error));
        for (const QString& secret : {settings.password, settings.user, settings.database, settings.host})
            QVERIFY2(!error.contains(secret, Qt::CaseInsensitive), qPrintable(error));
        QCOMPARE(texts.at(2), QStringLiteral("成功回传1单数据！"));
        QVERIFY(!IsLinked);
        QCOMPARE(qpos::test::unsentRowCount(local()), 1);
    }

    // The restart or power-off is asked for once, and only after both databases are closed.
    void powerRequestAfterTheDatabasesClose_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("exit") << int(ExitChoice::ExitProgram) << QStringList{};
        QTest::newRow("restart") << int(ExitChoice::Restart) << QStringList{QStringLiteral("reboot")};
        QTest::newRow("power off") << int(ExitChoice::PowerOff) << QStringList{QStringLiteral("poweroff")};
    }

    void powerRequestAfterTheDatabasesClose()
    {
        QFETCH(int, choice);
        QFETCH(QStringList, calls);
        goOnline();
        pressOk(ExitChoice(choice));
        QVERIFY(m_fakes->power.calls.isEmpty());

        // As the program entry ends: the data module goes, then the request.
        m_dm.reset();
        QVERIFY(!LocalConn && !ServerConn);
        RunPendingPowerRequest();
        RunPendingPowerRequest();
        QCOMPARE(m_fakes->power.calls, calls);
    }

    // The choice dialog has no way back: Esc and the close button leave it open; Enter in the list
    // moves to OK.
    void choiceDialogCannotBeCancelled()
    {
        TfrmExitSelect dialog(*m_dm, hooks());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.CombSelect->currentText(), QStringLiteral("退出本程序"));
        QTest::keyClick(dialog.CombSelect, Qt::Key_Escape);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        QVERIFY(dialog.isVisible());
        QTest::keyClick(dialog.CombSelect, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.BitBtn1));
        QCOMPARE(m_reconnectStops, 0);
    }

    // Esc on an empty sale: Cancel (the default) goes back to the sale; OK stops the reconnect first.
    void confirmExit()
    {
        prompter().answerWith([](const Prompt& p) {
            if (p.defaultButton != PromptAnswer::Cancel || p.icon != qpos::PromptIcon::Question)
                QTest::qFail("asked with the question icon and Cancel as the default", __FILE__, __LINE__);
            return PromptAnswer::Cancel;
        });
        ConfirmExit(*m_dm, hooks());
        QCOMPARE(prompter().texts(), QStringList{QStringLiteral("您确实要退出系统吗？")});
        QCOMPARE(m_reconnectStops, 0);
    }
};

QTEST_MAIN(TestExitPath)
#include "tst_pg_exitpath.moc"
