/*
 * Locks a station folder through a file in it; the name is simply appended, so `folder` must
 * already end in '/'. ClaimStationFolder tries once and turns the outcome into the held lock, or a
 * message and null.
 */
#include "StationFolderLock.h"

#include "untConstant.h"

std::unique_ptr<qpos::ProcessLock> LockStationFolder(const QString& folder)
{
    return std::make_unique<qpos::ProcessLock>(folder + QLatin1String(StationFolderLockFile));
}

std::unique_ptr<qpos::ProcessLock> ClaimStationFolder(const QString& folder)
{
    auto lock = LockStationFolder(folder);
    switch (lock->state()) {
    case qpos::ProcessLock::State::Held:
        return lock;
    case qpos::ProcessLock::State::HeldElsewhere:
        ShowMsg(QStringLiteral("前台POS已经在运行！"), qpos::PromptIcon::Information);
        return nullptr;
    case qpos::ProcessLock::State::Failed:
        ShowMsg(QStringLiteral("无法锁定站点目录：%1").arg(lock->error()), qpos::PromptIcon::Stop);
        return nullptr;
    }
    return nullptr;
}
