#pragma once
#include <QDateTime>

namespace qpos {

// The station's wall clock, with milliseconds. Injected so tests can pin the time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// Waits on the calling thread. Injected so tests never sleep for real.
class Pause {
public:
    virtual ~Pause() = default;
    virtual void pauseMs(int milliseconds) = 0;
};

class LocalClock final : public Clock {
public:
    QDateTime now() const override;
};

class ThreadPause final : public Pause {
public:
    void pauseMs(int milliseconds) override;
};

} // namespace qpos
