#include "DriverTaskReaper.h"

#include "DriverTask.h"

CDriverTaskReaper::~CDriverTaskReaper()
{
    WaitForAll();
}

void CDriverTaskReaper::Reap(std::unique_ptr<CDriverTask> task)
{
    if (!task)
        return;
    task->RequestStop();
    // The reaper's function must hold the only reference: a copy left here
    // could outlive the reaper's and join the task on the caller's thread,
    // which may hold the configuration lock.
    std::shared_ptr<CDriverTask> owned(std::move(task));
    ReapLater([owned = std::move(owned)]() mutable { owned.reset(); });
}

void CDriverTaskReaper::ReapLater(std::function<void()> finish)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Tasks.push_back(std::move(finish));
    if (!m_Thread.joinable()) {
        m_bStopping = false;
        m_Thread = std::thread([this] { ThreadMain(); });
    }
    m_Changed.notify_all();
}

void CDriverTaskReaper::ThreadMain()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Changed.wait(lock, [this] { return !m_Tasks.empty() || m_bStopping; });
        if (m_Tasks.empty())
            return;
        std::function<void()> finish = std::move(m_Tasks.front());
        m_Tasks.pop_front();
        m_bBusy = true;
        lock.unlock();
        finish(); // joins
        finish = nullptr;
        lock.lock();
        m_bBusy = false;
        m_Changed.notify_all();
    }
}

void CDriverTaskReaper::WaitForAll()
{
    std::thread thread;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_Tasks.empty() && !m_bBusy; });
        m_bStopping = true;
        m_Changed.notify_all();
        thread = std::move(m_Thread);
    }
    if (thread.joinable())
        thread.join();
}
