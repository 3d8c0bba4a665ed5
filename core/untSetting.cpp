/*
 * Shows the station's stored settings row in a dialog, lets the cashier change it and writes it
 * back on OK. The constructor fills m_edited and the widgets through FormActivate; from then on
 * the widgets hold the edits, except the Windows printing flag, which lives in isWindowPrint. OK
 * checks the function keys and the printer name before it saves a row built from m_edited and the
 * widgets, while Cancel drops the edits. A key pressed in a function key field goes through
 * keyFieldKeyDown before the base form sees it.
 */
#include "untSetting.h"

#include "ui_untSetting.h"

#include "CashierCheck.h"
#include "LocalDatabase.h"
#include "Prompter.h"
#include "Services.h"
#include "WaitCursor.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QKeyEvent>

#include <exception>

namespace {

constexpr int kMsgKeyRefused = 64880;
constexpr int kMsgKeyDuplicate = 64881;
constexpr int kMsgKeysMissing = 64910;
constexpr int kMsgWorkModeIs = 64911;
constexpr int kWorkModeRight = 26;

// Shows `value` in a pick list; a stored value that is not among the choices stays as it is
// (nothing is picked) until the cashier picks one.
void pick(QComboBox* list, const QStringList& choices, const QString& value)
{
    list->clear();
    list->addItems(choices);
    // Filling an empty combo box selects its first entry, so the index is set even when indexOf
    // gives -1: that clears the selection again.
    list->setCurrentIndex(int(choices.indexOf(value)));
}

// Counterpart of pick(): with no entry selected the stored text is returned, so saving does not
// replace an unlisted value by accident.
QString picked(const QComboBox* list, const QString& stored)
{
    return list->currentIndex() < 0 ? stored : list->currentText();
}

} // namespace

TfrmSetting::TfrmSetting(qpos::LocalDatabase& db, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TfrmSetting>()), m_db(db)
{
    m_ui->setupUi(this);
    // The position in this list ties a field to its column: FormActivate, rowFromForm and the
    // missing-key check all index by it. Swapping two entries would load and save their keys under
    // each other's columns.
    m_keyEdits = {m_ui->edtKey_Quantity,     m_ui->edtKey_Price,        m_ui->edtKey_SelfDefCode,
                  m_ui->edtKey_Undo,         m_ui->edtKey_Zap,          m_ui->edtKey_Discount,
                  m_ui->edtKey_HangUp,       m_ui->edtKey_GoodsReturn,  m_ui->edtKey_Present,
                  m_ui->edtKey_CheckOut,     m_ui->edtKey_OpenMoneyBox, m_ui->edtKey_MemberCard,
                  m_ui->edtKey_CounterNO,    m_ui->edtKey_ChangePassword, m_ui->edtKey_MyLocate,
                  m_ui->edtKey_Zzzs,         m_ui->edtKey_Department,   m_ui->edtKey_huanhuo};
    // Closing the window is Cancel: nothing is saved but by OK.
    setEscCloses(false);
    connect(m_ui->btnOK1, &QPushButton::clicked, this, &TfrmSetting::btnOKClick);
    connect(m_ui->btnOK2, &QPushButton::clicked, this, &TfrmSetting::btnOKClick);
    connect(m_ui->btnCancel1, &QPushButton::clicked, this, &TfrmSetting::btnCancelClick);
    connect(m_ui->btnCancel2, &QPushButton::clicked, this, &TfrmSetting::btnCancelClick);
    connect(m_ui->btnClean, &QPushButton::clicked, this, &TfrmSetting::btnCleanClick);
    // The clicked signal is not emitted by setChecked, so showWindowPrint can set the box without
    // running this slot again.
    connect(m_ui->chkIsWindowPrint, &QCheckBox::clicked, this, &TfrmSetting::chkIsWindowPrintClick);
    m_ui->lblIP->setText(GetLocalIP());
    m_ui->PageControl1->setCurrentIndex(0);
    // Runs after setupUi and after m_keyEdits is filled, since it writes to both.
    FormActivate();
}

TfrmSetting::~TfrmSetting() = default;

void TfrmSetting::FormActivate()
{
    using namespace station_settings;
    // A WorkMode other than the normal mode's text selects the second choice, so this list starts
    // with an entry picked.
    pick(m_ui->cmbWorkMode, workModes(), WorkMode == LoadStr(msgid::NormalWorkMode) ? workModes().at(0)
                                                                                     : workModes().at(1));
    m_ui->cmbWorkMode->setEnabled(HasRight(CashierRights, kWorkModeRight));

    m_edited = load(m_db);
    const SettingRow& r = m_edited.row;
    m_ui->edtPosNo->setText(r.Pos_NO);
    pick(m_ui->cmbBillPrinterType, billPrinterTypes(), r.BillPrinterType);
    pick(m_ui->cmbBillPrinterInterface, billPrinterPorts(), r.BillPrinterInterface);
    pick(m_ui->cmbCustomerScreenType, customerScreenTypes(), r.CustomerScreenType);
    pick(m_ui->cmbCustomerScreenInterface, customerScreenPorts(), r.CustomerScreenInterface);
    pick(m_ui->cmbPrintMode, printModes(), r.PrintMode);
    m_ui->chkIsPrintCode->setChecked(r.IsPrintCode);
    m_ui->edtPrintName->setText(r.PrintName);
    // functionKeys()[i].column is a pointer to a member of SettingRow, so one loop serves all the
    // key columns; rowFromForm uses the same pairing in the other direction.
    for (int i = 0; i < m_keyEdits.size(); ++i)
        m_keyEdits[i]->setText(r.*(functionKeys()[size_t(i)].column));
    isWindowPrint = r.IsWindowPrint;
    showWindowPrint();
}

void TfrmSetting::showWindowPrint()
{
    // The box mirrors isWindowPrint and is not read back. While Windows printing is on, the
    // receipt printer's type and port are locked, but they keep their values and are still saved.
    m_ui->chkIsWindowPrint->setChecked(isWindowPrint);
    m_ui->cmbBillPrinterType->setEnabled(!isWindowPrint);
    m_ui->cmbBillPrinterInterface->setEnabled(!isWindowPrint);
}

void TfrmSetting::chkIsWindowPrintClick()
{
    isWindowPrint = !isWindowPrint;
    showWindowPrint();
}

SettingRow TfrmSetting::rowFromForm() const
{
    // Starting from the loaded row carries over the columns that have no widget here, and gives
    // picked() its fallback values.
    SettingRow r = m_edited.row;
    r.Pos_NO = m_ui->edtPosNo->text();
    r.BillPrinterType = picked(m_ui->cmbBillPrinterType, r.BillPrinterType);
    r.BillPrinterInterface = picked(m_ui->cmbBillPrinterInterface, r.BillPrinterInterface);
    r.CustomerScreenType = picked(m_ui->cmbCustomerScreenType, r.CustomerScreenType);
    r.CustomerScreenInterface = picked(m_ui->cmbCustomerScreenInterface, r.CustomerScreenInterface);
    r.PrintMode = picked(m_ui->cmbPrintMode, r.PrintMode);
    r.IsPrintCode = m_ui->chkIsPrintCode->isChecked();
    r.IsWindowPrint = isWindowPrint;
    r.PrintName = m_ui->edtPrintName->text().trimmed();
    for (int i = 0; i < m_keyEdits.size(); ++i)
        r.*(station_settings::functionKeys()[size_t(i)].column) = m_keyEdits[i]->text();
    return r;
}

void TfrmSetting::btnOKClick()
{
    QStringList keys;
    for (const QLineEdit* edit : m_keyEdits)
        keys << edit->text();
    // The result is an index into keys, which has the order of m_keyEdits, so it also names the
    // field to focus; a negative result means that no key is missing.
    const int missing = station_settings::firstMissingKey(keys);
    if (missing >= 0) {
        ShowMsg(kMsgKeysMissing, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        m_ui->PageControl1->setCurrentWidget(m_ui->TabSheet2);
        m_keyEdits[missing]->setFocus();
        return;
    }
    // rowFromForm trims the printer name, so the check below and the saved row see the same text,
    // and blanks around the name do not count.
    const SettingRow row = rowFromForm();
    if (!station_settings::isValidPrinterName(row.PrintName)) {
        ShowMsg(QStringLiteral("打印机名称不正确：只能由字母、数字和 _ . - 组成，最多 127 个字符。"),
                qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        m_ui->PageControl1->setCurrentWidget(m_ui->TabSheet1);
        m_ui->edtPrintName->setFocus();
        return;
    }
    // Saving comes before WorkMode is changed: if save throws, the running mode stays as it was
    // and the dialog is not accepted.
    SettingTable(m_db).save(row);
    WorkMode = m_ui->cmbWorkMode->currentText();
    ShowMsg(LoadStr(kMsgWorkModeIs) + QLatin1Char('<') + WorkMode + QLatin1Char('>'), qpos::PromptIcon::Information,
            qpos::PromptButtons::Ok, this);
    accept();
}

void TfrmSetting::btnCancelClick()
{
    reject();
}

void TfrmSetting::btnCleanClick()
{
    const qpos::PromptAnswer answer = qpos::services().prompter->message(
        this, LoadStr(msgid::Caption), QStringLiteral("该操作不会丢失任何有用数据！但可能会花一段儿时间，是否继续？"),
        qpos::PromptIcon::Question, qpos::PromptButtons::YesNo, qpos::PromptAnswer::No);
    if (answer != qpos::PromptAnswer::Yes)
        return;
    try {
        // The wait cursor lives inside the try block, so it is gone before the completion message
        // opens.
        WaitCursor wait;
        station_settings::cleanUpOrphanLines(m_db);
    } catch (const std::exception&) {
        return;
    }
    ShowMsg(QStringLiteral("数据清理完毕！"), qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
}

bool TfrmSetting::FormKeyPress(QKeyEvent* event)
{
    // At most one field can have the focus. The base handler gets the key when the field did not
    // swallow it, or when no key field is focused.
    for (QLineEdit* field : m_keyEdits)
        if (field->hasFocus())
            return keyFieldKeyDown(field, event) || TfrmBase::FormKeyPress(event);
    return TfrmBase::FormKeyPress(event);
}

bool TfrmSetting::keyFieldKeyDown(QLineEdit* field, QKeyEvent* event)
{
    using namespace station_settings;
    // Tab and Backtab are let through unchecked, so the cashier can still move between the key
    // fields.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        return false;
    QStringList others;
    for (const QLineEdit* edit : m_keyEdits)
        if (edit != field)
            others << edit->text();
    // The field's own text is left out of the comparison, so pressing the key it already holds
    // does not count as a duplicate.
    const station_settings::KeyCheck check = checkFunctionKey(event->key(), int(event->modifiers()), event->text(), others);
    switch (check.verdict) {
    case KeyVerdict::Unchecked:
        // Shift with a character: the field holds that character, whatever it held before.
        if (event->modifiers() == Qt::ShiftModifier && event->text().size() == 1 && event->text().at(0).isPrint()) {
            // The text is replaced, not inserted at the cursor, and returning true keeps the line
            // edit from adding the character a second time.
            field->setText(event->text());
            return true;
        }
        return false;
    case KeyVerdict::Passed:
        return false;
    case KeyVerdict::Taken:
        // The character comes from the check's result and not from the event's text.
        field->setText(QString(check.character));
        return true;
    case KeyVerdict::Refused:
        // A refused key leaves the field's earlier content in place, whereas a duplicate empties
        // the field.
        ShowMsg(kMsgKeyRefused, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        return true;
    case KeyVerdict::Duplicate:
        ShowMsg(kMsgKeyDuplicate, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        field->clear();
        return true;
    }
    return false;
}

void RunStationSettings(QWidget* owner)
{
    // Without the data module or its local connection there is no row to edit, so no dialog opens.
    if (!MainDM || !MainDM->ADOCnLocal)
        return;
    ExecAndFree(new TfrmSetting(*MainDM->ADOCnLocal, owner));
}
