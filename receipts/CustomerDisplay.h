#pragma once
// The customer pole display: during a sale it shows the running total, after a checkout the change.
// The model and the port are the station settings CustomerScreenType and CustomerScreenPort; a
// display that fails is switched off (CustomerScreenType := "无") until the program ends.
#include <QByteArray>
#include <QList>
#include <QString>

namespace qpos {

class DisplayLibrary;

enum class DisplayLink { Serial, Library };

struct DisplayModel {
    const char* name;  // as the settings name it, compared as exact text
    DisplayLink link;
    qint32 baudRate;   // of the serial models
};

// The model of that exact name; nullptr for any other text ("无" included).
const DisplayModel* findDisplayModel(const QString& name);

// The model driven through the maker's library.
inline constexpr const char* LibraryDisplayModel = "LANPOS IC_851";
constexpr qint32 LibraryDisplayBaudRate = 9600;

// The amount field: two decimals, right-aligned in `width` characters; a longer value is kept whole.
QByteArray displayAmountField(double value, int width);

// The frames one refresh sends, in order, each a separate write: `afterCheckout` shows the change,
// otherwise the sale total.
QList<QByteArray> displayFrames(const DisplayModel& model, bool afterCheckout, double value);

class CustomerDisplay {
public:
    explicit CustomerDisplay(DisplayLibrary& library);

    // The sales screen's creation: with the library model, binds the library to the port (the last
    // character of CustomerScreenPort as a number, at 9600 baud) and shows the current value. Any
    // failure switches the display off without a message. Other models: nothing.
    void start(bool isCheckOut, double change, double sum);

    // Shows the change after a checkout (`isCheckOut`), the sale total otherwise. A serial write that
    // fails shows its notices and switches the display off; a failed library call switches it off
    // and resets the library. A display that is off, or a model outside the table, sends nothing.
    void show(bool isCheckOut, double change, double sum);

    // The program's end: resets the library when the library model is still on.
    void finish();

private:
    void showOnSerial(const DisplayModel& model, const QList<QByteArray>& frames);
    void showThroughLibrary(const QList<QByteArray>& frames);

    DisplayLibrary& m_library;
};

} // namespace qpos
