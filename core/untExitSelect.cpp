/*
 * Leads the cashier from the exit question to the end of the program. ConfirmExit asks, runs the
 * choice dialog modally and throws the exit request on once the dialog has returned. In the
 * dialog, OK reads the choice, lets ForExitSave do the saving and the upload offer, and only then
 * records the power action. m_leaving is set once and never cleared: it blocks a second OK and
 * lets close events through.
 */
#include "untExitSelect.h"

#include "ui_untExitSelect.h"

#include "CustomerDisplay.h"
#include "DisplayLibrary.h"
#include "LocalDatabase.h"
#include "LocalTables.h"
#include "ProgramExit.h"
#include "Prompter.h"
#include "Services.h"
#include "untConstant.h"
#include "untExit.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include <exception>
#include <utility>

namespace {

constexpr int kMsgConfirmExit = 64983;
constexpr int kMsgOfferUpload = 64906;

bool isEnter(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

TfrmExitSelect::TfrmExitSelect(TMainDM& dm, ExitHooks hooks, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TfrmExitSelect>()), m_dm(dm), m_hooks(std::move(hooks))
{
    m_ui->setupUi(this);
    CombSelect = m_ui->CombSelect;
    BitBtn1 = m_ui->BitBtn1;
    // No border icons: a title bar without a close button.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
                   & ~(Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                       | Qt::WindowContextHelpButtonHint));
    CombSelect->installEventFilter(this);
    BitBtn1->installEventFilter(this);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmExitSelect::BitBtn1Click);
}

TfrmExitSelect::~TfrmExitSelect() = default;

void TfrmExitSelect::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A later show keeps the cashier's choice and focus; only the first one selects entry 0.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    CombSelect->setCurrentIndex(0);
    CombSelect->setFocus();
}

bool TfrmExitSelect::eventFilter(QObject* watched, QEvent* event)
{
    // Enter walks through the dialog: on the list it moves the focus to the button, on the button
    // it clicks it. Returning true keeps the key from the control itself.
    if (event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent*>(event))) {
        if (watched == CombSelect) {
            BitBtn1->setFocus();
            return true;
        }
        if (watched == BitBtn1) {
            BitBtn1->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmExitSelect::keyPressEvent(QKeyEvent* event)
{
    // Esc has nothing to cancel here, and Enter acts only where the focus is.
    if (event->key() == Qt::Key_Escape || isEnter(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmExitSelect::closeEvent(QCloseEvent* event)
{
    // Until OK has begun its work a close request is refused, so the saving cannot be skipped that
    // way.
    if (!m_leaving) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmExitSelect::BitBtn1Click()
{
    if (m_leaving)
        return;
    // The list index becomes the enum by its number, so the list entries must keep the order of
    // ExitChoice. With nothing selected the index is -1, which qBound turns into 0.
    const auto choice = static_cast<ExitChoice>(qBound(0, CombSelect->currentIndex(), 2));
    ForExitSave();
    RequestPowerAfterExit(choice);
}

void TfrmExitSelect::ForExitSave()
{
    // Set before anything else, because the dialogs below run their own event loops and a second
    // click could arrive there.
    m_leaving = true;
    if (m_hooks.stopReconnect)
        m_hooks.stopReconnect();
    if (m_hooks.finishDisplay)
        m_hooks.finishDisplay();
    else
        qpos::CustomerDisplay(qpos::StationDisplayLibrary()).finish();

    RunExitDialog(ExitMode::SaveDataToLocal, m_dm, this);

    bool unsent = false;
    try {
        // No local connection counts as nothing unsent. If the read throws, unsent stays false and
        // the exit goes on without the offer.
        unsent = m_dm.ADOCnLocal && !RetailMTable(*m_dm.ADOCnLocal).unsent().empty();
    } catch (const std::exception& error) {
        // The dialog has no way back: a local database that cannot be read is said, and the program ends.
        ShowMsg(QString::fromUtf8(error.what()), qpos::PromptIcon::Stop, qpos::PromptButtons::Ok, this);
    }
    if (unsent) {
        const qpos::PromptAnswer answer = qpos::services().prompter->message(
            this, LoadStr(msgid::Caption), LoadStr(kMsgOfferUpload), qpos::PromptIcon::Question,
            qpos::PromptButtons::YesNo, qpos::PromptAnswer::No);
        if (answer == qpos::PromptAnswer::Yes)
            RunExitDialog(ExitMode::TransferMissData, m_dm, this);
    }

    // Requested before accept() ends exec() in ConfirmExit, which looks for the request right
    // afterwards.
    qpos::requestExit(0);
    accept();
}

void ConfirmExit(TMainDM& dm, const ExitHooks& hooks, QWidget* owner)
{
    const qpos::PromptAnswer answer = qpos::services().prompter->message(
        owner, LoadStr(msgid::Caption), LoadStr(kMsgConfirmExit), qpos::PromptIcon::Question,
        qpos::PromptButtons::OkCancel, qpos::PromptAnswer::Cancel);
    if (answer != qpos::PromptAnswer::Ok)
        return;
    // From here on the way leads out: no reconnect may start or finish behind the dialogs.
    if (hooks.stopReconnect)
        hooks.stopReconnect();
    // Owned by the application, not by the screen.
    TfrmExitSelect dialog(dm, hooks);
    dialog.exec();
    qpos::throwIfExitRequested();
}
