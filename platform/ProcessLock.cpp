/*
 * Holds a non-blocking exclusive flock on a file from construction to destruction; the kernel also
 * drops it if the process dies.
 */
#include "ProcessLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qpos {

ProcessLock::ProcessLock(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    do {
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    int result = 0;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_state = State::Held;
        return;
    }
    // Another open of the file has the lock: an expected outcome, reported without error text.
    if (errno == EWOULDBLOCK)
        m_state = State::HeldElsewhere;
    else
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(m_fd);
    // Keeps the destructor from closing this number again, when it may belong to another file.
    m_fd = -1;
}

ProcessLock::~ProcessLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace qpos
