#pragma once
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace qpos {

class IniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
    void writeString(const QString& section, const QString& key, const QString& value);
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Writes to a temporary file beside the target, fsyncs and renames; throws IniError on failure.
    // `permissions` as for QFile::setPermissions (0 keeps the default, e.g. 0600 for secrets).
    void save(int unixMode = 0) const;

private:
    struct Entry { QString key; QString value; };
    struct Section { QString name; std::vector<Entry> entries; };
    const Section* findSection(const QString& name) const;
    QString m_path;
    bool m_existed = false;
    std::vector<Section> m_sections;
};

} // namespace qpos
