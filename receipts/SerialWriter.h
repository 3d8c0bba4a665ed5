#pragma once
// The station's write of a few bytes to a serial port of its settings ("com1", "COM3"): the name is
// mapped to its device through Station.ini, and the port is opened, set, written and closed again.
#include <QByteArray>
#include <QString>

// Opens the mapped device, sets `baudRate` with 8N1, writes `text` and closes the port; true when
// every step succeeded. Each failed step shows its "Notice" box, and the later steps are still
// tried, so a port that cannot be opened shows the three notices of open, line and write in turn.
bool WriteComPort(const QString& port, const QByteArray& text, qint32 baudRate);
