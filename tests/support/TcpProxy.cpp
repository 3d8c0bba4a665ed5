/*
 * Forwards connections from a free loopback port to a server port on the same machine, and can
 * delay the bytes, limit their rate or hold them back. One thread does all the forwarding and
 * alone owns the connection pairs. In each round take() reads from a socket into a queue with a
 * due time, and passDue() sends on what has become due. The settings are read again every round,
 * so a change acts on connections already open.
 */
#include "TcpProxy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qpos::test {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes taken from one side, to go on to the other once `due`.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
};

struct Pair {
    int client = -1;
    int server = -1;
    std::deque<Chunk> toServer;
    std::deque<Chunk> toClient;
};

// Takes at most `limit` bytes from `from` into `into`, to go on at `due`: how many, or -1 when the side
// has closed.
ssize_t take(int from, size_t limit, Clock::time_point due, std::deque<Chunk>& into)
{
    char buffer[16384];
    const ssize_t n = ::recv(from, buffer, std::min(limit, sizeof buffer), MSG_DONTWAIT);
    // Zero means the peer closed, but a zero limit would give the same result, so callers must
    // pass a limit above 0.
    if (n == 0)
        return -1;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    into.push_back({due, std::string(buffer, size_t(n))});
    return n;
}

bool sendAll(int to, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and could end the
        // whole test program.
        const ssize_t k = ::send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (k < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        sent += size_t(k);
    }
    return true;
}

// Sends on what is due by `now` (all of it when `now` is max()); false when the side has closed.
bool passDue(int to, std::deque<Chunk>& queue, Clock::time_point now)
{
    // Only the front is looked at, so bytes keep their order: after the delay is lowered, new
    // chunks still wait behind older ones with a later due time.
    while (!queue.empty() && queue.front().due <= now) {
        if (!sendAll(to, queue.front().bytes))
            return false;
        queue.pop_front();
    }
    return true;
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
    // Started last, when the listener is ready and m_port is known.
    m_thread = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy()
{
    m_stop = true;
    // run() uses the listener, so it is closed only after the join. The poll there waits 10 ms at
    // most, so the stop is noticed soon.
    m_thread.join();
    ::close(m_listener);
}

void TcpProxy::run()
{
    std::vector<Pair> pairs;
    auto tick = Clock::now();
    double budget = 0;
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        auto wake = Clock::now() + std::chrono::milliseconds(10);
        for (const Pair& p : pairs) {
            // While frozen no input is asked for, so unread data stays in the sockets and does not
            // wake the poll. New connections are still accepted.
            fds.push_back({p.client, short(m_frozen ? 0 : POLLIN), 0});
            fds.push_back({p.server, short(m_frozen ? 0 : POLLIN), 0});
            for (const std::deque<Chunk>* queue : {&p.toServer, &p.toClient}) {
                if (!queue->empty())
                    wake = std::min(wake, queue->front().due);
            }
        }
        // Rounded up, since a chunk due in 0.4 ms would otherwise give a timeout of 0 and keep the
        // loop spinning until then.
        const auto untilWake = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
        ::poll(fds.data(), fds.size(), int(std::max<std::chrono::milliseconds::rep>(untilWake.count(), 0)));

        const auto now = Clock::now();
        const int rate = m_bytesPerSecond;
        // Bytes the server side may still deliver, shared by all pairs. At 100000 bytes per second
        // a 10 ms round adds 1000, and the cap of a tenth of a second, here 10000, keeps an idle
        // time from saving up a large burst. A rate of 0 means no limit.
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
                pairs.push_back({client, server, {}, {}});
            } else {
                // When the server cannot be reached the client is closed too, so it sees the
                // connection end instead of waiting for an answer.
                if (client >= 0)
                    ::close(client);
                if (server >= 0)
                    ::close(server);
            }
        }
        if (m_frozen)
            continue;
        const auto due = now + std::chrono::milliseconds(m_delayMs.load());
        for (size_t i = 0; i < pairs.size();) {
            Pair& p = pairs[i];
            bool open = take(p.client, SIZE_MAX, due, p.toServer) >= 0;
            // Only the direction from server to client is limited. With less than one byte of
            // budget the server is not read in this round, and its data waits in the socket.
            const size_t limit = rate > 0 ? size_t(budget) : SIZE_MAX;
            if (open && limit > 0) {
                const ssize_t n = take(p.server, limit, due, p.toClient);
                open = n >= 0;
                if (rate > 0 && n > 0)
                    budget -= double(n);
            }
            // A side that closed: what the other sent before goes on at once.
            const Clock::time_point sendBy = open ? now : Clock::time_point::max();
            // `open` stands last so that queued bytes are still sent when a side has just closed.
            open = passDue(p.server, p.toServer, sendBy) && passDue(p.client, p.toClient, sendBy) && open;
            if (!open) {
                ::close(p.client);
                ::close(p.server);
                // The next pair moves into place i, so the index stays; p is no longer valid after
                // this.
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
