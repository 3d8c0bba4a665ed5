#pragma once
// What the member card and the stored-value card checks share: a card's status and validity dates
// judged against today, the message of each refusal, and reading the card procedures' answers.
#include "ServerConnection.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <optional>

// One card as the back office (or the local copy) describes it.
struct CardRecord {
    QVariant status;      // JvdCardStatus
    QDateTime begins;     // JvdVipStartDate / JvdCardBeginDate; invalid when none
    QDateTime ends;       // JvdVipEndDate / JvdCardEndDate; invalid when none
};

enum class CardVerdict { Accepted, NotFound, BadStatus, OutOfDates };

// A card may be used from the day before it begins up to the whole of its last day. A card without
// a begin date has always begun; one without an end date counts as ended long ago.
inline bool CardWithinDates(const QDateTime& begins, const QDateTime& ends, const QDate& today)
{
    const QDateTime startOfToday(today, QTime(0, 0));
    const bool begun = !begins.isValid() || begins <= startOfToday.addDays(1);
    const bool notEnded = ends.isValid() && startOfToday <= ends;
    return begun && notEnded;
}

// `validStatus`: the status of a usable card (0 for member cards, 1 for stored-value cards). A null
// status reads as 0.
inline CardVerdict JudgeCard(const std::optional<CardRecord>& card, int validStatus, const QDate& today)
{
    if (!card)
        return CardVerdict::NotFound;
    bool ok = false;
    const int status = card->status.isNull() ? 0 : card->status.toInt(&ok);
    if ((!ok && !card->status.isNull()) || status != validStatus)
        return CardVerdict::BadStatus;
    if (!CardWithinDates(card->begins, card->ends, today))
        return CardVerdict::OutOfDates;
    return CardVerdict::Accepted;
}

// The message of a refusal: 64930 "对不起，没有找到该卡！", 64928 "该卡状态无效！", 64929
// "该卡超出有效使用日期！"; 0 for an accepted card.
inline int CardRefusalMessage(CardVerdict verdict)
{
    switch (verdict) {
    case CardVerdict::NotFound: return 64930;
    case CardVerdict::BadStatus: return 64928;
    case CardVerdict::OutOfDates: return 64929;
    case CardVerdict::Accepted: break;
    }
    return 0;
}

// A column of a card procedure's answer by name; an answer without it is a failing server call.
inline QVariant CardResultField(const QSqlQuery& answer, const char* name)
{
    const int column = answer.record().indexOf(QString::fromLatin1(name));
    if (column < 0)
        throw qpos::ServerError(QStringLiteral("the answer has no column %1").arg(QString::fromLatin1(name)));
    return answer.value(column);
}
