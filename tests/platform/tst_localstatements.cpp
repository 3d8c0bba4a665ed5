// The local database keeps its prepared statements and writes through a write-ahead log: what a
// kept statement reads is never older than the last commit, and the file is whole once closed.
#include "LocalDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qpos;

namespace {

const QByteArray kKey = QByteArrayLiteral("local-statements-key");

} // namespace

class TstLocalStatements : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString makeDatabase(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        LocalDatabase db(path, kKey, LocalDatabase::OpenMode::CreateIfMissing);
        db.execScript(QStringLiteral("create table t (id integer primary key, v text unique);"));
        db.exec(QStringLiteral("insert into t (v) values (?)"), {QStringLiteral("one")});
        return path;
    }

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    // A kept statement starts a fresh read each time: another connection's commits show, and
    // nothing read earlier holds the log from being folded back into the file.
    void keptStatementsReadTheLatestCommit()
    {
        const QString path = makeDatabase(QStringLiteral("two.Dll"));
        LocalDatabase reader(path, kKey);
        LocalDatabase writer(path, kKey);
        const QString count = QStringLiteral("select count(*) from t");
        QCOMPARE(reader.scalar(count).toInt(), 1);
        QCOMPARE(reader.query(QStringLiteral("select v from t order by id")).size(), size_t(1));

        writer.exec(QStringLiteral("insert into t (v) values (?)"), {QStringLiteral("two")});
        QCOMPARE(reader.scalar(count).toInt(), 2);
        QCOMPARE(reader.query(QStringLiteral("select v from t order by id")).size(), size_t(2));

        const LocalRows checkpoint = writer.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QCOMPARE(checkpoint.value(0, u"busy").toInt(), 0);
    }

    // A statement that failed, one whose table changed, and more statements than are kept at once
    // all run correctly again.
    void keptStatementsRecover()
    {
        LocalDatabase db(makeDatabase(QStringLiteral("again.Dll")), kKey);
        const QString insert = QStringLiteral("insert into t (v) values (?)");
        QVERIFY_THROWS_EXCEPTION(LocalDbError, db.exec(insert, {QStringLiteral("one")}));   // unique
        QCOMPARE(db.exec(insert, {QStringLiteral("two")}), 1);
        QVERIFY_THROWS_EXCEPTION(LocalDbError, db.exec(insert, {}));

        QCOMPARE(db.query(QStringLiteral("select * from t")).columns, (QStringList{QStringLiteral("id"), QStringLiteral("v")}));
        db.execScript(QStringLiteral("drop table t; create table t (id integer primary key, v text, w text);"));
        db.exec(insert, {QStringLiteral("three")});
        const LocalRows rows = db.query(QStringLiteral("select * from t"));
        QCOMPARE(rows.columns.size(), 3);
        QCOMPARE(rows.value(0, u"v").toString(), QStringLiteral("three"));

        for (int i = 0; i < 150; ++i)
            QCOMPARE(db.scalar(QStringLiteral("select ? + %1").arg(i), {1}).toInt(), i + 1);
        QCOMPARE(db.scalar(QStringLiteral("select ? + 0"), {5}).toInt(), 5);
    }

    // Every connection writes through the log with a sync at each commit; closed, the database is
    // one file again that a new connection reads whole.
    void writeAheadLogFoldedBackOnClose()
    {
        const QString path = m_dir.filePath(QStringLiteral("wal.Dll"));
        {
            LocalDatabase db(path, kKey, LocalDatabase::OpenMode::CreateIfMissing);
            QCOMPARE(db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
            QCOMPARE(db.scalar(QStringLiteral("PRAGMA synchronous")).toInt(), 2);
            db.execScript(QStringLiteral("create table s (v text);"));
            LocalTransaction tx(db);
            for (int i = 0; i < 200; ++i)
                db.exec(QStringLiteral("insert into s (v) values (?)"), {QString(500, QLatin1Char('x'))});
            tx.commit();
            QVERIFY(QFile::exists(path + QStringLiteral("-wal")));
        }
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("wal.Dll*")}, QDir::Files),
                 QStringList{QStringLiteral("wal.Dll")});
        LocalDatabase again(path, kKey);
        QCOMPARE(again.scalar(QStringLiteral("select count(*) from s")).toInt(), 200);
    }
};

QTEST_MAIN(TstLocalStatements)
#include "tst_localstatements.moc"
