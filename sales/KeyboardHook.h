#pragma once
// The keyboard filter of the sales screen, over every window of the program while it is installed:
// Ctrl+B and any key pressed while Shift is held are discarded, and with a Windows (Super) key held
// every key is, releases included.
#include <QObject>

class QKeyEvent;

class KeyboardFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // True when the key event is to be discarded.
    static bool discards(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The installed filter (nullptr: none).
extern KeyboardFilter* KeyboardHook;
// Installs the filter on the application unless one is; true when this call installed it.
bool InstallKeyboardHook();
// Removes the filter (with two beeps) when one is installed; true when none remains.
bool RemoveKeyboardHook();
void DoneKeyboardHook();
