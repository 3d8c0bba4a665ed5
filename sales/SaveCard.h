#pragma once
// The stored-value card check of the payment entry: only while online, the back office's card
// procedure (spCzkGet) says whether the card may pay and what its balance is. The accepted card
// and its balance are left on the sale (saveCard, saveCardBalance); every refusal leaves none.
#include "CardCheck.h"

#include <QString>

#include <functional>
#include <optional>

class CurrentSale;
class TMainDM;

// What the stored-value way may book of an amount typed for it: never more than the card's balance
// (nothing of a balance of 0 or less) and never more than the amount `due` in that way (at its
// cents), so that a stored-value card gives no cash change. Empty when `typed` may stand; otherwise
// the amount to put into the field instead.
std::optional<double> StoredValueCap(double typed, double balance, double due);

class SaveCardAction {
public:
    // `goOffline`: the sales screen's _IsConnect := false.
    SaveCardAction(TMainDM& dm, CurrentSale& sale, std::function<void()> goOffline)
        : m_dm(dm), m_sale(sale), m_goOffline(std::move(goOffline)) {}

    // The dialog's OK with the card field's text as typed (not trimmed). True when the card was
    // accepted (the balance message was shown; the dialog closes); false when the dialog stays open:
    // nothing typed, the station offline, the server failing, or the card refused (with its message).
    bool Accept(const QString& typed);
    // The dialog's Cancel: no card on the sale.
    void Remove();

private:
    TMainDM& m_dm;
    CurrentSale& m_sale;
    std::function<void()> m_goOffline;
};
