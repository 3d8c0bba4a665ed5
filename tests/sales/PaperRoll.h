#pragma once
// The receipt printer of a sales-screen test: LPT1 captured for the life of the object, and what the
// screen printed since the last look, decoded.
#include "PrinterCapture.h"
#include "StrictSlipDecoder.h"
#include "untGlobal.h"
#include "untMain.h"

class PaperRoll {
public:
    // The screen prints here while scanning (print mode 0) on the generic model.
    void usedBy(TfrmMain& screen)
    {
        ReceiptPrintMode = PrintOnScan;
        BillPrinterType = QStringLiteral("通用");
        BillPrinterPort = QStringLiteral("lpt1");
        screen.InitPrinterProfile();
    }
    QString path() const { return m_capture.path(); }
    // What was printed since the last call (or the decoder's complaint).
    QString taken()
    {
        const QByteArray all = m_capture.bytes();
        const qpos::test::DecodedSlip decoded = qpos::test::decodeSlip(all.mid(m_read), PrinterModel::Generic);
        m_read = all.size();
        return decoded.error.isEmpty() ? decoded.text : decoded.error;
    }

private:
    qpos::test::PrinterCapture m_capture;
    qsizetype m_read = 0;
};
