/*
 * Creates a FIFO and fills its pipe to the last byte, so that a later writer finds no room until
 * drain() is called. ready() turns true only after the filling.
 */
#include "StuckFifo.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qpos::test {

StuckFifo::StuckFifo(const QString& path) : m_path(path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkfifo(native.constData(), 0600) != 0)
        return;
    m_reader = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The reader must be open first: a non-blocking open for writing fails while nobody reads.
    const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_reader < 0 || writer < 0) {
        if (writer >= 0)
            ::close(writer);
        return;
    }
    const QByteArray block(4096, 'x');
    while (::write(writer, block.constData(), size_t(block.size())) > 0) {
    }
    // A non-blocking write of 4096 bytes to a Linux pipe goes in whole or not at all, so single
    // bytes fill what is left. They stay in the pipe after the writer closes, because the reader
    // is still open.
    while (::write(writer, "x", 1) > 0) {
    }
    ::close(writer);
    m_ready = true;
}

StuckFifo::~StuckFifo()
{
    if (m_reader >= 0)
        ::close(m_reader);
}

QByteArray StuckFifo::drain()
{
    QByteArray all;
    char buffer[4096];
    ssize_t n;
    // Ends on 0 when no writer has the FIFO open, or on an error when one does but the pipe is
    // empty.
    while ((n = ::read(m_reader, buffer, sizeof buffer)) > 0)
        all.append(buffer, n);
    return all;
}

} // namespace qpos::test
