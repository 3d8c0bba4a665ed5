#pragma once
// Station.ini's LPT1 as a file for the life of the object: the station's receipt printer writes to
// it, and the test reads what reached the paper. The earlier station settings come back after.
#include "StationConfig.h"
#include "StrictSlipDecoder.h"

#include <QFile>
#include <QTemporaryDir>

namespace qpos::test {

class CapturedPrinter {
public:
    CapturedPrinter() : m_saved(Station())
    {
        QFile(path()).open(QIODevice::WriteOnly);
        StationConfig config = m_saved;
        config.ports.insert(QStringLiteral("LPT1"), path());
        setStation(config);
    }
    ~CapturedPrinter() { setStation(m_saved); }
    CapturedPrinter(const CapturedPrinter&) = delete;
    CapturedPrinter& operator=(const CapturedPrinter&) = delete;

    QString path() const { return m_dir.filePath(QStringLiteral("printer.bin")); }
    QByteArray bytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The paper as the strict decoder reads it, or its error.
    QString text(PrinterModel model) const
    {
        const DecodedSlip decoded = decodeSlip(bytes(), model);
        return decoded.error.isEmpty() ? decoded.text : decoded.error;
    }

private:
    QTemporaryDir m_dir;
    StationConfig m_saved;
};

} // namespace qpos::test
