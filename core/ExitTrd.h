#pragma once
// The worker of the exit progress dialog: writes the copies of the back-office tables back to their
// files while the main thread waits in the dialog. It touches no window; the dialog hears of it
// through queued signals.
#include "MemTable.h"
#include "TableCopies.h"

#include <QString>
#include <QThread>

#include <array>

class TrdExit : public QThread {
    Q_OBJECT
public:
    using Tables = std::array<const qpos::MemTable*, TableSlotCount>;

    // Saves `tables` (nullptr: not loaded, its file stays as it was) under `appPath`.
    TrdExit(QString appPath, const Tables& tables);
    // Saves nothing: only tells the dialog it is done.
    TrdExit();

    // The tables of the data module that hold a loaded copy (a copy without columns was never loaded).
    static Tables LoadedTables(const std::array<const qpos::MemTable*, TableSlotCount>& tables);

signals:
    // After each slot: the slot + 1, the dialog's progress position.
    void SlotDone(int position);
    // A slot that is not loaded or could not be written: the file's full path.
    void SaveFailed(const QString& path);
    // The last signal of every run.
    void Done();

protected:
    void run() override;

private:
    bool m_save = false;
    QString m_appPath;
    Tables m_tables{};
};
