#pragma once
// Stored sales as the checkout leaves them in the local database, for the tests of the deferred uploads.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "SaleRecord.h"

#include <functional>

namespace qpos { class LocalDatabase; }

namespace qpos::test {

// One unsent sale: a RetailM row per payment way (the amount split evenly) and `lines` RetailD rows
// of 2.50 each, all dated `when`. Zero lines stores a sale the upload cannot send.
void storeUnsentSale(LocalDatabase& db, const QString& flowNo, const QStringList& payWays, int lines,
                     const QDateTime& when = QDateTime(QDate(2026, 2, 9), QTime(10, 0)));

// RetailM rows still unsent.
int unsentRowCount(LocalDatabase& db);

// Passes every step on and pulls the trigger at the n-th master call.
class TriggerLink final : public SaleUploadLink {
public:
    TriggerLink(SaleUploadLink& inner, int triggerAtMaster, std::function<void()> trigger)
        : m_inner(inner), m_at(triggerAtMaster), m_trigger(std::move(trigger))
    {
    }
    void begin() override { m_inner.begin(); }
    void savepoint(const QString& name) override { m_inner.savepoint(name); }
    void rollbackToSavepoint(const QString& name) override { m_inner.rollbackToSavepoint(name); }
    void callMaster(TStoredProc& proc) override
    {
        if (++m_masters == m_at)
            m_trigger();
        m_inner.callMaster(proc);
    }
    void callLine(TStoredProc& proc) override { m_inner.callLine(proc); }
    void commit() override { m_inner.commit(); }
    void rollback() override { m_inner.rollback(); }

private:
    SaleUploadLink& m_inner;
    int m_at;
    int m_masters = 0;
    std::function<void()> m_trigger;
};

} // namespace qpos::test
