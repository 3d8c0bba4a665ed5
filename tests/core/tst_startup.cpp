// The start-up of the data module without a back office: the stand-alone question, the connection
// dialog's checks and exit, the local database, DB.ini and the server settings made from it.
#include "StartupTestHelpers.h"
#include "TestDoubles.h"

#include "ProgramExit.h"
#include "ui_untConServer.h"
#include "untConServer.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QFile>
#include <QTest>

#include <optional>

using qpos::PromptAnswer;
using qpos::PromptButtons;
using qpos::PromptIcon;
using startup_test::ModalDriver;
using startup_test::StationFolder;

namespace {

// A server that is certainly not there: a socket folder that does not exist fails at once.
const QString DownServer = QStringLiteral("/nonexistent/qpos-no-server");

// Shared by the checks of the two start-up boxes and by those of the dialog's boxes, so a changed
// caption has to be changed here once.
const QString Caption = QStringLiteral("提示");
// Compared character for character, the \r between the sentences included.
const QString StandAloneQuestion = QStringLiteral(
    "Server数据库连结错误！\r现在可以转入单机状态,\r您是否需要现在转入单机状态？\r是则转入单机，否则重新连接。");

// The checks in here return from this helper alone: after a failure the calling test runs on,
// though Qt Test has already marked it failed. Opening a file does not make its folder, so callers
// that write below a new folder create that first.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, just like a file of no bytes. Where the difference
// matters, a test has to ask for the file's existence as well, as the local database test does.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the start-up a complete DB.ini whose server fails at once. The password goes in as plain
// text here and WriteDbIni scrambles it, so a test can expect "secret" back in the connection
// settings.
void writeDownDbIni(const StationFolder& folder)
{
    WriteDbIni(folder.dbIni(), DbIniValues{DownServer, QStringLiteral("station"), QStringLiteral("secret"),
                                           QStringLiteral("TarnMan")});
}

// The start-up; the exit code when it ends the program.
std::optional<int> runStartup(TMainDM& dm, const QString& appPath)
{
    // ProgramExit is the one exception turned into a result. Anything else that DataModuleCreate
    // throws passes through to Qt Test and fails the test there.
    try {
        dm.DataModuleCreate(appPath);
    } catch (const qpos::ProgramExit& exit) {
        return exit.code;
    }
    // An empty result means the start-up returned and the station would go on, which must stay
    // distinct from exit code 0, the result when the cashier leaves through the dialog.
    return std::nullopt;
}

// Checks two boxes in a row from index first: the notice that the connection failed, then the
// question. It asks for at least that many boxes, not for an exact count, so callers that expect
// nothing further compare the size themselves.
void checkStandAloneQuestionAsked(const qpos::test::ScriptedPrompter& prompter, std::size_t first = 0)
{
    QVERIFY(prompter.shown().size() >= first + 2);
    const auto& failed = prompter.shown()[first];
    QCOMPARE(failed.text, QStringLiteral("数据库连结错误！"));
    QCOMPARE(failed.caption, Caption);
    QCOMPARE(failed.icon, PromptIcon::Information);
    QCOMPARE(failed.buttons, PromptButtons::Ok);
    const auto& question = prompter.shown()[first + 1];
    QCOMPARE(question.text, StandAloneQuestion);
    QCOMPARE(question.caption, Caption);
    QCOMPARE(question.icon, PromptIcon::Stop);
    QCOMPARE(question.buttons, PromptButtons::YesNo);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and before each data row, so a row never sees the connections or flags
    // that an earlier one left in the global station state.
    void init() { ResetStationState(); }
    // The station configuration is global too. Without this the port 6543 set by the server
    // settings test would still hold in the tests after it.
    void cleanup() { setStation(StationConfig::defaults()); }

    void serverSettingsFromTheFourValues_data();
    void serverSettingsFromTheFourValues();
    void dbIniPasswordRoundTrips_data();
    void dbIniPasswordRoundTrips();
    void dbIniKeepsTheTypedTextsAndTheShopsLines();

    void serverDownYesGoesStandAlone();
    void serverDownNoOpensTheDialogAndItsExitEndsTheProgram();
    void dialogChecksKeepItOpen();
    void localDatabaseThatCannotBeOpened_data();
    void localDatabaseThatCannotBeOpened();
    void unreadableDbIniLineIsSkippedAndLeftAsItIs();
};

// The text after the last comma is a port only if it is plain digits from 1 to 65535; otherwise
// the whole text stays the host and the station's port is used. So "a,b,6000" gives host "a,b" and
// port 6000, while "host,65536" remains one host name with port 6543.
void TestStartup::serverSettingsFromTheFourValues_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    const int station = 6543;  // Station.ini's default port
    QTest::newRow("name") << "db.shop.lan" << "db.shop.lan" << station;
    QTest::newRow("host,port with blanks") << " 10.0.0.5 , 5433 " << "10.0.0.5" << 5433;
    QTest::newRow("socket folder,port") << "/run/qpos,55432" << "/run/qpos" << 55432;
    QTest::newRow("last comma") << "a,b,6000" << "a,b" << 6000;
    QTest::newRow("not a port") << "host,abc" << "host,abc" << station;
    QTest::newRow("port 0") << "host,0" << "host,0" << station;
    QTest::newRow("port too big") << "host,65536" << "host,65536" << station;
    // A conversion that accepts a sign would read 5433 here. The row pins that the sign makes the
    // text no port at all.
    QTest::newRow("sign") << "host,+5433" << "host,+5433" << station;
    QTest::newRow("nothing after comma") << "host," << "host," << station;
    QTest::newRow("empty") << "" << "" << station;
}

void TestStartup::serverSettingsFromTheFourValues()
{
    QFETCH(QString, server);
    QFETCH(QString, host);
    QFETCH(int, port);
    StationConfig config = StationConfig::defaults();
    // Deliberately not the built-in 5432: a row that expects 6543 passes only if the port really
    // came from the station's configuration. The sslMode check below works through the
    // configuration in the same way.
    config.defaultPort = 6543;
    config.sslMode = QStringLiteral("require");
    setStation(config);

    // Database, user and password are given with blanks around them and must come back trimmed.
    // Blanks and punctuation inside the password stay, so "  p w; = '  " becomes "p w; = '".
    const qpos::ServerSettings s = MakeServerSettings(server, QStringLiteral(" TarnMan "), QStringLiteral(" sa "),
                                                      QStringLiteral("  p w; = '  "));
    QCOMPARE(s.host, host);
    QCOMPARE(s.port, port);
    QCOMPARE(s.database, QStringLiteral("TarnMan"));
    QCOMPARE(s.user, QStringLiteral("sa"));
    QCOMPARE(s.password, QStringLiteral("p w; = '"));
    QCOMPARE(s.sslMode, QStringLiteral("require"));
    QCOMPARE(s.connectTimeoutSeconds, 10);
    QCOMPARE(s.statementTimeoutMs, 15000);
}

// The second column tells whether the scrambled password begins or ends with a blank. Such a text
// loses that blank when an ini reader trims the value, and the password would then unscramble to
// something else.
void TestStartup::dbIniPasswordRoundTrips_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("scrambledEdgeIsBlank");  // what DB.ini alone would lose
    QTest::newRow("plain") << "abc" << false;
    QTest::newRow("punctuation and blanks inside") << "p;a,s\"s= w'd" << false;
    QTest::newRow("blanks around") << "  spaced  " << false;
    QTest::newRow("Chinese") << "密码1" << false;
    QTest::newRow("empty") << "" << false;
    // With the default key these scramble to a blank at the end / at the start.
    QTest::newRow("scrambles to a trailing blank") << "ab/" << true;
    QTest::newRow("scrambles to a leading blank") << "!ab" << true;
    QTest::newRow("both ends") << "!b/" << true;
}

void TestStartup::dbIniPasswordRoundTrips()
{
    QFETCH(QString, password);
    QFETCH(bool, scrambledEdgeIsBlank);
    StationFolder folder(false);
    const QString scrambled = EncryptStr(password, QStringLiteral("0"), QString());
    // Proves the row still tests what it claims. If the scrambler or the default key changed,
    // "ab/" might no longer end in a blank, and the round trip below would pass without touching
    // the hard case.
    QCOMPARE(scrambled != scrambled.trimmed(), scrambledEdgeIsBlank);

    WriteDbIni(folder.dbIni(), DbIniValues{QStringLiteral("srv"), QStringLiteral("sa"), password,
                                           QStringLiteral("TarnMan")});
    const DbIniValues read = ReadDbIni(folder.dbIni());
    QCOMPARE(read.password, password);
    // The password must not stand readable in the file. The empty password needs the second half,
    // because every byte array contains the empty one and the first half would fail for it.
    QVERIFY(!readFile(folder.dbIni()).contains(password.trimmed().toUtf8()) || password.trimmed().isEmpty());
}

// WriteDbIni and ReadDbIni keep the blanks the user typed; trimming happens later, in
// MakeServerSettings. The old file has a Server line to be replaced and a line without '=' that
// has to survive the rewriting.
void TestStartup::dbIniKeepsTheTypedTextsAndTheShopsLines()
{
    StationFolder folder(false);
    writeFile(folder.dbIni(), "[conn]\nServer=old\nthis is not a setting\n");
    WriteDbIni(folder.dbIni(), DbIniValues{QStringLiteral(" host,5433 "), QStringLiteral(" sa"),
                                           QStringLiteral("pw"), QStringLiteral("TarnMan ")});
    // A line the station cannot read stays where the shop wrote it.
    QVERIFY(readFile(folder.dbIni()).contains("\nthis is not a setting\n"));
    const DbIniValues read = ReadDbIni(folder.dbIni());
    QCOMPARE(read.server, QStringLiteral(" host,5433 "));
    QCOMPARE(read.user, QStringLiteral(" sa"));
    QCOMPARE(read.database, QStringLiteral("TarnMan "));
    QCOMPARE(read.password, QStringLiteral("pw"));
}

void TestStartup::serverDownYesGoesStandAlone()
{
    StationFolder folder;
    writeDownDbIni(folder);
    qpos::test::FakeServices fake;
    // The answers are scripted in the order of the boxes: Ok closes the failure notice, Yes takes
    // the station into stand-alone mode.
    fake.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Yes);

    {
        // The inner block ends the data module's life before the last two checks, which look at
        // what its destructor does to the global connection pointers.
        TMainDM dm;
        QCOMPARE(runStartup(dm, folder.path()), std::nullopt);
        checkStandAloneQuestionAsked(fake.prompter);
        QCOMPARE(fake.prompter.shown().size(), std::size_t(2));

        QCOMPARE(AppPath, folder.path());
        QVERIFY(!IsLinked);
        QVERIFY(!IsClosing);
        QCOMPARE(ServerConn, &dm.ADOCnServer);  // set although the server is not there
        QVERIFY(!dm.ADOCnServer.isOpen());
        QVERIFY(dm.ADOCnLocal);
        QCOMPARE(LocalConn, dm.ADOCnLocal.get());
        // The local tables must exist after a stand-alone start, since without a server the
        // station has nothing else to work with.
        QVERIFY(dm.dtSetting && dm.dtRetailM && dm.dtTempRetailD && dm.dtHungD);
        // The settings stay those of the server, for the reconnect later.
        QCOMPARE(dm.p_ConnectionString.host, DownServer);
        QCOMPARE(dm.p_ConnectionString.password, QStringLiteral("secret"));
    }
    // Destroyed: the station state no longer points at its connections.
    QCOMPARE(ServerConn, nullptr);
    QCOMPARE(LocalConn, nullptr);
}

void TestStartup::serverDownNoOpensTheDialogAndItsExitEndsTheProgram()
{
    StationFolder folder;
    writeDownDbIni(folder);
    const QByteArray dbIniBefore = readFile(folder.dbIni());
    qpos::test::FakeServices fake;
    fake.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::No);

    QString caption, server, database, user, password;
    // Each flag starts at the opposite of what is expected, so a driver that never reached the
    // dialog cannot pass the checks by accident.
    bool passwordFocused = false, closeBox = true, isConServer = false;
    // The driver has to be in place before the start-up, which does not return while the modal
    // dialog is open. The callback only collects values and leaves by the exit button; they are
    // compared afterwards, because a failed check inside it would return from the callback alone
    // and leave the dialog open.
    ModalDriver driver([&](QDialog* d) {
        auto* dialog = qobject_cast<TfrmConServer*>(d);
        isConServer = dialog != nullptr;
        if (!dialog)
            return;
        caption = dialog->windowTitle();
        server = dialog->ui().Edt_server->text();
        database = dialog->ui().Edt_db->text();
        user = dialog->ui().Edt_user->text();
        password = dialog->ui().Edt_pw->text();
        passwordFocused = dialog->focusWidget() == dialog->ui().Edt_pw;
        closeBox = dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint);
        dialog->ui().btnExit->click();
    });

    TMainDM dm;
    // Leaving through the dialog is a normal end with code 0, unlike the code 1 of a local
    // database that cannot be opened.
    QCOMPARE(runStartup(dm, folder.path()), std::optional<int>(0));
    checkStandAloneQuestionAsked(fake.prompter);
    QCOMPARE(fake.prompter.shown().size(), std::size_t(2));
    QVERIFY(driver.acted());
    QVERIFY(isConServer);
    QCOMPARE(caption, QStringLiteral("连接服务器"));
    // The defaults, not what DB.ini holds; the server address from Station.ini.
    QCOMPARE(server, QLatin1String(StationFolder::DefaultServer));
    QCOMPARE(database, QStringLiteral("TarnMan"));
    QCOMPARE(user, QStringLiteral("sa"));
    QCOMPARE(password, QString());
    QVERIFY(passwordFocused);
    QVERIFY(!closeBox);
    // QTRY_VERIFY runs the event loop between its tries, which a deferred deletion needs before
    // the dialog is really gone.
    QTRY_VERIFY(driver.dialog() == nullptr);  // freed when it closed

    QVERIFY(IsClosing);
    QVERIFY(!IsLinked);
    QVERIFY(!dm.ADOCnLocal);  // ended before the local database was opened
    QCOMPARE(LocalConn, nullptr);
    QCOMPARE(readFile(folder.dbIni()), dbIniBefore);
}

// Drives one open dialog through each refusal in turn. The two start-up boxes come first, so the
// count of shown boxes goes 2, then 3 for the blank server, 4 for the password question answered
// No, 6 for the question plus the failed test, 7 for the failed OK and 8 for the help.
void TestStartup::dialogChecksKeepItOpen()
{
    StationFolder folder;
    writeDownDbIni(folder);
    const QByteArray dbIniBefore = readFile(folder.dbIni());
    qpos::test::FakeServices fake;
    fake.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::No);  // down -> the dialog

    QStringList steps;  // what held after each step, checked below
    ModalDriver driver([&](QDialog* d) {
        auto* dialog = qobject_cast<TfrmConServer*>(d);
        if (!dialog)
            return;
        Ui::TfrmConServer& ui = dialog->ui();
        // Notes the step, the number of boxes shown so far and whether the dialog is still
        // visible, as in "blank server:3:1". Strings are gathered instead of checked here so that
        // the callback always gets as far as the exit button.
        const auto record = [&](const QString& step) {
            steps << QStringLiteral("%1:%2:%3").arg(step).arg(fake.prompter.shown().size()).arg(dialog->isVisible());
        };

        // Blanks alone count as an empty field, so the click brings the message about the first
        // three fields and no connection is tried.
        ui.Edt_server->setText(QStringLiteral("   "));
        fake.prompter.answer(PromptAnswer::Ok);
        ui.btnTest->click();
        record(QStringLiteral("blank server"));

        // The blanks around the server must still be in the field after the failed OK: checking
        // the input may trim a copy, but not what the user sees.
        ui.Edt_server->setText(QStringLiteral(" ") + DownServer + QStringLiteral(" "));
        ui.Edt_pw->setText(QStringLiteral("  "));
        fake.prompter.answer(PromptAnswer::No);  // empty password? No: nothing is tested
        ui.btnTest->click();
        record(QStringLiteral("empty password, No"));

        fake.prompter.answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);  // Yes: tested, and it fails
        ui.btnTest->click();
        record(QStringLiteral("empty password, Yes"));

        // With a password typed the question is left out, so this click brings a single box, the
        // failed test.
        ui.Edt_pw->setText(QStringLiteral("x"));
        fake.prompter.answer(PromptAnswer::Ok);
        ui.btnOk->click();  // the test fails: nothing written, the dialog stays
        record(QStringLiteral("OK fails"));
        steps << ui.Edt_server->text();

        fake.prompter.answer(PromptAnswer::Ok);
        ui.btnHelp->click();
        ui.btnExit->click();
    });

    TMainDM dm;
    QCOMPARE(runStartup(dm, folder.path()), std::optional<int>(0));
    QVERIFY(driver.acted());
    QCOMPARE(steps, (QStringList{QStringLiteral("blank server:3:1"), QStringLiteral("empty password, No:4:1"),
                                 QStringLiteral("empty password, Yes:6:1"), QStringLiteral("OK fails:7:1"),
                                 QStringLiteral(" ") + DownServer + QStringLiteral(" ")}));
    const auto& shown = fake.prompter.shown();
    QCOMPARE(shown.size(), std::size_t(8));
    // Skips the two start-up boxes; what remains are the dialog's own, in the order of the clicks
    // above.
    const QStringList texts = fake.prompter.texts().mid(2);
    QCOMPARE(texts, (QStringList{QStringLiteral("前面三项不能为空！"), QStringLiteral("输入密码为空，确定吗？"),
                                 QStringLiteral("输入密码为空，确定吗？"), QStringLiteral("测试连接失败！"),
                                 QStringLiteral("测试连接失败！"),
                                 QStringLiteral("服务器名：请输入您所正确安装的SQL SERVER服务管理器的名称。     \r"
                                                "数据库名：请输入您想连接的数据库的名称，比如：TarnMan。      \r"
                                                "用  户  名：请输入您在该数据库上用户名称，一般来说是：sa。     \r"
                                                "用户密码：请输入该用户的密码，即您安装时用户sa的设置密码。   \r")}));
    for (std::size_t i = 2; i < shown.size(); ++i) {
        QCOMPARE(shown[i].caption, Caption);
        QCOMPARE(shown[i].icon, PromptIcon::Information);
    }
    // Index 3 is the first password question: 0 and 1 are the start-up boxes and 2 is the one
    // about the blank server.
    QCOMPARE(shown[3].buttons, PromptButtons::YesNo);
    QCOMPARE(readFile(folder.dbIni()), dbIniBefore);
    QVERIFY(!dm.ADOCnLocal);
}

// The kinds are handled by name in the test. "missing" has no branch there, because the station
// folder is made without a local database and simply stays that way.
void TestStartup::localDatabaseThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("wrong key") << "wrong key";
    QTest::newRow("missing") << "missing";
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("empty file") << "empty";
}

void TestStartup::localDatabaseThatCannotBeOpened()
{
    QFETCH(QString, kind);
    StationFolder folder(false);
    writeDownDbIni(folder);
    const QString file = LocalDatabasePath(folder.path());
    if (kind == QLatin1String("wrong key")) {
        createLocalDatabase(file, QByteArrayLiteral("AnotherKey1"));
    } else if (kind == QLatin1String("garbage")) {
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        // Large enough that the refusal cannot come from the file being too short, which the
        // "empty" row covers.
        writeFile(file, QByteArray(4096, 'x'));
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        writeFile(file, QByteArray());
    }
    const QByteArray before = readFile(file);

    qpos::test::FakeServices fake;
    // The third answer is for the box about the local database, which comes after the cashier has
    // already chosen stand-alone mode.
    fake.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Yes).answer(PromptAnswer::Ok);
    TMainDM dm;
    QCOMPARE(runStartup(dm, folder.path()), std::optional<int>(1));
    QCOMPARE(fake.prompter.texts().size(), 3);
    const auto& failed = fake.prompter.shown().back();
    QCOMPARE(failed.text, QStringLiteral("本地数据库打开错误！"));
    QCOMPARE(failed.caption, Caption);
    QCOMPARE(failed.icon, PromptIcon::Information);
    QVERIFY(!dm.ADOCnLocal);
    QCOMPARE(LocalConn, nullptr);
    QCOMPARE(readFile(file), before);  // never written over
    // The content check cannot tell a missing file from an empty one, so this one makes sure that
    // a failed start does not leave a new, empty database behind.
    QCOMPARE(QFileInfo::exists(file), kind != QLatin1String("missing"));
    // SQLite keeps a write-ahead log beside the database under this name; a failed opening must
    // not leave one.
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")));
}

void TestStartup::unreadableDbIniLineIsSkippedAndLeftAsItIs()
{
    // A line the profile functions cannot read is skipped: the rest of DB.ini still counts.
    StationFolder folder;
    // The unreadable line stands before DataBase on purpose: reading TarnMan below shows that the
    // reader went on after it and did not stop there.
    const QByteArray edited("[conn]\nServer=/nonexistent/x\nUser=sa\n\x01\x02 no key here\nDataBase=TarnMan\n");
    writeFile(folder.dbIni(), edited);
    qpos::test::FakeServices fake;
    fake.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Yes);

    TMainDM dm;
    QCOMPARE(runStartup(dm, folder.path()), std::nullopt);
    checkStandAloneQuestionAsked(fake.prompter);
    QCOMPARE(fake.prompter.shown().size(), std::size_t(2));
    QCOMPARE(dm.p_ConnectionString.host, QStringLiteral("/nonexistent/x"));
    QCOMPARE(dm.p_ConnectionString.user, QStringLiteral("sa"));
    QCOMPARE(dm.p_ConnectionString.database, QStringLiteral("TarnMan"));
    QVERIFY(!IsLinked);
    QVERIFY(dm.ADOCnLocal);
    // The start-up only reads DB.ini, so even the bytes of the unreadable line must be the same
    // afterwards.
    QCOMPARE(readFile(folder.dbIni()), edited);
}

// QTEST_MAIN supplies main() and the application object. The moc output has to be included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
