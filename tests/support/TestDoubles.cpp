/*
 * Stands in for the clock, waits, boxes, machine clock, power and host data that code reaches
 * through services(), and records much of what was asked of them. FakeServices builds the doubles
 * first and then points services() at them; its ServicesOverride member is declared last, so it is
 * destroyed first and restores the old entries while the doubles still exist. Pauses move the
 * FakeClock on, so waiting code sees time pass without sleeping. Message and input answers share
 * one queue, so they must be queued in the order the boxes will appear.
 */
#include "TestDoubles.h"

#include "ProgramExit.h"

#include <QCoreApplication>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>

namespace qpos::test {

FakeClock::FakeClock() : m_now(QDate(2026, 2, 9), QTime(10, 0, 0, 0)) {}

QDateTime FakeClock::now() const
{
    ++m_reads;
    // Copied before the step: from 10:00:00.000 with a step of 250, the first call returns
    // 10:00:00.000 and the second 10:00:00.250.
    const QDateTime current = m_now;
    if (m_autoStepMs != 0)
        m_now = m_now.addMSecs(m_autoStepMs);
    return current;
}

void FakePause::pauseMs(int milliseconds)
{
    // Recorded as asked, zero and negative waits included, but only a positive one moves the
    // clock, so a pause cannot turn time back.
    m_pauses.push_back(milliseconds);
    if (milliseconds > 0)
        m_clock.advanceMs(milliseconds);
}

qint64 FakePause::totalMs() const
{
    qint64 total = 0;
    // Negative waits count as 0, as in pauseMs(), so the total is what the pauses moved the clock
    // by: 200, -5 and 300 give 500.
    for (int ms : m_pauses)
        total += ms > 0 ? ms : 0;
    return total;
}

namespace {

QString describe(const Prompt& prompt)
{
    return QStringLiteral("%1 \"%2\": \"%3\"")
        .arg(prompt.kind == Prompt::Kind::Message ? QStringLiteral("message box") : QStringLiteral("input box"),
             prompt.caption, prompt.text);
}

bool offers(PromptButtons buttons, PromptAnswer answer)
{
    switch (buttons) {
    case PromptButtons::Ok: return answer == PromptAnswer::Ok;
    case PromptButtons::OkCancel: return answer == PromptAnswer::Ok || answer == PromptAnswer::Cancel;
    case PromptButtons::YesNo: return answer == PromptAnswer::Yes || answer == PromptAnswer::No;
    case PromptButtons::YesNoCancel: return answer != PromptAnswer::Ok;
    }
    return false;
}

PromptAnswer safeAnswer(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::Ok: return PromptAnswer::Ok;
    case PromptButtons::YesNo: return PromptAnswer::No;
    // OkCancel and YesNoCancel both have a Cancel button, so they share this case.
    default: return PromptAnswer::Cancel;
    }
}

} // namespace

ScriptedPrompter::~ScriptedPrompter()
{
    // Outside a test function currentTestFunction() is null and there is no test to fail, so
    // leftovers are ignored there.
    if (!m_queue.empty() && m_failOnUnexpected && QTest::currentTestFunction())
        unexpected(QStringLiteral("%1 answer(s) queued but never asked for").arg(m_queue.size()));
}

ScriptedPrompter& ScriptedPrompter::answer(PromptAnswer answer)
{
    // A fixed answer is a callback that ignores the box, so message() has one way to get its
    // answer.
    return answerWith([answer](const Prompt&) { return answer; });
}

ScriptedPrompter& ScriptedPrompter::answerWith(std::function<PromptAnswer(const Prompt&)> callback)
{
    m_queue.push_back(Answer{Prompt::Kind::Message, std::move(callback), std::nullopt});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::answerInput(std::optional<QString> text)
{
    // The kind tells the entries apart: a cancelled input is nullopt, just like the unused input
    // field of a message answer.
    m_queue.push_back(Answer{Prompt::Kind::Input, {}, std::move(text)});
    return *this;
}

void ScriptedPrompter::unexpected(const QString& what)
{
    m_errors << what;
    if (m_failOnUnexpected)
        QTest::qFail(qPrintable(QStringLiteral("ScriptedPrompter: ") + what), __FILE__, __LINE__);
}

PromptAnswer ScriptedPrompter::message(QWidget*, const QString& caption, const QString& text, PromptIcon icon,
                                       PromptButtons buttons, std::optional<PromptAnswer> defaultButton)
{
    Prompt prompt;
    prompt.kind = Prompt::Kind::Message;
    prompt.caption = caption;
    prompt.text = text;
    prompt.icon = icon;
    prompt.buttons = buttons;
    prompt.defaultButton = defaultButton;
    // Recorded before the queue is looked at, so a box that finds no answer still shows up in
    // shown().
    m_shown.push_back(prompt);

    // An answer of the wrong kind is not popped: it stays at the front for the next box of its own
    // kind.
    if (m_queue.empty() || m_queue.front().kind != Prompt::Kind::Message) {
        unexpected(QStringLiteral("no answer queued for the %1").arg(describe(prompt)));
        return safeAnswer(buttons);
    }
    // Moved out and popped before the callback runs, so the callback can queue more answers
    // without disturbing the entry in use.
    const Answer next = std::move(m_queue.front());
    m_queue.pop_front();
    const PromptAnswer answer = next.message(prompt);
    if (!offers(buttons, answer)) {
        unexpected(QStringLiteral("the queued answer is not a button of the %1").arg(describe(prompt)));
        return safeAnswer(buttons);
    }
    return answer;
}

std::optional<QString> ScriptedPrompter::input(QWidget*, const QString& caption, const QString& promptText,
                                               const QString& initialText, bool hideTyping)
{
    Prompt prompt;
    prompt.kind = Prompt::Kind::Input;
    prompt.caption = caption;
    prompt.text = promptText;
    prompt.initialText = initialText;
    prompt.hideTyping = hideTyping;
    m_shown.push_back(prompt);

    if (m_queue.empty() || m_queue.front().kind != Prompt::Kind::Input) {
        unexpected(QStringLiteral("no answer queued for the %1").arg(describe(prompt)));
        return std::nullopt;
    }
    const std::optional<QString> text = m_queue.front().input;
    m_queue.pop_front();
    return text;
}

void ScriptedPrompter::alarm(QWidget* owner, const QString& caption, const QString& text)
{
    // An alarm uses up a queued Ok like any message box. The flag is set on the record only
    // afterwards, so a callback sees the box with alarm still false.
    message(owner, caption, text, PromptIcon::Stop, PromptButtons::Ok);
    m_shown.back().alarm = true;
}

QStringList ScriptedPrompter::texts() const
{
    QStringList out;
    for (const Prompt& prompt : m_shown)
        out << prompt.text;
    return out;
}

bool FakeSystemClock::setLocalTime(const QDateTime& localTime)
{
    settings.push_back(localTime);
    return succeed;
}

bool FakePowerControl::reboot()
{
    calls << QStringLiteral("reboot");
    return succeed;
}

bool FakePowerControl::powerOff()
{
    calls << QStringLiteral("poweroff");
    return succeed;
}

// Copies the whole set, not just what gets replaced later. Nested overrides must therefore end in
// reverse order, or an outer set is put back too early.
ServicesOverride::ServicesOverride() : m_saved(services()) {}

ServicesOverride::~ServicesOverride()
{
    services() = m_saved;
}

ServicesOverride& ServicesOverride::clock(Clock* clock)
{
    services().clock = clock;
    return *this;
}

ServicesOverride& ServicesOverride::pause(Pause* pause)
{
    services().pause = pause;
    return *this;
}

ServicesOverride& ServicesOverride::prompter(Prompter* prompter)
{
    services().prompter = prompter;
    return *this;
}

ServicesOverride& ServicesOverride::systemClock(SystemClock* systemClock)
{
    services().systemClock = systemClock;
    return *this;
}

ServicesOverride& ServicesOverride::power(PowerControl* power)
{
    services().power = power;
    return *this;
}

ServicesOverride& ServicesOverride::hostInfo(HostInfo* hostInfo)
{
    services().hostInfo = hostInfo;
    return *this;
}

void clearProgramExit()
{
    try {
        throwIfExitRequested();
    } catch (const ProgramExit&) {
    }
    // QCoreApplication::exec() is the one public thing that clears Qt's "quit now" state; the
    // signal blocker keeps it from announcing aboutToQuit to the code under test.
    const QSignalBlocker quiet(QCoreApplication::instance());
    // Queued before exec(), which blocks: the loop it starts runs this timer at once and exit(0)
    // ends it.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

FakeServices::FakeServices()
{
    installed.clock(&clock).pause(&pause).prompter(&prompter).systemClock(&systemClock).power(&power).hostInfo(
        &hostInfo);
}

} // namespace qpos::test
