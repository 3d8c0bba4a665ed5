#include "untSwitchCashier.h"

#include "ui_untSwitchCashier.h"

#include <QPointer>

TFrmSwitchCashier::TFrmSwitchCashier(CashierSwitchHost& host, int modeNum, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TFrmSwitchCashier>()), m_switch(host, modeNum, this)
{
    m_ui->setupUi(this);
    Label1 = m_ui->Label1;
    edtOperator = m_ui->edtOperator;
    edtPassword = m_ui->edtPassword;
    btnOK = m_ui->btnOK;
    btnCancel = m_ui->btnCancel;
    // No window buttons; Esc answers as Cancel does.
    setCloseBox(false);
    setEscCloses(true);
    connect(btnOK, &QPushButton::clicked, this, &TFrmSwitchCashier::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFrmSwitchCashier::btnCancelClick);
    m_switch.loadCashiers();
    setWindowTitle(m_switch.caption());
    Label1->setText(m_switch.prompt());
}

TFrmSwitchCashier::~TFrmSwitchCashier() = default;

void TFrmSwitchCashier::FormFirstShow()
{
    edtOperator->setFocus();
}

void TFrmSwitchCashier::btnOKClick()
{
    // A good entry closes the dialog before its outcome is shown; the modal loop ends once this
    // handler has set the result.
    switch (m_switch.confirm(edtOperator->text(), edtPassword->text(), [this] { hide(); })) {
    case CashierSwitch::Next::FocusPassword:
        edtPassword->setFocus();
        edtPassword->selectAll();
        return;
    case CashierSwitch::Next::FocusId:
        edtOperator->setFocus();
        edtOperator->selectAll();
        return;
    case CashierSwitch::Next::Close:
        m_switch.approver().isEmpty() ? reject() : accept();
        return;
    }
}

void TFrmSwitchCashier::btnCancelClick()
{
    reject();
}

QString RunSwitchCashier(CashierSwitchHost& host, int modeNum, QWidget* owner)
{
    QPointer<TFrmSwitchCashier> dialog = new TFrmSwitchCashier(host, modeNum, owner);
    QString approver;
    // The dialog frees itself when it closes: its answer is taken as it finishes.
    QObject::connect(dialog, &QDialog::finished, dialog, [&approver, form = dialog.data()] {
        approver = form->logic().approver();
    });
    dialog->exec();
    if (dialog)
        delete dialog.data();
    return approver;
}
