#pragma once

// The clock of driver tasks and their timers. The kit uses the system's UTC
// clock; a test installs a clock whose time moves only when the test moves
// it, and the tasks that use it are woken on every move.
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

    virtual CZVTimestamp Now() const = 0;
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
