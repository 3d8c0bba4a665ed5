#include "SerialLine.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QThread>

#include <sys/ioctl.h>
#include <termios.h>

namespace qpos {

namespace {

// Bytes the driver still holds for the line; 0 when it cannot tell.
int outputQueued(QSerialPort& port)
{
    int queued = 0;
    if (::ioctl(port.handle(), TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

} // namespace

std::unique_ptr<QSerialPort> openSerialDevice(const QString& devicePath)
{
    // Only an existing device: a name of the settings never creates a file.
    if (devicePath.isEmpty() || !QFileInfo::exists(devicePath))
        return nullptr;
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(devicePath);
    if (!port->open(QIODevice::WriteOnly))
        return nullptr;
    return port;
}

bool setSerialLine(QSerialPort& port, qint32 baudRate)
{
    return port.isOpen() && baudRate > 0 && port.setBaudRate(baudRate) && port.setDataBits(QSerialPort::Data8)
        && port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop)
        && port.setFlowControl(QSerialPort::NoFlowControl);
}

bool writeSerial(QSerialPort& port, const QByteArray& bytes, int timeoutMs)
{
    if (!port.isOpen())
        return false;
    if (bytes.isEmpty())
        return true;
    if (port.write(bytes) != bytes.size()) {
        port.clear(QSerialPort::Output);
        return false;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    while (port.bytesToWrite() > 0) {
        const int left = timeoutMs - int(elapsed.elapsed());
        if (left <= 0 || !port.waitForBytesWritten(left)) {
            // Dropping what is still queued lets the close return at once on a blocked line.
            port.clear(QSerialPort::Output);
            return false;
        }
    }
    // Closing the port puts its old line settings back at once: the bytes must be out on the wire
    // first, or the last of them leave at the wrong speed.
    while (outputQueued(port) > 0) {
        if (elapsed.elapsed() >= timeoutMs) {
            port.clear(QSerialPort::Output);
            return false;
        }
        QThread::msleep(2);
    }
    return true;
}

} // namespace qpos
