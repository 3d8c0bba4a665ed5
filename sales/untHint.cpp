/*
 * Fills a help dialog with the shortcut keys held in the station's settings row. Execute reads the
 * row and hands it to the constructor, which walks a fixed table of column names and SettingRow
 * members and writes the values into the form fields found by name. The values are taken once, at
 * construction, so a later change of the settings shows only when the dialog is opened again.
 */
#include "untHint.h"
#include "ui_untHint.h"

#include "LocalDatabase.h"

#include <QKeyEvent>

#include <array>

namespace {

// Ties a column name to the SettingRow member holding its value, so that one loop can fill the
// form; the name also leads to the form field.
struct KeyColumn {
    const char* column;
    QString SettingRow::*value;
};

// The keys shown, in the order of the form (the exchange key is not among them).
const std::array<KeyColumn, 17> kShownKeys{{
    {"Key_Quantity", &SettingRow::Key_Quantity},
    {"Key_Price", &SettingRow::Key_Price},
    {"Key_SelfDefCode", &SettingRow::Key_SelfDefCode},
    {"Key_Undo", &SettingRow::Key_Undo},
    {"Key_Zap", &SettingRow::Key_Zap},
    {"Key_Discount", &SettingRow::Key_Discount},
    {"Key_HangUp", &SettingRow::Key_HangUp},
    {"Key_GoodsReturn", &SettingRow::Key_GoodsReturn},
    {"Key_Present", &SettingRow::Key_Present},
    {"Key_CheckOut", &SettingRow::Key_CheckOut},
    {"Key_OpenMoneyBox", &SettingRow::Key_OpenMoneyBox},
    {"Key_MemberCard", &SettingRow::Key_MemberCard},
    {"Key_CounterNO", &SettingRow::Key_CounterNO},
    {"Key_ChangePassword", &SettingRow::Key_ChangePassword},
    {"Key_MyLocate", &SettingRow::Key_MyLocate},
    {"Key_Zzzs", &SettingRow::Key_Zzzs},
    {"Key_Department", &SettingRow::Key_Department},
}};

} // namespace

TfrmHint::TfrmHint(const std::optional<SettingRow>& setting, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TfrmHint>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("frmHint"));
    setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &TfrmHint::accept);
    for (const KeyColumn& key : kShownKeys) {
        // A column without a field in the form is skipped; without a settings row the fields are
        // blanked.
        if (QLineEdit* field = keyField(QString::fromLatin1(key.column)))
            field->setText(setting ? (*setting).*(key.value) : QString());
    }
}

TfrmHint::~TfrmHint() = default;

QLineEdit* TfrmHint::keyField(const QString& column) const
{
    // The form's editors are named "edt" plus the column: Key_Undo is looked up as edtKey_Undo.
    // Renaming an editor breaks this silently.
    return findChild<QLineEdit*>(QStringLiteral("edt") + column);
}

QPushButton* TfrmHint::btnOK() const
{
    return m_ui->btnOK;
}

void TfrmHint::Execute(qpos::LocalDatabase& db, QWidget* parent)
{
    // A missing row still opens the dialog, with empty fields; only a read that throws keeps it
    // from opening.
    std::optional<SettingRow> setting;
    try {
        setting = SettingTable(db).first();
    } catch (const qpos::LocalDbError&) {
        return;   // the settings cannot be read: the dialog closes itself at once
    }
    auto* dialog = new TfrmHint(setting, parent);
    dialog->exec();
}

bool TfrmHint::FormKeyPress(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Esc presses the button itself, so both ways of closing run the same code.
        m_ui->btnOK->click();
        return true;
    }
    return TfrmBase::FormKeyPress(event);
}

void TfrmHint::FormFirstShow()
{
    m_ui->btnOK->setFocus();
}
