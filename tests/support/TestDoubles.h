#pragma once
// Test doubles for the station's seams (qpos::services()). None of them touches the machine.

#include "Clock.h"
#include "HostInfo.h"
#include "PowerControl.h"
#include "Prompter.h"
#include "Services.h"
#include "SystemClock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace qpos::test {

// A clock that stands still until told: set() it, advanceMs() it, or let every now() step it.
class FakeClock final : public Clock {
public:
    // Starts at 2026-02-09 10:00:00.000 local time.
    FakeClock();
    explicit FakeClock(const QDateTime& start) : m_now(start) {}

    QDateTime now() const override;
    void set(const QDateTime& time) { m_now = time; }
    void advanceMs(qint64 milliseconds) { m_now = m_now.addMSecs(milliseconds); }
    // Each now() returns the current time and then moves on by this much (0: stands still).
    void setAutoStepMs(qint64 milliseconds) { m_autoStepMs = milliseconds; }
    int readCount() const { return m_reads; }

private:
    mutable QDateTime m_now;
    mutable int m_reads = 0;
    qint64 m_autoStepMs = 0;
};

// Waits by moving a FakeClock on, instantly.
class FakePause final : public Pause {
public:
    explicit FakePause(FakeClock& clock) : m_clock(clock) {}
    void pauseMs(int milliseconds) override;
    const std::vector<int>& pauses() const { return m_pauses; }
    qint64 totalMs() const;

private:
    FakeClock& m_clock;
    std::vector<int> m_pauses;
};

// One box or input dialog as the code asked for it.
struct Prompt {
    enum class Kind { Message, Input };
    Kind kind = Kind::Message;
    QString caption;
    QString text; // the message text, or the input prompt
    PromptIcon icon = PromptIcon::None;
    PromptButtons buttons = PromptButtons::Ok;
    std::optional<PromptAnswer> defaultButton;
    QString initialText;
    bool hideTyping = false;
    bool alarm = false;   // a box that no key but Esc closes (Prompter::alarm)
};

// Answers boxes from a queue and records every one. A box with no answer queued, an answer of the
// wrong kind, or one that is not among the box's buttons fails the running test (and is recorded in
// errors()); the code under test then gets the box's safe answer (Cancel / No / Ok, or a cancelled
// input). Answers still queued when it is destroyed inside a test function fail that test too.
class ScriptedPrompter final : public Prompter {
public:
    ScriptedPrompter() = default;
    ~ScriptedPrompter() override;
    ScriptedPrompter(const ScriptedPrompter&) = delete;
    ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

    // Queue the answer of the next message box.
    ScriptedPrompter& answer(PromptAnswer answer);
    // Queue a callback that looks at the next box (and the state of the code at that moment) and answers it.
    ScriptedPrompter& answerWith(std::function<PromptAnswer(const Prompt&)> callback);
    // Queue the result of the next input box (nullopt: the user cancels).
    ScriptedPrompter& answerInput(std::optional<QString> text);

    PromptAnswer message(QWidget* owner, const QString& caption, const QString& text, PromptIcon icon,
                         PromptButtons buttons = PromptButtons::Ok,
                         std::optional<PromptAnswer> defaultButton = std::nullopt) override;
    std::optional<QString> input(QWidget* owner, const QString& caption, const QString& prompt,
                                 const QString& initialText, bool hideTyping = false) override;
    // Answered like an OK-only message box.
    void alarm(QWidget* owner, const QString& caption, const QString& text) override;

    const std::vector<Prompt>& shown() const { return m_shown; }
    // The texts of the boxes shown, in order.
    QStringList texts() const;
    std::size_t pending() const { return m_queue.size(); }
    const QStringList& errors() const { return m_errors; }
    // Off: surprises are only recorded in errors(), for tests of the prompter itself.
    void setFailOnUnexpected(bool fail) { m_failOnUnexpected = fail; }

private:
    struct Answer {
        Prompt::Kind kind;
        std::function<PromptAnswer(const Prompt&)> message;
        std::optional<QString> input;
    };
    void unexpected(const QString& what);

    std::deque<Answer> m_queue;
    std::vector<Prompt> m_shown;
    QStringList m_errors;
    bool m_failOnUnexpected = true;
};

// Records the times the code set the machine clock to.
class FakeSystemClock final : public SystemClock {
public:
    bool setLocalTime(const QDateTime& localTime) override;
    std::vector<QDateTime> settings; // every call, in order
    bool succeed = true;             // what setLocalTime() returns
};

class FakePowerControl final : public PowerControl {
public:
    bool reboot() override;
    bool powerOff() override;
    QStringList calls; // "reboot" / "poweroff", in order
    bool succeed = true;
};

class FakeHostInfo final : public HostInfo {
public:
    FakeHostInfo() = default;
    FakeHostInfo(QString name, QStringList addresses) : name(std::move(name)), addresses(std::move(addresses)) {}
    QString hostName() const override { return name; }
    QStringList hostAddresses() const override { return addresses; }
    QString name = QStringLiteral("till-01");
    QStringList addresses;
};

// Swaps entries of qpos::services() for the life of the object and puts the old ones back after.
class ServicesOverride {
public:
    ServicesOverride();
    ~ServicesOverride();
    ServicesOverride(const ServicesOverride&) = delete;
    ServicesOverride& operator=(const ServicesOverride&) = delete;

    ServicesOverride& clock(Clock* clock);
    ServicesOverride& pause(Pause* pause);
    ServicesOverride& prompter(Prompter* prompter);
    ServicesOverride& systemClock(SystemClock* systemClock);
    ServicesOverride& power(PowerControl* power);
    ServicesOverride& hostInfo(HostInfo* hostInfo);

private:
    Services m_saved;
};

// After a ProgramExit request Qt returns at once from every event loop started later, until
// QCoreApplication::exec() runs again (in production main() is leaving by then). A test that goes
// on after one calls this: it drops the request and lets event loops run again.
void clearProgramExit();

// Every seam faked at once: declare one in a test and use its members.
struct FakeServices {
    FakeClock clock;
    FakePause pause{clock};
    ScriptedPrompter prompter;
    FakeSystemClock systemClock;
    FakePowerControl power;
    FakeHostInfo hostInfo;
    ServicesOverride installed;

    FakeServices();
};

} // namespace qpos::test
