#pragma once
// The check of a typed cashier id and password against the cashier list, shared by the login and
// the cashier switch: the id is found without regard to case, the status must be "正常", and the
// password is verified against the stored hash (a plain stored value is hashed on read first).
// A found cashier's id is the list's own spelling: the station stores and prints that one, since
// the back office's sale tables compare ids with regard to case.
#include <QString>

namespace qpos { class MemTable; }

struct CashierEntry {
    QString id;        // JvdCashID as the list spells it; the typed id, trimmed, when none is found
    bool found = false;
    QString name;      // JvdCashName
    QString passHash;  // JvdCashPass, trimmed, in the hash form
    QString rights;    // JvdCashDegree, trimmed, padded with '0' to 26 characters
};

namespace cashier_check {
constexpr int NoCashiers = -9;
constexpr int UnknownCashier = 1;
constexpr int InvalidStatus = 2;
constexpr int WrongPassword = -1;
constexpr int Accepted = 0;
constexpr int RightsLength = 26;
}

// -9: the list is empty; 1: no id typed or none such; 2: status not "正常"; -1: wrong password;
// 0: accepted. `entry` holds what was found, whatever the result.
int CheckCashierEntry(const qpos::MemTable& cashiers, const QString& typedId, const QString& typedPassword,
                      CashierEntry& entry);

// True when character `position` (counted from 1) of a rights string is '1'.
bool HasRight(const QString& rights, int position);

class QWidget;
#include <functional>

// Fills `cashiers` with the cashier list: from the server while the station is online (a failed
// read calls `goOffline`, which must clear IsLinked, and falls back), else from the local copy
// ZelkDLL/JvdPosCasherInfo.DLL. A missing or unreadable copy shows message 64946, sets IsClosing
// and throws qpos::ProgramExit. The list is indexed on its id column.
void LoadCashierList(qpos::MemTable& cashiers, const std::function<void()>& goOffline, QWidget* owner);
