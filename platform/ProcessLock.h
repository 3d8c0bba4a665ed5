#pragma once
// An exclusive lock on a file, held as long as the object lives: flock(2) on a descriptor kept open,
// which the system frees when the process ends, however it ends (a crash or a kill frees it too). The
// descriptor is closed when the process starts another program, so a child (the printer's lp, say)
// never holds it. The file is made (0600) when absent, and never written; it stays behind.
#include <QString>

namespace qpos {

class ProcessLock {
public:
    enum class State { Held, HeldElsewhere, Failed };

    // Tries once, never waits.
    explicit ProcessLock(const QString& path);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    State state() const { return m_state; }
    // Why the lock could not be had, when Failed.
    const QString& error() const { return m_error; }

private:
    int m_fd = -1;
    State m_state = State::Failed;
    QString m_error;
};

} // namespace qpos
