#pragma once
// A slip as the printer receives it: a byte buffer in which text goes in GBK (through the
// platform's one encoding policy) and control bytes go in verbatim. Widths are printer columns.
// Text never carries a command: a control character in it (from a goods, shop, card or cashier
// name, or any other text of the data) goes out as a blank; only control() sends command bytes.
#include <QByteArray>
#include <QString>

namespace slip {

// Columns of a text: its GBK byte count (a Chinese character is two).
int width(const QString& text);
// The longest run of whole leading characters within `columns`.
QString cut(const QString& text, int columns);
// Cut to `columns`, then blanks on the right (left-aligned) or on the left (right-aligned).
QString cutFillRight(const QString& text, int columns);
QString cutFillLeft(const QString& text, int columns);
// Blanks in front up to `columns`; a wider text stays whole.
QString fillLeft(const QString& text, int columns);
// Cut to `columns`, then (columns - width) div 2 blanks in front and none behind.
QString centre(const QString& text, int columns);
QString blanks(int count);

// Two decimals, no grouping (money::fixed2); F2w puts blanks in front up to `w` and never cuts.
QString F2(double value);
QString F2w(double value, int w);

// `text` with every control character (C0, DEL, C1) replaced by a blank: a text of the same width
// that the printer cannot take for a command.
QString printable(const QString& text);

class Slip {
public:
    // Appends `text` as printable() makes it, in GBK.
    Slip& text(const QString& text);
    Slip& control(const QByteArray& bytes);
    Slip& control(std::initializer_list<unsigned char> bytes);
    Slip& repeat(unsigned char byte, int count);
    Slip& append(const Slip& other);
    const QByteArray& bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }

private:
    QByteArray m_bytes;
};

} // namespace slip
