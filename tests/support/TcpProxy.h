#pragma once
// A TCP proxy on 127.0.0.1 (a free port chosen at start) to a server's TCP port on 127.0.0.1, for
// link faults: it can freeze (the kernel still acknowledges what arrives, nothing is passed on either
// way: a stalled tunnel), throttle what comes back from the server and hold what it passes for a while
// (a back office further away). It passes bytes as they are, so a TLS link goes through it end to end.
// Runs on a thread of its own.

#include <atomic>
#include <chrono>
#include <thread>

namespace qpos::test {

class TcpProxy {
public:
    explicit TcpProxy(int serverPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int port() const { return m_port; }
    void freeze(bool frozen) { m_frozen = frozen; }
    // Bytes per second from the server to the client; 0: as fast as they come.
    void throttle(int bytesPerSecond) { m_bytesPerSecond = bytesPerSecond; }
    // Each byte goes on `oneWay` after it came, either way: a server that far away; 0: at once.
    void delay(std::chrono::milliseconds oneWay) { m_delayMs = int(oneWay.count()); }

private:
    void run();

    int m_serverPort = 0;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_frozen{false};
    std::atomic<int> m_bytesPerSecond{0};
    std::atomic<int> m_delayMs{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace qpos::test
