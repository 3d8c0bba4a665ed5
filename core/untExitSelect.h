#pragma once
// The exit-choice dialog: leave the program, restart the computer or power it off. Once shown it
// leads out of the program: it has no cancel, and Esc and the window's close button do nothing.
// Its OK writes the table copies back, offers the upload of the unsent sales, asks the program to
// end and records a restart or power-off, which main() asks for once both databases are closed.
#include "ExitPath.h"

#include <QDialog>

#include <memory>

namespace Ui { class TfrmExitSelect; }
class QComboBox;
class QPushButton;
class TMainDM;

class TfrmExitSelect : public QDialog {
    Q_OBJECT
public:
    TfrmExitSelect(TMainDM& dm, ExitHooks hooks, QWidget* parent = nullptr);
    ~TfrmExitSelect() override;

    QComboBox* CombSelect;
    QPushButton* BitBtn1;

    // The work common to the three choices; ends with the program asked to end.
    void ForExitSave();

public slots:
    void BitBtn1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmExitSelect> m_ui;
    TMainDM& m_dm;
    ExitHooks m_hooks;
    bool m_shownOnce = false;
    bool m_leaving = false;
};

// Esc on an empty sale: asks "您确实要退出系统吗？" (OK / Cancel, Cancel the default). OK stops the
// reconnect and runs the exit-choice dialog; then the exit request is thrown on (qpos::ProgramExit)
// to the program entry. Cancel returns and the sale screen goes on.
void ConfirmExit(TMainDM& dm, const ExitHooks& hooks, QWidget* owner = nullptr);
