#include "PasswordChange.h"

#include "MemTable.h"
#include "PasswordHash.h"
#include "Prompter.h"
#include "ServerCalls.h"
#include "ServerConnection.h"
#include "StationConfig.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QSqlQuery>

#include <exception>
#include <utility>

PasswordChange::PasswordChange(qpos::ServerConnection& server, std::function<void()> goOffline, QWidget* owner)
    : m_server(server), m_goOffline(std::move(goOffline)), m_owner(owner)
{
}

bool PasswordChange::mayOpen() const
{
    if (IsLinked)
        return true;
    ShowMsg(QStringLiteral("目前已脱网，不能密码修改！"), qpos::PromptIcon::Information, qpos::PromptButtons::Ok, m_owner);
    return false;
}

PasswordChange::Next PasswordChange::change(const QString& oldPassword, const QString& newPassword,
                                            const QString& repeated)
{
    const auto say = [this](const QString& text) {
        ShowMsg(text, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, m_owner);
    };
    const QString oldText = oldPassword.trimmed();
    const QString newText = newPassword.trimmed();
    if (newText != repeated.trimmed()) {
        say(QStringLiteral("两次输入的新密码不一致！"));
        return Next::Stay;
    }

    QString cashierId;
    QString stored;
    bool oldMatches = false;
    try {
        const qpos::MemTable row = qpos::onServerThread(m_server, [&] {
            return m_server.queryTable(
                QStringLiteral("select JvdCashID, JvdCashPass from JvdPosCasherInfo where JvdCashID = ?"), {CashierID});
        });
        if (row.isEmpty()) {
            say(QStringLiteral("对不起，找不到当前用户，您暂时无法修改密码！"));
            return Next::Stay;
        }
        cashierId = row.text(0, row.requireColumn(u"JvdCashID"));
        stored = row.text(0, row.requireColumn(u"JvdCashPass"));
        const QString storedHash =
            qpos::password_hash::normalise(stored.trimmed(), Station().passwordHashIterations);
        oldMatches = qpos::password_hash::verify(oldText, storedHash);
    } catch (const std::exception&) {
        // The link is gone: the station goes offline, the dialog stays for Cancel.
        m_goOffline();
        return Next::Stay;
    }
    if (!oldMatches) {
        say(QStringLiteral("密码错误，您无法修改密码！"));
        return Next::Stay;
    }

    bool changed = false;
    try {
        const QString newHash = qpos::password_hash::hash(newText, Station().passwordHashIterations);
        changed = qpos::onServerThread(m_server, [&] {
            QSqlQuery result = m_server.exec(QStringLiteral("select sp_jvd_change_cashpass(?, ?, ?)"),
                                             {cashierId, stored, newHash});
            return result.first() && result.value(0).toBool();
        });
    } catch (const std::exception&) {
        changed = false;
    }
    say(changed ? QStringLiteral("您已成功修改了密码！下次请使用新密码。") : QStringLiteral("对不起，这是一个意外。"));
    return Next::Close;
}
