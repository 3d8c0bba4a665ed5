#pragma once
// The login's turn of the back office's system variables, the station's Setting row and the
// value-added gift row into the station state (untGlobal.h). Runs once per login, after the
// table copies are loaded; nothing re-reads these values during the shift.
#include "LocalTables.h"

#include <QString>
#include <optional>
#include <stdexcept>

namespace qpos { class MemTable; }
class QWidget;

// A system variable whose value cannot be used (pos_maxnumber that is not a number).
class SystemVariableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value of a system variable: the first row whose JvdSysVarID equals `key` without regard to
// case; a null value reads as empty text. Nothing when the key is absent.
std::optional<QString> SysVarValue(const qpos::MemTable& sysConfig, const QString& key);

// Fills the station state in this order: the system variables and presets, the branch, the
// Setting row (SettingTable::first(); its function keys are read later, by LoadFunctionKeys), the
// station-number test, the value-added gift row. A variable whose key is absent keeps its value
// unless a default is set first. Throws SystemVariableError for a pos_maxnumber that is not a
// number. A station number of other than two characters shows 64974, clears LoginOK and throws
// qpos::ProgramExit.
void LoadSystemVariables(const qpos::MemTable& sysConfig, const qpos::MemTable& storage,
                         const std::optional<SettingRow>& setting, const qpos::MemTable& salePromote,
                         QWidget* owner = nullptr);
