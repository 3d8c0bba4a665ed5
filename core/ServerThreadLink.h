#pragma once
// An upload's server steps on the thread the connection belongs to, one step at a time; the
// upload's local reads and marks, its questions and its messages stay with the caller. On the
// screen's thread each step waits painting (ScreenWait.h). With a deadline (the sales screen's
// sends, a customer waiting) every step ends within it.
#include "SaleRecord.h"

#include <chrono>
#include <optional>

class ServerThreadLink final : public SaleUploadLink {
public:
    explicit ServerThreadLink(qpos::ServerConnection& connection,
                              std::optional<std::chrono::milliseconds> deadline = std::nullopt);

    void begin() override;
    void savepoint(const QString& name) override;
    void rollbackToSavepoint(const QString& name) override;
    void callMaster(TStoredProc& proc) override;
    void callLine(TStoredProc& proc) override;
    void callLines(TStoredProc& proc, const QList<QVariantHash>& lines) override;
    bool sendSale(TStoredProc& masterProc, const QList<QVariantHash>& masters, TStoredProc& lineProc,
                  const QList<QVariantHash>& lines) override;
    void commit() override;
    void rollback() override;

private:
    template <typename F>
    auto onServer(F&& step);

    qpos::ServerConnection& m_connection;
    ServerSaleLink m_link;
    std::optional<std::chrono::milliseconds> m_deadline;
};

// BindSaleProcs and BindSaleProcsIfNeeded on the thread `connection` belongs to.
void BindSaleProcsOnServerThread(TStoredProc& masterProc, TStoredProc& lineProc, qpos::ServerConnection& connection,
                                 std::optional<std::chrono::milliseconds> deadline = std::nullopt);
void BindSaleProcsIfNeededOnServerThread(TStoredProc& masterProc, TStoredProc& lineProc,
                                         qpos::ServerConnection& connection,
                                         std::optional<std::chrono::milliseconds> deadline = std::nullopt);
