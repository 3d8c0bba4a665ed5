#pragma once
// The rules of the station settings dialog (TfrmSetting), without widgets: the row it edits, the
// pick lists, the check of a function key, what OK requires, and the clean-up of sale lines whose
// sale is gone.
#include "LocalTables.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <array>

namespace qpos { class LocalDatabase; }

namespace station_settings {

QStringList billPrinterTypes();
QStringList billPrinterPorts();
QStringList customerScreenTypes();
QStringList customerScreenPorts();
QStringList printModes();   // in the order of the print modes
QStringList workModes();    // normal, practice

// The 18 functions of the keyboard page, in the dialog's order: caption and column.
struct FunctionKey {
    const char* caption;
    QString SettingRow::*column;
};
const std::array<FunctionKey, 18>& functionKeys();

// The row the dialog edits: the stored one, or a new one with station number "99" for an empty table.
struct EditedRow {
    SettingRow row;
    bool isNew = false;
};
EditedRow load(qpos::LocalDatabase& db);

// What a key pressed in one of the key fields does.
enum class KeyVerdict {
    Unchecked,  // with Shift, Alt or Ctrl: not looked at, the field takes it as it comes
    Passed,     // a key that types nothing (F1-F11, arrows, Backspace, Enter, ...): the field handles it
    Taken,      // its character becomes the field's content
    Refused,    // message 64880, the key is swallowed
    Duplicate,  // message 64881, the field is emptied and the key swallowed
};
struct KeyCheck {
    KeyVerdict verdict = KeyVerdict::Refused;
    QChar character;   // for Taken: what the field holds
};
// `key` a Qt::Key, `modifiers` Qt::KeyboardModifiers, `text` the key's text; `otherKeys` the texts of
// the 17 other key fields. A digit or '.' is refused wherever it comes from: as a function key it
// would take the character over from barcode and amount entry.
KeyCheck checkFunctionKey(int key, int modifiers, const QString& text, const QStringList& otherKeys);

// Index of the first key field (in functionKeys() order) without a character other than blanks;
// -1 when all are set.
int firstMissingKey(const QStringList& keyTexts);

// A printer name the station can hand to the print system: empty, or a valid print queue name.
bool isValidPrinterName(const QString& name);

// Deletes the RetailD lines whose sale has no RetailM row; returns how many went.
int cleanUpOrphanLines(qpos::LocalDatabase& db);

} // namespace station_settings
