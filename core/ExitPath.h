#pragma once
// The orderly way out of the station, as far as it works without windows: the exit-time reconnect
// with its three attempts, the upload of the unsent sales with its messages, and the restart or
// power-off request, which waits until both databases are closed.
#include "SaleRecord.h"

#include <QString>

#include <exception>
#include <functional>

namespace qpos { class ServerConnection; struct ServerSettings; }
class QWidget;
class TMainDM;

// The entries of the exit-choice list, in their order.
enum class ExitChoice { ExitProgram = 0, Restart = 1, PowerOff = 2 };

// What the way out needs from the rest of the station.
struct ExitHooks {
    // The reconnect timer off for good and an attempt still running ignored (ServerReconnect::Stop).
    std::function<void()> stopReconnect;
    // The customer display's end (com_rest of the display library while that model is in use).
    // Unset: the station's display library.
    std::function<void()> finishDisplay;
};

// The progress dialog as the exit-time upload drives it.
class ExitProgressView {
public:
    virtual ~ExitProgressView() = default;
    virtual void showHint(const QString& text) = 0;            // shown at once
    virtual void showProgress(int position, int maximum) = 0;  // shown at once
    virtual void showBusy(bool busy) = 0;                       // the hourglass
    virtual QWidget* owner() = 0;                               // of the message boxes
};

// Only when the station is offline: closes `server` and opens it again with `settings`, up to three
// attempts; each failure is reported with its number and Cancel gives up; still offline at the end,
// the cashier is told the sales go at the next start. Sets and returns IsLinked.
bool ReconnectForExit(qpos::ServerConnection& server, const qpos::ServerSettings& settings, ExitProgressView& view);

// The offered upload of the unsent sales on the way out (main thread): the reconnect above, the data
// module's sale procedures bound afresh, the sales sent in flow-number order with the progress shown,
// then the sales set aside (ReportSetAsideSales) and the number of rows sent. A sale the server will
// not take is set aside and the run goes on; a sale without lines takes the station offline, which
// ends the run; an error ends it with the error's text shown (never a connection setting) and the
// station offline. Returns the rows sent.
int TransferMissData(TMainDM& dm, ExitProgressView& view);

// The text of a failed upload for the cashier: the server's message, with any value of `settings`
// (host, user, database, password) and the driver's connection preamble masked.
QString UploadErrorText(const std::exception& error, const qpos::ServerSettings& settings);

// Restart and power-off are asked for once the program has closed both databases: the exit dialog
// records the choice, main() makes the request after the data module is gone. Running it clears it.
void RequestPowerAfterExit(ExitChoice choice);
ExitChoice PendingPowerRequest();
void RunPendingPowerRequest();
