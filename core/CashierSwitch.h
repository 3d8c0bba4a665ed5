#pragma once
// The cashier switch and the supervisor approval behind TFrmSwitchCashier, without widgets. Mode 0:
// another cashier takes over the station. Mode n (an input mode of the approval set): a cashier who
// holds right n approves it for the cashier at the till, and becomes the approver of that mode only.
#include "CashierCheck.h"
#include "MemTable.h"

#include <QString>

#include <functional>

class QWidget;

// What a switch changes on the sales screen.
class CashierSwitchHost {
public:
    virtual ~CashierSwitchHost() = default;
    // The station goes offline the way the screen does it (the link label, the reconnect timer).
    virtual void goOffline() = 0;
    // After a switch: the new cashier's name shown.
    virtual void showCashier() = 0;
    // Before a switch: the next sale started afresh. Throws qpos::LocalDbError when the local
    // tables cannot be written; nobody is switched then.
    virtual void startFreshSale() = 0;
};

class CashierSwitch {
public:
    static constexpr int MaxTries = 3;

    // `modeNum`: 0 for a switch, else the input mode to approve.
    CashierSwitch(CashierSwitchHost& host, int modeNum, QWidget* owner = nullptr);

    // Reads the cashier list (server when online, else the local copy). Throws qpos::ProgramExit
    // after message 64946 when the local copy is needed and missing.
    void loadCashiers();
    const qpos::MemTable& cashiers() const { return m_cashiers; }

    int modeNum() const { return m_modeNum; }
    QString caption() const;
    QString prompt() const;

    // What the dialog does after OK.
    enum class Next { FocusPassword, FocusId, Close };
    // Checks the typed cashier and answers it; on success runs the switch or records the approval,
    // after `closing` (the dialog leaves the screen before the outcome is shown).
    Next confirm(const QString& typedId, const QString& typedPassword, const std::function<void()>& closing = {});

    // The approving cashier's id; empty when nobody approved (cancel, three wrong tries, no right).
    const QString& approver() const { return m_approver; }
    int wrongTries() const { return m_wrongTries; }

private:
    Next countWrongTry(Next retry);
    void switchTo(const CashierEntry& entry);
    void approve(const CashierEntry& entry);

    CashierSwitchHost& m_host;
    int m_modeNum;
    QWidget* m_owner;
    qpos::MemTable m_cashiers;
    QString m_approver;
    int m_wrongTries = 0;
};
