#pragma once
// The member-card dialog of input mode 17: OK (or Enter in the card field) puts the typed card on
// the sale, Cancel takes the card off. The work is MemberCardAction's; a refused card keeps the
// dialog open with the focus in the card field.
#include "MemberCard.h"
#include "untBase.h"

#include <memory>

namespace Ui { class TFrmMemberCard; }

class TFrmMemberCard : public TfrmBase {
    Q_OBJECT
public:
    explicit TFrmMemberCard(MemberCardAction& action, QWidget* parent = nullptr);
    ~TFrmMemberCard() override;

    Ui::TFrmMemberCard* ui() const { return m_ui.get(); }

    void btnOKClick();
    void btnCancelClick();

protected:
    void FormFirstShow() override;
    bool FormKeyPress(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::TFrmMemberCard> m_ui;
    MemberCardAction& m_action;
};
