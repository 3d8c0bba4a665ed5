#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace qpos {

class IniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An INI file read as the Windows profile functions read it: sections and keys match without regard
// to case, a value is everything after the first '=' (trimmed), so it may hold ';', ',', '=', quotes
// and blanks. A line that cannot be read (no '=', a key before the first section, a section without
// its ']') is skipped and the rest of the file counts; a line that is not UTF-8 is read as GBK, the
// code page a Chinese Windows editor saves in. A missing file reads as empty. save() replaces the
// file atomically and writes back every line the station did not change as it was read.
class IniFile {
public:
    // Reads the file; throws IniError only when it cannot be read at all.
    static IniFile load(const QString& path);

    explicit IniFile(QString path = {});

    const QString& path() const { return m_path; }
    bool existed() const { return m_existed; }
    // The 1-based numbers of the lines skipped when the file was read.
    const std::vector<int>& skippedLines() const { return m_skippedLines; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    bool contains(const QString& section, const QString& key) const;
    // Throws IniError for a section or key that the file could not hold (empty, with ']' in a section,
    // '=' in a key, a line break anywhere) and for a value with a line break.
    void writeString(const QString& section, const QString& key, const QString& value);
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Writes to a temporary file beside the target, fsyncs and renames; throws IniError on failure.
    // `unixMode` is the file's mode (e.g. 0600 for secrets); 0 keeps the mode of the file it replaces,
    // or gives a new file the usual mode for this process's umask.
    void save(int unixMode = 0) const;

private:
    // A comment, blank or skipped line is kept (as `value`, with `comment` set) so a rewrite leaves it
    // in place. `raw` holds the bytes a line was read from, until the station changes its value.
    struct Entry {
        QString key;
        QString value;
        bool comment = false;
        std::optional<QByteArray> raw;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
        std::optional<QByteArray> header;   // the line it began with, as read
    };
    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    QString decodeLine(const QByteArray& raw);
    QByteArray encodeLine(const QString& text) const;

    QString m_path;
    bool m_existed = false;
    std::vector<Section> m_sections;
    std::vector<int> m_skippedLines;
    // How the file was written, kept when it is written again.
    bool m_gbk = false;
    bool m_crlf = false;
    bool m_byteOrderMark = false;
};

} // namespace qpos
