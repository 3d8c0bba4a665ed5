/*
 * Opens a pseudo-terminal pair and works both ends of it for a test. The slave's path goes to the
 * code under test, whose bytes are then read from the master. Both descriptors are -1 when the
 * pair could not be opened, and the other methods check for that before they use them.
 */
#include "PseudoTerminal.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace qpos::test {

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_path = QString::fromLocal8Bit(name);
    // The line starts as a new terminal's does: the code under test must set it up itself.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

// Each arrival restarts the wait, so the call ends only after quietMs without a byte, or once the
// master reports no readable data.
QByteArray PseudoTerminal::take(int quietMs)
{
    QByteArray out;
    if (m_master < 0)
        return out;
    for (;;) {
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN))
            return out;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return out;
        out.append(buffer, n);
    }
}

termios PseudoTerminal::settings() const
{
    termios t{};
    if (m_slave >= 0)
        tcgetattr(m_slave, &t);
    return t;
}

int PseudoTerminal::baudRate() const
{
    const termios t = settings();
    switch (cfgetospeed(&t)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

// The -1 keeps the destructor from closing the descriptor twice, and makes isOpen() false and
// take() empty from here on.
void PseudoTerminal::closeReader()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

// Non-blocking mode turns a full buffer into EAGAIN, the one result that counts as success. The
// flag belongs to this open of the device, so code that opens the path itself still blocks.
bool PseudoTerminal::fillOutput()
{
    if (m_slave < 0)
        return false;
    fcntl(m_slave, F_SETFL, fcntl(m_slave, F_GETFL) | O_NONBLOCK);
    const QByteArray chunk(1024, 'x');
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 5000) {
        const ssize_t n = ::write(m_slave, chunk.constData(), chunk.size());
        if (n < 0)
            return errno == EAGAIN;
    }
    return false;
}

} // namespace qpos::test
