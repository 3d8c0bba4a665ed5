/*
 * Runs LocalDatabase against real encrypted files: opening and keys, bound values, statement
 * errors, transactions, value types and page damage. A typical test creates a file through
 * makeDatabase or a CreateIfMissing connection, lets the scope close it, then opens it again,
 * compares its raw bytes or hands it to a command-line shell. One temporary directory serves the
 * whole run, so files left by earlier tests are still there for later ones. Refusals are expected
 * as LocalDbError, and where a file must stay untouched its bytes are read before and after.
 */
#include "LocalDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace qpos;

namespace {

const QByteArray kKey = QByteArrayLiteral("station-key-1");

// A file that cannot be opened yields a marker text, distinct from the empty array of an empty
// file. QVERIFY cannot stand here because it expands to a plain return, which a function with a
// result does not accept.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// A failed check in here is recorded but returns only from this helper, not from the calling test.
// The file is closed on return, so the bytes are written out before the caller opens the path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A program that did not start, or did not finish in time, leaves exitCode at -1 and out empty.
struct Shell {
    int exitCode = -1;
    QString out;
};

// Runs a command-line shell on the file with the commands on stdin.
Shell runShell(const QString& program, const QString& file, const QByteArray& commands)
{
    QProcess p;
    // Shells report errors on stderr; merged, a caller can look for results and error messages in
    // the same text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, {file});
    Shell result;
    if (!p.waitForStarted(10000))
        return result;
    p.write(commands);
    // The shell reads commands until its input ends. Left open, the channel would keep it waiting
    // until the 30 s limit below.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        return result;
    }
    result.exitCode = p.exitCode();
    result.out = QString::fromUtf8(p.readAll());
    return result;
}

} // namespace

// Qt Test runs these slots in the order of declaration, calls init before each test function and
// data row, and feeds a slot from the one with the same name plus _data.
class TstLocalDatabase : public QObject {
    Q_OBJECT
private slots:
    void init();
    void createKeyAndReopen();
    void missingFileWithExistingOnly();
    void emptyKeyRefusedBeforeOpening();
    void unreadableFilesFailAndStayUntouched_data();
    void unreadableFilesFailAndStayUntouched();
    void fileIsEncrypted();
    void boundValuesAreData();
    void statementErrors();
    void transactions();
    void diskWaitSparedOnlyOutsideTransactions();
    void valuesRoundTrip();
    void resultColumnsByNameWithoutCase();
    void checkPagesNamesTheFirstDamagedPage_data();
    void checkPagesNamesTheFirstDamagedPage();

private:
    // Lives as long as the test object; the directory and its files are removed when that object
    // is destroyed.
    QTemporaryDir m_dir;
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Leaves a closed file behind, since db is destroyed on return. The stored text has an ASCII
    // part that can be searched for in raw bytes and a Chinese part that shows whether non-ASCII
    // text survives.
    void makeDatabase(const QString& path, const QByteArray& key)
    {
        LocalDatabase db(path, key, LocalDatabase::OpenMode::CreateIfMissing);
        db.execScript(QStringLiteral("create table t (id integer primary key, v text);"));
        db.exec(QStringLiteral("insert into t (v) values (?)"), {QStringLiteral("secret-marker-收银")});
    }
};

void TstLocalDatabase::init()
{
    // A failure in init keeps the following test function from running, so no test starts with an
    // unusable directory.
    QVERIFY(m_dir.isValid());
}

// The file is written by one connection and read by another, so the values come from disk and not
// from the first connection's memory.
void TstLocalDatabase::createKeyAndReopen()
{
    const QString path = file(QStringLiteral("ZelkPos.Dll"));
    makeDatabase(path, kKey);
    QVERIFY(QFile::exists(path));

    LocalDatabase db(path, kKey);
    QCOMPARE(db.path(), path);
    QCOMPARE(db.scalar(QStringLiteral("select v from t")).toString(), QStringLiteral("secret-marker-收银"));
    // No row has id 99: a scalar over an empty result is an invalid QVariant, not an error.
    QCOMPARE(db.scalar(QStringLiteral("select v from t where id = ?"), {99}), QVariant());
    // Durability and integrity settings of every connection.
    QCOMPARE(db.scalar(QStringLiteral("PRAGMA synchronous")).toInt(), 2);  // FULL
    QCOMPARE(db.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    QCOMPARE(db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

// Opened without a mode, a missing file is an error whose text has the path in it, and the attempt
// must not leave a new file there.
void TstLocalDatabase::missingFileWithExistingOnly()
{
    const QString path = file(QStringLiteral("missing.Dll"));
    try {
        LocalDatabase db(path, kKey);
        QFAIL("a missing database opened");
    } catch (const LocalDbError& e) {
        QVERIFY(QString::fromUtf8(e.what()).contains(path));
    }
    QVERIFY(!QFile::exists(path));
}

void TstLocalDatabase::emptyKeyRefusedBeforeOpening()
{
    // The "plain" row of unreadableFilesFailAndStayUntouched later creates a file of this same
    // name in the shared directory, so the absence check below depends on this test running first.
    const QString path = file(QStringLiteral("plain.Dll"));
    QVERIFY_THROWS_EXCEPTION(LocalDbError, LocalDatabase(path, QByteArray(), LocalDatabase::OpenMode::CreateIfMissing));
    // CreateIfMissing would allow a new file here, so its absence shows that the key is checked
    // before the disk is touched.
    QVERIFY(!QFile::exists(path));

    // Nor may an empty key open (and so rewrite) an existing encrypted file.
    const QString existing = file(QStringLiteral("existing.Dll"));
    makeDatabase(existing, kKey);
    const QByteArray before = readFile(existing);
    QVERIFY_THROWS_EXCEPTION(LocalDbError, LocalDatabase(existing, QByteArray()));
    QCOMPARE(readFile(existing), before);
}

// The kind selects how the file is prepared and also forms its name. "text" has no branch of its
// own and ends up in the final else.
void TstLocalDatabase::unreadableFilesFailAndStayUntouched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("wrong key") << "wrongkey";
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("unencrypted sqlite") << "plain";
    QTest::newRow("text file") << "text";
}

void TstLocalDatabase::unreadableFilesFailAndStayUntouched()
{
    QFETCH(QString, kind);
    const QString path = file(kind + QStringLiteral(".Dll"));
    if (kind == QLatin1String("wrongkey")) {
        makeDatabase(path, kKey);
    } else if (kind == QLatin1String("garbage")) {
        QByteArray bytes;
        // Repeatable filler with values from 0 to 250: i = 0 gives 13, i = 1 gives (7919 + 13) %
        // 251 = 151.
        for (int i = 0; i < 8192; ++i)
            bytes.append(char((i * 7919 + 13) % 251));
        writeFile(path, bytes);
    } else if (kind == QLatin1String("plain")) {
        // LocalDatabase refuses an empty key, so the stock shell has to make the unencrypted file.
        // It is a valid database and still has to be refused once a key is given.
        const Shell s = runShell(QStringLiteral("/usr/bin/sqlite3"), path,
                                 "create table t (v text); insert into t values ('x');\n");
        QCOMPARE(s.exitCode, 0);
    } else {
        // 24 bytes repeated 40 times make 960, more than the 100 bytes of an sqlite file header.
        writeFile(path, QByteArray("[conn]\nServer=127.0.0.1\n").repeated(40));
    }
    const QByteArray before = readFile(path);
    QVERIFY(!before.isEmpty());

    // Both modes run on the same file: CreateIfMissing must not take a file it cannot read for a
    // missing one and replace it.
    for (auto mode : {LocalDatabase::OpenMode::ExistingOnly, LocalDatabase::OpenMode::CreateIfMissing}) {
        try {
            LocalDatabase db(path, QByteArrayLiteral("not-the-key"), mode);
            QFAIL("an unreadable file opened");
        } catch (const LocalDbError& e) {
            const QString message = QString::fromUtf8(e.what());
            // The Chinese text says that the key is wrong or the file is not a database. One
            // wording serves all four rows, because a wrong key and a foreign file both show up as
            // a first page that makes no sense.
            QVERIFY2(message.contains(path) && message.contains(QStringLiteral("密钥错误或文件不是数据库")),
                     qPrintable(message));
        }
    }
    QCOMPARE(readFile(path), before);
    // A leftover journal would mean that a write to the file had been started.
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
}

void TstLocalDatabase::fileIsEncrypted()
{
    const QString path = file(QStringLiteral("enc.Dll"));
    makeDatabase(path, kKey);

    // The connection in makeDatabase is closed by now, so its content has been folded from the log
    // into the file that is searched here.
    const QByteArray raw = readFile(path);
    // An unencrypted sqlite file starts with this text, so the header has to be encrypted along
    // with the rows.
    QVERIFY(!raw.contains("SQLite format 3"));
    QVERIFY(!raw.contains("secret-marker"));

    const Shell stock = runShell(QStringLiteral("/usr/bin/sqlite3"), path, "select v from t;\n");
    // Either wording counts as a refusal by the stock shell, which knows nothing of the
    // encryption.
    QVERIFY2(stock.out.contains(QLatin1String("file is not a database"))
                 || stock.out.contains(QLatin1String("encrypted")),
             qPrintable(stock.out));
    QVERIFY(!stock.out.contains(QLatin1String("secret-marker")));

    // The key has to come before the first access to a table, or the shell would read the pages
    // undecrypted and fail. Nothing but the key is passed, so the file must stay readable with
    // that shell's default cipher settings.
    const Shell cipher = runShell(QStringLiteral("sqlcipher"), path,
                                  "PRAGMA key = '" + kKey + "';\nselect v from t;\n");
    QCOMPARE(cipher.exitCode, 0);
    QVERIFY2(cipher.out.contains(QStringLiteral("secret-marker-收银")), qPrintable(cipher.out));

    const Shell wrong = runShell(QStringLiteral("sqlcipher"), path, "PRAGMA key = 'other';\nselect v from t;\n");
    QVERIFY(!wrong.out.contains(QLatin1String("secret-marker")));
}

// These texts would end the statement, split it or add a parameter if they were spliced into the
// SQL. Bound, they have to come back character for character.
void TstLocalDatabase::boundValuesAreData()
{
    LocalDatabase db(file(QStringLiteral("inj.Dll")), kKey, LocalDatabase::OpenMode::CreateIfMissing);
    db.execScript(QStringLiteral("create table t (id integer primary key, v text);"));
    const QStringList values = {
        QStringLiteral("x'); drop table t; --"),
        QStringLiteral("a;b;c"),
        QStringLiteral("\"quoted\" 'single' ?"),
        QStringLiteral("1 or 1=1"),
    };
    for (const QString& v : values)
        QCOMPARE(db.exec(QStringLiteral("insert into t (v) values (?)"), {v}), 1);

    // Ids are handed out in insertion order, so sorting by id lines row i up with values.at(i).
    const LocalRows rows = db.query(QStringLiteral("select v from t order by id"));
    QCOMPARE(int(rows.size()), values.size());
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(rows.value(size_t(i), u"v").toString(), values.at(i));
    // Spliced in, "1 or 1=1" would match all four rows; bound, it equals just one stored text.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from t where v = ?"), {values.at(3)}).toInt(), 1);
}

// Of all the inserts tried here only the one with the trailing semicolon goes through, which the
// count of 1 at the end confirms.
void TstLocalDatabase::statementErrors()
{
    LocalDatabase db(file(QStringLiteral("err.Dll")), kKey, LocalDatabase::OpenMode::CreateIfMissing);
    db.execScript(QStringLiteral("create table t (id integer primary key, v text not null);"));

    // A second statement would be dropped silently by sqlite: it is refused and nothing runs.
    QVERIFY_THROWS_EXCEPTION(LocalDbError, db.exec(QStringLiteral("insert into t (v) values ('a'); delete from t")));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from t")).toInt(), 0);
    // A trailing semicolon and blanks are one statement.
    QCOMPARE(db.exec(QStringLiteral("insert into t (v) values ('a');  \n")), 1);

    // Too few values are refused like too many; sqlite itself would treat an unbound parameter as
    // null.
    QVERIFY_THROWS_EXCEPTION(LocalDbError, db.exec(QStringLiteral("insert into t (v) values (?)"), {}));
    QVERIFY_THROWS_EXCEPTION(LocalDbError, db.exec(QStringLiteral("insert into t (v) values (?)"), {1, 2}));
    // The number of values is right here and a null can be bound, as valuesRoundTrip shows, so it
    // is the not null constraint that refuses the row.
    QVERIFY_THROWS_EXCEPTION(LocalDbError, db.exec(QStringLiteral("insert into t (v) values (?)"), {QVariant()}));
    QVERIFY_THROWS_EXCEPTION(LocalDbError, db.query(QStringLiteral("select nosuch from t")));
    // A string list has no sqlite counterpart and must not be turned into some text on the way.
    QVERIFY_THROWS_EXCEPTION(LocalDbError, db.exec(QStringLiteral("insert into t (v) values (?)"),
                                                   {QVariant::fromValue(QStringList{QStringLiteral("x")})}));
    try {
        db.exec(QStringLiteral("insert into t (v) values (null)"));
        QFAIL("a constraint violation passed");
    } catch (const LocalDbError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("NOT NULL")), e.what());
        QVERIFY(e.sqliteCode() != 0);
    }
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from t")).toInt(), 1);
}

// The synchronous level belongs to a connection and not to the file, so it is read back through
// the same db that DiskWaitSpared was given.
void TstLocalDatabase::diskWaitSparedOnlyOutsideTransactions()
{
    const QString path = file(QStringLiteral("spared.Dll"));
    LocalDatabase db(path, kKey, LocalDatabase::OpenMode::CreateIfMissing);
    db.execScript(QStringLiteral("create table t (v integer);"));
    auto synchronous = [&] { return db.scalar(QStringLiteral("PRAGMA synchronous")).toInt(); };

    {
        // The object needs a name: an unnamed temporary would be destroyed at the end of this
        // statement, and the insert would run at FULL again.
        const DiskWaitSpared spared(db);
        QCOMPARE(synchronous(), 1);   // NORMAL
        db.exec(QStringLiteral("insert into t values (1)"));
    }
    QCOMPARE(synchronous(), 2);   // FULL again for whatever comes next

    // Inside a transaction the level cannot change: its commit decides, with a full sync.
    {
        LocalTransaction tx(db);
        // Created after tx, so it finds a transaction open, but destroyed after tx.commit(),
        // outside of one. The level has to be FULL at both moments.
        const DiskWaitSpared spared(db);
        QCOMPARE(synchronous(), 2);
        db.exec(QStringLiteral("insert into t values (2)"));
        tx.commit();
    }
    QCOMPARE(synchronous(), 2);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from t")).toInt(), 2);
}

// Goes through the ways a transaction can end: a scope left without commit, an exception, a commit
// and an explicit rollback. The row count after each shows what was kept.
void TstLocalDatabase::transactions()
{
    const QString path = file(QStringLiteral("tx.Dll"));
    LocalDatabase db(path, kKey, LocalDatabase::OpenMode::CreateIfMissing);
    db.execScript(QStringLiteral("create table t (v integer);"));
    auto count = [&] { return db.scalar(QStringLiteral("select count(*) from t")).toInt(); };

    {
        LocalTransaction tx(db);
        QVERIFY(db.inTransaction());
        db.exec(QStringLiteral("insert into t values (1)"));
        db.exec(QStringLiteral("insert into t values (2)"));
    }  // not committed
    QVERIFY(!db.inTransaction());
    QCOMPARE(count(), 0);

    // The second insert throws past commit(), and unwinding destroys tx before the handler is
    // entered, so the first insert is undone too.
    try {
        LocalTransaction tx(db);
        db.exec(QStringLiteral("insert into t values (1)"));
        db.exec(QStringLiteral("insert into nosuch values (2)"));
        tx.commit();
    } catch (const LocalDbError&) {
    }
    QVERIFY(!db.inTransaction());
    QCOMPARE(count(), 0);

    {
        LocalTransaction tx(db);
        db.exec(QStringLiteral("insert into t values (1)"));
        db.exec(QStringLiteral("insert into t values (2)"));
        tx.commit();
    }
    QCOMPARE(count(), 2);

    // BEGIN IMMEDIATE takes the write lock at once: a second connection cannot start writing.
    db.begin();
    {
        LocalDatabase other(path, kKey);
        sqlite3_busy_timeout(other.handle(), 0);  // fail at once instead of after the 5 s wait
        try {
            other.begin();
            QFAIL("two connections began writing at once");
        } catch (const LocalDbError& e) {
            // The code, not the message, tells a lock held by another connection from other
            // failures.
            QCOMPARE(e.sqliteCode(), SQLITE_BUSY);
        }
        QVERIFY(!other.inTransaction());
    }
    // Ends the transaction opened by db.begin() above. It made no changes, so the count stays at
    // 2.
    db.rollback();
    db.rollback();  // never throws, also outside a transaction
    QCOMPARE(count(), 2);

    // A committed transaction is there after reopening.
    {
        LocalDatabase again(path, kKey);
        // 1 + 2 = 3: a row kept from one of the rolled-back attempts would raise the sum.
        QCOMPARE(again.scalar(QStringLiteral("select sum(v) from t")).toInt(), 3);
    }
}

// One connection writes the row and another reads it. sqlite has few storage classes, so the type
// read can differ from the type bound: integers and booleans return as qlonglong, dates and
// date-times as text.
void TstLocalDatabase::valuesRoundTrip()
{
    const QString path = file(QStringLiteral("values.Dll"));
    // 45 ms has to be written as .045; without zero padding it would read back as 450 ms.
    const QDateTime when(QDate(2026, 3, 5), QTime(9, 4, 7, 45));
    // The length must be given because the first byte is zero, where a length taken from the
    // string itself would end.
    const QByteArray blob("\x00\x01\xff'\";", 6);
    {
        LocalDatabase db(path, kKey, LocalDatabase::OpenMode::CreateIfMissing);
        db.execScript(QStringLiteral("create table v (n, i integer, big integer, r float, s text, e text, "
                                     "d datetime, day date, b boolean, blob blob);"));
        db.exec(QStringLiteral("insert into v values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {QVariant(), 42, qlonglong(9007199254740993LL), 0.9, QStringLiteral("可口可乐 330ml '\"&<>"),
                 QString(QLatin1String("")), when, QDate(2026, 3, 5), true, blob});
        QCOMPARE(db.lastInsertRowId(), qint64(1));
    }
    LocalDatabase db(path, kKey);
    const LocalRows rows = db.query(QStringLiteral("select * from v"));
    QCOMPARE(int(rows.size()), 1);
    QCOMPARE(rows.value(0, u"n"), QVariant());
    QCOMPARE(rows.value(0, u"i"), QVariant(qlonglong(42)));
    // This is 2^53 + 1, which a double cannot hold; a detour through one would give
    // 9007199254740992.
    QCOMPARE(rows.value(0, u"big"), QVariant(qlonglong(9007199254740993LL)));
    QCOMPARE(rows.value(0, u"r").metaType().id(), int(QMetaType::Double));
    QCOMPARE(rows.value(0, u"r").toDouble(), 0.9);
    QCOMPARE(rows.value(0, u"s").toString(), QStringLiteral("可口可乐 330ml '\"&<>"));
    // An empty text is not a null.
    QVERIFY(rows.value(0, u"e").isValid());
    QCOMPARE(rows.value(0, u"e").toString(), QString());
    // Asks sqlite itself, so the difference between empty and null has to exist in the file and
    // not just in the values read.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from v where e = '' and n is null")).toInt(), 1);
    QCOMPARE(rows.value(0, u"d").toString(), QStringLiteral("2026-03-05 09:04:07.045"));
    QCOMPARE(LocalDatabase::toDateTime(rows.value(0, u"d")), when);
    QCOMPARE(rows.value(0, u"day").toString(), QStringLiteral("2026-03-05"));
    QCOMPARE(LocalDatabase::toDateTime(rows.value(0, u"day")), QDate(2026, 3, 5).startOfDay());
    QCOMPARE(rows.value(0, u"b"), QVariant(qlonglong(1)));
    QCOMPARE(rows.value(0, u"blob").toByteArray(), blob);
    // A null and a text that is no date both give an invalid QDateTime instead of an exception.
    QCOMPARE(LocalDatabase::toDateTime(QVariant()), QDateTime());
    QCOMPARE(LocalDatabase::toDateTime(QStringLiteral("not a date")), QDateTime());

    // Date-times compare as text in their stored order.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from v where d < ?"), {when.addMSecs(1)}).toInt(), 1);
    // The bound value gets the same fixed-width text as the stored one: 07.045 sorts before
    // 07.046, but not before itself.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from v where d < ?"), {when}).toInt(), 0);
}

// An unknown name is -1 from column() but an exception from value(), which also throws for a row
// past the end.
void TstLocalDatabase::resultColumnsByNameWithoutCase()
{
    LocalDatabase db(file(QStringLiteral("cols.Dll")), kKey, LocalDatabase::OpenMode::CreateIfMissing);
    const LocalRows rows = db.query(QStringLiteral("select 1 as JvdFlow_no, 'x' as send_success"));
    QCOMPARE(rows.column(u"jvdflow_NO"), 0);
    QCOMPARE(rows.column(u"SEND_SUCCESS"), 1);
    QCOMPARE(rows.column(u"nosuch"), -1);
    QCOMPARE(rows.value(0, u"JVDFLOW_NO").toInt(), 1);
    QVERIFY_THROWS_EXCEPTION(LocalDbError, rows.value(0, u"nosuch"));
    QVERIFY_THROWS_EXCEPTION(LocalDbError, rows.value(1, u"send_success"));
    QVERIFY(db.query(QStringLiteral("select 1 where 0")).empty());
}

// The word after "root of " is a table or index name to look up in sqlite_master. An empty text
// leaves the file whole, and that is the one row where the check must pass.
void TstLocalDatabase::checkPagesNamesTheFirstDamagedPage_data()
{
    QTest::addColumn<QString>("where");   // the page overwritten
    QTest::addColumn<bool>("named");      // the check names it
    QTest::newRow("none") << QString() << false;
    QTest::newRow("a table's first page") << QStringLiteral("root of b") << true;
    QTest::newRow("an index's first page") << QStringLiteral("root of b_v") << true;
    QTest::newRow("the middle of the file") << QStringLiteral("middle") << true;
    QTest::newRow("the last page") << QStringLiteral("last") << true;
}

// One page of an encrypted file overwritten in part: it fails its authentication code. The check
// throws LocalDbDamaged with that page, whether a read before it met the page or not, and the file
// is left as it was.
void TstLocalDatabase::checkPagesNamesTheFirstDamagedPage()
{
    QFETCH(QString, where);
    QFETCH(bool, named);
    // The row's tag becomes the file name, as in the-last-page.Dll, so the rows do not work on
    // each other's files.
    const QString path = file(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
                              + QStringLiteral(".Dll"));
    // sqlite counts pages from 1, which leaves 0 free to mean that nothing is damaged.
    qint64 page = 0;
    qint64 pageSize = 0;
    {
        LocalDatabase db(path, kKey, LocalDatabase::OpenMode::CreateIfMissing);
        db.execScript(QStringLiteral("create table a (id integer primary key, v text);"
                                     "create table b (id integer primary key, v text);"
                                     "create index b_v on b (v);"));
        // One transaction around the 800 inserts; outside of it each would commit and wait for the
        // disk by itself.
        db.begin();
        for (int i = 0; i < 400; ++i) {
            db.exec(QStringLiteral("insert into a (v) values (?)"), {QString(60, QLatin1Char('a' + i % 26))});
            // arg pads i to 50 digits, so i = 7 gives b, 49 zeros and 7. The keys are all
            // different and long enough to spread the index over several pages.
            db.exec(QStringLiteral("insert into b (v) values (?)"), {QStringLiteral("b%1").arg(i, 50, 10, QLatin1Char('0'))});
        }
        db.commit();
        // Moves the log into the main file and empties it. Otherwise a page could still be read
        // intact from the log, and the bytes overwritten below would not be met.
        db.scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        pageSize = db.scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
        const qint64 pages = db.scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
        // "root of " has 8 characters, so mid(8) turns "root of b_v" into "b_v".
        if (where.startsWith(QLatin1String("root of ")))
            page = db.scalar(QStringLiteral("select rootpage from sqlite_master where name = ?"), {where.mid(8)}).toLongLong();
        else if (where == QLatin1String("middle"))
            page = pages / 2;
        else if (where == QLatin1String("last"))
            page = pages;
        // With at least 21 pages the middle one is page 10 or later, well away from the start of
        // the file.
        QVERIFY(pages > 20);
    }
    if (page > 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Page n starts at (n - 1) * pageSize: with pages of 4096 bytes, page 3 starts at 8192 and
        // the write lands at 8292. The file keeps its length.
        QVERIFY(f.seek((page - 1) * pageSize + 100));
        QCOMPARE(f.write(QByteArray(8, 'x')), 8);
    }
    // Read after the damage was done, so the final comparison covers the reads and the check, not
    // the overwriting.
    const QByteArray before = readFile(path);

    LocalDatabase db(path, kKey);
    if (page > 0) {
        // A read that meets the page first leaves the check able to name it.
        try {
            // "indexed by" forces this query through b_v, so pages of the index are read as well.
            // Whether a query throws depends on the page that was hit, and both outcomes are
            // accepted.
            db.query(QStringLiteral("select count(*) from b indexed by b_v where v > ''"));
            db.query(QStringLiteral("select count(*) from b"));
        } catch (const LocalDbError&) {
        }
    }
    try {
        db.checkPages();
        // Coming back without an exception is right only for the row that damaged nothing.
        QVERIFY2(!named, "the damage went unnoticed");
    } catch (const LocalDbDamaged& e) {
        QVERIFY2(named, e.what());
        QCOMPARE(e.firstDamagedPage(), page);
        // The Chinese text reads "page N", so the station is shown the same number that
        // firstDamagedPage() returns.
        QVERIFY(e.stationText().contains(QStringLiteral("第 %1 页").arg(page)));
    }
    QCOMPARE(readFile(path), before);
}

QTEST_MAIN(TstLocalDatabase)
#include "tst_localdatabase.moc"
