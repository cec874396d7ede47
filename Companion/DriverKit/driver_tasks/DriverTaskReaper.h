#pragma once

// Ends driver tasks that are deleted while the configuration lock is held
// (a channel tag deleted by a configuration change): the task is told to
// stop at once, and the reaper's own thread waits for it and deletes it, so
// the deleting thread never waits for a task that may itself be waiting for
// the configuration lock.
#include "DriverKitExport.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CDriverTask;

class DRIVERKIT_API CDriverTaskReaper {
public:
    CDriverTaskReaper() = default;
    // WaitForAll.
    ~CDriverTaskReaper();
    CDriverTaskReaper(CDriverTaskReaper const&) = delete;
    CDriverTaskReaper& operator=(CDriverTaskReaper const&) = delete;

    // Signals the task to stop and takes it over; returns at once. Allowed
    // under the configuration lock.
    void Reap(std::unique_ptr<CDriverTask> task);
    // The same for work that ends something else that owns a thread (a
    // channel's task): the function runs on the reaper's thread.
    void ReapLater(std::function<void()> finish);
    // Waits until every task handed over has ended and been deleted, and ends
    // the reaper's thread. Not under the configuration lock.
    void WaitForAll();

private:
    void ThreadMain();

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<std::function<void()>> m_Tasks;
    bool m_bBusy = false;
    bool m_bStopping = false;
    std::thread m_Thread;
};
