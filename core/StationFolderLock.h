#pragma once
// One program at a time in a station folder. A second station there would share the first's local
// database and undo its open sale, and station-init would change the files under a running station:
// the running station holds this lock on its folder for its whole run (taken before it reads or
// writes anything there), station-init while it changes the folder.
#include "ProcessLock.h"

#include <QString>

#include <memory>

constexpr char StationFolderLockFile[] = "QuorvelPOS.lock";

// The lock of `folder` (ending in '/'), tried once.
std::unique_ptr<qpos::ProcessLock> LockStationFolder(const QString& folder);

// The program's claim on its folder: the lock, held; or, when another program holds it or it cannot be
// had, a box that says so and null, and the program ends with nothing in the folder touched.
std::unique_ptr<qpos::ProcessLock> ClaimStationFolder(const QString& folder);
