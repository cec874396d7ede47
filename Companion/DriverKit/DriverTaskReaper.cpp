/*
 * Destroys driver tasks on a background thread, so that the caller of Reap does not wait for a
 * task's thread to end. The thread starts with the first task and ends in WaitForAll.
 */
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
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Tasks.push_back(std::move(task));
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
        std::unique_ptr<CDriverTask> task = std::move(m_Tasks.front());
        m_Tasks.pop_front();
        // The task has left the queue but still exists; without this flag WaitForAll could return
        // before it is destroyed.
        m_bBusy = true;
        lock.unlock();
        task.reset(); // joins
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
        // Joined after the lock is released, since ThreadMain needs the mutex to return.
        thread = std::move(m_Thread);
    }
    if (thread.joinable())
        thread.join();
}
