#pragma once
// What a folder holds, to tell whether anything in it changed: one line per entry below it (folders
// too), its relative path, size, mode and modification time to the nanosecond, sorted.
#include <QStringList>

namespace qpos::test {

QStringList folderState(const QString& dir);

} // namespace qpos::test
