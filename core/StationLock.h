#pragma once
// The station lock behind TFrmLock, without widgets: the logged-in cashier's password (the hash
// taken at login) or the station unlock code (a hash in Station.ini) opens it. Every third wrong
// entry costs a pause, which the dialog runs without holding up the main thread.
#include <QString>

class QWidget;

class StationLock {
public:
    static constexpr int TriesBeforePause = 3;
    static constexpr int PauseMs = 10000;

    explicit StationLock(QWidget* owner = nullptr) : m_owner(owner) {}

    // "该收银台已被" + CashierID + "锁定"; the count starts again.
    QString activate();

    enum class Result { Unlocked, Wrong, WrongAndPause };
    // Checks the typed text (trimmed) and answers a wrong one with its messages.
    Result tryUnlock(const QString& typed);

    int wrongCount() const { return m_count; }

private:
    QWidget* m_owner;
    int m_count = 0;
};
