#pragma once
// A thread of its own for work that must stay on one thread: a Qt SQL connection belongs to the
// thread that opened it, so every call on the station's server connection runs here, one after the
// other, while the caller waits. On the screen's thread the wait paints (ScreenWait), so no wait on
// the back office freezes the screen.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace qpos {

class CallThread {
public:
    explicit CallThread(const char* name = "calls");
    // Finishes the job that runs and those queued, then ends the thread.
    ~CallThread();
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    // Runs `job` on this thread and returns once it has ended, its exception rethrown here. Called on
    // this thread itself (a job that calls on), it runs at once.
    void run(const std::function<void()>& job);

    // The same, with the job's result.
    template <typename F>
    auto call(F&& job) -> std::invoke_result_t<F&>
    {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            run(job);
        } else {
            std::optional<Result> result;
            run([&] { result.emplace(job()); });
            return std::move(*result);
        }
    }

    bool isCurrent() const { return std::this_thread::get_id() == m_id; }

private:
    struct Job;
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
    std::thread::id m_id;
};

} // namespace qpos
