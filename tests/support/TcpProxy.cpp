#include "TcpProxy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qpos::test {

namespace {

struct Pair {
    int client = -1;
    int server = -1;
};

// Passes at most `limit` bytes from `from` to `to`: how many, or -1 when either side has closed.
ssize_t pass(int from, int to, size_t limit)
{
    char buffer[16384];
    const ssize_t n = ::recv(from, buffer, std::min(limit, sizeof buffer), MSG_DONTWAIT);
    if (n == 0)
        return -1;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    for (ssize_t sent = 0; sent < n;) {
        const ssize_t k = ::send(to, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
        if (k < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return -1;
        }
        sent += k;
    }
    return n;
}

} // namespace

TcpProxy::TcpProxy(int serverPort) : m_serverPort(serverPort)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;   // a free port
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("TcpProxy: cannot listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

void TcpProxy::run()
{
    std::vector<Pair> pairs;
    auto tick = std::chrono::steady_clock::now();
    double budget = 0;
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, short(m_frozen ? 0 : POLLIN), 0});
            fds.push_back({p.server, short(m_frozen ? 0 : POLLIN), 0});
        }
        ::poll(fds.data(), fds.size(), 10);

        const auto now = std::chrono::steady_clock::now();
        const int rate = m_bytesPerSecond;
        budget = rate > 0 ? std::min(budget + rate * std::chrono::duration<double>(now - tick).count(), double(rate) / 10)
                          : 0;
        tick = now;

        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            target.sin_port = htons(uint16_t(m_serverPort));
            if (client >= 0 && server >= 0
                && ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
                pairs.push_back({client, server});
            } else {
                if (client >= 0)
                    ::close(client);
                if (server >= 0)
                    ::close(server);
            }
        }
        if (m_frozen)
            continue;
        for (size_t i = 0; i < pairs.size();) {
            Pair& p = pairs[i];
            bool open = pass(p.client, p.server, SIZE_MAX) >= 0;
            const size_t limit = rate > 0 ? size_t(budget) : SIZE_MAX;
            if (open && limit > 0) {
                const ssize_t n = pass(p.server, p.client, limit);
                open = n >= 0;
                if (rate > 0 && n > 0)
                    budget -= double(n);
            }
            if (!open) {
                ::close(p.client);
                ::close(p.server);
                pairs.erase(pairs.begin() + std::ptrdiff_t(i));
                continue;
            }
            ++i;
        }
    }
    for (const Pair& p : pairs) {
        ::close(p.client);
        ::close(p.server);
    }
}

} // namespace qpos::test
