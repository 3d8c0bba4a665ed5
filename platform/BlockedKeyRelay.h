#pragma once
// Keys typed in the moment a box or dialog appears. The X server sends a key to the window that has
// the keyboard; a modal box is blocking that window from the moment it shows, while the keyboard
// reaches the box only a little later, and Qt drops a key for a blocked window before any event
// filter sees it; a key for a dialog Qt has just closed, while the X server still gives it the
// keyboard, is dropped alike. Such keys are kept here, before Qt sees them, and sent again, in the order typed,
// once the window in front has the keyboard; keys typed meanwhile go behind them. Only with the X11
// platform (elsewhere, and in the tests' offscreen platform, there is nothing to keep).
#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>

class QWindow;

class BlockedKeyRelay : public QObject, public QAbstractNativeEventFilter {
public:
    explicit BlockedKeyRelay(QObject* parent = nullptr);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    using RawKey = std::array<uint8_t, 32>;   // an X key event as it came

    // The window Qt hands a key for `eventWindow` to: the one that last took the keyboard, else the
    // one the X server named.
    QWindow* keyTarget(uint32_t eventWindow) const;
    void sendAgain();

    std::deque<RawKey> m_kept;
    QPointer<QWindow> m_keyboard;   // the window Qt knows to have the keyboard (none: not known)
    int m_inFlight = 0;             // keys sent again and not back yet
    QElapsedTimer m_keptSince;
    QElapsedTimer m_sentAt;
    QTimer m_retry;
};

// Installs the relay on the application when it runs on X11.
void InstallBlockedKeyRelay();
