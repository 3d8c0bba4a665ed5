/*
 * Fills a combo box with salesmen from a table copy and writes the chosen one into the CurrentSale
 * it was given. FormFirstShow runs FormActivate, which shows the present salesman and loads the
 * list; btnOKClick then has ChooseSalesman judge the text and acts on its outcome.
 */
#include "untSaleman.h"
#include "ui_untSaleman.h"

#include "BracketChoice.h"
#include "CurrentSale.h"
#include "MemTable.h"
#include "untConstant.h"

TFrmSaleman::TFrmSaleman(const qpos::MemTable& traders, CurrentSale& sale, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TFrmSaleman>()), m_traders(traders), m_sale(sale)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("FrmSaleman"));
    setEscCloses(true);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &TFrmSaleman::btnOKClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &TFrmSaleman::btnCancelClick);
}

TFrmSaleman::~TFrmSaleman() = default;

QLineEdit* TFrmSaleman::edtCurSaleman() const { return m_ui->edtCurSaleman; }
QComboBox* TFrmSaleman::cmbSaleman() const { return m_ui->cmbSaleman; }
QPushButton* TFrmSaleman::btnOK() const { return m_ui->btnOK; }
QPushButton* TFrmSaleman::btnCancel() const { return m_ui->btnCancel; }

void TFrmSaleman::FormFirstShow()
{
    FormActivate();
}

void TFrmSaleman::FormActivate()
{
    m_ui->edtCurSaleman->setText(m_sale.saleMan());
    m_ui->cmbSaleman->clear();
    // Without a loaded copy there is nothing to choose from. Cancel stays enabled, so the salesman
    // can still be cleared.
    if (!IsCopyLoaded(m_traders)) {
        m_ui->edtCurSaleman->setEnabled(false);
        m_ui->cmbSaleman->setEnabled(false);
        m_ui->btnOK->setEnabled(false);
        return;
    }
    m_ui->cmbSaleman->addItems(BracketEntries(m_traders, QStringLiteral("JvdSaleName"), QStringLiteral("JvdSaleID")));
    // Filling an empty combo box selects its first entry; -1 undoes that, so OK without a choice
    // does not take the first salesman.
    m_ui->cmbSaleman->setCurrentIndex(-1);
    m_ui->cmbSaleman->setFocus();
    m_ui->cmbSaleman->showPopup();
}

void TFrmSaleman::btnOKClick()
{
    const QString text = m_ui->cmbSaleman->currentText().trimmed();
    const SalesmanChoice choice = ChooseSalesman(text, m_sale.saleMan());
    switch (choice.outcome) {
    case SalesmanChoice::Outcome::Empty:
        ShowMsg(64952, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        m_ui->cmbSaleman->setFocus();
        return;
    // The sale is not written, and the dialog stays open without a message.
    case SalesmanChoice::Outcome::Unchanged:
        return;
    case SalesmanChoice::Outcome::Changed:
        m_sale.setSaleMan(choice.code, choice.name);
        ShowMsg(64955, {text}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        accept();
        return;
    }
}

void TFrmSaleman::btnCancelClick()
{
    // Done before reject, so a rejected result does not mean that the sale is unchanged.
    m_sale.setSaleMan(QString(), QString());
    reject();
}
