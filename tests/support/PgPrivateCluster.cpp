/*
 * Runs a PostgreSQL cluster in a temporary folder through the backoffice script and lets tests
 * crash it and bring it back. start() comes first: it picks a port, has the script start the
 * cluster and sets QPOS_PGDIR, through which PgTestServer finds the socket and port. stopHard()
 * and restart() can then follow each other. HardStopper keeps a thread waiting for its trigger and
 * calls stopHard() there, so the server can die while the test's thread is in the middle of
 * something.
 */
#include "PgPrivateCluster.h"

#include "PgTestServer.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include <stdexcept>

#include <unistd.h>

namespace qpos::test {

namespace {

const QString PgBin = QStringLiteral("/usr/lib/postgresql/15/bin");

QString script()
{
    return QStringLiteral(QPOS_SOURCE_DIR "/scripts/backoffice");
}

// The cluster's port on 127.0.0.1, which also names its unix socket: free on this machine.
int freePort()
{
    // Port 0 lets the system choose; the probe closes on return, which leaves the port for the
    // cluster to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// The result is also -1 when the program does not start or takes more than two minutes; output is
// then left as it was.
int runAsPostgres(const QStringList& command, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Root can switch user directly. Others go through sudo, where -n makes it fail instead of
    // waiting for a password nobody would type.
    if (geteuid() == 0)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command);
    else
        p.start(QStringLiteral("sudo"), QStringList{QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command);
    if (!p.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

PgPrivateCluster::PgPrivateCluster() : m_dir(QDir::tempPath() + QStringLiteral("/qpos-cluster-XXXXXX")) {}

PgPrivateCluster::~PgPrivateCluster()
{
    // Set only once the script has reported success, so a cluster that never started is not
    // stopped.
    if (!m_started)
        return;
    QProcess stop;
    stop.start(script(), {QStringLiteral("stop"), m_dir.path()});
    stop.waitForFinished(120000);
}

void PgPrivateCluster::start(const QStringList& options)
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the cluster");
    // The server runs as postgres and must reach its folders.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QProcess start;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    m_port = freePort();
    env.insert(QStringLiteral("QPOS_PG_PORT"), QString::number(m_port));
    start.setProcessEnvironment(env);
    start.setProcessChannelMode(QProcess::MergedChannels);
    // Also on 127.0.0.1 (TLS only), as the shared test server: a station's link is tested over TCP.
    start.start(script(), QStringList{QStringLiteral("start"), m_dir.path(), QStringLiteral("--tcp")} + options);
    if (!start.waitForFinished(300000) || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0)
        throw std::runtime_error(start.readAll().toStdString());
    // Set before the steps below, which can throw: the destructor then still stops the server that
    // is already running.
    m_started = true;
    // PgTestServer reads the variable on each call, so socketDir() and port() below already mean
    // this cluster.
    qputenv("QPOS_PGDIR", QFile::encodeName(m_dir.path()));

    // The throwaway cluster acknowledges commits before their WAL is written; a real back office
    // does not, and neither does this one.
    ServerConnection admin;
    ServerSettings settings;
    settings.host = PgTestServer::socketDir();
    settings.port = PgTestServer::port();
    settings.database = QStringLiteral("postgres");
    settings.user = QStringLiteral("postgres");
    admin.open(settings);
    admin.exec(QStringLiteral("alter system set synchronous_commit = on"));
    // The altered setting is only written to a configuration file; the reload makes the running
    // server take it up.
    admin.exec(QStringLiteral("select pg_reload_conf()"));
}

int PgPrivateCluster::stopHard()
{
    // With -w, pg_ctl returns only when the server has shut down or its own wait has run out.
    return runAsPostgres({PgBin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDir(), QStringLiteral("stop"),
                          QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w")});
}

void PgPrivateCluster::restart()
{
    // As a shop brings its back office back: everything it held, the stations' logins too, kept.
    QProcess resume;
    resume.setProcessChannelMode(QProcess::MergedChannels);
    resume.start(script(), {QStringLiteral("resume"), m_dir.path()});
    if (!resume.waitForFinished(120000) || resume.exitStatus() != QProcess::NormalExit || resume.exitCode() != 0)
        throw std::runtime_error(resume.readAll().toStdString());
}

HardStopper::HardStopper(PgPrivateCluster& cluster) : m_cluster(cluster), m_thread([this] { run(); }) {}

HardStopper::~HardStopper()
{
    trigger();
    wait();
}

void HardStopper::trigger()
{
    {
        // Changed under the mutex, so that run() cannot miss it between testing the flag and going
        // to sleep. A second trigger changes nothing, as run() waits only once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_triggered = true;
    }
    m_cv.notify_one();
}

void HardStopper::wait()
{
    // No longer joinable after the first join, so the destructor may wait again after the test
    // did.
    if (m_thread.joinable())
        m_thread.join();
}

void HardStopper::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The flag covers a trigger that came before this thread got here, as well as wake-ups without
    // one.
    m_cv.wait(lock, [this] { return m_triggered; });
    lock.unlock();
    // exitCode() gives -2 until this is stored, so a test calls wait() before it reads the code.
    m_exitCode = m_cluster.stopHard();
}

} // namespace qpos::test
