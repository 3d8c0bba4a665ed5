/*
 * Fits text into printer columns and gathers it with control bytes into one slip; the same GBK
 * helpers measure, cut and encode the text.
 */
#include "SlipText.h"

#include "GbkText.h"
#include "Money.h"

#include <algorithm>

namespace slip {

int width(const QString& text)
{
    return qpos::gbk::width(text);
}

QString cut(const QString& text, int columns)
{
    return qpos::gbk::cut(text, columns);
}

QString cutFillRight(const QString& text, int columns)
{
    return qpos::gbk::padRight(text, columns);
}

QString cutFillLeft(const QString& text, int columns)
{
    return qpos::gbk::padLeft(text, columns);
}

QString blanks(int count)
{
    return count > 0 ? QString(count, QLatin1Char(' ')) : QString();
}

// "12.50" in 8 columns gets three blanks; a text of 10 columns gives a count of -2, which blanks()
// turns into none.
QString fillLeft(const QString& text, int columns)
{
    return blanks(columns - width(text)) + text;
}

QString centre(const QString& text, int columns)
{
    const QString fitted = cut(text, columns);
    // For a text of width 4 in 9 columns this puts (9 - 4) / 2 = 2 blanks in front; the odd column
    // is left over on the right.
    return blanks((columns - width(fitted)) / 2) + fitted;
}

QString F2(double value)
{
    return money::fixed2(value);
}

QString F2w(double value, int w)
{
    return fillLeft(F2(value), w);
}

QString printable(const QString& text)
{
    const auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        // Tested on characters before encoding: in GBK, bytes from 0x81 up are ordinary parts of
        // Chinese characters and must not be blanked.
        return u < 0x20 || (u >= 0x7F && u <= 0x9F);
    };
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString out = text;
    std::replace_if(out.begin(), out.end(), isControl, QChar(QLatin1Char(' ')));
    return out;
}

Slip& Slip::text(const QString& text)
{
    m_bytes.append(qpos::gbk::encode(printable(text)));
    return *this;
}

Slip& Slip::control(const QByteArray& bytes)
{
    m_bytes.append(bytes);
    return *this;
}

Slip& Slip::control(std::initializer_list<unsigned char> bytes)
{
    for (unsigned char b : bytes)
        m_bytes.append(static_cast<char>(b));
    return *this;
}

Slip& Slip::repeat(unsigned char byte, int count)
{
    if (count > 0)
        m_bytes.append(count, static_cast<char>(byte));
    return *this;
}

Slip& Slip::append(const Slip& other)
{
    m_bytes.append(other.m_bytes);
    return *this;
}

} // namespace slip
