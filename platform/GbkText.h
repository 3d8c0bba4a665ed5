#pragma once
#include <QByteArray>
#include <QString>

namespace qpos {

// Printer text in GBK (code page 936), converted through iconv "CP936". A character GBK lacks
// becomes '?' (one column): the one policy for unencodable text.
namespace gbk {

QByteArray encode(const QString& text);
QString decode(const QByteArray& bytes);
// Width in printer columns: GBK byte count (a Chinese character is two columns).
int width(const QString& text);
// The longest prefix of `text` that fits in `columns`, never splitting a double-width character.
QString cut(const QString& text, int columns);
// Cut to `columns`, then fill with blanks on the right (or left) up to `columns`.
QString padRight(const QString& text, int columns);
QString padLeft(const QString& text, int columns);
// Cut to `columns`, then centre with blanks (the extra blank goes to the right).
QString centre(const QString& text, int columns);

} // namespace gbk
} // namespace qpos
