// receipt-viewer: shows captured receipt-printer bytes as the paper would read.
//   receipt-viewer [--model MODEL] [FILE]      (no FILE, or "-": standard input)
// MODEL is the station's printer model (e.g. "EPSON TM-U210A"); it decides how the control bytes
// are named. Without it they are read as the generic model reads them.
#include "PrinterProfile.h"
#include "SlipReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString model;
    QString path;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--model") && !args.isEmpty()) {
            model = args.takeFirst();
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            std::printf("usage: receipt-viewer [--model MODEL] [FILE]\nmodels: %s\n",
                        PrinterModelNames().join(QStringLiteral(", ")).toUtf8().constData());
            return 0;
        } else if (path.isEmpty()) {
            path = arg;
        } else {
            std::fprintf(stderr, "receipt-viewer: unexpected argument %s\n", arg.toUtf8().constData());
            return 2;
        }
    }
    if (!model.isEmpty() && !PrinterModelNames().contains(model)) {
        std::fprintf(stderr, "receipt-viewer: unknown model %s\n", model.toUtf8().constData());
        return 2;
    }
    QFile file;
    const bool ok = (path.isEmpty() || path == QLatin1String("-")) ? file.open(stdin, QIODevice::ReadOnly)
                                                                   : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!ok) {
        std::fprintf(stderr, "receipt-viewer: cannot read %s: %s\n", path.toUtf8().constData(),
                     file.errorString().toUtf8().constData());
        return 1;
    }
    const QByteArray text = readSlip(file.readAll(), model).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return 0;
}
