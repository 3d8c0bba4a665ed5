/*
 * A worker thread that saves the loaded tables slot by slot and reports by signals; built without
 * tables, it only signals that it is done.
 */
#include "ExitTrd.h"

#include <QDir>

#include <utility>

TrdExit::TrdExit(QString appPath, const Tables& tables) : m_save(true), m_appPath(std::move(appPath)), m_tables(tables)
{
}

TrdExit::TrdExit() = default;

TrdExit::Tables TrdExit::LoadedTables(const std::array<const qpos::MemTable*, TableSlotCount>& tables)
{
    Tables loaded{};
    for (int slot = 0; slot < TableSlotCount; ++slot) {
        const qpos::MemTable* table = tables[size_t(slot)];
        loaded[size_t(slot)] = table && table->columnCount() > 0 ? table : nullptr;
    }
    return loaded;
}

void TrdExit::run()
{
    if (m_save) {
        SaveTableCopies(m_appPath, m_tables, [this](int slot, const QString& path, bool saved) {
            if (!saved)
                emit SaveFailed(QDir::toNativeSeparators(path));
            // Emitted for failed slots too, after SaveFailed; slot 0 gives position 1.
            emit SlotDone(slot + 1);
        });
    }
    emit Done();
}
