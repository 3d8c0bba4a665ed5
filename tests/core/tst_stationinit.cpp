// Station.ini and the station-init tool that prepares a station folder.
#include "FolderState.h"
#include "IniFile.h"
#include "LocalDatabase.h"
#include "LocalSchema.h"
#include "LocalTables.h"
#include "PasswordHash.h"
#include "LockHolder.h"
#include "StationConfig.h"
#include "StationFolderLock.h"
#include "StationSettings.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The exit code stays -1 when the tool did not start, ran too long or crashed. The tests expect 0
// to 3, so such a run cannot be taken for an expected refusal.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built station-init as a separate process, so exit codes, messages and file modes are
// those a shop would get. The output is left empty when the run did not end normally.
Run stationInit(const QStringList& args, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral(QPOS_BINARY_DIR "/station-init"), args);
    process.write(input);
    // Closing the channel gives the tool an end of file after the input. Without it a run that
    // reads standard input could wait until the time limit.
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // The messages contain Chinese text, so the bytes are decoded as UTF-8 and not by the locale
    // the test happens to run in.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Only the permission bits are kept, so the results compare directly with octal values such as
// 0600. A path that cannot be examined gives -1, which matches no mode.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// Gives an empty array for a file that cannot be opened, so a comparison with known bytes also
// fails when the file has vanished.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file and leaves its mode to the umask. A failed check in here ends this
// helper but not the calling test.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

} // namespace

class TestStationInit : public QObject {
    Q_OBJECT

private slots:
    // Some tests put their own configuration into the global station state; the next test has to
    // start from the defaults again.
    void cleanup() { setStation(StationConfig::defaults()); }

    void configDefaultsWhenMissing();
    void configWrittenAndReadBack();
    void configCustomValues();
    void configMalformed_data();
    void configMalformed();

    void createsStationFolder();
    void createsWithoutStationNumber();
    void usesTheKeyOfAnExistingStationIni();
    void refusesToOverwrite();
    void rejectsBadArguments_data();
    void rejectsBadArguments();
    void stockSqliteCannotReadTheDatabase();
    void writesDbIni();
    void existingLocalDatabaseMadePrivate();
    void setsAReceiptPrinterThatPrintsIntoAFile();
    void setsTheUnlockCodeAsAHash();
    void leavesARunningStationsFolderAlone_data();
    void leavesARunningStationsFolderAlone();
};

// A folder without Station.ini is no error: loading gives the built-in values. These checks pin
// them, because a station without the file depends on them, above all on the two keys that its
// DB.ini and local database were written with.
void TestStationInit::configDefaultsWhenMissing()
{
    QTemporaryDir dir;
    const StationConfig c = StationConfig::load(dir.path() + QLatin1Char('/'));
    QCOMPARE(c.dbIniKey, QStringLiteral("QuorvelPosDbIniScramKeyX"));
    QCOMPARE(c.dbIniKey.size(), 24);
    QCOMPARE(c.localDbKey.size(), 11);
    QCOMPARE(c.defaultServer, QStringLiteral("192.168.1.100"));
    QCOMPARE(c.defaultPort, 5432);
    QCOMPARE(c.sslMode, QStringLiteral("require"));
    QVERIFY(c.sslRootCert.isEmpty());
    QCOMPARE(c.passwordHashIterations, 600000);   // the work factor recommended today
    QCOMPARE(c.saleCallTimeoutMs, 15000);         // the back office's command time-out
    QVERIFY(c.unlockCodeHash.isEmpty() && c.sharedPrinterQueue.isEmpty() && c.reportPrinter.isEmpty());
    // Port names are matched without regard to case. They count from 1 while the device files
    // count from 0, so LPT2 is lp1 and Com4 is ttyS3.
    QCOMPARE(c.devicePath(QStringLiteral("lpt1")), QStringLiteral("/dev/usb/lp0"));
    QCOMPARE(c.devicePath(QStringLiteral("LPT2")), QStringLiteral("/dev/usb/lp1"));
    QCOMPARE(c.devicePath(QStringLiteral("Com4")), QStringLiteral("/dev/ttyS3"));
    // A port outside the default table gives an empty path, not a guessed device;
    // configCustomValues shows that a station can add COM5 itself.
    QVERIFY(c.devicePath(QStringLiteral("COM5")).isEmpty());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Station.ini"))));   // loading never writes
}

void TestStationInit::configWrittenAndReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Station.ini"));
    QVERIFY(StationConfig::writeNew(path));
    // The file holds the station's keys, so nobody but its owner may read it.
    QCOMPARE(modeOf(path), 0600);
    const StationConfig c = StationConfig::loadFile(path);
    const StationConfig d = StationConfig::defaults();
    // Keys of its own, never the built-in ones, and another new station gets others again.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    // Both keys are lower-case hexadecimal text: 32 digits stand for 16 bytes and 64 digits for 32
    // bytes.
    QVERIFY(hex.match(c.dbIniKey).hasMatch() && c.dbIniKey.size() == 32);
    QVERIFY(hex.match(QString::fromLatin1(c.localDbKey)).hasMatch() && c.localDbKey.size() == 64);
    QVERIFY(c.dbIniKey != d.dbIniKey);
    QVERIFY(c.localDbKey != d.localDbKey);
    // A second file shows that the keys are made anew for each station; comparing with the
    // defaults alone would also pass for one other fixed key.
    const QString other = dir.filePath(QStringLiteral("Other.ini"));
    QVERIFY(StationConfig::writeNew(other));
    QVERIFY(StationConfig::loadFile(other).localDbKey != c.localDbKey);
    QVERIFY(StationConfig::loadFile(other).dbIniKey != c.dbIniKey);
    // Apart from the keys a new file has to say what the defaults say, so writing Station.ini does
    // not change how the station behaves.
    QCOMPARE(c.ports, d.ports);
    QCOMPARE(c.defaultServer, d.defaultServer);
    QCOMPARE(c.passwordHashIterations, d.passwordHashIterations);
    // The link's settings stand in a new station's file, the CA file's key ready to be filled in.
    QVERIFY(contents(path).contains("SslMode=require\n") && contents(path).contains("SslRootCert=\n"));
    // written out, so that a shop sees where to shorten it
    QVERIFY(contents(path).contains("SaleCallTimeoutMs=15000"));
    QCOMPARE(c.saleCallTimeoutMs, 15000);

    // an existing file is left alone
    writeFile(path, "[Server]\nDefaultServer=10.1.1.1\n");
    // Replacing an existing file would lose the key that its local database is encrypted with, so
    // writeNew has to refuse and say so.
    QVERIFY(!StationConfig::writeNew(path));
    QCOMPARE(contents(path), QByteArray("[Server]\nDefaultServer=10.1.1.1\n"));
}

// Covers a hand-edited file: section and key names in any case, a mapped port emptied, a port
// added and a value left out. What the file does not name keeps its default, as DefaultServer and
// COM1 do here.
void TestStationInit::configCustomValues()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Station.ini")),
              "[security]\n"
              "dbinikey=AbcdefghijklmnopqrstuvwX\n"
              "LocalDbKey=k;e,y=\"x y\"\n"
              "PasswordHashIterations=50000\n"
              "[Server]\n"
              "DefaultPort=6543\n"
              "SslMode=Require\n"
              "SaleCallTimeoutMs=1500\n"
              "[Ports]\n"
              "lpt1=/dev/usb/lp7\n"
              "COM2=\n"
              "COM5=/dev/ttyUSB0\n"
              "[Printers]\n"
              "SharedPrinterQueue=receipt-1\n");
    const StationConfig c = StationConfig::load(dir.path());   // without the trailing '/'
    QCOMPARE(c.dbIniKey, QStringLiteral("AbcdefghijklmnopqrstuvwX"));
    // Everything after the first '=' belongs to the value, with semicolon, comma, further '=' and
    // quotes taken as they stand. A reader that treated any of them as syntax would yield another
    // key, and the database would not open.
    QCOMPARE(c.localDbKey, QByteArray("k;e,y=\"x y\""));
    QCOMPARE(c.passwordHashIterations, 50000);
    QCOMPARE(c.defaultPort, 6543);
    // The file says "Require"; the mode is turned to lower case when it is loaded.
    QCOMPARE(c.sslMode, QStringLiteral("require"));
    QCOMPARE(c.saleCallTimeoutMs, 1500);
    QCOMPARE(c.defaultServer, QStringLiteral("192.168.1.100"));   // absent: the default
    QCOMPARE(c.devicePath(QStringLiteral("LPT1")), QStringLiteral("/dev/usb/lp7"));
    QVERIFY(c.devicePath(QStringLiteral("COM2")).isEmpty());        // empty: not mapped
    QCOMPARE(c.devicePath(QStringLiteral("com5")), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(c.devicePath(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(c.sharedPrinterQueue, QStringLiteral("receipt-1"));

    // With no key given, EncryptStr takes the one of the current station. The scrambled texts can
    // only be equal if setStation has put the new key in force.
    setStation(c);
    QCOMPARE(Station().dbIniKey, QStringLiteral("AbcdefghijklmnopqrstuvwX"));
    QCOMPARE(EncryptStr(QStringLiteral("pw"), QStringLiteral("0"), QString()),
             EncryptStr(QStringLiteral("pw"), QStringLiteral("0"), c.dbIniKey));
}

// Each row is a file with one fault, while the settings it does not name are the defaults, so the
// exception can come from that fault alone. Several rows sit beside valid values used elsewhere: a
// deadline of 1500 loads, 100 and 60001 do not.
void TestStationInit::configMalformed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not key=value") << QByteArray("[Security]\nDbIniKey\n");
    QTest::newRow("empty scrambler key") << QByteArray("[Security]\nDbIniKey=\n");
    QTest::newRow("empty database key") << QByteArray("[Security]\nLocalDbKey=\n");
    QTest::newRow("plain unlock code") << QByteArray("[Security]\nUnlockCodeHash=1234\n");
    QTest::newRow("iterations not a number") << QByteArray("[Security]\nPasswordHashIterations=20k\n");
    QTest::newRow("iterations zero") << QByteArray("[Security]\nPasswordHashIterations=0\n");
    QTest::newRow("port too large") << QByteArray("[Server]\nDefaultPort=70000\n");
    QTest::newRow("unknown sslmode") << QByteArray("[Server]\nSslMode=sometimes\n");
    // verify-full checks the server's certificate against a CA, so without a CA file the mode
    // could not do its work and the configuration is refused when it is read.
    QTest::newRow("verify-full without the CA") << QByteArray("[Server]\nSslMode=verify-full\n");
    QTest::newRow("relative CA file") << QByteArray("[Server]\nSslMode=verify-full\nSslRootCert=ca.crt\n");
    // The path is absolute, but a blank and an option follow it. The value is refused as a whole
    // and not cut off at the blank.
    QTest::newRow("CA file with an option") << QByteArray("[Server]\nSslRootCert=/ca.crt sslmode=disable\n");
    QTest::newRow("sales screen deadline too short") << QByteArray("[Server]\nSaleCallTimeoutMs=100\n");
    QTest::newRow("sales screen deadline not a number") << QByteArray("[Server]\nSaleCallTimeoutMs=3s\n");
    QTest::newRow("sales screen deadline too long") << QByteArray("[Server]\nSaleCallTimeoutMs=60001\n");
    QTest::newRow("not a port name") << QByteArray("[Ports]\nPRN=/dev/usb/lp0\n");
    QTest::newRow("relative device") << QByteArray("[Ports]\nCOM1=ttyS0\n");
}

void TestStationInit::configMalformed()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Station.ini")), text);
    // One bad line makes the whole load fail. Falling back to a default without a word could, for
    // example, have the station use the wrong key.
    QVERIFY_THROWS_EXCEPTION(qpos::IniError, StationConfig::load(dir.path() + QLatin1Char('/')));
}

void TestStationInit::createsStationFolder()
{
    // The tool inherits this umask, under which an ordinary new file gets mode 0644. A mode of
    // 0600 below therefore comes from the tool itself and not from a strict umask of whoever runs
    // the test.
    const mode_t umaskBefore = ::umask(022);   // the usual one: new files readable by everyone
    // A failed check returns from the test early; the guard puts the old umask back on that path
    // too.
    auto restoreUmask = qScopeGuard([&] { ::umask(umaskBefore); });
    QTemporaryDir dir;
    // The folder does not exist yet, so this also covers the tool making it.
    const QString station = dir.filePath(QStringLiteral("station"));
    writeFile(dir.filePath(QStringLiteral("marker")), "x");   // the parent exists, the folder does not
    const Run run = stationInit({station, QStringLiteral("--pos-no"), QStringLiteral("07")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    const QString ini = station + QStringLiteral("/Station.ini");
    QCOMPARE(modeOf(ini), 0600);
    const StationConfig config = StationConfig::load(station);
    const QString dbPath = LocalDatabasePath(station + QLatin1Char('/'));
    QVERIFY(QFileInfo(dbPath).isFile());
    QVERIFY(!QFileInfo::exists(station + QStringLiteral("/DB.ini")));   // left to the connection dialog

    QCOMPARE(modeOf(dbPath), 0600);
    // Opens the database with the key read from the new Station.ini, which proves that the two
    // files the tool wrote belong together.
    qpos::LocalDatabase db(dbPath, config.localDbKey);
    // The row must exist before it is dereferenced; it does because the tool was run with
    // --pos-no, while createsWithoutStationNumber shows that no row is made otherwise.
    SettingTable(db).save(*SettingTable(db).first());   // a write: the log files appear beside the database
    QCOMPARE(modeOf(dbPath + QStringLiteral("-wal")), 0600);
    QCOMPARE(modeOf(dbPath + QStringLiteral("-shm")), 0600);
    for (const QString& table : LocalTableNames())
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ?"),
                           {table}).toInt(), 1);
    const std::optional<SettingRow> setting = SettingTable(db).first();
    QVERIFY(setting);
    QCOMPARE(setting->Pos_NO, QStringLiteral("07"));
    // The settings dialog shows what the new till does: each device and the print mode it runs with
    // (no printer, no display, printing while scanning) stored as its list names it.
    QCOMPARE(setting->PrintMode, LoadStr(msgid::PrintOnScanText));
    // The stored texts must be entries of the lists the settings dialog offers, or the dialog
    // could not show the current choice.
    QVERIFY(station_settings::printModes().contains(setting->PrintMode));
    QVERIFY(station_settings::billPrinterTypes().contains(setting->BillPrinterType));
    QVERIFY(station_settings::billPrinterPorts().contains(setting->BillPrinterInterface));
    QCOMPARE(setting->CustomerScreenType, LoadStr(msgid::NoDevice));
    QVERIFY(station_settings::customerScreenPorts().contains(setting->CustomerScreenInterface));
    // A new till can sell at once: every function key set, each one a key character of its own (a
    // digit or "." would take over barcode entry, a shared key would hide a mode).
    const QStringList keys{setting->Key_Quantity, setting->Key_Price, setting->Key_SelfDefCode, setting->Key_Undo,
                           setting->Key_Zap, setting->Key_Discount, setting->Key_HangUp, setting->Key_GoodsReturn,
                           setting->Key_Present, setting->Key_CheckOut, setting->Key_OpenMoneyBox,
                           setting->Key_MemberCard, setting->Key_CounterNO, setting->Key_ChangePassword,
                           setting->Key_MyLocate, setting->Key_Zzzs, setting->Key_Department, setting->Key_huanhuo};
    for (const QString& key : keys) {
        QCOMPARE(key.size(), 1);
        QVERIFY2(LoadStr(msgid::KeyChars).contains(key), qPrintable(key));
        // Counts the key among all of them, so a result of 1 means no other function shares it.
        QCOMPARE(keys.count(key), 1);
    }
    // The save above must have changed the one row and not added another.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from Setting")).toInt(), 1);
    QVERIFY_THROWS_EXCEPTION(qpos::LocalDbError, qpos::LocalDatabase(dbPath, QByteArrayLiteral("wrong-key")));
}

// An existing folder with a DB.ini is accepted: only a local database already there stops the
// tool. Without --pos-no it makes the database but no Setting row.
void TestStationInit::createsWithoutStationNumber()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("DB.ini")), "[conn]\nServer=db1\n");
    const Run run = stationInit({dir.path()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    qpos::LocalDatabase db(LocalDatabasePath(dir.path()), StationConfig::load(dir.path()).localDbKey);
    QVERIFY(!SettingTable(db).first());   // the settings dialog makes the row later
    QCOMPARE(contents(dir.filePath(QStringLiteral("DB.ini"))), QByteArray("[conn]\nServer=db1\n"));
}

// The shop's file names nothing but the database key. The tool has to encrypt the new database
// with that key and leave the file alone, not complete it or write keys of its own.
void TestStationInit::usesTheKeyOfAnExistingStationIni()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Station.ini"));
    writeFile(ini, "[Security]\nLocalDbKey=ShopOwnKey1\n");
    const Run run = stationInit({dir.path(), QStringLiteral("--pos-no"), QStringLiteral("02")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(contents(ini), QByteArray("[Security]\nLocalDbKey=ShopOwnKey1\n"));   // not rewritten
    const QString dbPath = LocalDatabasePath(dir.path());
    qpos::LocalDatabase db(dbPath, QByteArrayLiteral("ShopOwnKey1"));
    QCOMPARE(SettingTable(db).first()->Pos_NO, QStringLiteral("02"));
    // The built-in key must fail. Had the tool ignored the file and used the default, the opening
    // just above would have failed and this one would succeed.
    QVERIFY_THROWS_EXCEPTION(qpos::LocalDbError, qpos::LocalDatabase(dbPath, StationConfig::defaults().localDbKey));
}

void TestStationInit::refusesToOverwrite()
{
    QTemporaryDir dir;
    QCOMPARE(stationInit({dir.path(), QStringLiteral("--pos-no"), QStringLiteral("01")}).exitCode, 0);
    const QString dbPath = LocalDatabasePath(dir.path());
    {
        qpos::LocalDatabase db(dbPath, StationConfig::load(dir.path()).localDbKey);
        RetailMRow sale;
        sale.JvdFlow_no = QStringLiteral("0126040000053");
        RetailMTable(db).append(sale);   // an unsent sale that must survive
    }
    const QByteArray before = contents(dbPath);
    const QByteArray iniBefore = contents(dir.filePath(QStringLiteral("Station.ini")));

    const Run again = stationInit({dir.path(), QStringLiteral("--pos-no"), QStringLiteral("05")});
    // Code 2 stands for a local database that is already there, apart from 1 for bad arguments and
    // 3 for a folder in use.
    QCOMPARE(again.exitCode, 2);
    QVERIFY2(again.err.contains(dbPath) && again.err.contains(QStringLiteral("已存在")), qPrintable(again.err));
    QCOMPARE(contents(dbPath), before);
    QCOMPARE(contents(dir.filePath(QStringLiteral("Station.ini"))), iniBefore);

    // also when Station.ini went missing: nothing is written
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("Station.ini"))));
    // A new Station.ini would get new random keys that cannot open the old database, so the tool
    // must notice the database before it writes any file.
    QCOMPARE(stationInit({dir.path()}).exitCode, 2);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Station.ini"))));
    QCOMPARE(contents(dbPath), before);
}

// The rows leave out the folder, which the test puts in front. A station number has to be two
// digits: "07" works elsewhere, "1" and "ab" are refused.
void TestStationInit::rejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no folder") << QStringList{};
    QTest::newRow("one digit") << QStringList{QStringLiteral("--pos-no"), QStringLiteral("1")};
    QTest::newRow("letters") << QStringList{QStringLiteral("--pos-no"), QStringLiteral("ab")};
    QTest::newRow("missing number") << QStringList{QStringLiteral("--pos-no")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--force")};
}

void TestStationInit::rejectsBadArguments()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString station = dir.filePath(QStringLiteral("s"));
    // The "no folder" row has to reach the tool without any argument, so an empty list stays
    // empty.
    if (!args.isEmpty())
        args.prepend(station);
    const Run run = stationInit(args);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!run.err.isEmpty());
    // The arguments have to be checked before anything is created; a refused call must not leave a
    // half-made station folder.
    QVERIFY(!QFileInfo::exists(station));   // nothing made
}

void TestStationInit::stockSqliteCannotReadTheDatabase()
{
    QTemporaryDir dir;
    QCOMPARE(stationInit({dir.path(), QStringLiteral("--pos-no"), QStringLiteral("01")}).exitCode, 0);
    const QString dbPath = LocalDatabasePath(dir.path());
    const QByteArray head = contents(dbPath).left(16);
    // Guards the next check: a missing or empty file would differ from the SQLite header as well
    // and pass for an encrypted one.
    QCOMPARE(head.size(), 16);
    // The length is passed because the header's sixteenth byte is a NUL, at which a plain C string
    // would end.
    QVERIFY(head != QByteArray("SQLite format 3\0", 16));   // not a plain database file
    // An unencrypted SQLite file keeps the table definitions as readable text, so a table name in
    // the bytes would show that pages were left in the clear.
    QVERIFY(!contents(dbPath).contains("RetailM"));          // not even the table names show

    // The checks above do not need the external tool, so they run even where the rest is skipped.
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty())
        QSKIP("the stock sqlite3 tool is not installed");
    QProcess process;
    process.start(sqlite3, {dbPath, QStringLiteral("select count(*) from sqlite_master;")});
    QVERIFY(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY(process.exitCode() != 0);
    // The wording depends on the installed sqlite3, so either of the two messages is accepted.
    QVERIFY2(err.contains(QStringLiteral("not a database")) || err.contains(QStringLiteral("encrypted")),
             qPrintable(err));
}

void TestStationInit::writesDbIni()
{
    QTemporaryDir dir;
    // Holds the characters an ini file or an argument list might mishandle: semicolon, comma,
    // quote, equals sign, blanks and Chinese text.
    const QString password = QStringLiteral("p;w,\"d= 密 码");
    // The values follow the option in a fixed order: server with port, database, user, password.
    const Run run = stationInit({dir.path(), QStringLiteral("--write-dbini"), QStringLiteral("127.0.0.1,55433"),
                                 QStringLiteral("qpos_demo"), QStringLiteral("station"), password});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString path = dir.filePath(QStringLiteral("DB.ini"));
    QCOMPARE(modeOf(path), 0600);
    QVERIFY(!contents(path).contains(password.toUtf8()));   // never in the clear
    const qpos::IniFile ini = qpos::IniFile::load(path);
    QCOMPARE(ini.readString(QStringLiteral("conn"), QStringLiteral("Server")), QStringLiteral("127.0.0.1,55433"));
    QCOMPARE(ini.readString(QStringLiteral("conn"), QStringLiteral("DataBase")), QStringLiteral("qpos_demo"));
    QCOMPARE(ini.readString(QStringLiteral("conn"), QStringLiteral("User")), QStringLiteral("station"));
    // Has to come before EncryptStr, which takes the scrambler key from the current station when
    // none is given. With another key in force the text would not turn back into the password.
    setStation(StationConfig::load(dir.path()));
    // The second argument gives the direction: "0" scrambles, as in the other tests, and "1" turns
    // the text back.
    QCOMPARE(EncryptStr(ini.readString(QStringLiteral("conn"), QStringLiteral("PassWord")), QStringLiteral("1"),
                        QString()),
             password);
    QVERIFY(!QFileInfo::exists(LocalDatabasePath(dir.path())));   // only DB.ini was asked for

    // The connection dialog's writer keeps it private too, also over a file others could read.
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // Rewriting must narrow the mode of the existing file. Writing into it in the usual way would
    // keep the 0644 set just before.
    WriteDbIni(path, DbIniValues{QStringLiteral("db2"), QStringLiteral("station"), password, QStringLiteral("qpos")});
    QCOMPARE(modeOf(path), 0600);
}

// A local database that an earlier version left readable by others is made private when opened.
void TestStationInit::existingLocalDatabaseMadePrivate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZelkPos.Dll"));
    createLocalDatabase(path, QByteArrayLiteral("k1"));
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // The opening itself has to change the mode; nothing else touches the file between the chmod
    // and the check.
    qpos::LocalDatabase db(path, QByteArrayLiteral("k1"));
    QCOMPARE(modeOf(path), 0600);
}

// The printer option works on a station that is already set up: it maps LPT1 to the given file in
// Station.ini and changes the printer columns of the existing Setting row.
void TestStationInit::setsAReceiptPrinterThatPrintsIntoAFile()
{
    QTemporaryDir dir;
    QCOMPARE(stationInit({dir.path(), QStringLiteral("--pos-no"), QStringLiteral("05")}).exitCode, 0);
    const QString capture = dir.filePath(QStringLiteral("receipt-printer.bin"));
    const Run run = stationInit({dir.path(), QStringLiteral("--receipt-printer"), QStringLiteral("通用"), capture});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    const StationConfig config = StationConfig::load(dir.path());
    // LPT1 leads to /dev/usb/lp0 by default, so getting the capture path back shows that the
    // mapping was written to Station.ini.
    QCOMPARE(config.devicePath(QStringLiteral("lpt1")), capture);
    QCOMPARE(modeOf(dir.filePath(QStringLiteral("Station.ini"))), 0600);
    QVERIFY(QFileInfo(capture).isFile());
    QCOMPARE(modeOf(capture), 0600);   // it holds the sales printed
    qpos::LocalDatabase db(LocalDatabasePath(dir.path()), config.localDbKey);
    const std::optional<SettingRow> row = SettingTable(db).first();
    QVERIFY(row);
    QCOMPARE(row->Pos_NO, QStringLiteral("05")); // the rest of the row stays
    QCOMPARE(row->BillPrinterType, QStringLiteral("通用"));
    QCOMPARE(row->BillPrinterInterface, QStringLiteral("LPT1"));

    // The type has to be one the tool knows; another counts as a bad argument and gives exit code
    // 1.
    QCOMPARE(stationInit({dir.path(), QStringLiteral("--receipt-printer"), QStringLiteral("EPSON"), capture}).exitCode, 1);

    // A capture file made readable to all before is kept, and made the station's own.
    QVERIFY(QFile::setPermissions(capture, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // Running the option again with the same values is allowed and has to bring the widened mode
    // back to 0600.
    QCOMPARE(stationInit({dir.path(), QStringLiteral("--receipt-printer"), QStringLiteral("通用"), capture}).exitCode, 0);
    QCOMPARE(modeOf(capture), 0600);
}


void TestStationInit::setsTheUnlockCodeAsAHash()
{
    QTemporaryDir dir;
    // The code is sent on standard input and not as an argument. As in stationInit, -1 stands for
    // a run that did not end normally, so it cannot equal the expected 0.
    const auto run = [&dir](const QByteArray& input) {
        QProcess process;
        process.start(QStringLiteral(QPOS_BINARY_DIR "/station-init"), {dir.path(), QStringLiteral("--unlock-code")});
        process.write(input);
        process.closeWriteChannel();
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    QCOMPARE(run("834251\n"), 0);
    const QString path = dir.filePath(QStringLiteral("Station.ini"));
    QCOMPARE(modeOf(path), 0600);
    // Station.ini may hold a hash of the code but not its digits.
    QVERIFY(!contents(path).contains("834251"));
    const StationConfig config = StationConfig::load(dir.path() + QLatin1Char('/'));
    // Checked through verify and not against a fixed text, so the test does not depend on how the
    // hash is written.
    QVERIFY(qpos::password_hash::verify(QStringLiteral("834251"), config.unlockCodeHash));
    QVERIFY(!config.localDbKey.isEmpty());   // the station's own keys were written with it

    // No code is a valid state: the line is read, the stored hash removed and the run still ends
    // with 0.
    QCOMPARE(run("\n"), 0);   // an empty line takes the code away
    QVERIFY(StationConfig::load(dir.path() + QLatin1Char('/')).unlockCodeHash.isEmpty());
}

// The last column is the exit code of the same call once the folder is free. It is 2 for setting
// up again, since the database then already exists, and 0 for the changes a finished station
// accepts.
void TestStationInit::leavesARunningStationsFolderAlone_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCodeOnceFree");
    QTest::newRow("set up again") << QStringList{QStringLiteral("--pos-no"), QStringLiteral("02")} << QByteArray() << 2;
    // Here "-" stands where writesDbIni passes the password, and a line is sent on standard input.
    QTest::newRow("DB.ini") << QStringList{QStringLiteral("--write-dbini"), QStringLiteral("127.0.0.1,55433"),
                                           QStringLiteral("qpos_demo"), QStringLiteral("station"), QStringLiteral("-")}
                            << QByteArray("secret\n") << 0;
    QTest::newRow("unlock code") << QStringList{QStringLiteral("--unlock-code")} << QByteArray("834251\n") << 0;
    // The empty last argument is a placeholder; the test replaces it with a path, because its
    // temporary folders do not exist yet when the rows are made.
    QTest::newRow("receipt printer") << QStringList{QStringLiteral("--receipt-printer"), QStringLiteral("通用"), QString()}
                                     << QByteArray() << 0;
}

// While a station runs in the folder (another process holds its lock) station-init changes nothing
// there and says why; once the station is gone it does its work.
void TestStationInit::leavesARunningStationsFolderAlone()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCodeOnceFree);
    QTemporaryDir dir;
    // The printer's capture file goes into a second folder, so it cannot show up in the comparison
    // of the station folder.
    QTemporaryDir elsewhere;
    if (args.last().isEmpty())
        args.last() = elsewhere.filePath(QStringLiteral("paper.bin"));
    QCOMPARE(stationInit({dir.path(), QStringLiteral("--pos-no"), QStringLiteral("01")}).exitCode, 0);
    // Started only after the set-up, which would itself be refused while the lock is held.
    qpos::test::LockHolder station(dir.filePath(QLatin1String(StationFolderLockFile)));
    // Taken once the holder runs, so that what the holder does to the lock file does not count as
    // a change made by the tool.
    const QStringList before = qpos::test::folderState(dir.path());

    const Run refused = stationInit(QStringList{dir.path()} + args, input);
    // Code 3 is the refusal because of a running station. For the set-up row it must win over the
    // 2 for an existing database, so the lock is tried first.
    QCOMPARE(refused.exitCode, 3);
    QVERIFY2(refused.err.contains(QStringLiteral("前台POS正在")), qPrintable(refused.err));
    QCOMPARE(qpos::test::folderState(dir.path()), before);

    station.kill();
    // The same arguments and input as before: what differs is the lock, so the refusal above can
    // have had no other cause.
    const Run done = stationInit(QStringList{dir.path()} + args, input);
    QVERIFY2(done.exitCode == exitCodeOnceFree, qPrintable(done.err));
}

// The test runs the tool as a child process and links the station's own code beside it, so both
// have to agree on file names, keys and formats for these tests to pass.
QTEST_MAIN(TestStationInit)
#include "tst_stationinit.moc"
