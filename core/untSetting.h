#pragma once
// The station settings dialog, opened from the login dialog: the station's Setting row (station
// number, printer and display with their ports, print mode, Windows printing, code column, the 18
// function keys), the work mode of this run, and the clean-up of orphan sale lines. The rules are
// station_settings'; the form shows the row and forwards its events.
#include "untBase.h"

#include "StationSettings.h"

#include <QList>

#include <memory>

namespace Ui { class TfrmSetting; }
namespace qpos { class LocalDatabase; }
class QComboBox;
class QLineEdit;

class TfrmSetting : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmSetting(qpos::LocalDatabase& db, QWidget* parent = nullptr);
    ~TfrmSetting() override;

    Ui::TfrmSetting* ui() const { return m_ui.get(); }
    // The 18 key fields in station_settings::functionKeys() order.
    const QList<QLineEdit*>& keyEdits() const { return m_keyEdits; }
    bool isWindowPrint = false;

public slots:
    void btnOKClick();
    void btnCancelClick();
    void btnCleanClick();
    void chkIsWindowPrintClick();

protected:
    bool FormKeyPress(QKeyEvent* event) override;

private:
    void FormActivate();
    void showWindowPrint();
    // True when it swallowed the key.
    bool keyFieldKeyDown(QLineEdit* field, QKeyEvent* event);
    SettingRow rowFromForm() const;

    std::unique_ptr<Ui::TfrmSetting> m_ui;
    qpos::LocalDatabase& m_db;
    station_settings::EditedRow m_edited;
    QList<QLineEdit*> m_keyEdits;
};

// Opens the settings dialog over `owner` on the station's local database.
void RunStationSettings(QWidget* owner);
