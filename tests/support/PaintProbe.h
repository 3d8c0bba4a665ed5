#pragma once
// The paints of a window of another program, as the X server sees them (its DAMAGE extension): each
// time the program draws into the window the time is recorded. A small window of the probe's own
// is laid over the middle of the watched one and taken away again every 100 ms (50 ms on, 50 off), so that a window
// whose picture has no reason to change must still repaint the uncovered spot: a program whose
// screen thread does not run leaves it unpainted, and the gap between paints grows. Measured from
// outside the program, without trusting anything it says about itself.
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace qpos::test {

class PaintProbe {
public:
    using Clock = std::chrono::steady_clock;

    // Watches window `windowId` (decimal, as xdotool gives it) on `display` (":N"). Throws
    // std::runtime_error when the display or its DAMAGE extension cannot be had.
    PaintProbe(const QString& display, const QString& windowId);
    ~PaintProbe();
    PaintProbe(const PaintProbe&) = delete;
    PaintProbe& operator=(const PaintProbe&) = delete;

    // The longest stretch without a paint between `from` and `to` (the stretches before the first
    // and after the last paint in that span count too).
    std::chrono::milliseconds longestGap(Clock::time_point from, Clock::time_point to) const;
    // Paints seen so far.
    int paints() const;

private:
    void run();

    QString m_display;
    unsigned long m_window = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ready{false};
    QString m_error;
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_paints;
    std::thread m_thread;
};

} // namespace qpos::test
