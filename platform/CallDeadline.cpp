/*
 * Cuts off blocking socket calls that outlast their limit. Each CallDeadline shares its State with
 * a list walked by one detached thread: arm() fills the state in and wakes the thread, which, once
 * the state is due, either moves the due time on or marks it expired and shuts the socket down.
 * One mutex guards the list and the plain fields; touched and expired are atomic, so touch() and
 * expired() take no lock.
 */
#include "CallDeadline.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <linux/tcp.h>   // the kernel's tcp_info, with the byte counters
#include <sys/socket.h>

namespace qpos {

struct CallDeadline::State {
    int socket = -1;
    bool armed = false;
    bool countProgress = false;
    std::chrono::milliseconds limit{0};
    Clock::time_point due;
    std::atomic<Clock::rep> touched{0};   // last touch(), as a time_since_epoch count
    unsigned long long bytesSeen = 0;
    std::atomic<bool> expired{false};
};

namespace {

// Bytes received on a TCP socket so far; false for other sockets.
bool bytesReceived(int socket, unsigned long long* bytes)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    // A kernel with a shorter tcp_info fills in less and lowers size, so the counter is used only
    // if it was really written.
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return false;
    *bytes = info.tcpi_bytes_received;
    return true;
}

// The one watch thread: sleeps until the earliest deadline, then shuts down what is overdue.
class Watch {
public:
    static Watch& instance()
    {
        static Watch* watch = new Watch;   // never destroyed: calls may run until the process ends
        return *watch;
    }

    void add(const std::shared_ptr<CallDeadline::State>& state)
    {
        std::lock_guard lock(m_mutex);
        m_states.push_back(state);
    }
    void remove(const CallDeadline::State* state)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_states, [&](const auto& s) { return s.get() == state; });
    }
    std::mutex& mutex() { return m_mutex; }
    void changed() { m_changed.notify_one(); }

private:
    Watch()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const auto now = CallDeadline::Clock::now();
            // With nothing armed the thread still wakes hourly, which is harmless: each pass works
            // out the times afresh.
            auto next = now + std::chrono::hours(1);
            for (const auto& s : m_states) {
                if (!s->armed || s->expired)
                    continue;
                if (s->due <= now)
                    check(*s, now);
                if (s->armed && !s->expired && s->due < next)
                    next = s->due;
            }
            m_changed.wait_until(lock, next);
        }
    }

    static void check(CallDeadline::State& s, CallDeadline::Clock::time_point now)
    {
        if (s.countProgress) {
            const CallDeadline::Clock::time_point touched{CallDeadline::Clock::duration(s.touched.load())};
            unsigned long long bytes = 0;
            const bool moved = bytesReceived(s.socket, &bytes) && bytes != s.bytesSeen;
            s.bytesSeen = bytes;
            // With a 10 s limit armed at 0, a touch at 7 s moves the due time to 17 s. New bytes
            // carry no arrival time, so they count from this check, giving 20 s.
            if (moved || touched + s.limit > now) {
                s.due = (moved ? now : touched) + s.limit;
                return;
            }
        }
        // Set before the shutdown, so that the call it wakes already finds expired() true.
        s.expired = true;
        ::shutdown(s.socket, SHUT_RDWR);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<CallDeadline::State>> m_states;
};

} // namespace

CallDeadline::CallDeadline() : m_state(std::make_shared<State>())
{
    Watch::instance().add(m_state);
}

CallDeadline::~CallDeadline()
{
    Watch::instance().remove(m_state.get());
}

void CallDeadline::arm(int socket, std::chrono::milliseconds limit, bool countProgress)
{
    Watch& watch = Watch::instance();
    {
        std::lock_guard lock(watch.mutex());
        const auto now = Clock::now();
        m_state->socket = socket;
        m_state->limit = limit;
        m_state->countProgress = countProgress;
        m_state->due = now + limit;
        m_state->touched = now.time_since_epoch().count();
        m_state->bytesSeen = 0;
        // Takes the bytes already received as the baseline, or earlier traffic would pass for
        // progress at the first check.
        if (countProgress)
            bytesReceived(socket, &m_state->bytesSeen);
        m_state->expired = false;
        m_state->armed = socket >= 0;
    }
    // The new due time may come before the one the thread sleeps towards.
    watch.changed();
}

void CallDeadline::disarm()
{
    // Taking the mutex waits out a check in progress, so once this returns the socket is not shut
    // down from here.
    std::lock_guard lock(Watch::instance().mutex());
    m_state->armed = false;
}

void CallDeadline::touch()
{
    m_state->touched = Clock::now().time_since_epoch().count();
}

bool CallDeadline::expired() const
{
    return m_state->expired;
}

} // namespace qpos
