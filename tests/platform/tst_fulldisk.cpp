// The failing disk under the local database: a write it refuses fails as a full disk fails it, a
// transaction cut at any of its writes leaves nothing behind, reads go on, and once there is room
// the same connection writes again.
#include "FullDisk.h"
#include "LocalDatabase.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qpos;

namespace {

const QByteArray Key = "full-disk-test-key";

std::unique_ptr<LocalDatabase> openDatabase(const QTemporaryDir& dir)
{
    auto db = std::make_unique<LocalDatabase>(dir.filePath(QStringLiteral("local.db")), Key,
                                              LocalDatabase::OpenMode::CreateIfMissing);
    db->execScript(QStringLiteral("create table sale (no text, amount real);"));
    return db;
}

// A sale of three rows, as one transaction.
void storeSale(LocalDatabase& db, const QString& no)
{
    LocalTransaction tx(db);
    for (int line = 1; line <= 3; ++line)
        db.exec(QStringLiteral("insert into sale values (?, ?)"), {no, line * 1.5});
    tx.commit();
}

int rowsOf(const LocalDatabase& db, const QString& no)
{
    return db.scalar(QStringLiteral("select count(*) from sale where no = ?"), {no}).toInt();
}

} // namespace

class TstFullDisk : public QObject {
    Q_OBJECT
private slots:
    void refusedWriteFailsAsADiskFull();
    void transactionCutAtAnyWriteLeavesNothing();
};

void TstFullDisk::refusedWriteFailsAsADiskFull()
{
    QTemporaryDir dir;
    FullDisk disk;
    std::unique_ptr<LocalDatabase> db = openDatabase(dir);
    storeSale(*db, QStringLiteral("A"));

    disk.fill();
    QVERIFY(disk.isFull());
    try {
        storeSale(*db, QStringLiteral("B"));
        QFAIL("a sale was stored on a full disk");
    } catch (const LocalDbError& e) {
        QVERIFY2(e.diskFull(), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("database or disk is full")), e.what());
    }
    QVERIFY(disk.refusedWrites() > 0);
    // Reads go on, and show nothing of the refused sale.
    QCOMPARE(rowsOf(*db, QStringLiteral("A")), 3);
    QCOMPARE(rowsOf(*db, QStringLiteral("B")), 0);
    QVERIFY(!db->inTransaction());

    disk.makeRoom();
    storeSale(*db, QStringLiteral("B"));
    QCOMPARE(rowsOf(*db, QStringLiteral("B")), 3);

    // What went to the file survives the connection.
    db.reset();
    LocalDatabase again(dir.filePath(QStringLiteral("local.db")), Key);
    QCOMPARE(rowsOf(again, QStringLiteral("A")) + rowsOf(again, QStringLiteral("B")), 6);
}

void TstFullDisk::transactionCutAtAnyWriteLeavesNothing()
{
    QTemporaryDir dir;
    FullDisk disk;
    std::unique_ptr<LocalDatabase> db = openDatabase(dir);
    storeSale(*db, QStringLiteral("first"));

    // The disk runs full after 0, 1, 2, ... writes until the sale goes through whole: before that
    // every try leaves no row of it, and the connection is ready for the next.
    int writesLeft = 0;
    for (;; ++writesLeft) {
        QVERIFY2(writesLeft < 100, "the sale never went through");
        const QString no = QStringLiteral("cut%1").arg(writesLeft);
        disk.fill(writesLeft);
        try {
            storeSale(*db, no);
        } catch (const LocalDbError& e) {
            QVERIFY2(e.diskFull(), e.what());
            QCOMPARE(rowsOf(*db, no), 0);
            QVERIFY(!db->inTransaction());
            continue;
        }
        QCOMPARE(rowsOf(*db, no), 3);
        break;
    }
    QVERIFY(writesLeft > 0);
    disk.makeRoom();
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from sale")).toInt(), 6);
    db.reset();
    LocalDatabase again(dir.filePath(QStringLiteral("local.db")), Key);
    QCOMPARE(again.scalar(QStringLiteral("select count(*) from sale")).toInt(), 6);
}

QTEST_GUILESS_MAIN(TstFullDisk)
#include "tst_fulldisk.moc"
