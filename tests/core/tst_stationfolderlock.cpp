// One program per station folder: the folder's lock is held by one process at a time, freed when that
// process dies however it dies, and never held by a program the station starts; a claim that meets
// another holder tells the cashier in a box and leaves the folder as it was.
#include "StationFolderLock.h"

#include "FolderState.h"
#include "LockHolder.h"
#include "TestDoubles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace qpos;
using namespace qpos::test;

namespace {

int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// The exit code of flock(1) trying the lock of `path` from another process without waiting: 0 when
// it could take it, 1 when somebody holds it.
int flockFromAnotherProcess(const QString& path)
{
    QProcess flock;
    flock.start(QStringLiteral("flock"), {QStringLiteral("-n"), path, QStringLiteral("true")});
    if (!flock.waitForFinished(10000) || flock.exitStatus() != QProcess::NormalExit)
        return -1;
    return flock.exitCode();
}

} // namespace

class TstStationFolderLock : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }
    QString lockFile() const { return folder() + QLatin1String(StationFolderLockFile); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(lockFile());
    }

    // The claim makes the lock file, private to the station's user, and holds it until released: no
    // other open of it, in this process or another, takes it meanwhile.
    void claimHoldsTheFolderUntilReleased()
    {
        FakeServices fakes;
        auto claim = ClaimStationFolder(folder());
        QVERIFY(claim);
        QCOMPARE(claim->state(), ProcessLock::State::Held);
        QCOMPARE(modeOf(lockFile()), 0600);
        QCOMPARE(ProcessLock(lockFile()).state(), ProcessLock::State::HeldElsewhere);
        QCOMPARE(flockFromAnotherProcess(lockFile()), 1);

        claim.reset();
        QCOMPARE(flockFromAnotherProcess(lockFile()), 0);
        QVERIFY(fakes.prompter.shown().empty());
    }

    // Another process holds the folder: one box says the station runs, and nothing in the folder changes.
    void claimMeetingAnotherHolderShowsABox()
    {
        FakeServices fakes;
        fakes.prompter.answer(PromptAnswer::Ok);
        QFile other(folder() + QStringLiteral("Station.ini"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        LockHolder holder(lockFile());
        const QStringList before = folderState(folder());

        QVERIFY(!ClaimStationFolder(folder()));

        QCOMPARE(fakes.prompter.texts(), QStringList{QStringLiteral("前台POS已经在运行！")});
        QCOMPARE(fakes.prompter.shown().front().caption, QStringLiteral("提示"));
        QCOMPARE(folderState(folder()), before);
    }

    // A holder that was killed (a crashed station) leaves nothing that blocks the next start.
    void aKilledHolderDoesNotBlock()
    {
        FakeServices fakes;
        LockHolder holder(lockFile());
        holder.kill();
        const auto claim = ClaimStationFolder(folder());
        QVERIFY(claim);
        QVERIFY(fakes.prompter.shown().empty());
    }

    // A program the station starts (the printer's lp, say) does not inherit the lock: once the station
    // lets go of it, the folder is free although that program still runs.
    void programsTheStationStartsDoNotHoldIt()
    {
        FakeServices fakes;
        auto claim = ClaimStationFolder(folder());
        QVERIFY(claim);
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(child.waitForStarted(10000));

        claim.reset();
        QCOMPARE(ProcessLock(lockFile()).state(), ProcessLock::State::Held);
        QCOMPARE(flockFromAnotherProcess(lockFile()), 0);
        child.kill();
        child.waitForFinished(10000);
    }

    // A folder whose lock cannot be had (here: no such folder) is not run in either: the box says why.
    void claimThatCannotBeHadSaysWhy()
    {
        FakeServices fakes;
        fakes.prompter.answer(PromptAnswer::Ok);
        QVERIFY(!ClaimStationFolder(folder() + QStringLiteral("missing/")));
        QCOMPARE(fakes.prompter.shown().size(), std::size_t(1));
        QVERIFY2(fakes.prompter.shown().front().text.startsWith(QStringLiteral("无法锁定站点目录：")),
                 qPrintable(fakes.prompter.shown().front().text));
        QCOMPARE(fakes.prompter.shown().front().icon, PromptIcon::Stop);
    }
};

QTEST_MAIN(TstStationFolderLock)
#include "tst_stationfolderlock.moc"
