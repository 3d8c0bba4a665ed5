/*
 * Turns printer bytes into readable text by way of a table of control sequences for each printer
 * model, and checks slips against stored golden files. decodeSlip collects text bytes into a run,
 * and writes the run out decoded before each line break or command, so the order on paper is kept.
 * compareGolden decodes every slip first and then either compares or rewrites both files. The
 * first byte that fits nothing ends the decoding with an error.
 */
#include "StrictSlipDecoder.h"

#include "GbkText.h"

#include <QDir>
#include <QFile>

#include <vector>

namespace qpos::test {

namespace {

struct Sequence {
    QByteArray bytes;      // the fixed bytes
    int parameters = 0;    // bytes of parameters that follow
    const char* name;
};

// Takes a list of byte values because some sequences contain 0x00, which would end a C string
// early.
QByteArray b(std::initializer_list<unsigned char> list)
{
    QByteArray out;
    for (unsigned char c : list)
        out.append(static_cast<char>(c));
    return out;
}

// What each model understands, as the printers' manuals describe it.
std::vector<Sequence> sequencesOf(PrinterModel model)
{
    std::vector<Sequence> list = {
        {b({0x1B, 0x40}), 0, "ESC @ init"},
        {b({0x1B, 0x70, 0x00, 0x3C, 0xFF}), 0, "ESC p drawer pin2 60/255"},
        {b({0x0D}), 0, "CR"},
    };
    // The same bytes can mean different things to two models. 1B 4A 1B 01 is one title command for
    // Ab58k, while Tysso reads 1B 4A as a feed with the parameter 1B and then fails on the 01.
    switch (model) {
    case PrinterModel::Generic:
        break;
    case PrinterModel::TpPos58:
    case PrinterModel::DiyPos58:
        list.push_back({b({0x1B, 0x0E}), 0, "ESC SO wide on"});
        list.push_back({b({0x1B, 0x14}), 0, "ESC DC4 wide off"});
        break;
    case PrinterModel::Tysso:
        list.push_back({b({0x1B, 0x0E}), 0, "ESC SO wide on"});
        list.push_back({b({0x1B, 0x14}), 0, "ESC DC4 wide off"});
        list.push_back({b({0x1B, 0x4A}), 1, "ESC J feed dots"});
        break;
    case PrinterModel::EpsonLq300k:
        list.push_back({b({0x1B, 0x0E}), 0, "ESC SO wide on"});
        list.push_back({b({0x14}), 0, "DC4 wide off"});
        break;
    case PrinterModel::EpsonTm210:
        list.push_back({b({0x1B, 0x72}), 1, "ESC r ink"});
        list.push_back({b({0x1C, 0x26}), 0, "FS & kanji on"});
        list.push_back({b({0x1C, 0x21}), 1, "FS ! kanji mode"});
        list.push_back({b({0x1B, 0x69}), 0, "ESC i cut"});
        break;
    case PrinterModel::Ab58k:
        list.push_back({b({0x1B, 0x4A, 0x1B, 0x01}), 0, "title size on"});
        list.push_back({b({0x1B, 0x4A, 0x1B, 0x00}), 0, "title size off"});
        list.push_back({b({0x1C, 0x26}), 0, "FS & kanji on"});
        list.push_back({b({0x1C, 0x21}), 1, "FS ! kanji mode"});
        break;
    // Drops the common sequences too, so with this model every control byte other than 0A is an
    // error.
    case PrinterModel::None:
        list.clear();
        break;
    }
    return list;
}

// Lead and trail ranges of a two-byte GBK character. A trail byte may lie in the ASCII range, so
// the pair has to be taken as a whole.
bool gbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool gbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

} // namespace

DecodedSlip decodeSlip(const QByteArray& bytes, PrinterModel model)
{
    DecodedSlip out;
    const std::vector<Sequence> known = sequencesOf(model);
    // Text is gathered and decoded as one run; flush must come before anything else is added to
    // out.text, or the output would change order.
    QByteArray text; // GBK run waiting to be decoded
    auto flush = [&] {
        if (!text.isEmpty())
            out.text += gbk::decode(text);
        text.clear();
    };
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x0A) {
            flush();
            out.text += QLatin1Char('\n');
            ++i;
            continue;
        }
        if (c >= 0x20 && c < 0x7F) {
            text.append(bytes[i++]);
            continue;
        }
        // A lead byte at the end of the data, or one without a valid trail byte, falls through to
        // the sequence search and ends as an error, since no known sequence starts that high.
        if (gbkLead(c) && i + 1 < bytes.size() && gbkTrail(static_cast<unsigned char>(bytes[i + 1]))) {
            text.append(bytes.mid(i, 2));
            i += 2;
            continue;
        }
        const Sequence* match = nullptr;
        for (const Sequence& s : known) {
            // A sequence counts only when its parameters are there as well, so a command cut off
            // at the end of the slip is reported as unknown. The longest match wins, whatever the
            // order of the table.
            if (bytes.mid(i, s.bytes.size()) == s.bytes && i + s.bytes.size() + s.parameters <= bytes.size()
                && (!match || s.bytes.size() > match->bytes.size()))
                match = &s;
        }
        if (!match) {
            // The position counts from 0, and up to six bytes from there are shown in hex. Text
            // still waiting in the run is not added to the result.
            out.error = QStringLiteral("unknown control sequence at byte %1: %2")
                            .arg(i)
                            .arg(QString::fromLatin1(bytes.mid(i, 6).toHex(' ')));
            return out;
        }
        flush();
        QString token = QString::fromLatin1(match->name);
        const qsizetype parameterAt = i + match->bytes.size();
        // Parameters follow the name as two hex digits: 1B 4A 18 on Tysso becomes <ESC J feed dots
        // 18>.
        for (int p = 0; p < match->parameters; ++p)
            token += QStringLiteral(" %1").arg(static_cast<unsigned char>(bytes[parameterAt + p]), 2, 16, QLatin1Char('0'));
        out.text += QLatin1Char('<') + token + QLatin1Char('>');
        if (match->bytes == b({0x1B, 0x4A}))
            out.text += QLatin1Char('\n'); // a dot feed moves the paper on like a line feed
        i = parameterAt + match->parameters;
    }
    flush();
    return out;
}

QString compareGolden(const QString& caseName, const QList<QByteArray>& slips, PrinterModel model)
{
    QByteArray bin;
    QString txt;
    int number = 0;
    for (const QByteArray& slip : slips) {
        const DecodedSlip decoded = decodeSlip(slip, model);
        // Checked before the update branch below, so a slip with an unknown sequence cannot get
        // into the golden files. The number is raised only further down, hence the + 1.
        if (!decoded.error.isEmpty())
            return QStringLiteral("slip %1: %2").arg(number + 1).arg(decoded.error);
        bin += slip;
        // The byte count in the heading shows where one slip ends, which slips.bin, holding the
        // slips joined together, cannot tell.
        txt += QStringLiteral("=== slip %1 (%2 bytes)\n").arg(++number).arg(slip.size()) + decoded.text + QLatin1Char('\n');
    }
    const QString folder = QStringLiteral(QPOS_SOURCE_DIR "/tests/receipts/golden/") + caseName;
    QFile binFile(folder + QStringLiteral("/slips.bin"));
    QFile txtFile(folder + QStringLiteral("/slips.txt"));
    if (qEnvironmentVariable("QPOS_UPDATE_GOLDEN") == QLatin1String("1")) {
        QDir().mkpath(folder);
        if (!binFile.open(QIODevice::WriteOnly) || !txtFile.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the golden files of %1").arg(caseName);
        binFile.write(bin);
        txtFile.write(txt.toUtf8());
        return {};
    }
    if (!binFile.open(QIODevice::ReadOnly) || !txtFile.open(QIODevice::ReadOnly))
        return QStringLiteral("no golden files for %1 (QPOS_UPDATE_GOLDEN=1 writes them)").arg(caseName);
    const QString expectedTxt = QString::fromUtf8(txtFile.readAll());
    // The text is compared first because its difference can be read in the test log; the byte
    // comparison then catches what decodes to the same text.
    if (expectedTxt != txt)
        return QStringLiteral("%1: the decoded slips differ.\n--- expected\n%2\n--- got\n%3").arg(caseName, expectedTxt, txt);
    if (binFile.readAll() != bin)
        return QStringLiteral("%1: the bytes differ from slips.bin").arg(caseName);
    return {};
}

} // namespace qpos::test
