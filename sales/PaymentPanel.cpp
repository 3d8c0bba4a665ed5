#include "PaymentPanel.h"
#include "ui_untMain.h"

#include "MouseClip.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

using payment::Field;
using payment::KeyVerdict;
using payment::List;

PaymentPanel::PaymentPanel(Ui::TfrmMain& ui, CurrentSale& sale, PaymentCallOuts callOuts, QObject* parent)
    : QObject(parent), m_ui(ui), m_callOuts(std::move(callOuts)), m_entry(*this, sale)
{
    for (QLineEdit* edit : {m_ui.edtAccept, m_ui.edtAccept1}) {
        // Amounts get in only through their keys, each judged by the keystroke rules.
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        edit->setAcceptDrops(false);
        edit->setDragEnabled(false);
        edit->setAttribute(Qt::WA_InputMethodEnabled, false);
        edit->installEventFilter(this);
    }
    for (List l : {List::First, List::Second}) {
        QComboBox* combo = list(l);
        combo->setEditable(false);
        // A dropped-down list gets its keys through its popup: they are the list's keys all the same.
        m_droppedView[l == List::First ? 0 : 1] = combo->view();
        combo->view()->installEventFilter(this);
        combo->installEventFilter(this);
    }
    // Only the cashier's choices run the change handlers: the program selects with signals blocked.
    connect(m_ui.cmbPaymentForm, &QComboBox::currentIndexChanged, this, [this] { m_entry.listChanged(List::First); });
    connect(m_ui.cmbPaymentForm1, &QComboBox::currentIndexChanged, this, [this] { m_entry.listChanged(List::Second); });
}

QLineEdit* PaymentPanel::field(Field f) const
{
    return f == Field::First ? m_ui.edtAccept : m_ui.edtAccept1;
}

QComboBox* PaymentPanel::list(List l) const
{
    return l == List::First ? m_ui.cmbPaymentForm : m_ui.cmbPaymentForm1;
}

// ---- events of the four controls

bool PaymentPanel::eventFilter(QObject* watched, QEvent* event)
{
    for (Field f : {Field::First, Field::Second}) {
        QLineEdit* edit = field(f);
        if (watched != edit)
            continue;
        if (event->type() == QEvent::KeyPress)
            return amountKey(f, event);
        if (event->type() == QEvent::FocusIn) {
            // The whole amount selected on every way in, the mouse's too (its press would unselect).
            edit->selectAll();
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
                QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        }
        if (event->type() == QEvent::InputMethod)
            return true;
        return false;
    }
    for (List l : {List::First, List::Second}) {
        if (watched == m_droppedView[l == List::First ? 0 : 1])
            return event->type() == QEvent::KeyPress && droppedListKey(l, event);
        if (watched != list(l))
            continue;
        if (event->type() == QEvent::KeyPress)
            return listKey(l, event);
        if (event->type() == QEvent::FocusIn && m_dropWhenActive == list(l)) {
            // The window has the keyboard again after a box: the list drops down now.
            m_dropWhenActive = nullptr;
            list(l)->showPopup();
        }
        if (event->type() == QEvent::FocusOut) {
            // Leaving the list: not when its own drop-down or a box over the screen takes the focus.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                m_entry.listExit(l);
        }
        return false;
    }
    return QObject::eventFilter(watched, event);
}

bool PaymentPanel::amountKey(Field f, QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    if (m_entry.amountKeyDown(f, key->key(), int(key->modifiers())))
        return true;
    const QString text = key->text();
    // Keys that type nothing (Delete among them) edit as usual; the clipboard's keys are refused.
    if (text.isEmpty() || key->key() == Qt::Key_Delete) {
        return key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut)
            || key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
    }
    QChar typed = text.front();
    // With Ctrl held a letter is its control character (Ctrl+V is 0x16), never the letter.
    if ((key->modifiers() & Qt::ControlModifier) && typed.toLower() >= QLatin1Char('a') && typed.toLower() <= QLatin1Char('z'))
        typed = QChar(typed.toLower().unicode() - 'a' + 1);
    // A character that passes is typed by the field itself (over the selection, Backspace too).
    return m_entry.amountKeyPress(f, typed) == KeyVerdict::Drop;
}

bool PaymentPanel::listKey(List l, QEvent* event)
{
    const auto* key = static_cast<QKeyEvent*>(event);
    return m_entry.listKeyDown(l, key->key(), int(key->modifiers()));
}

bool PaymentPanel::droppedListKey(List l, QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    QComboBox* combo = list(l);
    // The arrows move through the entries as usual.
    const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Left
                       || key->key() == Qt::Key_Right;
    if (arrow && !(key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)))
        return false;
    // The entry the arrows came to is the list's choice, as a dropped-down list keeps it; then the key
    // acts as it does on the closed list (Enter goes on to the amount at once).
    const int row = combo->view()->currentIndex().row();
    if (row >= 0 && row != combo->currentIndex())
        combo->setCurrentIndex(row);
    if (m_entry.listKeyDown(l, key->key(), int(key->modifiers())))
        return true;
    // Tab: the list closes and the focus moves on, as from the closed list.
    combo->hidePopup();
    QCoreApplication::sendEvent(combo, event);
    return true;
}

// ---- PaymentView

QString PaymentPanel::amountText(Field f) const
{
    return field(f)->text();
}

int PaymentPanel::amountCaret(Field f) const
{
    const QLineEdit* edit = field(f);
    return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}

bool PaymentPanel::amountWhollySelected(Field f) const
{
    const QLineEdit* edit = field(f);
    return !edit->text().isEmpty() && edit->selectedText() == edit->text();
}

void PaymentPanel::setAmountText(Field f, const QString& text, int caret)
{
    QLineEdit* edit = field(f);
    edit->setText(text);
    edit->setCursorPosition(caret);
}

void PaymentPanel::selectAmount(Field f)
{
    field(f)->selectAll();
}

void PaymentPanel::focusAmount(Field f)
{
    m_dropWhenActive = nullptr;
    for (List l : {List::First, List::Second})
        list(l)->hidePopup();
    field(f)->setFocus();
    field(f)->selectAll();
}

void PaymentPanel::showWays(List l, const std::vector<payment::PaymentWay>& ways)
{
    QComboBox* combo = list(l);
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const payment::PaymentWay& way : ways)
        combo->addItem(way.text, way.code);
    combo->setCurrentIndex(-1);
}

int PaymentPanel::currentWay(List l) const
{
    return list(l)->currentIndex();
}

void PaymentPanel::selectWay(List l, int index)
{
    QComboBox* combo = list(l);
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index < combo->count() ? index : -1);
}

void PaymentPanel::openList(List l)
{
    QComboBox* combo = list(l);
    combo->setFocus();
    m_dropWhenActive = nullptr;
    if (combo->count() == 0 || !combo->isVisible())
        return;
    // Right after a message box the screen may not have the keyboard back yet (without a window
    // manager it comes back a moment later): a list dropped down now would take no keys.
    if (combo->isActiveWindow())
        combo->showPopup();
    else
        m_dropWhenActive = combo;
}

bool PaymentPanel::panelVisible() const
{
    return m_ui.pnlCheck->isVisible();
}

void PaymentPanel::setSecondWayVisible(bool visible)
{
    m_ui.cmbPaymentForm1->setVisible(visible);
    m_ui.edtAccept1->setVisible(visible);
}

void PaymentPanel::disablePanel()
{
    m_dropWhenActive = nullptr;
    for (List l : {List::First, List::Second})
        list(l)->hidePopup();
    m_ui.pnlCheck->setEnabled(false);
}

void PaymentPanel::closePanel()
{
    m_dropWhenActive = nullptr;
    for (List l : {List::First, List::Second})
        list(l)->hidePopup();
    m_ui.pnlCheck->hide();
    m_ui.pnlSumAndCharge->hide();
    m_ui.pnlTempD->show();
}

void PaymentPanel::checkOut(int chkMode)
{
    m_callOuts.checkOut(chkMode);
}

void PaymentPanel::showOnCustomerDisplay()
{
    if (m_callOuts.showOnCustomerDisplay)
        m_callOuts.showOnCustomerDisplay();
}

void PaymentPanel::setBarcodeMode()
{
    m_callOuts.setBarcodeMode();
}

void PaymentPanel::chooseSaveCard()
{
    if (m_callOuts.chooseSaveCard)
        m_callOuts.chooseSaveCard();
}

void PaymentPanel::releaseMouseClip()
{
    ReleaseMouseClip();
}
