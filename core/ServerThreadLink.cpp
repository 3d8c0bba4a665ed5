/*
 * Passes each step of a sale upload to an inner link, run on the thread the connection belongs to.
 * Every method wraps its call in a lambda and gives it to onServer, which adds the connection and
 * the deadline. The two free functions take the same hop to bind the sale procedures before they
 * are used.
 */
#include "ServerThreadLink.h"

#include "ServerCalls.h"

ServerThreadLink::ServerThreadLink(qpos::ServerConnection& connection,
                                   std::optional<std::chrono::milliseconds> deadline)
    : m_connection(connection), m_link(connection), m_deadline(deadline)
{
}

// The return type is deduced from the body, so this definition must stay above the methods that
// call it.
template <typename F>
auto ServerThreadLink::onServer(F&& step)
{
    // The deadline is handed over afresh for each step, not shared by the upload: with 15000 ms,
    // begin, sendSale and commit may each take up to 15 seconds.
    return qpos::onServerThread(m_connection, std::forward<F>(step), m_deadline);
}

void ServerThreadLink::begin()
{
    onServer([&] { m_link.begin(); });
}

void ServerThreadLink::savepoint(const QString& name)
{
    onServer([&] { m_link.savepoint(name); });
}

void ServerThreadLink::rollbackToSavepoint(const QString& name)
{
    onServer([&] { m_link.rollbackToSavepoint(name); });
}

void ServerThreadLink::callMaster(TStoredProc& proc)
{
    onServer([&] { m_link.callMaster(proc); });
}

void ServerThreadLink::callLine(TStoredProc& proc)
{
    onServer([&] { m_link.callLine(proc); });
}

void ServerThreadLink::callLines(TStoredProc& proc, const QList<QVariantHash>& lines)
{
    onServer([&] { m_link.callLines(proc, lines); });
}

// Unlike the other steps this one has a result, which comes back through onServer to the caller.
bool ServerThreadLink::sendSale(TStoredProc& masterProc, const QList<QVariantHash>& masters, TStoredProc& lineProc,
                                const QList<QVariantHash>& lines)
{
    return onServer([&] { return m_link.sendSale(masterProc, masters, lineProc, lines); });
}

void ServerThreadLink::commit()
{
    onServer([&] { m_link.commit(); });
}

void ServerThreadLink::rollback()
{
    onServer([&] { m_link.rollback(); });
}

void BindSaleProcsOnServerThread(TStoredProc& masterProc, TStoredProc& lineProc, qpos::ServerConnection& connection,
                                 std::optional<std::chrono::milliseconds> deadline)
{
    qpos::onServerThread(connection, [&] { BindSaleProcs(masterProc, lineProc, connection); }, deadline);
}

void BindSaleProcsIfNeededOnServerThread(TStoredProc& masterProc, TStoredProc& lineProc,
                                         qpos::ServerConnection& connection,
                                         std::optional<std::chrono::milliseconds> deadline)
{
    // Most checkouts find them bound: no hop then.
    if (masterProc.connection() == &connection && lineProc.connection() == &connection && masterProc.isRefreshed()
        && lineProc.isRefreshed())
        return;
    // Reached when either procedure is on another connection or not refreshed; both are then
    // handed over together.
    qpos::onServerThread(connection, [&] { BindSaleProcsIfNeeded(masterProc, lineProc, connection); }, deadline);
}
