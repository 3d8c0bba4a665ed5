#pragma once
// The choice of a salesman for the sale and of the storage (branch) of the station, each from the
// "name(code)" entries of a local copy of a back-office table.
#include <QString>
#include <QStringList>

namespace qpos { class MemTable; }

// Whether a table copy was loaded at login (a copy that was not has no columns).
bool IsCopyLoaded(const qpos::MemTable& table);

// One "name(code)" entry per row of the copy, in stored order, each value without surrounding blanks.
QStringList BracketEntries(const qpos::MemTable& table, const QString& nameColumn, const QString& codeColumn);

struct SalesmanChoice {
    enum class Outcome {
        Empty,      // nothing chosen: 64952
        Unchanged,  // the salesman already set: the dialog stays open, silently
        Changed,
    };
    Outcome outcome = Outcome::Empty;
    QString code;
    QString name;
};
// What OK does with the list's text, the sale's salesman code being `currentCode`.
SalesmanChoice ChooseSalesman(const QString& listText, const QString& currentCode);

struct StorageChoice {
    enum class Outcome {
        Invalid,    // empty, or a code the branch column cannot hold: 64951
        Unchanged,  // the branch in use: the dialog closes
        Changed,    // to be confirmed by the cashier
    };
    Outcome outcome = Outcome::Invalid;
    QString code;
};
// The branch column holds at most this many characters.
constexpr int BranchNoMaxLength = 6;
// What OK does with the box's text (an entry or a typed code, with or without brackets).
StorageChoice ChooseStorage(const QString& boxText, const QString& currentBranch);
