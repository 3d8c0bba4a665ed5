#pragma once
// The value-added gift (input mode 25): when the last sale reached the promotion's threshold, the
// customer adds a fixed amount and gets the promotion goods. The gift is recorded as a sale of its
// own, one payment row and one line under the sheet number prepared for the next sale, with sell
// way "A": stored locally first (one local transaction), then sent whole in one server transaction
// when online and marked sent only after the commit, exactly as a checkout's sale.
#include "SaleStore.h"

#include <QDateTime>
#include <QString>

#include <functional>

class TStoredProc;
namespace qpos { class LocalDatabase; class ServerConnection; }

// What the gift sale takes from the sales screen at that moment.
struct GiftSaleContext {
    QString sheetNo;
    QString saveCard;
    QString currency;
    double ratio = 1;
    QString saleMan;
};

// The gift sale as it is stored: one payment row in the sales currency, one line.
StoredSale GiftSale(const GiftSaleContext& sale, const QDateTime& stamp);

class ValueAddedGift {
public:
    ValueAddedGift(qpos::LocalDatabase& local, qpos::ServerConnection& server, TStoredProc& masterProc,
                   TStoredProc& lineProc, std::function<void()> goOffline);

    // Mode 25 after its key: the promotion's checks and the question; Yes records the gift sale and
    // returns true (the caller starts a new sale, sets LastSaleAmount to -1 and says so).
    bool offer(const GiftSaleContext& sale);

    // Records the gift sale: the local rows, then the server when online. A server failure takes the
    // station offline silently and leaves the sale unsent for the deferred upload. A failure of the
    // local store is thrown (nothing is sent then). In the practice work mode nothing is recorded.
    void SaveValueAddedGiftSale(const GiftSaleContext& sale);

private:
    qpos::LocalDatabase& m_local;
    qpos::ServerConnection& m_server;
    TStoredProc& m_masterProc;
    TStoredProc& m_lineProc;
    std::function<void()> m_goOffline;
};
