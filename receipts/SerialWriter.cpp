/*
 * Sends a few bytes to a mapped serial port in one go, from open to close, with a notice for each
 * step that fails.
 */
#include "SerialWriter.h"

#include "SerialLine.h"
#include "StationConfig.h"
#include "untConstant.h"

#include <QSerialPort>

namespace {

void notice(const char* text)
{
    ShowMsg(QString::fromLatin1(text), qpos::PromptIcon::None, qpos::PromptButtons::Ok, nullptr,
            QStringLiteral("Notice"));
}

} // namespace

bool WriteComPort(const QString& port, const QByteArray& text, qint32 baudRate)
{
    bool result = true;
    // Only names of the device map reach the file system.
    const std::unique_ptr<QSerialPort> device = qpos::openSerialDevice(Station().devicePath(port));
    if (!device) {
        notice("Error opening com port!");
        result = false;
    }
    // The null test comes first, here and at the write, so a missing device is never dereferenced;
    // a device that opened but refused its settings is still written to.
    if (!device || !qpos::setSerialLine(*device, baudRate)) {
        notice("SetCommState Error!");
        result = false;
    }
    if (!device || !qpos::writeSerial(*device, text)) {
        notice("WriteFile Error!");
        result = false;
    }
    if (device)
        device->close();
    return result;
}
