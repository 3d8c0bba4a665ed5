#pragma once
// Raw output to the receipt printer: a port name (LPT1, LPT2, COM1..COM4, any case) is mapped to
// a device through Station.ini; the shared-printer form \\host\NAME goes to a CUPS queue as a raw
// job. Every write has a deadline, so a printer that is off line cannot hang the till.
#include <QByteArray>
#include <QString>

#include <stdexcept>

struct StationConfig;

// A slip or pulse that did not reach the printer; the text is for the cashier.
class PrinterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PrinterPort {
public:
    static constexpr int DefaultTimeoutMs = 5000;

    struct Target {
        enum class Kind { Device, Queue };
        Kind kind = Kind::Device;
        QString name; // the device path or the queue name
    };

    // Where `port` prints. Throws PrinterError for a name that is neither a mapped port nor a
    // shared printer with a valid queue name.
    static Target resolve(const QString& port, const StationConfig& config);

    // Sends `data` whole to `port`; throws PrinterError when it cannot within `timeoutMs`.
    static void write(const QString& port, const QByteArray& data, const StationConfig& config,
                      int timeoutMs = DefaultTimeoutMs);

    // An existing device or file (never created). A terminal is switched to raw output first; a
    // regular file (a capture standing in for the printer) is appended to, as paper would be.
    static void writeDevice(const QString& path, const QByteArray& data, int timeoutMs);
    // A raw job through `lp -d QUEUE -o raw`, the bytes on its standard input.
    static void submitToQueue(const QString& queue, const QByteArray& data, int timeoutMs);

    // Letters, digits, '_', '.', '-'; 1 to 127 characters.
    static bool isQueueName(const QString& name);
};

// Sends a finished slip. The station's output goes to BillPrinterPort; tests capture.
class SlipOutput {
public:
    virtual ~SlipOutput() = default;
    virtual void send(const QByteArray& slip) = 0;
};

// The output to BillPrinterPort through the Station.ini of this process.
class StationPrinterOutput final : public SlipOutput {
public:
    void send(const QByteArray& slip) override;
};

// The five-byte pulse to BillPrinterPort, unless BillPrinterType is "无".
void OpenCashDrawer();
void OpenCashDrawer(SlipOutput& output, const QString& billPrinterType);
