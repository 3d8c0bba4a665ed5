#include "GbkText.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace qpos::gbk {

namespace {

// One converter per thread and direction: an iconv_t must not be shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; a sequence the target lacks (or that the source does not hold) becomes '?'.
    // `skipBad` says how many input bytes such a sequence spans, starting at the given byte.
    template <typename SkipBad>
    QByteArray convert(const QByteArray& in, SkipBad skipBad)
    {
        QByteArray out;
        out.reserve(in.size() * 2 + 8);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // initial state
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = static_cast<size_t>(in.size());
        char buffer[1024];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<qsizetype>(dst - buffer));
            if (rc != static_cast<size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ (cannot be converted) or EINVAL (cut short at the end): one '?' for the sequence.
            out.append('?');
            const size_t skip = std::min(srcLeft, std::max<size_t>(1, skipBad(src, srcLeft)));
            src += skip;
            srcLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_cd;
};

// Length of the UTF-8 sequence that starts with `lead` (QString::toUtf8 only yields well-formed text).
size_t utf8Length(const char* p, size_t left)
{
    const auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// An undecodable GBK byte pair is a lead byte 0x81-0xFE and a trail byte; skip both when the
// trail is a valid trail byte, else only the lead, so a stray byte does not eat the next character.
size_t gbkLength(const char* p, size_t left)
{
    const auto lead = static_cast<unsigned char>(*p);
    if (lead >= 0x81 && lead <= 0xFE && left >= 2) {
        const auto trail = static_cast<unsigned char>(p[1]);
        if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F)
            return 2;
    }
    return 1;
}

Converter& toGbk()
{
    thread_local Converter c("CP936", "UTF-8");
    return c;
}

Converter& fromGbk()
{
    thread_local Converter c("UTF-8", "CP936");
    return c;
}

// Columns taken by one character (one code point, as UTF-16 units `unit`).
int charWidth(QStringView unit)
{
    if (unit.size() == 1 && unit[0].unicode() < 0x80)
        return 1;
    return static_cast<int>(encode(unit.toString()).size());
}

QString blanks(int count)
{
    return count > 0 ? QString(count, QLatin1Char(' ')) : QString();
}

} // namespace

QByteArray encode(const QString& text)
{
    if (text.isEmpty())
        return {};
    return toGbk().convert(text.toUtf8(), utf8Length);
}

QString decode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    return QString::fromUtf8(fromGbk().convert(bytes, gbkLength));
}

int width(const QString& text)
{
    return static_cast<int>(encode(text).size());
}

QString cut(const QString& text, int columns)
{
    int used = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // A surrogate pair is one character (and one '?' column).
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const int w = charWidth(QStringView(text).mid(i, len));
        if (used + w > columns)
            break;
        used += w;
        i += len;
    }
    return text.left(i);
}

QString padRight(const QString& text, int columns)
{
    const QString fitted = cut(text, columns);
    return fitted + blanks(columns - width(fitted));
}

QString padLeft(const QString& text, int columns)
{
    const QString fitted = cut(text, columns);
    return blanks(columns - width(fitted)) + fitted;
}

QString centre(const QString& text, int columns)
{
    const QString fitted = cut(text, columns);
    const int extra = columns - width(fitted);
    if (extra <= 0)
        return fitted;
    const int left = extra / 2;
    return blanks(left) + fitted + blanks(extra - left);
}

} // namespace qpos::gbk
