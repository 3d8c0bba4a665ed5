#pragma once
// The lock dialog (F2): nothing but the cashier's password or the station unlock code closes it.
// Esc, the window's buttons and F4 (with any modifier) do nothing. After every third wrong entry the
// entry is blocked for a while under the hourglass, while the rest of the station (its clock, its
// reconnect) goes on.
#include "untBase.h"

#include "StationLock.h"

#include <QTimer>

#include <memory>

namespace Ui { class TFrmLock; }
class QLabel;
class QLineEdit;
class QPushButton;

class TFrmLock : public TfrmBase {
    Q_OBJECT
public:
    explicit TFrmLock(QWidget* parent = nullptr, int pauseMs = StationLock::PauseMs);
    ~TFrmLock() override;

    QLabel* lblLock;
    QLineEdit* edtPassword;
    QPushButton* Button1;

    bool isPaused() const { return m_pause.isActive(); }

public slots:
    void Button1Click();

protected:
    bool FormKeyPress(QKeyEvent* event) override;
    void FormFirstShow() override;

private:
    void endPause();
    void focusEntry();

    std::unique_ptr<Ui::TFrmLock> m_ui;
    StationLock m_lock;
    QTimer m_pause;
};

// Locks the station until it is opened (shows the dialog modally).
void RunLock(QWidget* owner = nullptr);
