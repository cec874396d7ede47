#pragma once

// The clock of driver tasks and their timers. The kit uses the system's UTC
// clock for times of day and its monotonic clock for waits; a test installs a
// clock whose time moves only when the test moves it, and the tasks that use
// it are woken on every move.
#include "DriverKitExport.h"
#include "ZVTimestamp.h"

#include <mutex>
#include <vector>

class CDriverTask;

class DRIVERKIT_API CDriverTaskClock {
public:
    CDriverTaskClock() = default;
    CDriverTaskClock(CDriverTaskClock const&) = delete;
    CDriverTaskClock& operator=(CDriverTaskClock const&) = delete;
    virtual ~CDriverTaskClock();

    // The time of day (UTC): value times, timer slots, a device's clock.
    virtual CZVTimestamp Now() const = 0;
    // A reading that goes on at the pace of time whatever is done to the
    // wall clock: time-outs and the due times of CDriverTask::ScheduleAt are
    // kept on it. Only differences of two readings mean anything.
    virtual CZVTimestamp MonotonicNow() const { return Now(); }
    // True when time passes by itself, so a task waits for a due time with a
    // time-out; false when it moves only by NotifyTimeChanged.
    virtual bool IsRealTime() const = 0;

    // A task that reads this clock; registered for its lifetime.
    void AddTask(CDriverTask* task);
    void RemoveTask(CDriverTask* task);

    // The UTC clock of the system; process-lifetime.
    static CDriverTaskClock& GetSystemClock();

protected:
    // Wakes every registered task to look at the time again.
    void NotifyTimeChanged();

private:
    std::mutex m_TasksMutex;
    std::vector<CDriverTask*> m_Tasks;
};
