#pragma once
// The exit progress dialog. Shown twice at most on the way out: first to write the copies of the
// back-office tables back to their files (on a worker), then, when the cashier wants it, to send the
// unsent sales (on the main thread). It starts its work when first shown and closes itself when
// done; the cashier cannot close it.
#include "ExitPath.h"
#include "untBase.h"

#include <QPointer>

#include <memory>

namespace Ui { class TfrmExit; }
class QLabel;
class QProgressBar;
class TMainDM;
class TrdExit;

enum class ExitMode { SaveDataToLocal, TransferMissData };

class TfrmExit : public TfrmBase, public ExitProgressView {
    Q_OBJECT
public:
    TfrmExit(ExitMode mode, TMainDM& dm, QWidget* parent = nullptr);
    ~TfrmExit() override;

    ExitMode mode() const { return m_mode; }

    QLabel* lblHint;
    QProgressBar* ProgressBar1;

    // ExitProgressView
    void showHint(const QString& text) override;
    void showProgress(int position, int maximum) override;
    void showBusy(bool busy) override;
    QWidget* owner() override { return this; }

protected:
    void FormFirstShow() override;

private:
    void Start();
    void StartWorker(std::unique_ptr<TrdExit> worker);
    void SaveFailed(const QString& path);
    void WorkerDone();
    // The worker's last step: the completion text, a short pause, the dialog closes.
    void FinalStep();

    std::unique_ptr<Ui::TfrmExit> m_ui;
    ExitMode m_mode;
    TMainDM& m_dm;
    std::unique_ptr<TrdExit> m_worker;
    int m_boxesOpen = 0;          // path messages being shown
    bool m_donePending = false;   // the worker finished while one was shown
    int m_busy = 0;
};

// Creates the dialog in `mode`, shows it modally and frees it.
void RunExitDialog(ExitMode mode, TMainDM& dm, QWidget* owner = nullptr);
