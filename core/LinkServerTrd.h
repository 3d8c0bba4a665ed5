#pragma once
// Going back online. While the back office is unreachable a timer fires every five minutes; each
// tick, unless an attempt is still under way (IsLinking), starts one attempt:
//
//   worker thread   TrdLinkServer tries a connection of its own with the settings in use (a Qt SQL
//                   connection belongs to the thread that opened it, so the worker never touches
//                   the station's);
//   main thread     through a queued call: reopen the station's server connection, send the
//                   unsent sales, and switch the station online. The server work runs on the
//                   connection's own thread (ServerCalls.h) while the screen paints; an answer that
//                   comes while the screen waits for another server step waits for its end.
//
// The sales screen owns the flag shown to the cashier; it calls SetConnected() from its _IsConnect
// setter and switches itself online on Reconnected().
#include "SaleRecord.h"
#include "ServerConnection.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace qpos { class LocalDatabase; }
class TMainDM;

// Five minutes between attempts while offline.
constexpr int ReconnectIntervalMs = 300000;

// True when a connection of its own opens with `settings` (closed again at once). For a worker
// thread: it touches nothing of the station.
bool ProbeServer(const qpos::ServerSettings& settings);

// One attempt's work on the main thread once the probe reached the server: reopens `server` with
// `settings`, binds two sale procedures of its own and sends the unsent sales in flow-number order.
// A sale the server will not take is set aside and the loop goes on; it stops at a sale without
// lines; an error inside the loop is not shown (that sale was rolled back and waits, with the ones
// after it, for a later run). The rows visited, with the sales set aside for the caller to report;
// empty when the connection or the procedures fail: the station stays offline.
std::optional<UploadTally> UploadOnReconnect(qpos::ServerConnection& server, const qpos::ServerSettings& settings,
                                             qpos::LocalDatabase& local);
// The same over a given link to `server` (tests wrap the real one).
std::optional<UploadTally> UploadOnReconnect(qpos::ServerConnection& server, const qpos::ServerSettings& settings,
                                             qpos::LocalDatabase& local, SaleUploadLink& link);

// The worker of one attempt: runs the probe and reports its answer. It deletes itself once finished
// (when an event loop still runs to do it).
class TrdLinkServer : public QThread {
    Q_OBJECT
public:
    explicit TrdLinkServer(std::function<bool()> probe);
signals:
    void Probed(bool reached);
protected:
    void run() override;
private:
    std::function<bool()> m_probe;
};

class ServerReconnect : public QObject {
    Q_OBJECT
public:
    using Probe = std::function<bool()>;    // worker thread
    using Upload = std::function<bool()>;   // main thread; false or an exception: stay offline

    // `probeWaitMs`: how long the destructor waits for a probe still running (its connection time-out
    // and a little more); a probe that outlives it is left to end on its own.
    ServerReconnect(Probe probe, Upload upload, int intervalMs = ReconnectIntervalMs, int probeWaitMs = 15000,
                    QObject* parent = nullptr);
    ~ServerReconnect() override;

    // The sales screen's _IsConnect setter: offline runs the timer (a running timer keeps its rhythm),
    // online stops it and clears IsLinking.
    void SetConnected(bool connected);
    // The timer's tick: starts an attempt unless one runs or the exit path has begun.
    void Timer2Timer();
    // The exit path has begun: no further attempt, and the answer of one still running is ignored.
    void Stop();

    bool IsLinking() const { return m_linking; }
    bool isStopped() const { return m_stopped; }
    QTimer& Timer2() { return m_timer; }

signals:
    // An attempt reached the server and ran the upload: switch the station online.
    void Reconnected();

private:
    void probed(bool reached);

    Probe m_probe;
    Upload m_upload;
    int m_intervalMs;
    int m_probeWaitMs;
    QTimer m_timer;
    QPointer<TrdLinkServer> m_worker;
    bool m_linking = false;
    bool m_stopped = false;
};

// The reconnect of the station: probes and reopens the data module's server connection with the
// settings in use (p_ConnectionString), uploads from its local database and notes the sales set
// aside without a box (NoteSetAsideSales: the next checkout or exit tells of them). Reconnected() sets
// IsLinked; the sales screen connects its own switch online as well. The settings are those of
// start-up, copied when it is made.
std::unique_ptr<ServerReconnect> MakeStationReconnect(TMainDM& dm, int intervalMs = ReconnectIntervalMs,
                                                      QObject* parent = nullptr);
