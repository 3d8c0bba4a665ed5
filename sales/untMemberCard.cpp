/*
 * Hands the text of the card field to the shared MemberCardAction and turns the answer into the
 * dialog's result: accepted when Accept returns true, rejected after Remove, still open when
 * Accept returns false.
 */
#include "untMemberCard.h"
#include "ui_untMemberCard.h"

#include <QKeyEvent>

TFrmMemberCard::TFrmMemberCard(MemberCardAction& action, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TFrmMemberCard>()), m_action(action)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("FrmMemberCard"));
    setCloseBox(false);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &TFrmMemberCard::btnOKClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &TFrmMemberCard::btnCancelClick);
}

TFrmMemberCard::~TFrmMemberCard() = default;

void TFrmMemberCard::FormFirstShow()
{
    m_ui->edtMemberCard->setFocus();
}

bool TFrmMemberCard::FormKeyPress(QKeyEvent* event)
{
    // edtMemberCardKeyPress: Enter in the card field is OK.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter counts as OK just while the card field has the focus; with the focus elsewhere, on
    // btnCancel for example, the key goes to the base class.
    if (enter && focusWidget() == m_ui->edtMemberCard) {
        btnOKClick();
        return true;
    }
    return TfrmBase::FormKeyPress(event);
}

void TFrmMemberCard::btnOKClick()
{
    if (m_action.Accept(m_ui->edtMemberCard->text())) {
        accept();
        return;
    }
    m_ui->edtMemberCard->setFocus();
}

void TFrmMemberCard::btnCancelClick()
{
    m_action.Remove();
    reject();
}
