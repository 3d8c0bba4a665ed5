#pragma once
// The logged-in cashier's password change on the back office, behind TFrmChangePass, without
// widgets. The old password is verified against the stored hash; the back office gets the key of the
// old password as its proof and the hash of the new one (trimmed) through sp_jvd_change_cashpass,
// which checks the key against the stored value, so a station that only read the stored value (or a
// change made meanwhile elsewhere) changes nothing. A stored old plain password is proved by the
// typed password itself; the new value is a hash all the same.
#include <QString>

#include <functional>

class QWidget;
namespace qpos { class ServerConnection; }

class PasswordChange {
public:
    // `goOffline`: the screen's _IsConnect setter with false.
    PasswordChange(qpos::ServerConnection& server, std::function<void()> goOffline, QWidget* owner = nullptr);

    // False (after "目前已脱网，不能密码修改！") when the station is offline: the dialog closes.
    bool mayOpen() const;

    enum class Next { Stay, Close };
    Next change(const QString& oldPassword, const QString& newPassword, const QString& repeated);

private:
    qpos::ServerConnection& m_server;
    std::function<void()> m_goOffline;
    QWidget* m_owner;
};
