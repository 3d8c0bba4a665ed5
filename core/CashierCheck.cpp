/*
 * Loads the cashier list into a table and judges a typed id and password against it.
 * LoadCashierList has to run first, since the check searches only the table it is given.
 * CheckCashierEntry fills the entry step by step and returns at the first test that fails, so the
 * entry then holds what was known up to there. HasRight reads the rights string such an entry
 * carries.
 */
#include "CashierCheck.h"

#include "AdoXml.h"
#include "MemTable.h"
#include "ProgramExit.h"
#include "Prompter.h"
#include "TableCopies.h"
#include "PasswordHash.h"
#include "StationConfig.h"
#include "untConstant.h"
#include "untGlobal.h"

namespace {

QString columnText(const qpos::MemTable& table, int row, const char* column)
{
    return table.text(row, table.requireColumn(QString::fromLatin1(column)));
}

} // namespace

int CheckCashierEntry(const qpos::MemTable& cashiers, const QString& typedId, const QString& typedPassword,
                      CashierEntry& entry)
{
    using namespace cashier_check;
    // Clears a reused entry, so a failed check cannot return an earlier cashier's name, hash or
    // rights.
    entry = CashierEntry{};
    if (cashiers.isEmpty())
        return NoCashiers;
    entry.id = typedId.trimmed();
    if (entry.id.isEmpty())
        return UnknownCashier;
    const int row = cashiers.locate(cashiers.requireColumn(u"JvdCashID"), entry.id);
    if (row < 0)
        return UnknownCashier;

    entry.found = true;
    entry.id = columnText(cashiers, row, "JvdCashID");
    entry.name = columnText(cashiers, row, "JvdCashName");
    // The local copy holds hashes already; a value from the server's list that is not yet in the
    // hash form is hashed here, so the station never keeps a password in the clear.
    entry.passHash = qpos::password_hash::normalise(columnText(cashiers, row, "JvdCashPass").trimmed(),
                                                    Station().passwordHashIterations);
    const QString rights = columnText(cashiers, row, "JvdCashDegree").trimmed();
    // A stored value of 4 characters asks for 26 - 4 = 22 zeros.
    entry.rights = PadStr(rights, RightsLength - int(rights.size()), QLatin1Char('0'), false);

    // Tested before the password: an invalid status is reported even when the password is wrong
    // too.
    if (columnText(cashiers, row, "JvdCashStatus") != LoadStr(msgid::CashierValid))
        return InvalidStatus;
    if (!qpos::password_hash::verify(typedPassword.trimmed(), entry.passHash))
        return WrongPassword;
    return Accepted;
}

bool HasRight(const QString& rights, int position)
{
    // Position 3 reads index 2; the range tests come first because at() must not get an index
    // outside the string.
    return position >= 1 && position <= rights.size() && rights.at(position - 1) == QLatin1Char('1');
}

void LoadCashierList(qpos::MemTable& cashiers, const std::function<void()>& goOffline, QWidget* owner)
{
    constexpr int kMsgFileMissing = 64946;
    constexpr int kEndProgramCode = 1;
    if (IsLinked) {
        try {
            OpenADODataSet(cashiers, QStringLiteral("select * from JvdPosCasherInfo"), {}, ServerConn);
        } catch (const std::exception&) {
            goOffline();
        }
    }
    // Not an else: goOffline clears IsLinked after a failed read, and the same call then goes on
    // to the local copy.
    if (!IsLinked) {
        try {
            cashiers = qpos::ado_xml::load(TableFilePath(AppPath, CashierTableSlot));
        } catch (const std::exception&) {
            ShowMsg(kMsgFileMissing, {TableFileName(CashierTableSlot)}, qpos::PromptIcon::Stop,
                    qpos::PromptButtons::Ok, owner);
            IsClosing = true;
            throw qpos::ProgramExit{kEndProgramCode};
        }
    }
    const int idColumn = cashiers.columnIndex(u"JvdCashID");
    if (idColumn >= 0)
        cashiers.buildIndex(idColumn);
}
