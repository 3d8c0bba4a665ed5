/*
 * Checks a stored-value card against the server and leaves an accepted card with its balance on
 * the current sale. Accept drops the sale's earlier card first, runs the card procedure on the
 * server thread, lets JudgeCard decide on the record and writes the sale only after that verdict.
 * StoredValueCap works apart from this, limiting the amount typed for that way of paying.
 */
#include "SaveCard.h"

#include "Clock.h"
#include "CurrentSale.h"
#include "Money.h"
#include "ServerCalls.h"
#include "Services.h"
#include "StationConfig.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QSqlQuery>

#include <algorithm>
#include <optional>

namespace {

constexpr int ValidSaveCardStatus = 1;

} // namespace

std::optional<double> StoredValueCap(double typed, double balance, double due)
{
    // The rest due is a difference worked in binary (77.60 - 50 lies a hair below 27.60): taken at
    // its cents, as the field offers it, or the amount offered would never be accepted.
    const double limit = std::max(0.0, std::min(balance, money::roundHalfEven(due, 2)));
    // With a balance of 30 and 27.60 due the limit is 27.60: typed 20 stands, typed 50 is replaced
    // by 27.60. A balance of -5 makes the limit 0.
    if (typed <= limit)
        return std::nullopt;
    return limit;
}

bool SaveCardAction::Accept(const QString& typed)
{
    // Runs before the empty check, so confirming an empty field also drops a card accepted
    // earlier.
    Remove();
    const QString card = typed;   // sent as typed, blanks included
    if (card.isEmpty())
        return false;
    if (!IsLinked) {
        ShowMsg(64943);   // 脱网时不允许调用此功能。
        return false;
    }

    // Stays empty when the procedure returns no row; JudgeCard is given that case as well.
    std::optional<CardRecord> found;
    double balance = 0;
    try {
        TStoredProc& proc = m_dm.spCzkGet;
        qpos::onServerThread(m_dm.ADOCnServer, [&] {
            proc.bind(&m_dm.ADOCnServer, QStringLiteral("Sp_Jvd_CardInfo;1"));
            proc.refresh();
            proc.setParam(QStringLiteral("@Card_no"), card);
            QSqlQuery& result = proc.open();
            if (result.next()) {
                found = CardRecord{CardResultField(result, "JvdCardStatus"),
                                   CardResultField(result, "JvdCardBeginDate").toDateTime(),
                                   CardResultField(result, "JvdCardEndDate").toDateTime()};
                balance = CardResultField(result, "JvdDualAmt").toDouble();
            }
        }, SaleCallDeadline());
    } catch (const qpos::ServerError&) {
        ShowMsg(64948);   // 提示！脱网了。
        if (m_goOffline)
            m_goOffline();
        return false;
    }

    const CardVerdict verdict = JudgeCard(found, ValidSaveCardStatus, qpos::services().clock->now().date());
    if (verdict != CardVerdict::Accepted) {
        ShowMsg(CardRefusalMessage(verdict));
        return false;
    }
    m_sale.saveCard = card;
    m_sale.saveCardBalance = balance;
    // A balance of zero or less changes only the message: the card is still accepted.
    if (balance <= 0)
        ShowMsg(64931);   // 请注意：该卡金额小于零！请到后台检查。
    else
        ShowMsg(64932, {card, balance});   // 请注意：该卡[%s]尚有余额[%m]！
    return true;
}

void SaveCardAction::Remove()
{
    m_sale.saveCard.clear();
    m_sale.saveCardBalance = 0;
}
