#pragma once
// Reads printer bytes back as the paper shows them, for tests: GBK text, a line break for each
// 0A, and every control sequence the model knows written as <NAME>. A byte sequence the model
// does not know is an error, so a stray or misspelt command fails the test that produced it.
#include "PrinterProfile.h"

#include <QByteArray>
#include <QString>

namespace qpos::test {

struct DecodedSlip {
    QString text;   // the rendering; complete only when `error` is empty
    QString error;  // where and what the first unknown sequence is
};

DecodedSlip decodeSlip(const QByteArray& bytes, PrinterModel model);

// Compares slips with the golden files of `caseName` (tests/receipts/golden/<case>/): slips.bin
// (the bytes, one slip after another) and slips.txt (each slip decoded, under a "=== slip N"
// line). With QPOS_UPDATE_GOLDEN=1 in the environment it writes them instead. Returns an empty
// text when they match, else what differs.
QString compareGolden(const QString& caseName, const QList<QByteArray>& slips, PrinterModel model);

} // namespace qpos::test
