#pragma once
// The sales screen's entry field edtEnter. Text gets in only through its keys, one character at a
// time, each judged by the input-mode machine: paste, drag-and-drop, the middle-button selection and
// input-method commits are refused, since they would pass the 20-character limit and the checks of
// the current mode. Keys without a character (cursor keys, Delete) edit the field as usual.
// A key that arrives while an earlier one is still being handled (its work waits in an event loop,
// between two slips of a receipt correction) is handled after it, in the order typed.
#include "InputModeMachine.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <functional>
#include <memory>
#include <vector>

class EntryField : public QLineEdit {
    Q_OBJECT
public:
    explicit EntryField(QWidget* parent = nullptr);

    // Key-down first (true: consumed), then each character of the key.
    std::function<bool(int key, int modifiers)> onKeyDown;
    std::function<InputModeMachine::CharAction(QChar typed)> onKeyPress;
    // A key is being handled (its work may wait in an event loop).
    bool isHandling() const { return m_handling; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void handleKey(QKeyEvent* event);

    bool m_handling = false;
    std::vector<std::unique_ptr<QKeyEvent>> m_waiting;
};
