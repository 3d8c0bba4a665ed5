#include "LinkServerTrd.h"

#include "LocalDatabase.h"
#include "ScreenWait.h"
#include "ServerCalls.h"
#include "ServerThreadLink.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QDeadlineTimer>

#include <exception>
#include <utility>

bool ProbeServer(const qpos::ServerSettings& settings)
{
    try {
        qpos::ServerConnection probe;
        probe.open(settings);
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<UploadTally> UploadOnReconnect(qpos::ServerConnection& server, const qpos::ServerSettings& settings,
                                             qpos::LocalDatabase& local)
{
    ServerThreadLink link(server);
    return UploadOnReconnect(server, settings, local, link);
}

std::optional<UploadTally> UploadOnReconnect(qpos::ServerConnection& server, const qpos::ServerSettings& settings,
                                             qpos::LocalDatabase& local, SaleUploadLink& link)
{
    TStoredProc masterProc;
    TStoredProc lineProc;
    try {
        qpos::onServerThread(server, [&] {
            try {
                server.open(settings);
                BindSaleProcs(masterProc, lineProc, server);
            } catch (...) {
                server.close();
                throw;
            }
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    UploadTally tally;
    try {
        // A sale without lines stops the run: it and the sales after it wait for the login, which
        // can step past it.
        UploadUnsentSales(
            local, link, masterProc, lineProc, [](const QString&, const QString&) { return false; }, {},
            [&tally](const UploadTally& done) { tally = done; });
    } catch (const std::exception&) {
        // The sale was rolled back and stays unsent; the station goes online all the same, and the
        // next failing server call takes it offline again.
    }
    return tally;
}

// ---- the worker

TrdLinkServer::TrdLinkServer(std::function<bool()> probe) : m_probe(std::move(probe))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TrdLinkServer::run()
{
    bool reached = false;
    try {
        reached = m_probe && m_probe();
    } catch (...) {
        reached = false;
    }
    emit Probed(reached);
}

// ---- the timer and the attempts

ServerReconnect::ServerReconnect(Probe probe, Upload upload, int intervalMs, int probeWaitMs, QObject* parent)
    : QObject(parent), m_probe(std::move(probe)), m_upload(std::move(upload)), m_intervalMs(intervalMs),
      m_probeWaitMs(probeWaitMs)
{
    m_timer.setInterval(m_intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ServerReconnect::Timer2Timer);
}

ServerReconnect::~ServerReconnect()
{
    m_timer.stop();
    if (TrdLinkServer* worker = m_worker.data()) {
        // Its answer must not reach a controller that is gone; the worker itself touches nothing else.
        disconnect(worker, nullptr, this, nullptr);
        worker->wait(QDeadlineTimer(m_probeWaitMs));
    }
}

void ServerReconnect::SetConnected(bool connected)
{
    if (connected) {
        m_timer.stop();
        m_linking = false;
        return;
    }
    if (!m_stopped && !m_timer.isActive())
        m_timer.start(m_intervalMs);
}

void ServerReconnect::Timer2Timer()
{
    if (m_linking || m_stopped)
        return;
    m_linking = true;
    auto* worker = new TrdLinkServer(m_probe);
    connect(worker, &TrdLinkServer::Probed, this, &ServerReconnect::probed, Qt::QueuedConnection);
    m_worker = worker;
    worker->start();
}

void ServerReconnect::Stop()
{
    m_stopped = true;
    m_timer.stop();
}

void ServerReconnect::probed(bool reached)
{
    if (m_stopped || !m_linking)
        return;
    // A step of the screen that waits for the server may be using the connection this reopens: the
    // upload goes once it is over.
    if (qpos::ScreenWait::isWaiting()) {
        qpos::ScreenWait::whenIdle(this, [this, reached] { probed(reached); });
        return;
    }
    bool online = false;
    if (reached) {
        try {
            online = m_upload && m_upload();
        } catch (...) {
            online = false;
        }
    }
    // The exit path may have begun while the upload ran (a box over it, say): it decides from here.
    if (m_stopped)
        return;
    if (!online) {
        m_linking = false;
        return;
    }
    emit Reconnected();
    SetConnected(true);
}

std::unique_ptr<ServerReconnect> MakeStationReconnect(TMainDM& dm, int intervalMs, QObject* parent)
{
    // The settings in use, copied once: they do not change during a shift, and the worker must not
    // read anything the main thread owns.
    const qpos::ServerSettings settings = dm.p_ConnectionString;
    TMainDM* module = &dm;
    auto probe = [settings] { return ProbeServer(settings); };
    auto upload = [module, settings] {
        if (!module->ADOCnLocal)
            return false;
        const std::optional<UploadTally> tally = UploadOnReconnect(module->ADOCnServer, settings, *module->ADOCnLocal);
        if (!tally)
            return false;
        // No box here: the reconnect comes while the cashier may be scanning, and a box would take
        // the scan. The next login, checkout or exit tells of these sales.
        NoteSetAsideSales(tally->setAside);
        return true;
    };
    auto reconnect = std::make_unique<ServerReconnect>(probe, upload, intervalMs,
                                                       settings.connectTimeoutSeconds * 1000 + 5000, parent);
    QObject::connect(reconnect.get(), &ServerReconnect::Reconnected, reconnect.get(), [] { IsLinked = true; });
    return reconnect;
}
