/*
 * Sends each key through two callbacks instead of letting QLineEdit edit freely. onKeyDown may
 * consume the whole key; otherwise each character of its text goes to onKeyPress, whose answer
 * decides whether it is inserted, deletes backwards or is dropped. Keys that arrive during this
 * work are queued and handled by the outermost keyPressEvent.
 */
#include "EntryField.h"

#include "MouseClip.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

EntryField::EntryField(QWidget* parent) : QLineEdit(parent)
{
    setAcceptDrops(false);
    setDragEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void EntryField::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (m_handling) {
        // Qt's event does not outlive this call, so the queue keeps its own copy.
        m_waiting.emplace_back(static_cast<QKeyEvent*>(event->clone()));
        return;
    }
    m_handling = true;
    // Runs on an exception too. Without it the field would stay in the handling state and queue
    // every later key without handling it; keys still waiting are discarded.
    struct Done {
        EntryField& field;
        ~Done() { field.m_handling = false; field.m_waiting.clear(); }
    } done{*this};
    handleKey(event);
    // Handling a key can add more to m_waiting and move its storage, so the loop goes by index,
    // checks the size each time and takes the event out before using it.
    for (size_t i = 0; i < m_waiting.size(); ++i) {
        std::unique_ptr<QKeyEvent> waiting = std::move(m_waiting[i]);
        handleKey(waiting.get());
    }
}

void EntryField::handleKey(QKeyEvent* event)
{
    if (onKeyDown && onKeyDown(event->key(), int(event->modifiers())))
        return;
    const QString text = event->text();
    if (!text.isEmpty()) {
        const bool control = event->modifiers() & Qt::ControlModifier;
        for (QChar typed : text) {
            // With Ctrl held a letter is its control character (Ctrl+V is 0x16), never the letter.
            if (control && typed.toLower() >= QLatin1Char('a') && typed.toLower() <= QLatin1Char('z'))
                typed = QChar(typed.toLower().unicode() - 'a' + 1);
            // Without an onKeyPress callback nothing can be typed.
            const InputModeMachine::CharAction action =
                onKeyPress ? onKeyPress(typed) : InputModeMachine::CharAction::Drop;
            if (action == InputModeMachine::CharAction::Insert)
                insert(QString(typed));
            else if (action == InputModeMachine::CharAction::Edit)
                backspace();
        }
        // A key that carries text never reaches QLineEdit, even when all its characters were
        // dropped.
        return;
    }
    // Keys without a character; the paste keys among them (Shift+Insert) are refused.
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo)
        || event->matches(QKeySequence::Redo))
        return;
    QLineEdit::keyPressEvent(event);
}

void EntryField::inputMethodEvent(QInputMethodEvent* event)
{
    event->ignore();
}

void EntryField::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void EntryField::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {   // the X11 selection paste
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void EntryField::dragEnterEvent(QDragEnterEvent* event)
{
    event->ignore();
}

void EntryField::dropEvent(QDropEvent* event)
{
    event->ignore();
}

void EntryField::focusInEvent(QFocusEvent* event)
{
    ReleaseMouseClip();
    QLineEdit::focusInEvent(event);
}
