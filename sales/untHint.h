#pragma once
// The function-key help (F1): which key starts which function on this station, read from the
// station's settings row as stored, and the fixed F keys. OK or Esc closes it.
#include "untBase.h"

#include "LocalTables.h"

#include <memory>

namespace Ui { class TfrmHint; }
namespace qpos { class LocalDatabase; }
class QLineEdit;
class QPushButton;

class TfrmHint : public TfrmBase {
    Q_OBJECT
public:
    // `setting`: the stored settings row (nothing: every key field empty).
    explicit TfrmHint(const std::optional<SettingRow>& setting, QWidget* parent = nullptr);
    ~TfrmHint() override;

    // The read-only field of a settings column ("Key_Quantity" ...); nullptr for a column not shown.
    QLineEdit* keyField(const QString& column) const;
    QPushButton* btnOK() const;

    // Reads the settings row and shows the dialog modally; a row that cannot be read shows nothing.
    static void Execute(qpos::LocalDatabase& db, QWidget* parent);

protected:
    bool FormKeyPress(QKeyEvent* event) override;
    void FormFirstShow() override;

private:
    std::unique_ptr<Ui::TfrmHint> m_ui;
};
