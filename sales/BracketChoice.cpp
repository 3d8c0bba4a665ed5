/*
 * Turns rows of a loaded table copy into "name(code)" entries, and turns the entry picked from
 * them back into a code with an outcome. The functions keep no state and change nothing, so the
 * caller has to act on Changed itself.
 */
#include "BracketChoice.h"

#include "MemTable.h"
#include "untGlobal.h"

bool IsCopyLoaded(const qpos::MemTable& table)
{
    return table.columnCount() > 0;
}

QStringList BracketEntries(const qpos::MemTable& table, const QString& nameColumn, const QString& codeColumn)
{
    QStringList entries;
    // A copy without columns gives an empty list here, before any column is asked for by name.
    if (!IsCopyLoaded(table))
        return entries;
    const int name = table.requireColumn(nameColumn);
    const int code = table.requireColumn(codeColumn);
    for (int row = 0; row < table.rowCount(); ++row)
        entries << table.text(row, name).trimmed() + QLatin1Char('(') + table.text(row, code).trimmed() + QLatin1Char(')');
    return entries;
}

SalesmanChoice ChooseSalesman(const QString& listText, const QString& currentCode)
{
    const QString text = listText.trimmed();
    if (text.isEmpty())
        return {};
    if (ExtractBracketCode(text).trimmed() == currentCode)
        return {SalesmanChoice::Outcome::Unchanged, currentCode, QString()};
    return {SalesmanChoice::Outcome::Changed, ExtractBracketCode(text), ExtractBracketName(text)};
}

StorageChoice ChooseStorage(const QString& boxText, const QString& currentBranch)
{
    if (boxText.trimmed().isEmpty())
        return {};
    const QString code = ExtractBracketCode(boxText).trimmed();
    // Six characters still pass; a typed "1234567" has seven and comes back as Invalid, with no
    // code.
    if (code.isEmpty() || code.size() > BranchNoMaxLength)
        return {};
    if (code == currentBranch)
        return {StorageChoice::Outcome::Unchanged, code};
    return {StorageChoice::Outcome::Changed, code};
}
