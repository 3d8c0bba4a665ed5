// The start-up against a real back office: DB.ini's four values (a scrambled password holding
// ; ' = and blanks) connect; the connection dialog tests and stores the settings, and the next
// start connects with what it stored.
#include "PgTestServer.h"
#include "StartupTestHelpers.h"
#include "TestDoubles.h"

#include "ProgramExit.h"
#include "ServerCalls.h"
#include "ui_untConServer.h"
#include "untConServer.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <optional>

using qpos::PromptAnswer;
using qpos::PromptIcon;
using qpos::test::PgTestServer;
using startup_test::ModalDriver;
using startup_test::StationFolder;

namespace {

std::optional<int> runStartup(TMainDM& dm, const QString& appPath)
{
    try {
        dm.DataModuleCreate(appPath);
    } catch (const qpos::ProgramExit& exit) {
        return exit.code;
    }
    return std::nullopt;
}

QString serverValue()
{
    return PgTestServer::socketDir() + QLatin1Char(',') + QString::number(PgTestServer::port());
}

QString currentUser(qpos::ServerConnection& server)
{
    return qpos::onServerThread(server, [&] {
        QSqlQuery q = server.exec(QStringLiteral("select current_user"));
        return q.next() ? q.value(0).toString() : QString();
    });
}

// A password that holds ; ' = and blanks and whose scrambled form ends in a blank, which DB.ini
// would lose at the end of a line.
QString passwordScramblingToATrailingBlank()
{
    QString password = QStringLiteral("pa ss;wo'rd =");
    const QString key = Station().dbIniKey;
    for (;;) {
        const int nibble = key.at(password.size() % key.size()).unicode() & 0xF;
        if (nibble != 0)
            return password + QChar(0x20 | nibble);
        password += QLatin1Char('x');
    }
}

} // namespace

class TestPgStartup : public QObject {
    Q_OBJECT
private slots:
    void init() { ResetStationState(); }
    void cleanup() { setStation(StationConfig::defaults()); }

    void dbIniPasswordConnects_data();
    void dbIniPasswordConnects();
    void dialogTestsAndStoresTheTypedSettings();
    void okKeepsTheOldSettingsWhenDbIniCannotBeWritten();
};

void TestPgStartup::dbIniPasswordConnects_data()
{
    QTest::addColumn<QString>("typed");          // the password as DB.ini was given it
    QTest::addColumn<bool>("writtenByHand");     // scrambled and written as an older station did
    QTest::newRow("; ' = and blanks, as an older station wrote it") << "p ;a' =s s" << true;
    QTest::newRow("; ' = and blanks") << "p ;a' =s s" << false;
    QTest::newRow("typed with blanks around") << "  pw; '= x  " << false;
    QTest::newRow("scrambles to a trailing blank") << passwordScramblingToATrailingBlank() << false;
}

void TestPgStartup::dbIniPasswordConnects()
{
    QFETCH(QString, typed);
    QFETCH(bool, writtenByHand);
    PgTestServer db;
    const qpos::ServerSettings role = db.createRole(typed.trimmed());
    StationFolder folder;
    if (writtenByHand) {
        qpos::IniFile ini(folder.dbIni());
        ini.writeString(QStringLiteral("conn"), QStringLiteral("Server"), serverValue());
        ini.writeString(QStringLiteral("conn"), QStringLiteral("User"), role.user);
        ini.writeString(QStringLiteral("conn"), QStringLiteral("PassWord"),
                        EncryptStr(typed, QStringLiteral("0"), QString()));
        ini.writeString(QStringLiteral("conn"), QStringLiteral("DataBase"), db.databaseName());
        ini.save();
    } else {
        WriteDbIni(folder.dbIni(), DbIniValues{serverValue(), role.user, typed, db.databaseName()});
    }

    qpos::test::FakeServices fake;  // no box may appear
    const auto noDialog = ModalDriver::refuseAny();
    TMainDM dm;
    QCOMPARE(runStartup(dm, folder.path()), std::nullopt);
    QCOMPARE(fake.prompter.shown().size(), std::size_t(0));
    QVERIFY(IsLinked);
    QVERIFY(dm.ADOCnServer.isOpen());
    QCOMPARE(ServerConn, &dm.ADOCnServer);
    QCOMPARE(currentUser(dm.ADOCnServer), role.user);
    QCOMPARE(dm.p_ConnectionString.port, PgTestServer::port());
    QVERIFY(dm.ADOCnLocal);
}

void TestPgStartup::dialogTestsAndStoresTheTypedSettings()
{
    PgTestServer db;
    const QString password = QStringLiteral("se;cr'et = pw");
    const qpos::ServerSettings role = db.createRole(password);
    StationFolder folder;
    // The settings a shop had before: the right server, a password that no longer holds.
    WriteDbIni(folder.dbIni(), DbIniValues{serverValue(), role.user, QStringLiteral("old"), db.databaseName()});

    const QString typedServer = QStringLiteral(" ") + serverValue() + QStringLiteral(" ");
    const QString typedDatabase = QStringLiteral(" ") + db.databaseName();
    const QString typedUser = role.user + QStringLiteral("  ");
    const QString typedPassword = QStringLiteral("  ") + password + QStringLiteral(" ");
    {
        qpos::test::FakeServices fake;
        fake.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::No);  // down -> the dialog
        bool testedOk = false;
        ModalDriver driver([&](QDialog* d) {
            auto* dialog = qobject_cast<TfrmConServer*>(d);
            if (!dialog)
                return;
            Ui::TfrmConServer& ui = dialog->ui();
            ui.Edt_server->setText(typedServer);
            ui.Edt_db->setText(typedDatabase);
            ui.Edt_user->setText(typedUser);
            ui.Edt_pw->setText(typedPassword);
            fake.prompter.answer(PromptAnswer::Ok);
            ui.btnTest->click();
            testedOk = fake.prompter.texts().value(2) == QStringLiteral("测试连接成功！") && dialog->isVisible();
            ui.btnOk->click();  // no message; the dialog closes and the loop connects
        });

        TMainDM dm;
        QCOMPARE(runStartup(dm, folder.path()), std::nullopt);
        QVERIFY(driver.acted());
        QVERIFY(testedOk);
        QCOMPARE(fake.prompter.texts().size(), 3);  // no further message after OK
        QVERIFY(IsLinked);
        QCOMPARE(currentUser(dm.ADOCnServer), role.user);
        // The data module took the tested, trimmed settings.
        QCOMPARE(dm.p_ConnectionString.host, PgTestServer::socketDir());
        QCOMPARE(dm.p_ConnectionString.database, db.databaseName());
        QCOMPARE(dm.p_ConnectionString.user, role.user);
        QCOMPARE(dm.p_ConnectionString.password, password);
    }

    // DB.ini holds the texts as typed, the password scrambled.
    const DbIniValues stored = ReadDbIni(folder.dbIni());
    QCOMPARE(stored.server, typedServer);
    QCOMPARE(stored.database, typedDatabase);
    QCOMPARE(stored.user, typedUser);
    QCOMPARE(stored.password, typedPassword);
    QFile file(folder.dbIni());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!QString::fromUtf8(file.readAll()).contains(password));

    // The next start connects with them, without a word.
    ResetStationState();
    qpos::test::FakeServices fake;
    const auto noDialog = ModalDriver::refuseAny();
    TMainDM next;
    QCOMPARE(runStartup(next, folder.path()), std::nullopt);
    QCOMPARE(fake.prompter.shown().size(), std::size_t(0));
    QVERIFY(IsLinked);
    QCOMPARE(currentUser(next.ADOCnServer), role.user);
}

void TestPgStartup::okKeepsTheOldSettingsWhenDbIniCannotBeWritten()
{
    PgTestServer db;
    const qpos::ServerSettings role = db.createRole(QStringLiteral("pw"));
    StationFolder folder;
    QVERIFY(QDir().mkpath(folder.dbIni()));  // a folder where the file should be: unreadable, unwritable

    qpos::test::FakeServices fake;
    // The read error, then down -> the dialog.
    fake.prompter.answer(PromptAnswer::Ok).answer(PromptAnswer::Ok).answer(PromptAnswer::No);
    bool openAfterOk = false;
    ModalDriver driver([&](QDialog* d) {
        auto* dialog = qobject_cast<TfrmConServer*>(d);
        if (!dialog)
            return;
        Ui::TfrmConServer& ui = dialog->ui();
        ui.Edt_server->setText(serverValue());
        ui.Edt_db->setText(db.databaseName());
        ui.Edt_user->setText(role.user);
        ui.Edt_pw->setText(QStringLiteral("pw"));
        fake.prompter.answer(PromptAnswer::Ok);
        ui.btnOk->click();  // the test connects, the write fails
        openAfterOk = dialog->isVisible();
        ui.btnExit->click();
    });

    TMainDM dm;
    QCOMPARE(runStartup(dm, folder.path()), std::optional<int>(0));
    QVERIFY(driver.acted());
    QVERIFY(openAfterOk);
    const auto& shown = fake.prompter.shown();
    QCOMPARE(shown.size(), std::size_t(4));
    QVERIFY2(shown[0].text.contains(QStringLiteral("DB.ini")), qPrintable(shown[0].text));
    QVERIFY2(shown[3].text.contains(QStringLiteral("DB.ini")), qPrintable(shown[3].text));
    QCOMPARE(shown[3].icon, PromptIcon::Stop);
    // The data module kept what it had: the empty settings of the unreadable file.
    QCOMPARE(dm.p_ConnectionString.user, QString());
    QCOMPARE(dm.p_ConnectionString.database, QString());
    QVERIFY(!IsLinked);
    QVERIFY(!dm.ADOCnLocal);
}

QTEST_MAIN(TestPgStartup)
#include "tst_pg_startup.moc"
