#pragma once
// A client-side deadline for blocking calls on a socket. The driver waits inside libpq with no
// limit of its own, and a link that stalls while the far end still acknowledges packets is never
// noticed by keep-alives or the TCP user time-out. One watch thread for the process shuts the socket
// of a call down once its deadline has passed; the blocked call then fails at once, as a dropped
// link does.
#include <atomic>
#include <chrono>
#include <memory>

namespace qpos {

class CallDeadline {
public:
    using Clock = std::chrono::steady_clock;

    CallDeadline();
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    // Watches `socket` until disarm(): it is shut down once `limit` passes without progress. With
    // `countProgress`, bytes arriving on a TCP socket count as progress, and so does touch(): a
    // transfer that still moves is never cut, a stalled one is.
    void arm(int socket, std::chrono::milliseconds limit, bool countProgress);
    void disarm();
    // The call made progress (a row arrived): the limit counts again from now.
    void touch();
    // Whether the socket was shut down since the last arm().
    bool expired() const;

    struct State;
private:
    std::shared_ptr<State> m_state;
};

} // namespace qpos
