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

#include <algorithm>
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
    QString proof;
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
        const QString stored = row.text(0, row.requireColumn(u"JvdCashPass")).trimmed();
        if (qpos::password_hash::isHashForm(stored)) {
            // The key of the typed password proves it to the back office: the stored value cannot.
            proof = qpos::password_hash::proofKey(oldText, stored);
            oldMatches = !proof.isEmpty();
        } else {
            // An old plain value, checked as the login checks it. The back office holds it as text, so
            // the typed password is its proof (and is sent for this case only).
            oldMatches = qpos::password_hash::verify(
                oldText, qpos::password_hash::normalise(stored, Station().passwordHashIterations));
            if (oldMatches)
                proof = oldText;
        }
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
        // Never below today's work factor: the back office refuses a weaker new password.
        const QString newHash = qpos::password_hash::hash(
            newText, std::max(Station().passwordHashIterations, qpos::password_hash::DefaultIterations));
        changed = qpos::onServerThread(m_server, [&] {
            QSqlQuery result = m_server.exec(QStringLiteral("select sp_jvd_change_cashpass(?, ?, ?)"),
                                             {cashierId, proof, newHash});
            return result.first() && result.value(0).toBool();
        });
    } catch (const std::exception&) {
        changed = false;
    }
    say(changed ? QStringLiteral("您已成功修改了密码！下次请使用新密码。") : QStringLiteral("对不起，这是一个意外。"));
    return Next::Close;
}
