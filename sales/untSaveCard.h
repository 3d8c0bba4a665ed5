#pragma once
// The stored-value card dialog of the payment entry: OK checks the typed card (SaveCardAction) and
// closes once it is accepted; Cancel leaves no card on the sale. The opener reads the sale's
// saveCard afterwards: empty means no card.
#include "SaveCard.h"
#include "untBase.h"

#include <memory>

namespace Ui { class TFrmSaveCard; }

class TFrmSaveCard : public TfrmBase {
    Q_OBJECT
public:
    explicit TFrmSaveCard(SaveCardAction& action, QWidget* parent = nullptr);
    ~TFrmSaveCard() override;

    Ui::TFrmSaveCard* ui() const { return m_ui.get(); }

    void btnOKClick();
    void btnCancelClick();

protected:
    void FormFirstShow() override;

private:
    std::unique_ptr<Ui::TFrmSaveCard> m_ui;
    SaveCardAction& m_action;
};
