/*
 * Starts a shell that locks a file and reports it on its output, so that the constructor returns
 * only once the lock is held; kill() ends that process and waits for it.
 */
#include "LockHolder.h"

#include <stdexcept>

namespace qpos::test {

LockHolder::LockHolder(const QString& path)
{
    // The path is an argument of the script, never part of its text.
    m_process.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("exec 9<>\"$1\" && flock -n 9 && echo held && exec sleep 600"),
                     QStringLiteral("lock-holder"), path});
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("the lock holder did not start");
    // With -n, flock fails at once on a lock already taken; the shell then ends without a line and
    // the wait returns false.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            throw std::runtime_error("the lock holder did not take the lock");
    }
    if (m_process.readLine().trimmed() != "held")
        throw std::runtime_error("the lock holder said something else");
}

LockHolder::~LockHolder()
{
    kill();
}

void LockHolder::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

} // namespace qpos::test
