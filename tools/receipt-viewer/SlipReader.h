#pragma once
// Turns captured printer bytes back into what the paper shows: GBK text, a line break for each
// line feed, and every control sequence named as the given printer model reads it, <like this>.
// Bytes no model would understand are shown as <?? xx> and reading goes on.
#include <QByteArray>
#include <QString>

QString readSlip(const QByteArray& bytes, const QString& model);
