#include "SystemClock.h"

#include <ctime>

namespace qpos {

bool PosixSystemClock::setLocalTime(const QDateTime& localTime)
{
    if (!localTime.isValid())
        return false;
    // toLocalTime() is the identity for local times and converts a UTC or offset time to the same instant.
    const qint64 ms = localTime.toLocalTime().toMSecsSinceEpoch();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    if (ts.tv_nsec < 0) { // times before 1970
        ts.tv_sec -= 1;
        ts.tv_nsec += 1000000000L;
    }
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

} // namespace qpos
