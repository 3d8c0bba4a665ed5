#pragma once
// The salesman dialog (input mode 9): sets or clears the salesman of the current sale, chosen from
// the local copy of the salesman table. Esc closes without a change; Cancel clears the salesman.
#include "untBase.h"

#include <memory>

namespace Ui { class TFrmSaleman; }
namespace qpos { class MemTable; }
class CurrentSale;
class QComboBox;
class QLineEdit;
class QPushButton;

class TFrmSaleman : public TfrmBase {
    Q_OBJECT
public:
    TFrmSaleman(const qpos::MemTable& traders, CurrentSale& sale, QWidget* parent = nullptr);
    ~TFrmSaleman() override;

    QLineEdit* edtCurSaleman() const;
    QComboBox* cmbSaleman() const;
    QPushButton* btnOK() const;
    QPushButton* btnCancel() const;

    void btnOKClick();
    void btnCancelClick();

protected:
    void FormFirstShow() override;

private:
    void FormActivate();

    std::unique_ptr<Ui::TFrmSaleman> m_ui;
    const qpos::MemTable& m_traders;
    CurrentSale& m_sale;
};
