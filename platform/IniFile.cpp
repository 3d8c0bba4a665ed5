#include "IniFile.h"

#include "GbkText.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qpos {

namespace {

// Windows trims blanks and tabs around keys and values, nothing else: a value may end in any other
// character (an ideographic space, a no-break space) and still read back as written.
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString trimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Windows drops one pair of double quotes around a value; that is the only way a value can keep
// blanks at its ends (a scrambled password may start or end with one).
bool isQuoted(const QString& value)
{
    return value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"');
}

QString unquoted(const QString& value) { return isQuoted(value) ? value.mid(1, value.size() - 2) : value; }

QString quotedForFile(const QString& value)
{
    const bool blankAtEnd = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()));
    return blankAtEnd || isQuoted(value) ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

bool sameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

std::string saveError(const QString& path, const char* step, int error)
{
    return QStringLiteral("无法保存配置文件 %1（%2：%3）")
        .arg(path, QLatin1String(step), QString::fromLocal8Bit(std::strerror(error)))
        .toStdString();
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

IniFile IniFile::load(const QString& path)
{
    IniFile ini(path);
    QFile file(path);
    if (!file.exists())
        return ini;
    if (!file.open(QIODevice::ReadOnly))
        throw IniError(QStringLiteral("无法读取配置文件 %1：%2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw IniError(QStringLiteral("无法读取配置文件 %1：%2").arg(path, file.errorString()).toStdString());
    ini.m_existed = true;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
        ini.m_byteOrderMark = true;
    }
    const qsizetype firstBreak = bytes.indexOf('\n');
    ini.m_crlf = firstBreak > 0 && bytes.at(firstBreak - 1) == '\r';

    // Text before the first section lives in a section without a name (no real section has one).
    ini.m_sections.push_back(Section{});
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray raw = lines[i];
        if (i == lines.size() - 1 && raw.isEmpty())
            break; // after the last line break
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = ini.decodeLine(raw);
        // Lines the station does not change are written back as they were read.
        const auto keepAsIs = [&] { ini.m_sections.back().entries.push_back(Entry{QString(), line, true, raw}); };
        const auto skip = [&] {
            ini.m_skippedLines.push_back(static_cast<int>(i + 1));
            keepAsIs();
        };

        const QString text = trimBlanks(line);
        if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#'))) {
            keepAsIs();
            continue;
        }
        if (text.startsWith(QLatin1Char('['))) {
            // The name ends at the first ']'; what follows it (a note on the section) is not read.
            const qsizetype close = text.indexOf(QLatin1Char(']'));
            if (close < 0) {
                skip();
                continue;
            }
            const QString name = trimBlanks(text.mid(1, close - 1));
            // A section without a name still ends the one before it; its keys cannot be read.
            if (name.isEmpty())
                ini.m_skippedLines.push_back(static_cast<int>(i + 1));
            ini.m_sections.push_back(Section{name, {}, raw});
            continue;
        }
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? QString() : trimBlanks(text.left(eq));
        if (key.isEmpty() || ini.m_sections.size() == 1) { // no '=', no key, or no section yet
            skip();
            continue;
        }
        ini.m_sections.back().entries.push_back(Entry{key, unquoted(trimBlanks(text.mid(eq + 1))), false, raw});
    }
    return ini;
}

QString IniFile::decodeLine(const QByteArray& raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(raw);
    if (!utf8.hasError())
        return text;
    // Not UTF-8: the code page a Chinese Windows editor saves in.
    m_gbk = true;
    return gbk::decode(raw);
}

QByteArray IniFile::encodeLine(const QString& text) const
{
    // A file kept in GBK stays readable for the editor that wrote it, as long as GBK holds the text.
    if (m_gbk) {
        const QByteArray bytes = gbk::encode(text);
        if (gbk::decode(bytes) == text)
            return bytes;
    }
    return text.toUtf8();
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    const QString wanted = trimBlanks(name);
    if (wanted.isEmpty())
        return nullptr;
    // Like Windows, the first section of a name is the one read and written.
    for (const Section& section : m_sections) {
        if (sameName(section.name, wanted))
            return &section;
    }
    return nullptr;
}

IniFile::Section* IniFile::findSection(const QString& name)
{
    return const_cast<Section*>(static_cast<const IniFile*>(this)->findSection(name));
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    if (const Section* s = findSection(section)) {
        const QString wanted = trimBlanks(key);
        for (const Entry& entry : s->entries) {
            if (!entry.comment && sameName(entry.key, wanted))
                return entry.value;
        }
    }
    return defaultValue;
}

bool IniFile::contains(const QString& section, const QString& key) const
{
    if (const Section* s = findSection(section)) {
        const QString wanted = trimBlanks(key);
        for (const Entry& entry : s->entries) {
            if (!entry.comment && sameName(entry.key, wanted))
                return true;
        }
    }
    return false;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // Anything that would read back as another line, another section or another key is refused,
    // so a typed value can never add settings to the file.
    const QString sectionName = trimBlanks(section);
    const QString keyName = trimBlanks(key);
    if (sectionName.isEmpty() || sectionName.contains(QLatin1Char(']')) || hasLineBreak(sectionName))
        throw IniError("INI section name cannot be stored");
    if (keyName.isEmpty() || keyName.contains(QLatin1Char('=')) || hasLineBreak(keyName)
        || keyName.startsWith(QLatin1Char('[')) || keyName.startsWith(QLatin1Char(';'))
        || keyName.startsWith(QLatin1Char('#')))
        throw IniError("INI key name cannot be stored");
    if (hasLineBreak(value))
        throw IniError("INI value with a line break cannot be stored");

    Section* target = findSection(sectionName);
    if (!target) {
        if (m_sections.empty())
            m_sections.push_back(Section{});
        // A blank line between the sections, as a person would write it.
        Section& last = m_sections.back();
        const bool hasContent = m_sections.size() > 1 || !last.entries.empty();
        if (hasContent && (last.entries.empty() || !last.entries.back().comment
                           || !trimBlanks(last.entries.back().value).isEmpty()))
            last.entries.push_back(Entry{QString(), QString(), true, {}});
        m_sections.push_back(Section{sectionName, {}, std::nullopt});
        target = &m_sections.back();
    }
    for (Entry& entry : target->entries) {
        if (!entry.comment && sameName(entry.key, keyName)) {
            if (entry.value != value) {
                entry.value = value;
                entry.raw.reset();
            }
            return;
        }
    }
    // After the section's last key, ahead of the comments and blank lines that lead to the next section.
    auto position = target->entries.begin();
    for (auto it = target->entries.begin(); it != target->entries.end(); ++it) {
        if (!it->comment)
            position = it + 1;
    }
    target->entries.insert(position, Entry{keyName, value, false, {}});
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section& section : m_sections) {
        if (section.name.isEmpty())
            continue;
        if (!names.contains(section.name, Qt::CaseInsensitive))
            names << section.name;
    }
    return names;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    if (const Section* s = findSection(section)) {
        for (const Entry& entry : s->entries) {
            if (!entry.comment && !names.contains(entry.key, Qt::CaseInsensitive))
                names << entry.key;
        }
    }
    return names;
}

void IniFile::save(int unixMode) const
{
    if (m_path.isEmpty())
        throw IniError("INI file has no path");

    const QByteArray lineBreak = m_crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    QByteArray data = m_byteOrderMark ? QByteArrayLiteral("\xEF\xBB\xBF") : QByteArray();
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const Section& section = m_sections[i];
        if (section.header)
            data += *section.header + lineBreak;
        else if (i > 0)
            data += encodeLine(QLatin1Char('[') + section.name + QLatin1Char(']')) + lineBreak;
        for (const Entry& entry : section.entries) {
            if (entry.raw)
                data += *entry.raw;
            else if (entry.comment)
                data += encodeLine(entry.value);
            else
                data += encodeLine(entry.key + QLatin1Char('=') + quotedForFile(entry.value));
            data += lineBreak;
        }
    }

    const QFileInfo info(m_path);
    const QString target = info.absoluteFilePath();
    const QByteArray targetName = QFile::encodeName(target);

    int fd = -1;
    QByteArray tempName;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                     + QStringLiteral(".tmp-") + QString::number(QRandomGenerator::global()->generate(), 36));
        // Created with the usual mode so fstat() shows what the umask makes of a new file, then
        // closed down to the owner before a byte is written.
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw IniError(saveError(target, "create", errno));

    auto fail = [&](const char* step) {
        const int error = errno;
        ::close(fd);
        ::unlink(tempName.constData());
        throw IniError(saveError(target, step, error));
    };

    struct stat st{};
    if (::fstat(fd, &st) != 0)
        fail("stat");
    mode_t finalMode = st.st_mode & 0777;
    struct stat old{};
    if (unixMode != 0)
        finalMode = static_cast<mode_t>(unixMode) & 07777;
    else if (::stat(targetName.constData(), &old) == 0)
        finalMode = old.st_mode & 07777;
    if (::fchmod(fd, 0600) != 0)
        fail("chmod");
    if (!writeAll(fd, data))
        fail("write");
    if (::fsync(fd) != 0)
        fail("fsync");
    if (::fchmod(fd, finalMode) != 0)
        fail("chmod");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        throw IniError(saveError(target, "close", error));
    }
    if (::rename(tempName.constData(), targetName.constData()) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        throw IniError(saveError(target, "rename", error));
    }
    // Make the rename itself durable; the new file is in place whatever this says.
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace qpos
