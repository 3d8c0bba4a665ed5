// Loading and writing back the local copies of the server tables (the files in ZelkDLL).
#include "AdoXml.h"
#include "MemTable.h"
#include "ProgramExit.h"
#include "TableCopies.h"
#include "TestDoubles.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using qpos::MemColumn;
using qpos::MemTable;

namespace {

// A small table standing in for a slot's copy: the slot's key column (or "code") and a marker.
MemTable slotTable(int slot, const QString& marker, int rows = 2)
{
    const char* key = TableSlots()[slot].keyColumn;
    MemTable t({MemColumn{QString::fromLatin1(key ? key : "code")}, MemColumn{QStringLiteral("marker")}});
    for (int r = 0; r < rows; ++r)
        t.appendRow({QStringLiteral("K%1").arg(r), marker});
    return t;
}

// Looks at the first row only. An empty table gives an empty text without asking for the marker
// column, so a table that was never loaded can be passed in as well.
QString markerOf(const MemTable& t)
{
    return t.rowCount() ? t.text(0, t.requireColumn(u"marker")) : QString();
}

// Owns one table per slot and hands out raw pointers to them, writable for loading and const for
// saving. The object must therefore outlive the call that uses the pointers. The vacant slot is
// passed as a null pointer in both directions.
struct Tables {
    std::array<MemTable, TableSlotCount> held;
    TableCopyTargets targets() {
        TableCopyTargets t{};
        for (int s = 0; s < TableSlotCount; ++s)
            t[s] = s == VacantTableSlot ? nullptr : &held[s];
        return t;
    }
    std::array<const MemTable*, TableSlotCount> sources() const {
        std::array<const MemTable*, TableSlotCount> t{};
        for (int s = 0; s < TableSlotCount; ++s)
            t[s] = s == VacantTableSlot ? nullptr : &held[s];
        return t;
    }
};

} // namespace

// Writes marked tables to a temporary folder, runs LoadTableCopies or SaveTableCopies on it, and
// reads the markers to see which side each slot ended up with. "disk" or "login" marks what was in
// the files, "before", "stale" or "shift" what was in memory. Both operations go through the slots
// in ascending order, and the tests rely on that: a failed load leaves the lower slots loaded and
// the higher ones untouched, while a failed save goes on to the next slot.
class TestTableCopies : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Ends in a slash, because TableFilePath() puts the folder name straight after it.
    QString m_app;

    // Saves a file for each slot except the vacant one. The ZelkDLL folder must already exist;
    // init() creates it.
    void writeAll(const QString& marker)
    {
        for (int s = 0; s < TableSlotCount; ++s)
            if (s != VacantTableSlot)
                qpos::ado_xml::save(slotTable(s, marker), TableFilePath(m_app, s));
    }

private slots:
    void init()
    {
        ResetStationState();
        QVERIFY(m_dir.isValid());
        // The temporary folder is shared by the whole class, so the path takes in the data tag and
        // the function name. Files damaged or removed in one test then cannot reach another. For
        // tests without data rows the tag part is empty.
        m_app = m_dir.path() + QStringLiteral("/station-%1/").arg(QTest::currentDataTag()) + QTest::currentTestFunction() + '/';
        QVERIFY(QDir().mkpath(m_app + QStringLiteral("ZelkDLL")));
    }

    void slotTableIsFixed();
    void loadsEverySlot();
    void missingFileEndsTheLoad();
    void unreadableFile_data();
    void unreadableFile();
    void emptyTableLoadsEmpty();
    void exitSaveWritesBackAllButTraders();
    void exitSaveGoesOnAfterAFailure();
};

void TestTableCopies::slotTableIsFixed()
{
    QVERIFY(TableSlots()[VacantTableSlot].vacant());
    QVERIFY(TableSlotQuery(VacantTableSlot).isEmpty());
    QCOMPARE(TableFilePath(QStringLiteral("/pos/"), 3), QStringLiteral("/pos/ZelkDLL/JvdBasicMercherdise.DLL"));
    QCOMPARE(TableSlotQuery(1), QStringLiteral("select * from JvdBasicCoin"));
    QCOMPARE(TableSlotQuery(13), QStringLiteral("select * from JvdBasicClass where JvdMercherdiseFlag =0  order by "
                                                "JvdMercherdiseClassNo"));
    QCOMPARE(TableSlotLabel(4), QStringLiteral("付款方式表"));
    // Slots 0 to 5 are marked as needing rows, the later ones are not. emptyTableLoadsEmpty() uses
    // slots 6 and 14, from the second group.
    for (int s = 0; s < TableSlotCount; ++s)
        QCOMPARE(TableSlots()[s].rowsRequired, s <= 5);
}

void TestTableCopies::loadsEverySlot()
{
    qpos::test::FakeServices fakes;
    writeAll(QStringLiteral("disk"));
    Tables t;
    LoadTableCopies(m_app, t.targets());
    for (int s = 0; s < TableSlotCount; ++s) {
        if (s == VacantTableSlot)
            continue;
        QCOMPARE(markerOf(t.held[s]), QStringLiteral("disk"));
        QCOMPARE(t.held[s].rowCount(), 2);
    }
    // The searched columns find their rows regardless of case.
    const MemTable& goods = t.held[3];
    // The stored key is K1, the second row, so searching for "k1" must give index 1.
    QCOMPARE(goods.locate(goods.requireColumn(u"JvdMercherdiseNo"), QStringLiteral("k1")), 1);
    QVERIFY(fakes.prompter.shown().empty());
    QVERIFY(!IsClosing);
}

void TestTableCopies::missingFileEndsTheLoad()
{
    qpos::test::FakeServices fakes;
    writeAll(QStringLiteral("disk"));
    // Slot 3 lies in the middle of the order, so there are slots on both sides to show where the
    // load stopped.
    QVERIFY(QFile::remove(TableFilePath(m_app, 3)));

    Tables t;
    for (int s = 0; s < TableSlotCount; ++s)
        t.held[s] = slotTable(s, QStringLiteral("before"));
    LoginOK = true;
    fakes.prompter.answer(qpos::PromptAnswer::Ok);

    bool exited = false;
    try {
        LoadTableCopies(m_app, t.targets());
    } catch (const qpos::ProgramExit&) {
        exited = true;
    }
    QVERIFY(exited);
    QVERIFY(IsClosing);
    QVERIFY(!LoginOK);
    QCOMPARE(fakes.prompter.shown().size(), std::size_t(1));
    const auto& box = fakes.prompter.shown().front();
    QCOMPARE(box.text, FormatMsg(64946, {QStringLiteral("JvdBasicMercherdise.DLL")}));
    QVERIFY(box.text.contains(QStringLiteral("JvdBasicMercherdise.DLL")));
    QCOMPARE(box.caption, LoadStr(64886));
    QCOMPARE(box.icon, qpos::PromptIcon::Stop);
    // Slots 0 to 2 were already replaced when the load ended and are not put back. From slot 3 on
    // the tables keep their earlier content.
    for (int s = 0; s < 3; ++s)
        QCOMPARE(markerOf(t.held[s]), QStringLiteral("disk"));
    for (int s = 3; s < TableSlotCount; ++s)
        if (s != VacantTableSlot)
            QCOMPARE(markerOf(t.held[s]), QStringLiteral("before"));
}

void TestTableCopies::unreadableFile_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("empty") << "empty";
    QTest::newRow("folder") << "folder";
}

void TestTableCopies::unreadableFile()
{
    QFETCH(QString, damage);
    qpos::test::FakeServices fakes;
    writeAll(QStringLiteral("disk"));
    // The slots on either side, 9 and 11, are checked at the end: the first must be loaded, the
    // second not begun.
    const int slot = 10;
    const QString path = TableFilePath(m_app, slot);
    if (damage == QLatin1String("folder")) {
        // A folder with the file's name exists but cannot be read as a table, so it must give the
        // message for an unreadable file and not the one for a missing file.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const QByteArray whole = f.readAll();
        // The content is read before the file is cut to nothing. The "empty" case stops here and
        // writes nothing back.
        QVERIFY(f.resize(0));
        // Two thirds of the file leave a proper beginning without its end. The garbage text starts
        // with a zero byte, so its length of 19 has to be given; otherwise the array would end at
        // once.
        if (damage == QLatin1String("truncated"))
            f.write(whole.left(whole.size() * 2 / 3));
        else if (damage == QLatin1String("garbage"))
            f.write(QByteArray("\x00\xff<xml>not a rowset", 19));
    }

    Tables t;
    fakes.prompter.answer(qpos::PromptAnswer::Ok);
    bool exited = false;
    try {
        LoadTableCopies(m_app, t.targets());
    } catch (const qpos::ProgramExit&) {
        exited = true;
    }
    QVERIFY(exited);
    QVERIFY(IsClosing);
    QVERIFY(!LoginOK);
    QCOMPARE(fakes.prompter.texts(), QStringList{FormatMsg(64947, {QStringLiteral("JvdBasicMultiCode.DLL")})});
    QCOMPARE(markerOf(t.held[slot - 1]), QStringLiteral("disk"));
    // No columns at all means that the part of the file that could be read did not reach the
    // caller's table.
    QCOMPARE(t.held[slot].columnCount(), 0);
    QCOMPARE(t.held[slot + 1].columnCount(), 0);
}

void TestTableCopies::emptyTableLoadsEmpty()
{
    qpos::test::FakeServices fakes;
    writeAll(QStringLiteral("disk"));
    qpos::ado_xml::save(slotTable(6, QString(), 0), TableFilePath(m_app, 6));
    qpos::ado_xml::save(slotTable(14, QString(), 0), TableFilePath(m_app, 14));
    Tables t;
    // Filled beforehand, so an empty file must replace the old rows. The two columns still have to
    // arrive, since code that looks up a column needs them even without rows.
    t.held[6] = slotTable(6, QStringLiteral("stale"));
    LoadTableCopies(m_app, t.targets());
    QCOMPARE(t.held[6].rowCount(), 0);
    QCOMPARE(t.held[6].columnCount(), 2);
    QVERIFY(t.held[6].columnIndex(u"JvdMercherdiseNo") >= 0);
    QCOMPARE(t.held[14].rowCount(), 0);
    QCOMPARE(markerOf(t.held[13]), QStringLiteral("disk"));
    QVERIFY(fakes.prompter.shown().empty());
}

void TestTableCopies::exitSaveWritesBackAllButTraders()
{
    writeAll(QStringLiteral("login"));
    Tables t;
    // Memory differs from the files in marker and row count, so reading a file back shows whether
    // it was written.
    for (int s = 0; s < TableSlotCount; ++s)
        t.held[s] = slotTable(s, QStringLiteral("shift"), 3);

    QList<int> visited;
    const QStringList failed = SaveTableCopies(m_app, t.sources(), [&](int slot, const QString& path, bool saved) {
        QCOMPARE(path, TableFilePath(m_app, slot));
        QVERIFY(saved);
        visited << slot;
    });
    QVERIFY(failed.isEmpty());
    // Ascending slot order, leaving out the vacant slot and the trader table. The callback is not
    // called for those two.
    QCOMPARE(visited, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13}));
    for (int s : visited)
        QCOMPARE(markerOf(qpos::ado_xml::load(TableFilePath(m_app, s))), QStringLiteral("shift"));
    QCOMPARE(markerOf(qpos::ado_xml::load(TableFilePath(m_app, TraderTableSlot))), QStringLiteral("login"));
    // The vacant slot has no table name, so saving it by mistake would create a file with nothing
    // before the extension.
    QVERIFY(!QFileInfo::exists(m_app + QStringLiteral("ZelkDLL/.DLL")));
}

void TestTableCopies::exitSaveGoesOnAfterAFailure()
{
    writeAll(QStringLiteral("login"));
    Tables t;
    for (int s = 0; s < TableSlotCount; ++s)
        t.held[s] = slotTable(s, QStringLiteral("shift"));
    auto sources = t.sources();
    // A null source outside the vacant slot is reported as a failure, though nothing is written
    // for it.
    sources[2] = nullptr;  // not loaded: its file stays
    // A folder where the payment-way file should be: that save fails.
    const QString blocked = TableFilePath(m_app, 4);
    QVERIFY(QFile::remove(blocked));
    // The inner folder keeps the blocking one from being empty, so it cannot simply be removed to
    // make room for the file.
    QVERIFY(QDir().mkpath(blocked + QStringLiteral("/inside")));

    QStringList reported;
    const QStringList failed = SaveTableCopies(m_app, sources, [&](int, const QString& path, bool saved) {
        if (!saved)
            reported << path;
    });
    // Both failures come back in slot order, 2 before 4, and the callback reported the same paths.
    // Slot 13, checked last, shows that the saving went on after them.
    QCOMPARE(failed, (QStringList{TableFilePath(m_app, 2), blocked}));
    QCOMPARE(reported, failed);
    QCOMPARE(markerOf(qpos::ado_xml::load(TableFilePath(m_app, 2))), QStringLiteral("login"));
    QCOMPARE(markerOf(qpos::ado_xml::load(TableFilePath(m_app, 13))), QStringLiteral("shift"));
}

QTEST_MAIN(TestTableCopies)
#include "tst_tablecopies.moc"
