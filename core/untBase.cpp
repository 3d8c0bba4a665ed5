#include "untBase.h"

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <QPushButton>

namespace {

bool isEnter(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

TfrmBase::TfrmBase(QWidget* parent) : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(228, 228, 228));
    setPalette(colours);
    // The filter follows every control added to the form from now on (setupUi runs after this).
    installEventFilter(this);
}

TfrmBase::~TfrmBase() = default;

void TfrmBase::setCloseBox(bool on)
{
    m_closeBox = on;
    Qt::WindowFlags flags = windowFlags();
    if (on) {
        flags &= ~Qt::CustomizeWindowHint;  // back to the platform's usual title bar
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        flags &= ~(Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowContextHelpButtonHint);
    }
    setWindowFlags(flags);
}

void TfrmBase::watch(QObject* object)
{
    if (!object->isWidgetType())
        return;
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watch(child);
}

bool TfrmBase::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child != this)
            watch(child);
        break;
    }
    case QEvent::KeyPress: {
        // A key that a control ignores travels on to its parents, which are watched too: only the
        // control the key was aimed at (the form's focus) previews it, so it is handled once.
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != this)
            break;  // a separate window parented to this form
        QWidget* focus = focusWidget();
        if (widget != (focus ? focus : static_cast<QWidget*>(this)))
            break;
        if (FormKeyPress(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

bool TfrmBase::FormKeyPress(QKeyEvent* event)
{
    if (!isEnter(event) || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QWidget* target = focusWidget();
    if (!target)
        return false;
    // A focused push button takes Enter as its click, as a focused button always has on the till,
    // whether or not Qt would make it a dialog's default button.
    if (auto* button = qobject_cast<QPushButton*>(target)) {
        if (button->isEnabled())
            button->click();
        return true;
    }
    // Posted: the control handles this Enter first, then the Tab moves the focus on.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    return false;
}

void TfrmBase::keyPressEvent(QKeyEvent* event)
{
    // Keys that reach the form itself: Enter never clicks a button that does not have the focus
    // (it already moved the focus on), and Esc closes only forms that allow it.
    if (isEnter(event) || (event->key() == Qt::Key_Escape && !m_escCloses)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmBase::closeEvent(QCloseEvent* event)
{
    // Without a close box only the form's own accept/reject/done end it; a close asked for from
    // outside (the window manager, Alt+F4) cannot be told apart from close() here, so both are refused.
    if (!m_closeBox) {
        event->ignore();
        return;
    }
    FormClose(event);
}

void TfrmBase::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormFirstShow();
    }
}

void TfrmBase::FormClose(QCloseEvent* event)
{
    QDialog::closeEvent(event);
}

void ExecAndFree(TfrmBase* form)
{
    QPointer<TfrmBase> dialog = form;
    dialog->exec();
    if (dialog)
        delete dialog.data();
}
