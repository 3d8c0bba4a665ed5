#pragma once
// The storage dialog (input mode 20, empty sale only): changes the station's branch number BranchNo
// until the program ends, chosen from the local copy of the storage table or typed as a code.
// Cancel and Esc close without a change.
#include "untBase.h"

#include <functional>
#include <memory>

namespace Ui { class TFrmStorage; }
namespace qpos { class MemTable; }
class QComboBox;
class QLineEdit;
class QPushButton;

class TFrmStorage : public TfrmBase {
    Q_OBJECT
public:
    // `branchChanged`: told after BranchNo took a new value (the screen shows it).
    TFrmStorage(const qpos::MemTable& storages, std::function<void()> branchChanged, QWidget* parent = nullptr);
    ~TFrmStorage() override;

    QLineEdit* edtCurStorage() const;
    QComboBox* cmbStorage() const;
    QPushButton* btnOK() const;
    QPushButton* btnCancel() const;

    void btnOKClick();

protected:
    void FormFirstShow() override;

private:
    void FormActivate();

    std::unique_ptr<Ui::TFrmStorage> m_ui;
    const qpos::MemTable& m_storages;
    std::function<void()> m_branchChanged;
};
