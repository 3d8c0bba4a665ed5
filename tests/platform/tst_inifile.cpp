/*
 * Writes INI files byte by byte into a temporary folder, loads them through IniFile and compares
 * what it reads, what it skips and what it writes back. The usual path is writeFile,
 * IniFile::load, writeString, save, then either the raw bytes through readFile or a second load,
 * so that a value is judged by what reached the disk and not by what the object still holds in
 * memory. The tests share one folder for the whole run, so a file stays there after its test; each
 * test therefore uses a name of its own, and either overwrites that file or removes it first where
 * an old one would matter.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace qpos;

namespace {

// Opened without the Text flag, so the line ends reach the file exactly as given. The file is
// closed when f goes out of scope, before the caller loads it. A failed check returns from this
// helper only, but still marks the test as failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// QVERIFY cannot be used here, as it returns without a value. The marker text makes the caller's
// comparison fail instead, and keeps a file that cannot be opened apart from an empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// The mask drops the file type bits that st_mode also carries, so the result compares directly
// with an octal mode such as 0600. The -1 for a failed stat equals no mode.
int modeOf(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// Every printable ASCII character, with the characters the old format was fragile on up front.
QString allPrintable()
{
    // The eight characters in front make the value begin with ";", as a comment line would. The
    // loop then adds "!" to "~", 94 characters, so the result has 102. The blank is not among
    // them; other rows of valuesRoundTrip cover it.
    QString s = QStringLiteral(";,=\"'[]#");
    for (char16_t c = 0x21; c < 0x7F; ++c)
        s += QChar(c);
    return s;
}

} // namespace

class TstIniFile : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row, so a folder that could not be
    // created fails every one of them at once.
    void init();
    void readsWindowsStyle();
    void missingFileIsEmpty();
    void unreadableLinesAreSkipped_data();
    void unreadableLinesAreSkipped();
    void gbkText();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void rewriteKeepsCommentsAndOrder();
    void refusesWhatTheFileCannotHold();
    void saveModes();
    void failedSaveLeavesOldFile();
    void saveUnderARegularFileFails();

private:
    // Created with the test object and removed with it, contents included.
    QTemporaryDir m_dir;
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Lists hidden files with "tmp" in their names, to show whether a save left a temporary file
    // behind. Without QDir::Hidden the dot files would not be listed and the checks for an empty
    // list would pass whatever was there.
    QStringList leftovers() const
    {
        return QDir(m_dir.path()).entryList(QStringList{QStringLiteral(".*tmp*")}, QDir::Files | QDir::Hidden);
    }
};

void TstIniFile::init()
{
    QVERIFY(m_dir.isValid());
}

// One file holds the reading rules together: a byte order mark is passed over, blanks around names
// and values are dropped, names match in any case, CRLF and LF may be mixed, and of two equal keys
// or sections the first wins.
void TstIniFile::readsWindowsStyle()
{
    const QString path = file(QStringLiteral("DB.ini"));
    writeFile(path, "\xEF\xBB\xBF; written by hand\r\n"
                    "[conn]\r\n"
                    "  Server = 192.168.1.10,5432  \r\n"
                    "PassWord=a;b,c=d \"e\"\r\n"
                    "\r\n"
                    "# another comment\r\n"
                    "DataBase=\t门店\t\r\n"
                    "Empty=\r\n"
                    "server=second one is ignored\r\n"
                    "[ Other ]\n"
                    "key=v\n"
                    "[CONN]\n"
                    "User=not read: the first section wins\n");
    const IniFile ini = IniFile::load(path);
    QVERIFY(ini.existed());
    QCOMPARE(ini.readString(QStringLiteral("CONN"), QStringLiteral("server")), QStringLiteral("192.168.1.10,5432"));
    // ";", "," and "=" after the first "=" belong to the value, and so do quotes that do not
    // enclose all of it.
    QCOMPARE(ini.readString(QStringLiteral("conn"), QStringLiteral("password")), QStringLiteral("a;b,c=d \"e\""));
    QCOMPARE(ini.readString(QStringLiteral("conn"), QStringLiteral("DataBase")), QStringLiteral("门店"));
    QVERIFY(ini.contains(QStringLiteral("conn"), QStringLiteral("empty")));
    // A key that is present with nothing after "=" gives an empty text. The default is only for a
    // key that is not there, as with User below, which stands in the second [CONN].
    QCOMPARE(ini.readString(QStringLiteral("conn"), QStringLiteral("empty"), QStringLiteral("default")), QString());
    QCOMPARE(ini.readString(QStringLiteral("conn"), QStringLiteral("User"), QStringLiteral("default")),
             QStringLiteral("default"));
    QVERIFY(!ini.contains(QStringLiteral("conn"), QStringLiteral("# another comment")));
    QCOMPARE(ini.readString(QStringLiteral("other"), QStringLiteral("KEY")), QStringLiteral("v"));
    // Names come back in the spelling of their first appearance, without the blanks inside the
    // brackets, and the repeated [CONN] adds no entry.
    QCOMPARE(ini.sections(), (QStringList{QStringLiteral("conn"), QStringLiteral("Other")}));
    QCOMPARE(ini.keys(QStringLiteral("Conn")),
             (QStringList{QStringLiteral("Server"), QStringLiteral("PassWord"), QStringLiteral("DataBase"),
                          QStringLiteral("Empty")}));
}

void TstIniFile::missingFileIsEmpty()
{
    const IniFile ini = IniFile::load(file(QStringLiteral("absent.ini")));
    QVERIFY(!ini.existed());
    QVERIFY(ini.sections().isEmpty());
    QCOMPARE(ini.readString(QStringLiteral("conn"), QStringLiteral("Server"), QStringLiteral("d")),
             QStringLiteral("d"));
}

void TstIniFile::unreadableLinesAreSkipped_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<int>>("skipped");
    QTest::addColumn<QString>("value");   // of [a] k, "-" when it has none
    QTest::newRow("no '='") << QByteArray("[a]\nnonsense\nk=v\n") << QList<int>{2} << "v";
    QTest::newRow("key before any section") << QByteArray("; hi\n\nk=x\n[a]\nk=v\n") << QList<int>{3} << "v";
    QTest::newRow("only a key before any section") << QByteArray("k=x\n[b]\n") << QList<int>{1} << "-";
    QTest::newRow("empty key") << QByteArray("[a]\n = x\nk=v\n") << QList<int>{2} << "v";
    QTest::newRow("unclosed section: its keys stay in the one before") << QByteArray("[a]\n[b\nk=v\n") << QList<int>{2} << "v";
    QTest::newRow("section without a name ends the one before") << QByteArray("[a]\n[ ]\nk=v\n") << QList<int>{2} << "-";
    QTest::newRow("a note after the section") << QByteArray("[a] ; the float of cashier a\nk=v\n") << QList<int>{} << "v";
    QTest::newRow("control bytes") << QByteArray("[a]\n\x01\x02 no key here\nk=v\n") << QList<int>{2} << "v";
    // A CRLF counts as one line end; were it taken as two, the last line would not be number 4.
    QTest::newRow("crlf lines counted") << QByteArray("[a]\r\nk=v\r\n\r\nPassWord secret\r\n") << QList<int>{4} << "v";
}

void TstIniFile::unreadableLinesAreSkipped()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, skipped);
    QFETCH(QString, value);
    const QString path = file(QStringLiteral("odd.ini"));
    writeFile(path, content);
    const IniFile ini = IniFile::load(path);
    QCOMPARE(QList<int>(ini.skippedLines().begin(), ini.skippedLines().end()), skipped);
    QCOMPARE(ini.readString(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("-")), value);
    QVERIFY(!ini.contains(QStringLiteral("a"), QStringLiteral("nonsense")));
    // A key outside any named section cannot be reached through an empty section name either.
    QVERIFY(!ini.contains(QString(), QStringLiteral("k")));

    // Written again with a value of its own, the file keeps every line it had.
    IniFile rewritten = ini;
    // Section z is in none of the rows, so it is added after the old content, and startsWith can
    // then compare every old byte, the skipped lines included.
    rewritten.writeString(QStringLiteral("z"), QStringLiteral("mark"), QStringLiteral("over"));
    rewritten.save();
    QVERIFY(readFile(path).startsWith(content));
    QCOMPARE(IniFile::load(path).readString(QStringLiteral("z"), QStringLiteral("mark")), QStringLiteral("over"));
}

void TstIniFile::gbkText()
{
    // Saved by a Chinese Windows editor: GBK, CRLF. 门店 is C3 C5 B5 EA, 备用金 B1 B8 D3 C3 BD F0.
    const QString path = file(QStringLiteral("gbk.ini"));
    const QByteArray content = "; \xB1\xB8\xD3\xC3\xBD\xF0\r\n[conn]\r\nServer=x\r\nDataBase=\xC3\xC5\xB5\xEA\r\n";
    writeFile(path, content);
    IniFile ini = IniFile::load(path);
    QVERIFY(ini.skippedLines().empty());
    QCOMPARE(ini.readString(QStringLiteral("conn"), QStringLiteral("DataBase")), QStringLiteral("门店"));
    QCOMPARE(ini.readString(QStringLiteral("conn"), QStringLiteral("Server")), QStringLiteral("x"));

    // Written again it stays GBK with CRLF, for the editor that wrote it; what the station did not
    // change is byte for byte as it was.
    ini.writeString(QStringLiteral("conn"), QStringLiteral("User"), QStringLiteral("收银"));
    ini.save();
    // The new key follows the last one of its section, encoded in GBK and ended with CRLF like the
    // lines around it.
    QCOMPARE(readFile(path), content + "User=\xCA\xD5\xD2\xF8\r\n");
    // A value GBK cannot hold goes in UTF-8 on its own line, and reads back.
    ini.writeString(QStringLiteral("conn"), QStringLiteral("User"), QStringLiteral("🙂"));
    ini.save();
    QVERIFY(readFile(path).startsWith(content));
    // The file now mixes two encodings. Both values must read back, so one line in UTF-8 must not
    // change how the GBK lines are decoded.
    const IniFile back = IniFile::load(path);
    QCOMPARE(back.readString(QStringLiteral("conn"), QStringLiteral("User")), QStringLiteral("🙂"));
    QCOMPARE(back.readString(QStringLiteral("conn"), QStringLiteral("DataBase")), QStringLiteral("门店"));
}

void TstIniFile::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("every printable ascii") << allPrintable();
    QTest::newRow("blanks inside") << QStringLiteral("a  b\tc");
    QTest::newRow("quoted") << QStringLiteral("\"quoted\"");
    QTest::newRow("looks like a section") << QStringLiteral("[conn]");
    QTest::newRow("looks like a comment") << QStringLiteral("; not a comment");
    QTest::newRow("chinese") << QStringLiteral("收银台（一）");
    // Qt counts both of these as white space, so trimming with QString::trimmed() would lose them.
    // Only blanks the file format itself drops may need protection on writing.
    QTest::newRow("ideographic and no-break space at the ends") << QStringLiteral("\u3000x\u00A0");
    QTest::newRow("delete character") << QStringLiteral("p\x7Fq");
    QTest::newRow("empty") << QString();
    // Plain blanks around a value are dropped on reading, as readsWindowsStyle shows, so save has
    // to write this value in a form that keeps them.
    QTest::newRow("blanks at both ends") << QStringLiteral(" a b ");
    QTest::newRow("tab at the end") << QStringLiteral("ab\t");
    QTest::newRow("enclosed in quotes") << QStringLiteral("\"quoted\"");
    QTest::newRow("a lone quote") << QStringLiteral("\"");
}

void TstIniFile::valuesRoundTrip()
{
    QFETCH(QString, value);
    const QString path = file(QStringLiteral("round.ini"));
    // Without this the file of the previous row would be loaded and its keys replaced, instead of
    // a new file being built from nothing.
    QFile::remove(path);
    IniFile ini = IniFile::load(path);
    ini.writeString(QStringLiteral("conn"), QStringLiteral("PassWord"), value);
    // A second key after the tested one shows that the value ends where it should: if it ran on or
    // broke the line, After would be lost or the count of two keys would be off.
    ini.writeString(QStringLiteral("conn"), QStringLiteral("After"), QStringLiteral("next"));
    ini.save();
    const IniFile back = IniFile::load(path);
    QCOMPARE(back.readString(QStringLiteral("conn"), QStringLiteral("PassWord")), value);
    QCOMPARE(back.readString(QStringLiteral("conn"), QStringLiteral("After")), QStringLiteral("next"));
    QCOMPARE(back.keys(QStringLiteral("conn")).size(), 2);
}

void TstIniFile::rewriteKeepsCommentsAndOrder()
{
    const QString path = file(QStringLiteral("Station.ini"));
    writeFile(path, "; station secrets\n"
                    "[local]\n"
                    "Key=old\n"
                    "; the next block\n"
                    "\n"
                    "[ports]\n"
                    "LPT1=/dev/usb/lp0\n");
    IniFile ini = IniFile::load(path);
    // The section and key are found despite the different case, the value is replaced in place,
    // and the file keeps its own spelling "Key".
    ini.writeString(QStringLiteral("LOCAL"), QStringLiteral("key"), QStringLiteral("new"));
    // A new key goes right after the last key of its section, so the comment and the blank line
    // that lead to [ports] stay where they were.
    ini.writeString(QStringLiteral("local"), QStringLiteral("Scrambler"), QStringLiteral("abc"));
    // A section the file does not have yet goes to the end, set off by a blank line.
    ini.writeString(QStringLiteral("printer"), QStringLiteral("Queue"), QStringLiteral("till"));
    ini.save();
    QCOMPARE(readFile(path), QByteArray("; station secrets\n"
                                        "[local]\n"
                                        "Key=new\n"
                                        "Scrambler=abc\n"
                                        "; the next block\n"
                                        "\n"
                                        "[ports]\n"
                                        "LPT1=/dev/usb/lp0\n"
                                        "\n"
                                        "[printer]\n"
                                        "Queue=till\n"));
    QVERIFY(leftovers().isEmpty());
}

void TstIniFile::refusesWhatTheFileCannotHold()
{
    // The constructor only takes the path and starts empty, whereas load also reads the file.
    IniFile ini(file(QStringLiteral("refuse.ini")));
    const QString s = QStringLiteral("conn");
    // A typed value must not be able to add a line, a section or a key.
    QVERIFY_THROWS_EXCEPTION(IniError, ini.writeString(s, QStringLiteral("PassWord"), QStringLiteral("x\n[conn]")));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.writeString(s, QStringLiteral("PassWord"), QStringLiteral("x\ry")));
    // Written out, this would read back as key "a" with the value "b=v". The keys below would
    // likewise turn into an empty name, a comment or a section header.
    QVERIFY_THROWS_EXCEPTION(IniError, ini.writeString(s, QStringLiteral("a=b"), QStringLiteral("v")));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.writeString(s, QStringLiteral(" "), QStringLiteral("v")));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.writeString(s, QStringLiteral(";k"), QStringLiteral("v")));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.writeString(s, QStringLiteral("[k"), QStringLiteral("v")));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.writeString(QStringLiteral("a]b"), QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.writeString(QString(), QStringLiteral("k"), QStringLiteral("v")));
    // The refusal has to come before anything is changed: not even the section "conn" may remain
    // from the failed calls.
    QVERIFY(ini.sections().isEmpty());
}

void TstIniFile::saveModes()
{
    const QString path = file(QStringLiteral("mode.ini"));
    // The first save has to create the file, so that 0600 comes from the argument and not from a
    // file already there.
    QFile::remove(path);
    IniFile ini(path);
    ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    ini.save(0600);
    QCOMPARE(modeOf(path), 0600);
    ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("w"));
    ini.save(); // 0 keeps the mode of the file it replaces
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(IniFile::load(path).readString(QStringLiteral("s"), QStringLiteral("k")), QStringLiteral("w"));
    // A mode that is given wins over the mode of the existing file.
    ini.save(0640);
    QCOMPARE(modeOf(path), 0640);
    QVERIFY(leftovers().isEmpty());
}

void TstIniFile::failedSaveLeavesOldFile()
{
    // CI runs as root, so a read-only folder would not stop the write: a file size limit does.
    const QString path = file(QStringLiteral("limit.ini"));
    const QByteArray old = "[conn]\nServer=old\n";
    writeFile(path, old);
    IniFile ini = IniFile::load(path);
    // 8192 ASCII characters are 8192 bytes, well over the limit of 1024 set below, so the save
    // cannot complete.
    ini.writeString(QStringLiteral("conn"), QStringLiteral("Server"), QString(8192, QLatin1Char('x')));

    struct rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that save can report.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept in a flag and checked after the limit and the handler are restored. A
    // failing QVERIFY returns at once and would leave both in force for the tests that follow.
    bool threw = false;
    try {
        ini.save();
    } catch (const IniError&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(threw);
    // The old bytes are still complete, so the new content must not have been written over them in
    // place.
    QCOMPARE(readFile(path), old);
    QVERIFY(leftovers().isEmpty());
}

void TstIniFile::saveUnderARegularFileFails()
{
    const QString blocker = file(QStringLiteral("blocker"));
    writeFile(blocker, "I am a file, not a folder\n");
    // A regular file stands where the path needs a folder, so nothing can be created below it,
    // whatever rights the user has, root included.
    IniFile ini(blocker + QStringLiteral("/Station.ini"));
    ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.save(0600));
    // The failed save must not clear the way by replacing or removing the file that blocks it.
    QCOMPARE(readFile(blocker), QByteArray("I am a file, not a folder\n"));
}

QTEST_MAIN(TstIniFile)
#include "tst_inifile.moc"
