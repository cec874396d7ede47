/*
 * Keeps the list of tasks that read a clock, wakes them when its time is moved, and supplies one
 * shared clock built on the system's UTC and monotonic readings.
 */
#include "DriverTaskClock.h"

#include "DriverTask.h"
#include "ZVMonotonicClock.h"

#include <algorithm>

namespace {

class SystemClock final : public CDriverTaskClock {
public:
    CZVTimestamp Now() const override { return CZVTimestamp::UTCNow(); }
    CZVTimestamp MonotonicNow() const override { return CZVMonotonicClock::Now(); }
    bool IsRealTime() const override { return true; }
};

} // namespace

CDriverTaskClock::~CDriverTaskClock() = default;

void CDriverTaskClock::AddTask(CDriverTask* task)
{
    std::lock_guard<std::mutex> lock(m_TasksMutex);
    m_Tasks.push_back(task);
}

void CDriverTaskClock::RemoveTask(CDriverTask* task)
{
    std::lock_guard<std::mutex> lock(m_TasksMutex);
    m_Tasks.erase(std::remove(m_Tasks.begin(), m_Tasks.end(), task), m_Tasks.end());
}

void CDriverTaskClock::NotifyTimeChanged()
{
    // The mutex stays held through the wake-ups, so once RemoveTask has returned this loop cannot
    // reach the removed task.
    std::lock_guard<std::mutex> lock(m_TasksMutex);
    for (CDriverTask* task : m_Tasks)
        task->WakeUp();
}

CDriverTaskClock& CDriverTaskClock::GetSystemClock()
{
    static SystemClock clock;
    return clock;
}
