/*
 * Turns the raw bytes of a printer slip into readable text: characters are decoded as GBK, known
 * control sequences become tokens in angle brackets and other bytes a hex mark. readSlip() walks
 * the bytes once, gathering text until a line feed or control byte makes it decode what it has.
 * Which sequences count as known depends on the printer model.
 */
#include "SlipReader.h"

#include "GbkText.h"
#include "PrinterProfile.h"

#include <vector>

namespace {

struct Command {
    QByteArray bytes;
    // How many bytes after the sequence belong to it; readSlip() prints them in hex and skips
    // them.
    int parameters;
    QString name;
};

QByteArray seq(std::initializer_list<unsigned char> list)
{
    QByteArray out;
    for (unsigned char c : list)
        out.append(static_cast<char>(c));
    return out;
}

std::vector<Command> commandsOf(PrinterModel kind)
{
    std::vector<Command> list = {
        {seq({0x1B, 0x40}), 0, QStringLiteral("ESC @ 初始化")},
        {seq({0x1B, 0x70}), 3, QStringLiteral("ESC p 开钱箱")},
        {seq({0x0D}), 0, QStringLiteral("CR 回车")},
        {seq({0x1B, 0x0E}), 0, QStringLiteral("ESC SO 倍宽")},
        {seq({0x1B, 0x14}), 0, QStringLiteral("ESC DC4 取消倍宽")},
        {seq({0x1B, 0x69}), 0, QStringLiteral("ESC i 切纸")},
        {seq({0x1B, 0x72}), 1, QStringLiteral("ESC r 颜色")},
        {seq({0x1C, 0x26}), 0, QStringLiteral("FS & 汉字模式")},
        {seq({0x1C, 0x21}), 1, QStringLiteral("FS ! 汉字字形")},
        {seq({0x1B, 0x4A}), 1, QStringLiteral("ESC J 走纸点数")},
    };
    if (kind == PrinterModel::EpsonLq300k)
        list.push_back({seq({0x14}), 0, QStringLiteral("DC4 取消倍宽")});
    if (kind == PrinterModel::Ab58k) {
        // Starts like ESC J, which would take the second 1B as its parameter and leave 01 over.
        // readSlip() prefers the longest match, so this entry wins.
        list.push_back({seq({0x1B, 0x4A, 0x1B, 0x01}), 0, QStringLiteral("标题放大")});
        list.push_back({seq({0x1B, 0x4A, 0x1B, 0x00}), 0, QStringLiteral("取消标题放大")});
    }
    return list;
}

bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
// A trail byte can equal an ASCII character, so readSlip() must take both bytes of a pair
// together.
bool isTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

} // namespace

QString readSlip(const QByteArray& bytes, const QString& model)
{
    const PrinterModel kind = model.isEmpty() ? PrinterModel::Generic : InitPrinterProfile(model).kind;
    const std::vector<Command> commands = commandsOf(kind);
    QString out;
    QByteArray text;
    auto flush = [&] {
        out += qpos::gbk::decode(text);
        text.clear();
    };
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x0A) {
            flush();
            out += QLatin1Char('\n');
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            text.append(bytes[i++]);
        } else if (isLead(c) && i + 1 < bytes.size() && isTrail(static_cast<unsigned char>(bytes[i + 1]))) {
            text.append(bytes.mid(i, 2));
            i += 2;
        } else {
            flush();
            const Command* match = nullptr;
            for (const Command& command : commands) {
                // A sequence cut off by the end of the data compares unequal, and one whose
                // parameters are cut off is refused, so the parameter loop below stays within the
                // data.
                if (bytes.mid(i, command.bytes.size()) == command.bytes
                    && i + command.bytes.size() + command.parameters <= bytes.size()
                    && (!match || command.bytes.size() > match->bytes.size()))
                    match = &command;
            }
            if (!match) {
                out += QStringLiteral("<?? %1>").arg(c, 2, 16, QLatin1Char('0'));
                ++i;
                continue;
            }
            QString token = match->name;
            const qsizetype at = i + match->bytes.size();
            for (int p = 0; p < match->parameters; ++p)
                token += QStringLiteral(" %1").arg(static_cast<unsigned char>(bytes[at + p]), 2, 16, QLatin1Char('0'));
            out += QLatin1Char('<') + token + QLatin1Char('>');
            i = at + match->parameters;
            // a dot feed moves the paper on like a line feed
            if (match->bytes == seq({0x1B, 0x4A}))
                out += QLatin1Char('\n');
        }
    }
    // Text after the last line feed or command is still waiting here.
    flush();
    return out;
}
