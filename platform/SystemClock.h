#pragma once
#include <QDateTime>

namespace qpos {

// Sets the machine's clock (the login aligns it with the server). Tests use a fake.
class SystemClock {
public:
    virtual ~SystemClock() = default;
    // Returns false when the clock could not be set (no privilege, ...).
    virtual bool setLocalTime(const QDateTime& localTime) = 0;
};

class PosixSystemClock final : public SystemClock {
public:
    bool setLocalTime(const QDateTime& localTime) override;
};

} // namespace qpos
