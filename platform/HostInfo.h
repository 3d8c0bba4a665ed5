#pragma once
#include <QString>
#include <QStringList>

namespace qpos {

// The host's name and the addresses it resolves to, in resolver order.
class HostInfo {
public:
    virtual ~HostInfo() = default;
    virtual QString hostName() const = 0;
    // Dotted-decimal text of every address of the host name; empty when it does not resolve.
    virtual QStringList hostAddresses() const = 0;
};

class ResolverHostInfo final : public HostInfo {
public:
    QString hostName() const override;
    QStringList hostAddresses() const override;
};

} // namespace qpos
