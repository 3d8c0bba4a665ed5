#pragma once
// A server on 127.0.0.1 that speaks just enough of PostgreSQL's start of a connection to ask for the
// password the way an unsafe back office, or a man in the middle, would: with or without TLS (its
// own self-signed certificate), in clear text, as MD5, or by SCRAM without channel binding. It records
// every byte it receives, decrypted once the client took TLS, for tests that a station never gives
// its password away. Runs on a thread of its own, one connection at a time.
#include <QByteArray>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

namespace qpos::test {

class FakePgServer {
public:
    enum class Tls {
        Refused,   // answers the client's TLS request with 'N'
        Offered    // answers it with 'S' and takes the TLS handshake
    };
    enum class Asks { ClearText, Md5, ScramWithoutBinding };

    FakePgServer(Tls tls, Asks asks);   // throws std::runtime_error when it cannot listen
    ~FakePgServer();
    FakePgServer(const FakePgServer&) = delete;
    FakePgServer& operator=(const FakePgServer&) = delete;

    int port() const { return m_port; }
    // Every byte received so far from every client.
    QByteArray received() const;
    int connections() const { return m_connections; }
    // Start-up messages that reached it (after the TLS handshake, when one was taken).
    int startupMessages() const { return m_startups; }
    // Messages that answer an authentication request (type 'p': password, MD5 or SASL).
    int passwordMessages() const { return m_passwordMessages; }

private:
    struct Link;
    void run();
    void serve(int socket);
    bool readExact(Link& link, char* data, int size);
    bool writeAll(Link& link, const QByteArray& bytes);
    void record(const char* data, int size);
    QByteArray authenticationRequest() const;

    const Tls m_tls;
    const Asks m_asks;
    QTemporaryDir m_dir;
    void* m_context = nullptr;   // SSL_CTX
    int m_listener = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_startups{0};
    std::atomic<int> m_passwordMessages{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace qpos::test
