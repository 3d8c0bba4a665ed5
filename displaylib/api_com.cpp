// Our own stand-in for the pole display maker's library, loaded by the station from
// ZelkDLL/api_com.dll. It drives the display on a serial line:
//   int com_init(int port, int baud)         opens the device of port "COM<port>" from the station's
//                                            Station.ini device map and sets its line (8N1)
//   int com_send(const char16_t* text, int len)  writes the text, one byte per character (each below U+0080)
//   int com_rest()                           closes the port; nothing is sent after it
// Each returns 0 when it succeeded and -1 when it failed. The station folder is the folder above
// the one holding this library (<station>/ZelkDLL/api_com.dll). Main thread only, as the station
// calls it.
#include "SerialLine.h"
#include "StationConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <dlfcn.h>

#define API_COM_EXPORT extern "C" __attribute__((visibility("default")))

API_COM_EXPORT int com_init(int port, int baud);
API_COM_EXPORT int com_send(const char16_t* text, int len);
API_COM_EXPORT int com_rest();

namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;

std::unique_ptr<QSerialPort>& openPort()
{
    static std::unique_ptr<QSerialPort> port;
    return port;
}

// <station>/ from <station>/ZelkDLL/api_com.dll
QString stationFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&com_init), &info) || !info.dli_fname)
        return {};
    QDir folder = QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir();
    if (!folder.cdUp())
        return {};
    return folder.absolutePath() + QLatin1Char('/');
}

} // namespace

int com_init(int port, int baud)
{
    try {
        com_rest();
        if (port < 1 || port > 99 || baud <= 0)
            return kFailed;
        const QString folder = stationFolder();
        if (folder.isEmpty())
            return kFailed;
        const QString device = StationConfig::load(folder).devicePath(QStringLiteral("COM%1").arg(port));
        std::unique_ptr<QSerialPort> serial = qpos::openSerialDevice(device);
        if (!serial || !qpos::setSerialLine(*serial, baud))
            return kFailed;
        openPort() = std::move(serial);
        return kOk;
    } catch (...) {
        return kFailed; // a malformed Station.ini among others: nothing may cross into the caller
    }
}

int com_send(const char16_t* text, int len)
{
    try {
        QSerialPort* serial = openPort().get();
        if (!serial || !text || len < 0)
            return kFailed;
        QByteArray bytes;
        bytes.reserve(len);
        for (int i = 0; i < len; ++i) {
            if (text[i] >= 0x80)
                return kFailed;
            bytes.append(char(text[i]));
        }
        return qpos::writeSerial(*serial, bytes) ? kOk : kFailed;
    } catch (...) {
        return kFailed;
    }
}

int com_rest()
{
    if (std::unique_ptr<QSerialPort> serial = std::move(openPort()))
        serial->close();
    return kOk;
}
