/*
 * Walks a folder tree and turns the metadata of its entries into lines of text, so that two
 * listings can be compared as string lists.
 */
#include "FolderState.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace qpos::test {

QStringList folderState(const QString& dir)
{
    QStringList lines;
    const QDir root(dir);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat() describes a symbolic link itself, not its target. It can fail when an entry
        // vanishes after being listed.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            lines << root.relativeFilePath(path) + QStringLiteral(" gone");
            continue;
        }
        lines << QStringLiteral("%1 size %2 mode %3 mtime %4.%5")
                     .arg(root.relativeFilePath(path))
                     .arg(qlonglong(st.st_size))
                     .arg(st.st_mode & 07777, 0, 8)
                     .arg(qlonglong(st.st_mtim.tv_sec))
                     .arg(qlonglong(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
    }
    // The iterator promises no order, so equal folders need sorting to compare equal.
    lines.sort();
    return lines;
}

} // namespace qpos::test
