#pragma once
// Stored sales as the checkout leaves them in the local database, for the tests of the deferred uploads.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "SaleRecord.h"

#include <chrono>
#include <functional>
#include <thread>

namespace qpos { class LocalDatabase; }

namespace qpos::test {

class PgTestServer;

// The stored-value card that the fixtures' "SAV" payments name, as a till names the card of such a
// payment. A back office refuses a payment from a card it does not know: addFixtureSaveCard makes it
// known there (with a balance of 1000.00).
QString fixtureSaveCard();
void addFixtureSaveCard(const PgTestServer& db);

// One unsent sale: a RetailM row per payment way (the amount split evenly; a sale with a "SAV" way
// names fixtureSaveCard()) and `lines` RetailD rows of 2.50 each, all dated `when`. Zero lines stores
// a sale the upload cannot send.
void storeUnsentSale(LocalDatabase& db, const QString& flowNo, const QStringList& payWays, int lines,
                     const QDateTime& when = QDateTime(QDate(2026, 2, 9), QTime(10, 0)));

// Makes every line of the stored sale two units at 999,999,999,999: an amount beyond the back
// office's numeric(16,4) columns, which the server refuses for its values.
void makeSaleUnstorable(LocalDatabase& db, const QString& flowNo);

// RetailM rows still unsent.
int unsentRowCount(LocalDatabase& db);

// Passes every step on, the whole-sale statement included (the path the station takes), and pulls
// the trigger at the n-th master row, sent alone or within a whole sale. From then on each sale waits
// `paceAfter` before it goes, so that what the trigger starts alongside (a server stop) lands while
// the upload still runs, whatever the machine's load.
class TriggerLink final : public SaleUploadLink {
public:
    TriggerLink(SaleUploadLink& inner, int triggerAtMaster, std::function<void()> trigger,
                std::chrono::milliseconds paceAfter = std::chrono::milliseconds(20))
        : m_inner(inner), m_at(triggerAtMaster), m_trigger(std::move(trigger)), m_pace(paceAfter)
    {
    }
    void begin() override { m_inner.begin(); }
    void savepoint(const QString& name) override { m_inner.savepoint(name); }
    void rollbackToSavepoint(const QString& name) override { m_inner.rollbackToSavepoint(name); }
    void callMaster(TStoredProc& proc) override
    {
        countMaster();
        m_inner.callMaster(proc);
    }
    void callLine(TStoredProc& proc) override { m_inner.callLine(proc); }
    void callLines(TStoredProc& proc, const QList<QVariantHash>& lines) override { m_inner.callLines(proc, lines); }
    bool sendSale(TStoredProc& masterProc, const QList<QVariantHash>& masters, TStoredProc& lineProc,
                  const QList<QVariantHash>& lines) override
    {
        for (qsizetype k = 0; k < masters.size(); ++k)
            countMaster();
        const bool sent = m_inner.sendSale(masterProc, masters, lineProc, lines);
        m_wholeSales += sent ? 1 : 0;
        return sent;
    }
    void commit() override { m_inner.commit(); }
    void rollback() override { m_inner.rollback(); }

    // Sales that went as one statement.
    int wholeSales() const { return m_wholeSales; }

private:
    void countMaster()
    {
        if (++m_masters == m_at)
            m_trigger();
        if (m_masters >= m_at)
            std::this_thread::sleep_for(m_pace);
    }

    SaleUploadLink& m_inner;
    int m_at;
    int m_masters = 0;
    int m_wholeSales = 0;
    std::function<void()> m_trigger;
    std::chrono::milliseconds m_pace;
};

} // namespace qpos::test
