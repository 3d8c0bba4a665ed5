/*
 * Sends the unsent sales to the server on the way out, and keeps a restart or power-off request
 * until it is run. TransferMissData counts the rows, has ReconnectForExit restore the link, binds
 * the sale procedures and starts the upload. IsLinked is the state they share: it decides whether
 * a reconnect is needed, and clearing it stops the upload. The power request is independent of
 * this and sits in one variable that is recorded, read and finally run.
 */
#include "ExitPath.h"

#include "Clock.h"
#include "CustomerDisplay.h"
#include "LocalDatabase.h"
#include "LocalTables.h"
#include "PowerControl.h"
#include "Prompter.h"
#include "ServerConnection.h"
#include "Services.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QRegularExpression>

namespace {

constexpr int kMsgUploading = 64896;
constexpr int kMsgTryingToConnect = 64897;
constexpr int kMsgAttemptFailed = 64898;
constexpr int kMsgRowsSent = 64899;
constexpr int kMsgConnectFailed = 64907;

constexpr int kConnectAttempts = 3;
constexpr int kPauseAfterConnectMs = 500;

std::optional<ExitChoice> g_pendingPower;

} // namespace

bool ReconnectForExit(qpos::ServerConnection& server, const qpos::ServerSettings& settings, ExitProgressView& view)
{
    if (IsLinked)
        return true;
    server.close();
    int attempt = 0;
    // The hint shows attempt + 1, so three failures show 1, 2 and 3 and leave attempt at 3. Cancel
    // sets it to 3 at once, which ends the loop the same way.
    while (!IsLinked && attempt < kConnectAttempts) {
        view.showBusy(true);
        view.showHint(FormatMsg(kMsgTryingToConnect, {attempt + 1}));
        try {
            server.open(settings);
            IsLinked = true;
            view.showBusy(false);
        } catch (const std::exception&) {
            ++attempt;
            view.showBusy(false);
            const qpos::PromptAnswer answer = ShowMsg(kMsgAttemptFailed, {attempt}, qpos::PromptIcon::Information,
                                                      qpos::PromptButtons::OkCancel, view.owner());
            if (answer == qpos::PromptAnswer::Cancel)
                attempt = kConnectAttempts;
        }
    }
    if (!IsLinked)
        ShowMsg(kMsgConnectFailed, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, view.owner());
    return IsLinked;
}

int TransferMissData(TMainDM& dm, ExitProgressView& view)
{
    if (!dm.ADOCnLocal)
        return 0;
    qpos::LocalDatabase& local = *dm.ADOCnLocal;
    // Counted from the local table before any connection exists; it stays the progress maximum for
    // the whole upload.
    const int rows = int(RetailMTable(local).unsent().size());
    view.showProgress(0, rows);

    if (!ReconnectForExit(dm.ADOCnServer, dm.p_ConnectionString, view))
        return 0;
    try {
        BindSaleProcs(dm.spInsertM, dm.spInsertD, dm.ADOCnServer);
    } catch (const std::exception&) {
        IsLinked = false;
        return 0;
    }

    view.showHint(LoadStr(kMsgUploading));
    qpos::services().pause->pauseMs(kPauseAfterConnectMs);

    // Declared outside the try and refreshed by the progress callback: when the upload throws, its
    // return value is lost, but the rows reported so far still count.
    UploadTally tally;
    try {
        tally = UploadUnsentSales(
            local, dm.ADOCnServer, dm.spInsertM, dm.spInsertD,
            [](const QString&, const QString&) {
                // A sale without lines: the rest waits for the next start.
                IsLinked = false;
                return false;
            },
            [] { return !IsLinked; },
            [&view, rows, &tally](const UploadTally& done) {
                tally = done;
                view.showProgress(done.rowsDone, rows);
            });
    } catch (const std::exception& error) {
        // The sale concerned was rolled back; it and the ones after it stay unsent.
        IsLinked = false;
        ShowMsg(UploadErrorText(error, dm.p_ConnectionString), qpos::PromptIcon::Information,
                qpos::PromptButtons::Ok, view.owner());
    }
    // Also reached after an error, so sales set aside before it are still reported.
    ReportSetAsideSales(tally.setAside, view.owner());
    if (tally.rowsUploaded > 0)
        ShowMsg(kMsgRowsSent, {tally.rowsUploaded}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok,
                view.owner());
    return tally.rowsUploaded;
}

QString UploadErrorText(const std::exception& error, const qpos::ServerSettings& settings)
{
    QString text = QString::fromUtf8(error.what());
    // libpq names the server it could not reach: 'connection to server at "host" (addr), port N failed: '.
    static const QRegularExpression preamble(
        QStringLiteral("connection to server (at|on socket) \"[^\"]*\"( \\([^)]*\\))?(, port \\d+)? failed:\\s*"));
    // Removed before the masking, which could alter the words the pattern needs: with a host named
    // "server" the text would begin "connection to *** at" and no longer match.
    text.remove(preamble);
    const QString mask = QStringLiteral("***");
    // The password first: it may hold another value as a part.
    for (const QString& value : {settings.password, settings.host, settings.user, settings.database}) {
        // Replacing an empty string would put the mask between all characters of the text.
        if (!value.isEmpty())
            text.replace(value, mask, Qt::CaseInsensitive);
    }
    return text;
}

void RequestPowerAfterExit(ExitChoice choice)
{
    // Returns without touching a request recorded earlier; a plain exit does not cancel it.
    if (choice == ExitChoice::ExitProgram)
        return;
    g_pendingPower = choice;
}

ExitChoice PendingPowerRequest()
{
    return g_pendingPower.value_or(ExitChoice::ExitProgram);
}

void RunPendingPowerRequest()
{
    const std::optional<ExitChoice> choice = g_pendingPower;
    // Cleared before the call, so a second run finds nothing to do.
    g_pendingPower.reset();
    if (!choice)
        return;
    // Asked once; whether the machine goes down is up to the system.
    if (*choice == ExitChoice::Restart)
        qpos::services().power->reboot();
    else if (*choice == ExitChoice::PowerOff)
        qpos::services().power->powerOff();
}
