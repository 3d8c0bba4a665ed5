#include "CallThread.h"

#include "ScreenWait.h"

#include <chrono>
#include <exception>

#include <pthread.h>

namespace qpos {

namespace {

constexpr std::chrono::milliseconds kLinger{5};

} // namespace

struct CallThread::Job {
    std::function<void()> work;
    std::exception_ptr error;
    WorkDone done;
};

CallThread::CallThread(const char* name)
{
    m_thread = std::thread([this] { loop(); });
    m_id = m_thread.get_id();
    pthread_setname_np(m_thread.native_handle(), name);
}

CallThread::~CallThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CallThread::run(const std::function<void()>& job)
{
    if (isCurrent()) {
        job();
        return;
    }
    auto queued = std::make_shared<Job>();
    queued->work = job;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(queued);
    }
    m_wake.notify_one();
    ScreenWait::until(queued->done);
    if (queued->error)
        std::rethrow_exception(queued->error);
}

void CallThread::loop()
{
    for (;;) {
        std::shared_ptr<Job> job;
        // A step often calls again within a few milliseconds (the next statement of an upload, the
        // next scan's lookup): the thread looks for it a while before it sleeps, so that the call
        // does not also wait for a sleeping thread to be woken.
        const auto lingerUntil = std::chrono::steady_clock::now() + kLinger;
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping || !m_jobs.empty())
                    break;
            }
            if (std::chrono::steady_clock::now() >= lingerUntil)
                break;
            std::this_thread::yield();
        }
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job->work();
        } catch (...) {
            job->error = std::current_exception();
        }
        job->done.finish();
    }
}

} // namespace qpos
