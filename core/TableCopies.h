#pragma once
// The local copies of the back-office tables: fifteen fixed slots (slot 8 vacant), each tied to a
// server table, the label its messages use and one file ZelkDLL/<table>.DLL in the ADO XML format.
// At an online login the tables are copied from the server into their files; at every login the
// files are loaded into the data module's tables; the exit path writes them back.
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include "MemTable.h"

namespace qpos { class ServerConnection; struct ServerSettings; }
class QWidget;

constexpr int TableSlotCount = 15;
constexpr int VacantTableSlot = 8;
constexpr int CashierTableSlot = 5;
constexpr int MemberCardTableSlot = 9;
constexpr int TraderTableSlot = 14;   // copied at login, never written back at exit

struct TableSlot {
    const char* table = nullptr;      // server table and file name; nullptr for the vacant slot
    const char* label = nullptr;      // UTF-8, for the messages
    const char* query = nullptr;      // nullptr: every column ("select * from " + table)
    bool rowsRequired = false;        // an empty copy ends the program
    const char* keyColumn = nullptr;  // searched later: gets a hash index after the load
    const char* otherKeyColumns = nullptr;  // further searched columns, comma-separated
    QStringList searchedColumns() const;
    bool vacant() const { return table == nullptr; }
};

const std::array<TableSlot, TableSlotCount>& TableSlots();

// How the copy and the load share out their work (a benchmark runs its floors the same way): the
// slots in the order they are taken, the tables that are large in a shop first, and the number of
// threads for `jobs` slots on this machine, the caller's included (the copy opens one connection for
// each thread but the caller's).
const std::array<int, TableSlotCount>& TableSlotsLargestFirst();
int TableCopyThreads(int jobs);
int TableLoadThreads(int jobs);

QString TableSlotLabel(int slot);
QString TableSlotQuery(int slot);
QString TableFileName(int slot);                              // "JvdBasicMercherdise.DLL"
QString TableFilePath(const QString& appPath, int slot);      // appPath + "ZelkDLL/" + file name

// The member-card switch, read once per online login before the copy: on when the back office has
// no pos_load_vip variable or its value is exactly "1". Throws qpos::ServerError when the query
// fails (the caller then goes offline without a message).
bool ReadMemberCardSwitch(qpos::ServerConnection& server);

// Copies slots 0-14 (not 8) from the server into their files. The member-card slot is skipped when
// the switch is off and its file exists. Cashier passwords are hashed before the save (cost:
// Station().passwordHashIterations). An empty required table (slots 0-5) shows 64975, any failure
// shows 64944; both clear LoginOK and throw qpos::ProgramExit. The outcome is that of a copy in slot
// order: the first failing slot in slot order is the one reported, the files before it are replaced
// and those from it on stay as they were (each file is written to a temporary file first and the
// files are put in place in slot order once every slot up to the failure is done).
//
// The tables are copied side by side: a few worker threads open connections of their own with
// `settings` (those `server` was opened with) and share the slots with `server`, which the calling
// thread keeps using. A worker that cannot connect leaves its share to the others.
//
// Returns the tables whose files were put in place, as their files hold them (a slot not copied
// holds nothing): the load takes them instead of reading the files just written.
using CopiedTables = std::array<std::optional<qpos::MemTable>, TableSlotCount>;
CopiedTables CopyServerTables(qpos::ServerConnection& server, const qpos::ServerSettings& settings,
                              const QString& appPath, bool memberCardSwitch, QWidget* owner);

// The data module's tables by slot; the vacant slot holds nullptr.
using TableCopyTargets = std::array<qpos::MemTable*, TableSlotCount>;

// Loads every slot's file into its table and indexes the searched column; the files are read side by
// side, the tables are handed over in slot order. A missing file shows 64946, an unreadable one 64947
// (the first such slot in slot order); both set IsClosing, clear LoginOK and throw qpos::ProgramExit,
// leaving that slot's and the later slots' tables as they were. A slot that `copied` holds is taken
// from there (moved out) instead of its file.
void LoadTableCopies(const QString& appPath, const TableCopyTargets& targets, QWidget* owner = nullptr,
                     CopiedTables* copied = nullptr);

// The exit-time save: slots 0-7 and 9-13 from the given tables (nullptr: not loaded, not written).
// Never shows anything (it runs on the exit thread): after each slot `afterSlot(slot, path, saved)`
// is called; a slot that is not loaded or fails to save does not stop the others. Returns the paths
// that were not written.
using TableSaveProgress = std::function<void(int slot, const QString& path, bool saved)>;
QStringList SaveTableCopies(const QString& appPath, const std::array<const qpos::MemTable*, TableSlotCount>& tables,
                            const TableSaveProgress& afterSlot = {});
