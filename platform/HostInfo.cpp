#include "HostInfo.h"

#include <QHostAddress>
#include <QHostInfo>

namespace qpos {

QString ResolverHostInfo::hostName() const
{
    return QHostInfo::localHostName();
}

QStringList ResolverHostInfo::hostAddresses() const
{
    // The station shows dotted-decimal addresses only, so IPv6 results are left out.
    QStringList out;
    const QString name = hostName();
    if (name.isEmpty())
        return out;
    const QHostInfo info = QHostInfo::fromName(name); // blocking, resolver order kept
    if (info.error() != QHostInfo::NoError)
        return out;
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            out << address.toString();
    }
    return out;
}

} // namespace qpos
