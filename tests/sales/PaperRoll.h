#pragma once
// The receipt printer of a sales-screen test: Station.ini's LPT1 mapped to a capture file for the
// life of the object, and what the screen printed since the last look, decoded.
#include "StationConfig.h"
#include "StrictSlipDecoder.h"
#include "untGlobal.h"
#include "untMain.h"

#include <QFile>
#include <QTemporaryDir>

class PaperRoll {
public:
    PaperRoll()
    {
        QFile(path()).open(QIODevice::WriteOnly);
        m_saved = Station();
        StationConfig config = m_saved;
        config.ports.insert(QStringLiteral("LPT1"), path());
        setStation(config);
    }
    ~PaperRoll() { setStation(m_saved); }
    PaperRoll(const PaperRoll&) = delete;
    PaperRoll& operator=(const PaperRoll&) = delete;

    // The screen prints here while scanning (print mode 0) on the generic model.
    void usedBy(TfrmMain& screen)
    {
        ReceiptPrintMode = PrintOnScan;
        BillPrinterType = QStringLiteral("通用");
        BillPrinterPort = QStringLiteral("lpt1");
        screen.InitPrinterProfile();
    }
    QString path() const { return m_dir.filePath(QStringLiteral("printer.bin")); }
    // What was printed since the last call (or the decoder's complaint).
    QString taken()
    {
        QFile f(path());
        f.open(QIODevice::ReadOnly);
        const QByteArray all = f.readAll();
        const qpos::test::DecodedSlip decoded = qpos::test::decodeSlip(all.mid(m_read), PrinterModel::Generic);
        m_read = all.size();
        return decoded.error.isEmpty() ? decoded.text : decoded.error;
    }

private:
    QTemporaryDir m_dir;
    StationConfig m_saved;
    qsizetype m_read = 0;
};
