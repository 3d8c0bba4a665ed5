#pragma once
// Sales put aside (HungUpM, HungUpD) and taken back into the current sale (RetailTemp). Putting a sale
// aside and taking it back are each one local transaction: when any write fails, nothing of it has
// happened and the sale is wholly where it was (current, or suspended), never in both places or lost.
#include "LocalTables.h"

#include <QString>

#include <vector>

namespace qpos { class LocalDatabase; }

class SuspendedSales {
public:
    explicit SuspendedSales(qpos::LocalDatabase& db) : m_db(db) {}

    // Stores `header` and a copy of every line of RetailTemp under its flow number, then empties
    // RetailTemp. Throws qpos::LocalDbError (nothing changed).
    void suspend(const HungUpMRow& header);
    // Moves the lines of the suspended sale `flowNo` into RetailTemp, numbered 1, 2, ... in the order
    // they were suspended, and removes the suspended sale. Returns the number of lines taken back.
    // Throws qpos::LocalDbError (nothing changed).
    int recall(const QString& flowNo);
    // Deletes every suspended sale with its lines.
    void clearAll();

    std::vector<HungUpMRow> list() const { return HungUpMTable(m_db).all(); }   // newest first
    std::vector<HungUpDRow> linesOf(const QString& flowNo) const { return HungUpDTable(m_db).linesOf(flowNo); }
    bool any() const { return HungUpMTable(m_db).count() > 0; }

    // The columns a line keeps while suspended (all but its number and id).
    static HungUpDRow suspendedLine(const RetailTempRow& line, const QString& flowNo);
    static RetailTempRow recalledLine(const HungUpDRow& line, int no);

private:
    qpos::LocalDatabase& m_db;
};
