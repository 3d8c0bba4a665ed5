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

// On the application's main thread the window goes on painting and timers go on firing while it
// waits; keys and mouse clicks stay queued until the wait is over. Elsewhere it sleeps.
class EventLoopPause final : public Pause {
public:
    void pauseMs(int milliseconds) override;
};

} // namespace qpos
