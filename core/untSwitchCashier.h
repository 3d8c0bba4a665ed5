#pragma once
// The cashier-switch dialog (F8) and, with an input mode, the supervisor approval of that mode. The
// dialog only forwards its buttons; the check and what follows it are CashierSwitch's.
#include "untBase.h"

#include "CashierSwitch.h"

#include <memory>

namespace Ui { class TFrmSwitchCashier; }
class QLabel;
class QLineEdit;
class QPushButton;

class TFrmSwitchCashier : public TfrmBase {
    Q_OBJECT
public:
    // Reads the cashier list (see CashierSwitch::loadCashiers, which may throw qpos::ProgramExit).
    TFrmSwitchCashier(CashierSwitchHost& host, int modeNum, QWidget* parent = nullptr);
    ~TFrmSwitchCashier() override;

    const CashierSwitch& logic() const { return m_switch; }

    QLabel* Label1;
    QLineEdit* edtOperator;
    QLineEdit* edtPassword;
    QPushButton* btnOK;
    QPushButton* btnCancel;

public slots:
    void btnOKClick();
    void btnCancelClick();

protected:
    void FormFirstShow() override;

private:
    std::unique_ptr<Ui::TFrmSwitchCashier> m_ui;
    CashierSwitch m_switch;
};

// Shows the dialog modally and returns the approving cashier's id (empty: none, and always empty
// for a switch, mode 0).
QString RunSwitchCashier(CashierSwitchHost& host, int modeNum, QWidget* owner = nullptr);
