/*
 * Replaces the global BranchNo with a storage code picked or typed in a combo box. FormFirstShow
 * runs FormActivate, which shows the present number and loads the list; btnOKClick has
 * ChooseStorage compare the text with BranchNo and asks before a change. The dialog ends as
 * accepted just after a confirmed change.
 */
#include "untStorage.h"
#include "ui_untStorage.h"

#include "BracketChoice.h"
#include "MemTable.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <utility>

// The table is kept by reference and must outlive the dialog; the callback may be empty.
TFrmStorage::TFrmStorage(const qpos::MemTable& storages, std::function<void()> branchChanged, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TFrmStorage>()), m_storages(storages),
      m_branchChanged(std::move(branchChanged))
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("FrmStorage"));
    setEscCloses(true);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &TFrmStorage::btnOKClick);
    // Cancel needs no handler of its own: BranchNo is not written before a confirmed OK, so there
    // is nothing to undo.
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &TFrmStorage::reject);
}

TFrmStorage::~TFrmStorage() = default;

QLineEdit* TFrmStorage::edtCurStorage() const { return m_ui->edtCurStorage; }
QComboBox* TFrmStorage::cmbStorage() const { return m_ui->cmbStorage; }
QPushButton* TFrmStorage::btnOK() const { return m_ui->btnOK; }
QPushButton* TFrmStorage::btnCancel() const { return m_ui->btnCancel; }

void TFrmStorage::FormFirstShow()
{
    FormActivate();
}

void TFrmStorage::FormActivate()
{
    m_ui->edtCurStorage->setText(BranchNo);
    m_ui->cmbStorage->clear();
    m_ui->cmbStorage->clearEditText();
    if (!IsCopyLoaded(m_storages)) {
        m_ui->edtCurStorage->setEnabled(false);
        m_ui->cmbStorage->setEnabled(false);
        m_ui->btnOK->setEnabled(false);
        return;
    }
    m_ui->cmbStorage->addItems(BracketEntries(m_storages, QStringLiteral("JvdBranchName"), QStringLiteral("JvdBranchNo")));
    // addItems has selected the first entry. Index -1 and the cleared text keep OK from reading it
    // as the user's choice.
    m_ui->cmbStorage->setCurrentIndex(-1);
    m_ui->cmbStorage->clearEditText();
    m_ui->cmbStorage->setFocus();
    m_ui->cmbStorage->showPopup();
}

void TFrmStorage::btnOKClick()
{
    const StorageChoice choice = ChooseStorage(m_ui->cmbStorage->currentText(), BranchNo);
    switch (choice.outcome) {
    case StorageChoice::Outcome::Invalid:
        ShowMsg(64951, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        m_ui->cmbStorage->setFocus();
        return;
    case StorageChoice::Outcome::Unchanged:
        reject();
        return;
    case StorageChoice::Outcome::Changed:
        if (ShowMsg(64953, {}, qpos::PromptIcon::Question, qpos::PromptButtons::OkCancel, this) == qpos::PromptAnswer::Ok) {
            // Set before the callback runs, so that a callback reading BranchNo gets the new
            // number. The test below is needed because calling an empty std::function throws.
            BranchNo = choice.code;
            if (m_branchChanged)
                m_branchChanged();
            ShowMsg(64954, {choice.code}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
            accept();
        } else {
            reject();
        }
        return;
    }
}
