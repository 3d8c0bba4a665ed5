// The doubles every other test leans on: a fault here would hide faults everywhere.
#include "TestDoubles.h"

#include <QTest>

using namespace qpos;
using namespace qpos::test;

// Each slot drives the doubles as production code would, then checks both what they return and
// what they recorded. The slots build their own doubles, so nothing passes between them except the
// set behind services(), which servicesComeBack() replaces and has to leave as it found it.
class TstTestDoubles : public QObject {
    Q_OBJECT
private slots:
    void clockAndPause();
    void prompterAnswersInOrderAndRecords();
    void prompterSurprises();
    void servicesComeBack();
    void unqueuedBoxFailsTheTest();
};

void TstTestDoubles::clockAndPause()
{
    // The last millisecond of a year: advancing by 1 must carry through every field, to 2025-01-01
    // 00:00:00.000.
    const QDateTime start(QDate(2024, 12, 31), QTime(23, 59, 59, 999));
    FakeClock clock(start);
    QCOMPARE(clock.now(), start);
    QCOMPARE(clock.now(), start); // stands still
    clock.advanceMs(1);
    QCOMPARE(clock.now(), QDateTime(QDate(2025, 1, 1), QTime(0, 0)));

    clock.set(start);
    // The step is applied after a reading, so the first now() still gives start and the second
    // gives start plus 100 ms.
    clock.setAutoStepMs(100);
    QCOMPARE(clock.now(), start);
    QCOMPARE(clock.now(), start.addMSecs(100));

    // The stepped readings moved the clock on. It goes back to start so that the 250 ms below is
    // measured from there.
    clock.setAutoStepMs(0);
    clock.set(start);
    FakePause pause(clock);
    // Pauses move the shared clock. Zero and negative lengths are recorded as asked but add
    // nothing, so the total is 250, not 245.
    pause.pauseMs(250);
    pause.pauseMs(0);
    pause.pauseMs(-5);
    QCOMPARE(clock.now(), start.addMSecs(250));
    QCOMPARE(pause.pauses(), (std::vector<int>{250, 0, -5}));
    QCOMPARE(pause.totalMs(), qint64(250));
}

void TstTestDoubles::prompterAnswersInOrderAndRecords()
{
    ScriptedPrompter prompter;
    int seenWhenAsked = 0;
    // Answers are used in queue order, and their kinds must alternate like the message and input
    // calls below.
    prompter.answer(PromptAnswer::Yes)
        .answerInput(QStringLiteral("8888"))
        .answerWith([&](const Prompt& p) {
            // The prompt is recorded before its answer is worked out, so the third one already
            // counts itself: 3, not 2.
            seenWhenAsked = int(prompter.shown().size());
            return p.text.contains(QStringLiteral("删除")) ? PromptAnswer::Cancel : PromptAnswer::Ok;
        })
        .answerInput(std::nullopt);

    QCOMPARE(prompter.message(nullptr, QStringLiteral("提示"), QStringLiteral("退出？"), PromptIcon::Question,
                              PromptButtons::YesNo, PromptAnswer::No),
             PromptAnswer::Yes);
    QCOMPARE(prompter.input(nullptr, QStringLiteral("口令"), QStringLiteral("请输入"), QStringLiteral("1"), true),
             std::optional<QString>(QStringLiteral("8888")));
    QCOMPARE(prompter.message(nullptr, QStringLiteral("提示"), QStringLiteral("删除？"), PromptIcon::Question,
                              PromptButtons::OkCancel),
             PromptAnswer::Cancel);
    // A queued nullopt comes back as an empty optional, which is different from an empty string.
    QCOMPARE(prompter.input(nullptr, QStringLiteral("口令"), QStringLiteral("再输入"), QString()),
             std::optional<QString>());
    QCOMPARE(seenWhenAsked, 3);
    QCOMPARE(prompter.pending(), std::size_t(0));
    QVERIFY(prompter.errors().isEmpty());

    QCOMPARE(prompter.texts(), (QStringList{QStringLiteral("退出？"), QStringLiteral("请输入"), QStringLiteral("删除？"),
                                            QStringLiteral("再输入")}));
    const Prompt& first = prompter.shown()[0];
    QCOMPARE(first.kind, Prompt::Kind::Message);
    QCOMPARE(first.caption, QStringLiteral("提示"));
    QCOMPARE(first.icon, PromptIcon::Question);
    QCOMPARE(first.buttons, PromptButtons::YesNo);
    QCOMPARE(first.defaultButton, std::optional(PromptAnswer::No));
    const Prompt& second = prompter.shown()[1];
    QCOMPARE(second.kind, Prompt::Kind::Input);
    QCOMPARE(second.initialText, QStringLiteral("1"));
    QVERIFY(second.hideTyping);
}

void TstTestDoubles::prompterSurprises()
{
    ScriptedPrompter prompter;
    // Otherwise the surprises below would fail this test at once instead of only being collected
    // in errors().
    prompter.setFailOnUnexpected(false);
    // Nothing queued: recorded, and the code gets the safe answer.
    QCOMPARE(prompter.message(nullptr, QString(), QStringLiteral("a"), PromptIcon::Question, PromptButtons::YesNo),
             PromptAnswer::No);
    // The fallback depends on the buttons: No for YesNo, but Cancel as soon as the box offers it.
    QCOMPARE(prompter.message(nullptr, QString(), QStringLiteral("b"), PromptIcon::Question,
                              PromptButtons::YesNoCancel),
             PromptAnswer::Cancel);
    // An input answer where a box comes is the wrong kind; it stays queued for the input.
    prompter.answerInput(QStringLiteral("x"));
    QCOMPARE(prompter.message(nullptr, QString(), QStringLiteral("c"), PromptIcon::Information), PromptAnswer::Ok);
    QCOMPARE(prompter.input(nullptr, QString(), QStringLiteral("d"), QString()),
             std::optional<QString>(QStringLiteral("x")));
    // An answer the box does not offer.
    prompter.answer(PromptAnswer::Yes);
    QCOMPARE(prompter.message(nullptr, QString(), QStringLiteral("e"), PromptIcon::Information, PromptButtons::OkCancel),
             PromptAnswer::Cancel);
    // Boxes a, b, c and e each left an error. Input d found its answer, so it counts only among
    // the five shown.
    QCOMPARE(prompter.errors().size(), 4);
    QVERIFY(prompter.errors()[0].contains(QStringLiteral("\"a\"")));
    QCOMPARE(prompter.shown().size(), std::size_t(5));
}

void TstTestDoubles::servicesComeBack()
{
    // A copy taken before any fake is installed, to compare with at the end.
    const Services production = services();
    QVERIFY(production.clock && production.pause && production.prompter && production.systemClock && production.power
            && production.hostInfo);
    {
        FakeServices fakes;
        // The casts give QCOMPARE two pointers of the same interface type.
        QCOMPARE(services().clock, static_cast<Clock*>(&fakes.clock));
        QCOMPARE(services().pause, static_cast<Pause*>(&fakes.pause));
        QCOMPARE(services().prompter, static_cast<Prompter*>(&fakes.prompter));
        QCOMPARE(services().systemClock, static_cast<SystemClock*>(&fakes.systemClock));
        QCOMPARE(services().power, static_cast<PowerControl*>(&fakes.power));
        QCOMPARE(services().hostInfo, static_cast<HostInfo*>(&fakes.hostInfo));
        {
            // Declared before the override, so it is destroyed after it and services() never
            // points to a dead object.
            FakeHostInfo other(QStringLiteral("pos2"), {QStringLiteral("10.0.0.2")});
            ServicesOverride inner;
            // An override replaces just what it names: the clock is still the outer fake.
            inner.hostInfo(&other);
            QCOMPARE(services().hostInfo->hostAddresses(), QStringList{QStringLiteral("10.0.0.2")});
            QCOMPARE(services().clock, static_cast<Clock*>(&fakes.clock));
        }
        // Ending the inner override brings back the outer fake, not the production service.
        QCOMPARE(services().hostInfo, static_cast<HostInfo*>(&fakes.hostInfo));

        services().power->reboot();
        services().power->powerOff();
        QCOMPARE(fakes.power.calls, (QStringList{QStringLiteral("reboot"), QStringLiteral("poweroff")}));
        // A refused setting returns false but is still recorded.
        fakes.systemClock.succeed = false;
        QVERIFY(!services().systemClock->setLocalTime(fakes.clock.now()));
        QCOMPARE(fakes.systemClock.settings.size(), std::size_t(1));
    }
    QCOMPARE(services().clock, production.clock);
    QCOMPARE(services().pause, production.pause);
    QCOMPARE(services().prompter, production.prompter);
    QCOMPARE(services().systemClock, production.systemClock);
    QCOMPARE(services().power, production.power);
    QCOMPARE(services().hostInfo, production.hostInfo);
}

void TstTestDoubles::unqueuedBoxFailsTheTest()
{
    ScriptedPrompter prompter;
    // The expectation must be set before the call, because the failure is raised inside message().
    // If message() raised none, the passing QCOMPARE below would meet the expectation and count as
    // an unexpected pass, which also fails the test.
    QEXPECT_FAIL("", "a box with nothing queued must fail the running test", Continue);
    prompter.message(nullptr, QString(), QStringLiteral("unexpected"), PromptIcon::Stop);
    QCOMPARE(prompter.errors().size(), 1);
}

QTEST_MAIN(TstTestDoubles)
#include "tst_testdoubles.moc"
