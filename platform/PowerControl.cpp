#include "PowerControl.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace qpos {

namespace {
bool systemctl(const QString& verb)
{
    // argv only, no shell; logind decides whether this user may do it.
    return QProcess::execute(QStringLiteral("systemctl"), {verb}) == 0;
}
} // namespace

bool SystemdPowerControl::reboot()
{
    return systemctl(QStringLiteral("reboot"));
}

bool SystemdPowerControl::powerOff()
{
    return systemctl(QStringLiteral("poweroff"));
}

} // namespace qpos
