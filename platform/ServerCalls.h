#pragma once
// Handing server work to the thread its connection belongs to (see CallThread.h, ScreenWait.h):
//
//     const double price = qpos::onServerThread(server, [&] {
//         return server.queryTable(...).number(0, 0);
//     }, saleCallDeadline);
//
// The job runs on the connection's CallThread, the screen painting meanwhile, or right here when the
// connection has none (a connection opened and used on one thread, as the tests' and the tools'
// are). Everything the job reads from the server it reads inside the job: a query's rows belong to
// the connection's thread too. With a deadline every call of the job ends within it.
#include "CallThread.h"
#include "ServerConnection.h"

#include <chrono>
#include <optional>
#include <type_traits>

namespace qpos {

template <typename F>
auto onServerThread(ServerConnection& connection, F&& job,
                    std::optional<std::chrono::milliseconds> deadline = std::nullopt) -> std::invoke_result_t<F&>
{
    auto limited = [&]() -> std::invoke_result_t<F&> {
        std::optional<ServerConnection::ShorterDeadline> shorter;
        if (deadline)
            shorter.emplace(connection, *deadline);
        return job();
    };
    if (CallThread* thread = connection.callThread(); thread && !thread->isCurrent())
        return thread->call(limited);
    return limited();
}

} // namespace qpos
