/*
 * Shows the change or the running total on the customer's display. show() finds the model in a
 * fixed table, has displayFrames() build that model's control and amount bytes, and sends them by
 * serial port or library as the table says. The global CustomerScreenType is both the chosen model
 * and the on/off state: a failed send replaces it with the no-device text, after which show()
 * returns early. The library model needs start() before the first show(), because only start()
 * calls com_init.
 */
#include "CustomerDisplay.h"

#include "DisplayLibrary.h"
#include "Money.h"
#include "SerialWriter.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <array>

namespace qpos {

namespace {

// A new model needs a row here and a branch in displayFrames(); with the row alone the frame list
// is empty and nothing is sent.
constexpr std::array<DisplayModel, 5> kModels{{
    {"DIY-POS PD-LED8", DisplayLink::Serial, 2400},
    {"ZT314", DisplayLink::Serial, 9600},
    {"DIY-POS PD-VFD8C", DisplayLink::Serial, 2400},
    {LibraryDisplayModel, DisplayLink::Library, LibraryDisplayBaudRate},
    {"ZQ-8DL", DisplayLink::Serial, 2400},
}};

// ESC 'Q' 'A', the amount field, CR.
QByteArray amountFrame(double value, int width)
{
    return QByteArrayLiteral("\x1B\x51\x41") + displayAmountField(value, width) + '\r';
}

void switchOff()
{
    CustomerScreenType = LoadStr(msgid::NoDevice);
}

bool isOn(const QString& model)
{
    return model != LoadStr(msgid::NoDevice);
}

} // namespace

const DisplayModel* findDisplayModel(const QString& name)
{
    for (const DisplayModel& model : kModels) {
        if (name == QLatin1String(model.name))
            return &model;
    }
    return nullptr;
}

QByteArray displayAmountField(double value, int width)
{
    // 12.5 at width 8 becomes three blanks and 12.50. The false argument turns truncation off, so
    // 123456.78 takes nine characters at width 8.
    return money::formatFixed(value, 2).rightJustified(width, QLatin1Char(' '), false).toLatin1();
}

QList<QByteArray> displayFrames(const DisplayModel& model, bool afterCheckout, double value)
{
    // Wrapped so that == compares text; comparing the plain char pointer with a literal would
    // compare addresses.
    const QByteArray name(model.name);
    // amountFrame() already ends in CR, so this model's amount frame ends in CR CR LF.
    if (name == "DIY-POS PD-LED8")
        return {afterCheckout ? QByteArrayLiteral("\x1B\x73\x34\r\n") : QByteArrayLiteral("\x1B\x73\x32\r\n"),
                amountFrame(value, 8) + "\r\n"};
    if (name == "ZT314")
        return {QByteArrayLiteral("\x0C"), amountFrame(value, afterCheckout ? 8 : 12)};
    if (name == "DIY-POS PD-VFD8C") {
        if (afterCheckout)
            return {QByteArrayLiteral("\x1B\x73\x34"), QByteArrayLiteral("\x1F\x73\x32"),
                    QByteArrayLiteral("\x1F\x5F\x31\x31"), amountFrame(value, 8)};
        return {QByteArrayLiteral("\x1B\x73\x32"), QByteArrayLiteral("\x1F\x5F\x32\x31"), amountFrame(value, 8)};
    }
    if (name == LibraryDisplayModel)
        return {QByteArrayLiteral("\x1B\x0C"),
                afterCheckout ? QByteArrayLiteral("\x1B\x73\x05\x01") : QByteArrayLiteral("\x1B\x73\x02\x01"),
                amountFrame(value, afterCheckout ? 8 : 12)};
    if (name == "ZQ-8DL")
        return {afterCheckout ? QByteArrayLiteral("\x1B\x73\x34") : QByteArrayLiteral("\x1B\x73\x32"),
                amountFrame(value, 8)};
    return {};
}

CustomerDisplay::CustomerDisplay(DisplayLibrary& library) : m_library(library) {}

void CustomerDisplay::start(bool isCheckOut, double change, double sum)
{
    // Serial models need no setup, since each write opens the port itself.
    if (CustomerScreenType != QLatin1String(LibraryDisplayModel))
        return;
    const QString port = CustomerScreenPort;
    // COM3 gives port 3. An empty setting gives a null character, which fails the digit test and
    // switches the display off.
    const QChar last = port.isEmpty() ? QChar() : port.back();
    if (!(last >= QLatin1Char('0') && last <= QLatin1Char('9'))) {
        switchOff();
        return;
    }
    if (!m_library.com_init(last.digitValue(), LibraryDisplayBaudRate)) {
        switchOff();
        return;
    }
    show(isCheckOut, change, sum);
}

void CustomerDisplay::show(bool isCheckOut, double change, double sum)
{
    if (!isOn(CustomerScreenType))
        return;
    const DisplayModel* model = findDisplayModel(CustomerScreenType);
    if (!model)
        return;
    const QList<QByteArray> frames = displayFrames(*model, isCheckOut, isCheckOut ? change : sum);
    if (model->link == DisplayLink::Library)
        showThroughLibrary(frames);
    else
        showOnSerial(*model, frames);
}

void CustomerDisplay::showOnSerial(const DisplayModel& model, const QList<QByteArray>& frames)
{
    // Every frame opens and closes the port; the first failure ends the refresh and the display.
    for (const QByteArray& frame : frames) {
        if (!WriteComPort(CustomerScreenPort, frame, model.baudRate)) {
            switchOff();
            return;
        }
    }
}

void CustomerDisplay::showThroughLibrary(const QList<QByteArray>& frames)
{
    for (const QByteArray& frame : frames) {
        if (!m_library.com_send(QString::fromLatin1(frame))) {
            // After this finish() no longer matches the library model, so the reset has to happen
            // here.
            switchOff();
            m_library.com_rest();
            return;
        }
    }
}

void CustomerDisplay::finish()
{
    if (CustomerScreenType == QLatin1String(LibraryDisplayModel))
        m_library.com_rest();
}

} // namespace qpos
