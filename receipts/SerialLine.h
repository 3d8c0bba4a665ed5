#pragma once
// The serial line of the customer devices, shared by the station's own port writes and the display
// library: 8 data bits, no parity, one stop bit, no flow control, raw bytes. Every write has a
// deadline, so a port that stops draining never holds up the till.
#include <QByteArray>
#include <QString>

#include <memory>

class QSerialPort;

namespace qpos {

constexpr int SerialWriteTimeoutMs = 2000;

// Opens an existing serial device for writing only, exclusively. Nothing when it cannot be opened.
std::unique_ptr<QSerialPort> openSerialDevice(const QString& devicePath);

// Sets the baud rate and 8N1 without flow control; false when the line cannot be set.
bool setSerialLine(QSerialPort& port, qint32 baudRate);

// Writes every byte and waits until the line has sent them, within `timeoutMs`; false (and the
// unsent rest discarded) when the write fails or the deadline passes.
bool writeSerial(QSerialPort& port, const QByteArray& bytes, int timeoutMs = SerialWriteTimeoutMs);

} // namespace qpos
