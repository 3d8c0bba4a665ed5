#pragma once
// Another process holding the lock of a file (flock(2), as the station takes its folder's) until it is
// killed, the way a crashed program lets go of it: one process, `sh` turned into `sleep` with the
// locked descriptor, so that a kill frees the lock at once.
#include <QProcess>
#include <QString>

namespace qpos::test {

class LockHolder {
public:
    // Returns once the lock of `path` is held; throws std::runtime_error when it cannot be had.
    explicit LockHolder(const QString& path);
    ~LockHolder();   // kills the holder if it still runs
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // SIGKILL, and waits for the end.
    void kill();

private:
    QProcess m_process;
};

} // namespace qpos::test
