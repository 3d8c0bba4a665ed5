#pragma once
// Putting a member card on the current sale and taking it off. The card is checked against the back
// office (the member-card procedure, spHykGet) while online, else against the local copy of the
// member cards; the member's points and, in discount mode, the card type's discount rate are read;
// the lines already in the sale are repriced. Taking the card off sets the lines back to their
// special prices. A failing server call sends the station offline and the work goes on from the
// local copies.
#include "CardCheck.h"
#include "LocalTables.h"

#include <QString>

#include <optional>

class CurrentSale;
class TMainDM;

// What the member-card work needs from the sales screen.
class MemberCardHost {
public:
    virtual ~MemberCardHost() = default;
    virtual void goOffline() = 0;                           // the screen's _IsConnect := false
    virtual void showMemberCard(const QString& card) = 0;   // _VIPCard setter and the status-bar panel
    // The lines were repriced: recount with renumbering, then the receipt so far again (print mode 0).
    virtual void linesRepriced() = 0;
};

// How a member pays less (the station value VipSaleMode): the goods' member price, the card type's
// discount rate, or neither (any other text).
enum class MemberSaleMode { None, MemberPrice, Discount };
MemberSaleMode CurrentMemberSaleMode();

// The price of one line once a member card is on the sale; true when the line changed. A line whose
// price was typed at the zero-price prompt (no retail price) keeps it in discount mode.
bool RepriceForMember(RetailTempRow& line, MemberSaleMode mode, double memberDiscount);
// The price of one line once the card is off again: its special price. Fresh-goods lines (barcode
// beginning with a non-empty `freshPrefix`) and lines without a special price (a price typed at the
// zero-price prompt) keep theirs. True when the line was rewritten.
bool RestoreWithoutCard(RetailTempRow& line, const QString& freshPrefix);

class MemberCardAction {
public:
    MemberCardAction(TMainDM& dm, CurrentSale& sale, MemberCardHost& host) : m_dm(dm), m_sale(sale), m_host(host) {}

    // The dialog's OK with the card field's text. True when the card is now on the sale (the dialog
    // closes); false for an empty field (nothing happens) or a refused card (its message was shown;
    // the sale is unchanged).
    bool Accept(const QString& typed);
    // The dialog's Cancel: the card and its values off the sale, the lines back to their special prices.
    void Remove();

private:
    std::optional<CardRecord> findOnServer(const QString& card, QString& cardType);   // throws qpos::ServerError
    std::optional<CardRecord> findLocally(const QString& card, QString& cardType) const;
    void readPoints(const QString& card);
    void readDiscount();
    // Rewrites the lines that `change` changes, in one local transaction; true when any changed.
    template <class Change> bool rewriteLines(Change change);
    void serverFailed();

    TMainDM& m_dm;
    CurrentSale& m_sale;
    MemberCardHost& m_host;
};
