#pragma once
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace qpos {

class IniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    IniError(const std::string& what, int line) : std::runtime_error(what), m_line(line) {}
    // The 1-based line of a malformed file, 0 when the error is not about a line.
    int line() const { return m_line; }

private:
    int m_line = 0;
};

// An INI file with Windows semantics: sections and keys match without regard to case, a value
// is everything after the first '=' (trimmed), so it may hold ';', ',', '=', quotes and blanks.
// A missing file reads as empty. save() replaces the file atomically.
class IniFile {
public:
    // Reads the file; throws IniError naming the line when a line is malformed.
    static IniFile load(const QString& path);

    explicit IniFile(QString path = {});

    const QString& path() const { return m_path; }
    bool existed() const { return m_existed; }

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
    // A comment or blank line is kept (as `value`, with `comment` set) so a rewrite leaves it in place.
    struct Entry { QString key; QString value; bool comment = false; };
    struct Section { QString name; std::vector<Entry> entries; };
    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    QString m_path;
    bool m_existed = false;
    std::vector<Section> m_sections;
};

} // namespace qpos
