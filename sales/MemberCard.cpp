/*
 * Takes a typed card number through lookup, judgement and repricing, and puts the lines back when
 * the card is removed. Accept asks the server when online, and the local table when offline or
 * when that call throws; only an accepted verdict lets it write card values to the sale. The card
 * type has to be stored before the discount is read, and the discount read before the lines are
 * repriced, because the later steps use the earlier results. Both directions go through
 * rewriteLines, which applies a per-line rule in one local transaction and then reloads the sale's
 * lines.
 */
#include "MemberCard.h"

#include "Clock.h"
#include "CurrentSale.h"
#include "LinePricing.h"
#include "LocalDatabase.h"
#include "MemberDiscount.h"
#include "ServerCalls.h"
#include "Services.h"
#include "StationConfig.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QSqlQuery>

#include <cmath>

namespace {

constexpr int ValidMemberCardStatus = 0;

} // namespace

MemberSaleMode CurrentMemberSaleMode()
{
    if (VipSaleMode == LoadStr(msgid::MemberPrice))
        return MemberSaleMode::MemberPrice;
    if (VipSaleMode == LoadStr(msgid::MemberDiscount))
        return MemberSaleMode::Discount;
    return MemberSaleMode::None;
}

bool RepriceForMember(RetailTempRow& line, MemberSaleMode mode, double memberDiscount)
{
    if (mode == MemberSaleMode::MemberPrice && line.g_SpecPrice > line.g_CardPrice) {
        line.g_PriceType = 2;
        line.g_Discount = 1;
        line.g_Price = line.g_CardPrice;
    } else if (mode == MemberSaleMode::Discount && memberDiscount >= 0 && memberDiscount <= 1 && line.g_PriceType == 0
               && line.g_SalePrice >= LowestPrice) {
        line.g_PriceType = 2;
        line.g_Discount = memberDiscount;
        line.g_Price = line.g_SalePrice * memberDiscount;
    } else {
        return false;
    }
    line.g_Sum = line.g_Price * line.g_Qty;
    return true;
}

bool RestoreWithoutCard(RetailTempRow& line, const QString& freshPrefix)
{
    // The test for an empty prefix is needed because every string starts with an empty one, and
    // then no line would ever be restored.
    if (!freshPrefix.isEmpty() && line.g_BarCode.startsWith(freshPrefix))
        return false;
    if (std::abs(line.g_SpecPrice) < LowestPrice)
        return false;
    // Type 1 marks a special price that differs from the retail price: 10.00 against 8.00 gives 1,
    // while a difference of up to 0.001 counts as equal and gives 0.
    line.g_PriceType = std::abs(line.g_SalePrice - line.g_SpecPrice) > 0.001 ? 1 : 0;
    line.g_Price = line.g_SpecPrice;
    line.g_Sum = line.g_Price * line.g_Qty;
    return true;
}

bool MemberCardAction::Accept(const QString& typed)
{
    const QString card = typed.trimmed();
    if (card.isEmpty())
        return false;

    std::optional<CardRecord> found;
    QString cardType;
    bool looked = false;
    if (IsLinked) {
        try {
            found = findOnServer(card, cardType);
            looked = true;
        } catch (const qpos::ServerError&) {
            serverFailed();
        }
    }
    // The flag is set only once the server call has returned, so an unknown card there is a final
    // answer, while a failed call falls through to the local table.
    if (!looked)
        found = findLocally(card, cardType);

    // An unknown card is passed on as an empty record, so JudgeCard decides that case too. The
    // date comes from the clock service rather than straight from the system.
    const CardVerdict verdict = JudgeCard(found, ValidMemberCardStatus, qpos::services().clock->now().date());
    if (verdict != CardVerdict::Accepted) {
        ShowMsg(CardRefusalMessage(verdict));
        return false;
    }

    m_sale.vipCardType = cardType;
    readPoints(card);
    if (CurrentMemberSaleMode() == MemberSaleMode::Discount)
        readDiscount();
    m_host.showMemberCard(card);

    const MemberSaleMode mode = CurrentMemberSaleMode();
    const double rate = m_sale.vipCardDiscount;
    // The receipt is redone only if a line really changed; Remove asks for it in any case.
    if (rewriteLines([&](RetailTempRow& line) { return RepriceForMember(line, mode, rate); }))
        m_host.linesRepriced();
    return true;
}

void MemberCardAction::Remove()
{
    m_sale.vipCardCount = 0;
    m_sale.vipCardType.clear();
    m_sale.vipCardDiscount = NoMemberDiscount;
    m_host.showMemberCard(QString());
    const QString freshPrefix = PluFreshNo;
    rewriteLines([&](RetailTempRow& line) { return RestoreWithoutCard(line, freshPrefix); });
    m_host.linesRepriced();
}

// An empty result means that the procedure returned no row, whereas a failed call throws. Accept
// relies on that difference, so the two must not be merged. The card type is written only when a
// row was found.
std::optional<CardRecord> MemberCardAction::findOnServer(const QString& card, QString& cardType)
{
    TStoredProc& proc = m_dm.spHykGet;
    return qpos::onServerThread(m_dm.ADOCnServer, [&]() -> std::optional<CardRecord> {
        proc.bind(&m_dm.ADOCnServer, QStringLiteral("Sp_Jvd_MemberCard_Info;1"));
        proc.refresh();
        proc.setParam(QStringLiteral("@Card_no"), card);
        QSqlQuery& result = proc.open();
        if (!result.next())
            return std::nullopt;
        CardRecord record{CardResultField(result, "JvdCardStatus"),
                          CardResultField(result, "JvdVipStartDate").toDateTime(),
                          CardResultField(result, "JvdVipEndDate").toDateTime()};
        cardType = CardResultField(result, "JvdCardType").toString();
        return record;
    }, SaleCallDeadline());
}

std::optional<CardRecord> MemberCardAction::findLocally(const QString& card, QString& cardType) const
{
    const qpos::MemTable& cards = m_dm.dtMemCard;
    const int key = cards.columnIndex(u"JvdSaveCardID");
    if (key < 0)
        return std::nullopt;   // no copy loaded: no card is known
    const int row = cards.locate(key, card);
    if (row < 0)
        return std::nullopt;
    cardType = cards.text(row, cards.requireColumn(u"JvdCardType"));
    return CardRecord{cards.value(row, cards.requireColumn(u"JvdCardStatus")),
                      cards.value(row, cards.requireColumn(u"JvdVipStartDate")).toDateTime(),
                      cards.value(row, cards.requireColumn(u"JvdVipEndDate")).toDateTime()};
}

void MemberCardAction::readPoints(const QString& card)
{
    // Set first so that a previous card's points cannot remain: -1 stands for unknown, when
    // offline or after a failed call, and 0 for a card without a points row.
    m_sale.vipCardCount = -1;
    if (!IsLinked)
        return;
    try {
        // Points are kept per branch under the first two characters of the branch number, so 0103
        // would look under 01.
        const QString branch = BranchNo.left(2);
        m_sale.vipCardCount = qpos::onServerThread(m_dm.ADOCnServer, [&] {
            QSqlQuery query = RunSQL(m_dm.ADOCnServer,
                                     QStringLiteral("select JvdVipHaAmount from JvdPosScore where JvdSaveCardID = ? and JvdBranchNo = ?"),
                                     {card, branch}, true);
            return query.isValid() ? CardResultField(query, "JvdVipHaAmount").toDouble() : 0.0;
        }, SaleCallDeadline());
    } catch (const qpos::ServerError&) {
        m_sale.vipCardCount = -1;
        serverFailed();
    }
}

void MemberCardAction::readDiscount()
{
    if (IsLinked) {
        try {
            const QString cardType = m_sale.vipCardType;
            const std::optional<QVariant> discount = qpos::onServerThread(m_dm.ADOCnServer, [&] {
                QSqlQuery query = RunSQL(m_dm.ADOCnServer,
                                         QStringLiteral("select JvdBasicDiscount from JvdPosVipCardlx where JvdTypeID = ?"),
                                         {cardType}, true);
                return query.isValid() ? std::optional(CardResultField(query, "JvdBasicDiscount")) : std::nullopt;
            }, SaleCallDeadline());
            if (discount)
                m_sale.vipCardDiscount = MemberDiscountFromBackOffice(*discount);
        } catch (const qpos::ServerError&) {
            serverFailed();
        }
        return;
    }
    // The offline path finds the rate by the card type that Accept has just stored on the sale.
    const qpos::MemTable& types = m_dm.dtJvdPosVipCardlx;
    const int key = types.columnIndex(u"JvdTypeID");
    if (key < 0)
        return;
    const int row = types.locate(key, m_sale.vipCardType);
    if (row >= 0)
        m_sale.vipCardDiscount = MemberDiscountFromBackOffice(types.value(row, types.requireColumn(u"JvdBasicDiscount")));
}

// The rule works on a copy of each row and reports whether it changed it; unchanged rows are not
// written. If an update throws, the commit is not reached.
template <class Change>
bool MemberCardAction::rewriteLines(Change change)
{
    qpos::LocalDatabase& db = *m_dm.ADOCnLocal;
    RetailTempTable table(db);
    bool changed = false;
    {
        qpos::LocalTransaction tx(db);
        for (RetailTempRow line : table.all()) {
            if (!change(line))
                continue;
            table.update(line);
            m_dm.dtTempRetailDg_PriceValidate(line.g_Price);
            changed = true;
        }
        tx.commit();
    }
    // Runs after the transaction's block has ended, so the sale reads the committed rows, and also
    // when no line changed.
    m_sale.reloadLines();
    return changed;
}

void MemberCardAction::serverFailed()
{
    ShowMsg(64948);   // 提示！脱网了。
    m_host.goOffline();
}
