/*
 * Supplies the station settings dialog with its pick lists, the row to edit and the tests on what
 * was entered. Only load and cleanUpOrphanLines go to the database. functionKeys() fixes the order
 * of the key fields, so an index from firstMissingKey fits only texts passed in that order.
 */
#include "StationSettings.h"

#include "LocalDatabase.h"
#include "PrinterPort.h"
#include "untConstant.h"

#include <Qt>

namespace station_settings {

namespace {

QStringList fromUtf8(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

bool isOneOf(int key, std::initializer_list<int> keys)
{
    for (int k : keys)
        if (k == key)
            return true;
    return false;
}

// Keys that type nothing and may stand in a key field's key-down: the function keys up to F11,
// the editing and moving keys, Esc and Enter, the system keys of the station's keyboard.
bool isSilentKey(int key)
{
    // A key that is neither here nor turned into a character, F12 for one, ends as Refused in
    // checkFunctionKey.
    return (key >= Qt::Key_F1 && key <= Qt::Key_F11)
        || isOneOf(key, {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Backspace, Qt::Key_CapsLock,
                         Qt::Key_End, Qt::Key_Home, Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down,
                         Qt::Key_Insert, Qt::Key_Print, Qt::Key_Meta, Qt::Key_Super_L, Qt::Key_Super_R,
                         Qt::Key_Menu, Qt::Key_Help});
}

} // namespace

QStringList billPrinterTypes()
{
    return fromUtf8({"无", "通用", "TP-POS58", "中崎 AB-58K", "EPSON TM-U210A", "EPSON TM-U210D", "EPSON LQ-300K",
                     "TYSSO PRP-058P", "DIY-POS RP-POS58NL"});
}

QStringList billPrinterPorts()
{
    return fromUtf8({"LPT1", "LPT2", "COM1", "COM2", "COM3", "COM4"});
}

QStringList customerScreenTypes()
{
    return fromUtf8({"无", "DIY-POS PD-LED8", "DIY-POS PD-VFD8C", "LANPOS IC_851", "ZT314", "ZQ-8DL"});
}

QStringList customerScreenPorts()
{
    return fromUtf8({"COM1", "COM2", "COM3", "COM4"});
}

QStringList printModes()
{
    // applySettingRow compares the stored mode with these same message texts; a text it does not
    // recognise leaves printing on scan.
    return {LoadStr(msgid::PrintOnScanText), LoadStr(msgid::PrintAtCheckoutText), LoadStr(msgid::PrintReportText)};
}

QStringList workModes()
{
    return {LoadStr(msgid::NormalWorkMode), LoadStr(msgid::PracticeWorkMode)};
}

const std::array<FunctionKey, 18>& functionKeys()
{
    // Go by the pairing, not by the column name: 补打小票 is stored in Key_Department. A changed
    // pairing would give stored keys to other functions.
    static const std::array<FunctionKey, 18> keys = {{
        {"数  量", &SettingRow::Key_Quantity},      {"单  价", &SettingRow::Key_Price},
        {"整单折", &SettingRow::Key_SelfDefCode},   {"取  消", &SettingRow::Key_Undo},
        {"作  废", &SettingRow::Key_Zap},           {"打  折", &SettingRow::Key_Discount},
        {"挂  单", &SettingRow::Key_HangUp},        {"退  货", &SettingRow::Key_GoodsReturn},
        {"营业员", &SettingRow::Key_Present},       {"结  单", &SettingRow::Key_CheckOut},
        {"开钱箱", &SettingRow::Key_OpenMoneyBox},  {"会  员", &SettingRow::Key_MemberCard},
        {"仓  库", &SettingRow::Key_CounterNO},     {"改口令", &SettingRow::Key_ChangePassword},
        {"交班打印", &SettingRow::Key_MyLocate},    {"增值赠送", &SettingRow::Key_Zzzs},
        {"补打小票", &SettingRow::Key_Department},  {"换   货", &SettingRow::Key_huanhuo},
    }};
    return keys;
}

EditedRow load(qpos::LocalDatabase& db)
{
    if (const std::optional<SettingRow> stored = SettingTable(db).first())
        return {*stored, false};
    EditedRow fresh;
    // Two characters, as checkStationNumber demands at login.
    fresh.row.Pos_NO = QStringLiteral("99");
    fresh.isNew = true;
    return fresh;
}

KeyCheck checkFunctionKey(int key, int modifiers, const QString& text, const QStringList& otherKeys)
{
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier))
        return {KeyVerdict::Unchecked, {}};
    const bool keypad = modifiers & Qt::KeypadModifier;

    // Letters and the four keypad signs are the only keys that yield a character; the same signs
    // on the main keys match no branch and are refused.
    QChar character;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        character = text.size() == 1 ? text.at(0) : QChar(key).toLower();
    else if (keypad && isOneOf(key, {Qt::Key_Asterisk, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Slash}))
        character = QChar(key);
    else if (keypad && ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Period || key == Qt::Key_Comma))
        return {KeyVerdict::Refused, {}};
    else if (isSilentKey(key))
        return {KeyVerdict::Passed, {}};
    else
        return {KeyVerdict::Refused, {}};

    // The text may differ from the key code, so the character itself is tested: Key_A arriving
    // with the text "1" stops here.
    if (character.isDigit() || character == QLatin1Char('.'))
        return {KeyVerdict::Refused, {}};
    const QChar upper = character.toUpper();
    for (const QString& other : otherKeys) {
        // Both sides are compared in upper case, so "q" is a Duplicate of a field holding "Q",
        // while Taken returns the case as typed. An empty field counts as a blank.
        const QString held = other.isEmpty() ? QStringLiteral(" ") : other.toUpper();
        if (held.contains(upper))
            return {KeyVerdict::Duplicate, {}};
    }
    return {KeyVerdict::Taken, character};
}

int firstMissingKey(const QStringList& keyTexts)
{
    for (int i = 0; i < keyTexts.size(); ++i)
        if (keyTexts.at(i).trimmed().isEmpty())
            return i;
    return -1;
}

bool isValidPrinterName(const QString& name)
{
    return name.isEmpty() || PrinterPort::isQueueName(name);
}

int cleanUpOrphanLines(qpos::LocalDatabase& db)
{
    // With RetailM empty every line goes, and a line whose RetailM row is not written yet counts
    // as orphaned too. A null JvdFlow_no in RetailM makes the test unknown for unmatched lines,
    // which then stay.
    return db.exec(QStringLiteral("delete from RetailD where JvdFlow_no Not In (select JvdFlow_no from RetailM)"));
}

} // namespace station_settings
