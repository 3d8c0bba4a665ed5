/*
 * Connects the password form's fields and buttons to a PasswordChange object, which judges the
 * typed values, while the form itself only decides whether to stay open.
 */
#include "untChangePass.h"

#include "ui_untChangePass.h"

#include "untGlobal.h"


#include <utility>

TFrmChangePass::TFrmChangePass(qpos::ServerConnection& server, std::function<void()> goOffline, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TFrmChangePass>()), m_change(server, std::move(goOffline), this)
{
    m_ui->setupUi(this);
    edtOperator = m_ui->edtOperator;
    edtPassword = m_ui->edtPassword;
    edtNewPass = m_ui->edtNewPass;
    edtRePass = m_ui->edtRePass;
    btnOK = m_ui->btnOK;
    btnCancel = m_ui->btnCancel;
    setEscCloses(true);
    connect(btnOK, &QPushButton::clicked, this, &TFrmChangePass::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFrmChangePass::btnCancelClick);
    edtOperator->setText(CashierName);
}

TFrmChangePass::~TFrmChangePass() = default;

void TFrmChangePass::FormFirstShow()
{
    edtPassword->setFocus();
}

void TFrmChangePass::btnOKClick()
{
    // Any result other than Close leaves the form open for another try.
    if (m_change.change(edtPassword->text(), edtNewPass->text(), edtRePass->text()) == PasswordChange::Next::Close)
        accept();
}

void TFrmChangePass::btnCancelClick()
{
    reject();
}

void RunChangePassword(qpos::ServerConnection& server, std::function<void()> goOffline, QWidget* owner)
{
    // A short-lived PasswordChange is asked first, so a refusal never builds the form; goOffline
    // is passed unmoved here because the form's own PasswordChange still needs it below.
    if (!PasswordChange(server, goOffline, owner).mayOpen())
        return;
    ExecAndFree(new TFrmChangePass(server, std::move(goOffline), owner));
}
