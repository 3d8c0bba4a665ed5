#pragma once
// The password-change dialog (input mode 21): the logged-in cashier types the old password and the
// new one twice; the work is PasswordChange's. Offline it refuses and closes at once.
#include "untBase.h"

#include "PasswordChange.h"

#include <memory>

namespace Ui { class TFrmChangePass; }
class QLineEdit;
class QPushButton;

class TFrmChangePass : public TfrmBase {
    Q_OBJECT
public:
    TFrmChangePass(qpos::ServerConnection& server, std::function<void()> goOffline, QWidget* parent = nullptr);
    ~TFrmChangePass() override;

    QLineEdit* edtOperator;
    QLineEdit* edtPassword;
    QLineEdit* edtNewPass;
    QLineEdit* edtRePass;
    QPushButton* btnOK;
    QPushButton* btnCancel;

public slots:
    void btnOKClick();
    void btnCancelClick();

protected:
    void FormFirstShow() override;

private:
    std::unique_ptr<Ui::TFrmChangePass> m_ui;
    PasswordChange m_change;
};

// Runs the dialog modally; offline only the refusal is shown.
void RunChangePassword(qpos::ServerConnection& server, std::function<void()> goOffline, QWidget* owner = nullptr);
