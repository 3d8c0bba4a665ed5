#pragma once
// A receipt-printer port of Station.ini mapped to a file for the life of the object, so that what the
// station prints on that port can be read back as the paper shows it. The earlier map comes back after.
#include "StationConfig.h"
#include "StrictSlipDecoder.h"

#include <QFile>
#include <QTemporaryDir>

namespace qpos::test {

class PrinterCapture {
public:
    explicit PrinterCapture(const QString& port = QStringLiteral("LPT1")) : m_saved(Station())
    {
        QFile(path()).open(QIODevice::WriteOnly);
        StationConfig config = m_saved;
        config.ports.insert(port, path());
        setStation(config);
    }
    ~PrinterCapture() { setStation(m_saved); }
    PrinterCapture(const PrinterCapture&) = delete;
    PrinterCapture& operator=(const PrinterCapture&) = delete;

    QString path() const { return m_dir.filePath(QStringLiteral("printer.bin")); }
    QByteArray bytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Everything printed so far, decoded; the decoder's error instead when a byte sequence is unknown.
    QString paper(PrinterModel model = PrinterModel::Generic) const
    {
        const DecodedSlip decoded = decodeSlip(bytes(), model);
        return decoded.error.isEmpty() ? decoded.text : decoded.error;
    }

private:
    QTemporaryDir m_dir;
    StationConfig m_saved;
};

} // namespace qpos::test
