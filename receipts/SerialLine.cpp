#include "SerialLine.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>

namespace qpos {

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
    return true;
}

} // namespace qpos
