// The exit save killed in the middle: a child process writes the table copies back over and over
// (the exit worker, as the progress dialog runs it) and is killed while a file is being written. Every
// file must still load, holding either the previous copy or a whole new one.
#include "AdoXml.h"
#include "ExitTrd.h"
#include "MemTable.h"
#include "TableCopies.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>

using qpos::MemColumn;
using qpos::MemTable;

namespace {

// The same program plays both parts: started with this flag and a folder it becomes the writer,
// otherwise it runs the tests and starts itself as that writer. The parent first seeds the folder
// with 50-row copies marked "previous", which the child then replaces with 20000-row copies marked
// by round. The kill waits for a temporary file to appear in the folder, and afterwards the marker
// read back from each checked file tells how many rows it must hold.
const char* const ChildFlag = "--save-forever";

// Each row repeats the marker, so the first and last rows of a loaded file can be compared; the
// codes run from K0 to K(rows-1).
MemTable table(const QString& marker, int rows)
{
    MemTable t({MemColumn{QStringLiteral("code")}, MemColumn{QStringLiteral("marker")},
                MemColumn{QStringLiteral("name")}});
    t.reserve(rows);
    for (int r = 0; r < rows; ++r)
        t.appendRow({QStringLiteral("K%1").arg(r), marker, QStringLiteral("商品名称 %1 之规格说明").arg(r)});
    return t;
}

// The child: rounds of the exit save under `appPath` until it is killed.
int saveForever(const QString& appPath)
{
    std::array<MemTable, TableSlotCount> held;
    TrdExit::Tables tables{};
    for (int round = 1;; ++round) {
        for (int slot = 0; slot < TableSlotCount; ++slot) {
            if (slot == VacantTableSlot)
                continue;
            held[size_t(slot)] = table(QStringLiteral("round %1").arg(round), 20000);
            tables[size_t(slot)] = &held[size_t(slot)];
        }
        TrdExit worker(appPath, tables);
        worker.start();
        // The worker was given pointers into `held`, so it must be done before the next round
        // overwrites those tables.
        worker.wait();
    }
}

bool writingNow(const QString& folder)
{
    // Takes a name containing ".tmp." as a save in progress, so it depends on the save writing
    // under such a name in this same folder.
    return !QDir(folder).entryList({QStringLiteral("*.tmp.*")}, QDir::Files).isEmpty();
}

} // namespace

class TestExitSave : public QObject {
    Q_OBJECT

private slots:
    void killedMidSaveLeavesLoadableFiles_data()
    {
        // The delay is only the earliest moment of the kill, as the test still waits for a
        // temporary file after it.
        QTest::addColumn<int>("delayMs");
        QTest::newRow("first file") << 0;
        QTest::newRow("a few files in") << 40;
        QTest::newRow("later round") << 400;
    }

    void killedMidSaveLeavesLoadableFiles()
    {
        QFETCH(int, delayMs);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString appPath = dir.path() + QLatin1Char('/');
        const QString folder = appPath + QStringLiteral("ZelkDLL");
        QVERIFY(QDir().mkpath(folder));
        for (int slot = 0; slot < TableSlotCount; ++slot)
            if (slot != VacantTableSlot)
                qpos::ado_xml::save(table(QStringLiteral("previous"), 50), TableFilePath(appPath, slot));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(ChildFlag), appPath});
        QVERIFY(child.waitForStarted());
        QTest::qWait(delayMs);
        QTRY_VERIFY_WITH_TIMEOUT(writingNow(folder), 20000);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        // CrashExit shows that the signal ended the child, not a return of its own.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        for (int slot = 0; slot < TableSlotCount; ++slot) {
            if (slot == VacantTableSlot || slot == TraderTableSlot)
                continue;
            MemTable loaded;
            try {
                loaded = qpos::ado_xml::load(TableFilePath(appPath, slot));
            } catch (const std::exception& e) {
                QFAIL(qPrintable(QStringLiteral("slot %1: %2").arg(slot).arg(QString::fromUtf8(e.what()))));
            }
            const QString marker = loaded.text(0, loaded.requireColumn(u"marker"));
            // A first row marked "round 3" calls for 20000 rows, and the last row must say "round
            // 3" too, so a cut file and one mixed from two saves both fail.
            const int expectedRows = marker == QLatin1String("previous") ? 50 : 20000;
            QCOMPARE(loaded.rowCount(), expectedRows);
            QCOMPARE(loaded.text(loaded.rowCount() - 1, loaded.requireColumn(u"marker")), marker);
        }
    }
};

int main(int argc, char** argv)
{
    // Tested before qExec gets the arguments, since QTest would reject the flag as an unknown
    // option.
    if (argc == 3 && std::strcmp(argv[1], ChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return saveForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestExitSave test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exitsave.moc"
