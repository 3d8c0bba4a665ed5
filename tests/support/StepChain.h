#pragma once
// The steps of a walk through the real program: test functions that run in order and share its one
// process, so once a step fails the later ones are skipped, and the failure is reported once (the
// skipped steps after it change nothing worth a second report).
#include <QTest>

#include <chrono>

namespace qpos::test {

// The longest a single wait of a step may take on a busy machine.
inline constexpr std::chrono::seconds StepTimeout{30};

class StepChain {
public:
    // A step's start: false once an earlier one failed; else the step counts as failed until it ends.
    bool begin()
    {
        if (m_broken)
            return false;
        m_broken = true;
        return true;
    }

    // A step's end: the next steps may run, unless a check in a helper failed on the way.
    void end() { m_broken = QTest::currentTestFailed(); }

    // True once, in the cleanup after the step that failed.
    bool failureToReport()
    {
        if (!m_broken || m_reported)
            return false;
        m_reported = true;
        return true;
    }

private:
    bool m_broken = false;
    bool m_reported = false;
};

} // namespace qpos::test

// Opens a step of `chain`: skipped once an earlier one failed.
#define BEGIN_STEP(chain)                                                                                \
    do {                                                                                                 \
        if (!(chain).begin())                                                                            \
            QSKIP("an earlier step failed");                                                             \
    } while (false)
