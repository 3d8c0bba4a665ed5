#pragma once
// A PostgreSQL cluster of a test program's own (scripts/backoffice start in a temporary folder), for
// tests that stop the server hard and start it again: the shared test server is never stopped.
// Within the program, PgTestServer then makes its databases on this cluster.
#include "ServerConnection.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qpos::test {

// Runs a program as the OS user postgres, as scripts/backoffice does; its exit code, -1 when it
// did not end normally.
int runAsPostgres(const QStringList& command, QString* output = nullptr);

class PgPrivateCluster {
public:
    PgPrivateCluster();
    ~PgPrivateCluster();   // stops it
    PgPrivateCluster(const PgPrivateCluster&) = delete;
    PgPrivateCluster& operator=(const PgPrivateCluster&) = delete;

    // Creates and starts the cluster, points QPOS_PGDIR of this process at it and keeps commits
    // durable (synchronous_commit on: a crash must not lose what the server said it stored).
    // Throws std::runtime_error with the script's output when it cannot. `options` go to
    // scripts/backoffice start (--demo: the demo shop as database qpos_demo). It listens on its socket
    // and on 127.0.0.1 at port().
    void start(const QStringList& options = {});
    // pg_ctl stop -m immediate: the server dies as in a crash. Returns pg_ctl's exit code.
    int stopHard();
    // Starts the stopped cluster again as it was (scripts/backoffice resume); throws
    // std::runtime_error when it does not come up.
    void restart();

    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }
    QString dir() const { return m_dir.path(); }
    int port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    bool m_started = false;
    int m_port = 0;
};

// Stops the cluster hard from a thread of its own once triggered, while the test's own thread goes on.
class HardStopper {
public:
    explicit HardStopper(PgPrivateCluster& cluster);
    ~HardStopper();   // triggers (if not yet) and waits
    void trigger();
    void wait();
    int exitCode() const { return m_exitCode; }

private:
    void run();

    PgPrivateCluster& m_cluster;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_triggered = false;
    std::atomic<int> m_exitCode{-2};
    std::thread m_thread;   // last: starts once the members above exist
};

} // namespace qpos::test
