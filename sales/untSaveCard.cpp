/*
 * Lets SaveCardAction judge the typed card and closes as accepted when it agrees; a refused card
 * leaves the dialog open.
 */
#include "untSaveCard.h"
#include "ui_untSaveCard.h"

TFrmSaveCard::TFrmSaveCard(SaveCardAction& action, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TFrmSaveCard>()), m_action(action)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("FrmSaveCard"));
    setCloseBox(false);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &TFrmSaveCard::btnOKClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &TFrmSaveCard::btnCancelClick);
}

TFrmSaveCard::~TFrmSaveCard() = default;

void TFrmSaveCard::FormFirstShow()
{
    m_ui->edtSaveCard->setFocus();
}

void TFrmSaveCard::btnOKClick()
{
    if (m_action.Accept(m_ui->edtSaveCard->text()))
        accept();
}

void TFrmSaveCard::btnCancelClick()
{
    // Remove comes first, so the card is already off when the opener sees the dialog close.
    m_action.Remove();
    reject();
}
