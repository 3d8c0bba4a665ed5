/*
 * Decides whether an entry opens a locked till, trying the cashier's password first and then the
 * station's unlock code, and counts the misses. activate() starts a lock with the count at zero.
 * tryUnlock shows the messages itself but does not wait: on WrongAndPause the caller has to carry
 * out the pause.
 */
#include "StationLock.h"

#include "PasswordHash.h"
#include "Prompter.h"
#include "StationConfig.h"
#include "untConstant.h"
#include "untGlobal.h"

namespace {

constexpr int kMsgWrongPassword = 64970;
constexpr int kMsgWrongTry = 64971;

bool opensLock(const QString& entry)
{
    if (qpos::password_hash::verify(entry, CashierPass))
        return true;
    // The unlock code is never empty: an empty entry opens only for a cashier without a password.
    const QString& unlockHash = Station().unlockCodeHash;
    return !entry.isEmpty() && !unlockHash.isEmpty() && qpos::password_hash::verify(entry, unlockHash);
}

} // namespace

QString StationLock::activate()
{
    m_count = 0;
    return QStringLiteral("该收银台已被") + CashierID + QStringLiteral("锁定");
}

StationLock::Result StationLock::tryUnlock(const QString& typed)
{
    // Trimmed first, so an entry of spaces alone is treated as empty.
    if (opensLock(typed.trimmed()))
        return Result::Unlocked;
    ShowMsg(kMsgWrongPassword, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, m_owner);
    ++m_count;
    ShowMsg(kMsgWrongTry, {m_count}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, m_owner);
    if (m_count < TriesBeforePause)
        return Result::Wrong;
    // Cleared so that the next round again has the full number of tries.
    m_count = 0;
    ShowMsg(QStringLiteral("您已进行了三次错误尝试，禁用10秒！"), qpos::PromptIcon::Information, qpos::PromptButtons::Ok,
            m_owner);
    return Result::WrongAndPause;
}
