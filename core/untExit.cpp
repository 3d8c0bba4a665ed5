#include "untExit.h"

#include "ui_untExit.h"

#include "Clock.h"
#include "ExitTrd.h"
#include "Prompter.h"
#include "Services.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <exception>

#include <utility>

namespace {

const QString kDoneText = QStringLiteral("系统正在保存信息，已完成！");
constexpr int kPauseAfterDoneMs = 500;
constexpr int kPauseAfterCloseMs = 1000;

} // namespace

TfrmExit::TfrmExit(ExitMode mode, TMainDM& dm, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TfrmExit>()), m_mode(mode), m_dm(dm)
{
    m_ui->setupUi(this);
    lblHint = m_ui->lblHint;
    ProgressBar1 = m_ui->ProgressBar1;
    // Nothing here may be cancelled: the dialog ends only by itself.
    setCloseBox(false);
    setEscCloses(false);
    setCursor(Qt::WaitCursor);
    QApplication::beep();
}

TfrmExit::~TfrmExit()
{
    // The worker never waits for this dialog, so it ends on its own.
    if (m_worker)
        m_worker->wait();
    while (m_busy > 0)
        showBusy(false);
}

void TfrmExit::FormFirstShow()
{
    // Posted: the dialog is on the screen before the work begins.
    QTimer::singleShot(0, this, &TfrmExit::Start);
}

void TfrmExit::Start()
{
    if (m_mode == ExitMode::SaveDataToLocal) {
        showProgress(0, TableSlotCount - 2);
        StartWorker(std::make_unique<TrdExit>(AppPath, TrdExit::LoadedTables(std::as_const(m_dm).TableCopies())));
        return;
    }
    try {
        TransferMissData(m_dm, *this);
    } catch (const std::exception& error) {
        // The local database failed under the upload: said, and the way out goes on.
        IsLinked = false;
        ShowMsg(UploadErrorText(error, m_dm.p_ConnectionString), qpos::PromptIcon::Stop, qpos::PromptButtons::Ok, this);
    }
    StartWorker(std::make_unique<TrdExit>());
}

void TfrmExit::StartWorker(std::unique_ptr<TrdExit> worker)
{
    m_worker = std::move(worker);
    connect(m_worker.get(), &TrdExit::SlotDone, this, [this](int position) {
        // The last slot written is one past the bar's end.
        showProgress(qMin(position, ProgressBar1->maximum()), ProgressBar1->maximum());
    });
    connect(m_worker.get(), &TrdExit::SaveFailed, this, &TfrmExit::SaveFailed);
    connect(m_worker.get(), &TrdExit::Done, this, &TfrmExit::WorkerDone);
    m_worker->start();
}

void TfrmExit::SaveFailed(const QString& path)
{
    ++m_boxesOpen;
    ShowMsg(path, qpos::PromptIcon::None, qpos::PromptButtons::Ok, this, QGuiApplication::applicationDisplayName());
    --m_boxesOpen;
    if (m_boxesOpen == 0 && m_donePending) {
        m_donePending = false;
        FinalStep();
    }
}

void TfrmExit::WorkerDone()
{
    // A path message still on the screen is answered first.
    if (m_boxesOpen > 0) {
        m_donePending = true;
        return;
    }
    FinalStep();
}

void TfrmExit::FinalStep()
{
    showHint(kDoneText);
    qpos::services().pause->pauseMs(kPauseAfterDoneMs);
    done(QDialog::Accepted);
    qpos::services().pause->pauseMs(kPauseAfterCloseMs);
}

void TfrmExit::showHint(const QString& text)
{
    lblHint->setText(text);
    lblHint->repaint();
}

void TfrmExit::showProgress(int position, int maximum)
{
    ProgressBar1->setMaximum(maximum);
    ProgressBar1->setValue(position);
    ProgressBar1->repaint();
}

void TfrmExit::showBusy(bool busy)
{
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_busy;
    } else if (m_busy > 0) {
        QApplication::restoreOverrideCursor();
        --m_busy;
    }
}

void RunExitDialog(ExitMode mode, TMainDM& dm, QWidget* owner)
{
    QPointer<TfrmExit> dialog = new TfrmExit(mode, dm, owner);
    dialog->exec();
    // The dialog frees itself when it closes; after an exit request it may still be there.
    if (dialog)
        delete dialog.data();
}
