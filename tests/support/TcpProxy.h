#pragma once
// A TCP proxy on 127.0.0.1 (a free port chosen at start) to a unix socket, for link faults: it can
// freeze (the kernel still acknowledges what arrives, nothing is passed on either way: a stalled
// tunnel) and throttle what comes back from the server. Runs on a thread of its own.
#include <QString>

#include <atomic>
#include <thread>

namespace qpos::test {

class TcpProxy {
public:
    explicit TcpProxy(const QString& unixSocketPath);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int port() const { return m_port; }
    void freeze(bool frozen) { m_frozen = frozen; }
    // Bytes per second from the server to the client; 0: as fast as they come.
    void throttle(int bytesPerSecond) { m_bytesPerSecond = bytesPerSecond; }

private:
    void run();

    QString m_target;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_frozen{false};
    std::atomic<int> m_bytesPerSecond{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace qpos::test
