#include "CallThread.h"

#include "ScreenWait.h"

#include <exception>

#include <pthread.h>

namespace qpos {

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
