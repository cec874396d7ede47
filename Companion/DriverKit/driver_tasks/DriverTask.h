#pragma once

// A driver task: one thread that runs the work of the tags it serves -
// queued requests, timers and functions handed to it - one at a time.
//
// Locking (every caller relies on it):
//   - each callback on the task runs under the configuration read lock, then
//     the task mutex, taken in that order; database threads that call into a
//     tag of the task take the same two locks in the same order (or hold the
//     configuration write lock), so they never overlap a callback;
//   - RequestStop only signals; WaitForExit must not be called while the
//     calling thread holds the configuration lock (the task may need the
//     read lock to finish), and stops the process when it is;
//   - requests still queued when the task stops complete with code 1 and
//     message 860; functions still queued run before the exit hook.
//
// Lifecycle: constructed -> Start -> RequestStop -> WaitForExit; the
// destructor stops and waits. A stopped task is not started again.
#include "DriverKitExport.h"
#include "ZVTimestamp.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class CConfigurationLock;
class COutputLog;
class CDriverTaskClock;
class CTimerEntry;
class TaskQueueReq;

// What a queued request runs against (a run-time tag, once bound).
// A task that belongs to a tag (a channel's), started and stopped with the
// driver task it was added to (AddNewParentTagTask).
class CParentTagTask {
public:
    virtual void StartParentTagTask() = 0;
    // Signals the task to end; does not wait.
    virtual void RequestStopParentTagTask() = 0;
    virtual void WaitForParentTagTaskExit() = 0;
    // The driver task is being deleted: forget it.
    virtual void OnDriverTaskDeleted() = 0;

protected:
    ~CParentTagTask() = default;
};

class CDriverTaskRequestTarget {
public:
    // Runs on the task under both locks. True: the request is done and is
    // completed with its code. False: when the request is associated
    // (TaskQueueReq::SetAssociated) something else completes it later,
    // otherwise the task completes it with its code. An exception completes
    // it with code 2 and the exception's text.
    virtual bool ExecuteTaskRequest(TaskQueueReq& request) = 0;
    // Runs on the task under both locks after each of the target's requests
    // and, when the target owns the timer, after each timer fire: the point
    // where what the callback changed is handed on. The default does nothing.
    virtual void OnTaskCallbackComplete() {}

protected:
    ~CDriverTaskRequestTarget() = default;
};

class DRIVERKIT_API CDriverTask {
public:
    // The lock and the clock are not owned and must outlive the task; a null
    // clock is the system's.
    CDriverTask(CConfigurationLock& configurationLock, std::string name, CDriverTaskClock* clock = nullptr);
    ~CDriverTask();
    CDriverTask(CDriverTask const&) = delete;
    CDriverTask& operator=(CDriverTask const&) = delete;

    // Run on the task under both locks: once after the thread starts, once
    // before it ends. Set before Start.
    void SetHooks(std::function<void()> onStart, std::function<void()> onExit);
    // Where an exception that escapes a timer or a function is logged (not
    // owned; may be null). Set before Start.
    void SetLog(COutputLog* log) { m_pLog = log; }
    COutputLog* GetLog() const { return m_pLog; }

    // Starts the thread; false while it runs or before WaitForExit has
    // joined the thread of an earlier start.
    bool Start();
    // Signals the thread to end; does not wait.
    void RequestStop();
    // Joins the thread (nothing when it never started).
    void WaitForExit();
    void StopAndWait();

    // True from Start until RequestStop.
    bool IsRunning() const;
    bool IsOnTaskThread() const;
    std::string const& GetName() const { return m_Name; }
    CDriverTaskClock& GetClock() const { return *m_pClock; }
    CConfigurationLock& GetConfigurationLock() const { return m_ConfigurationLock; }
    // The second lock of every callback; recursive.
    std::recursive_mutex& GetTaskMutex() { return m_TaskMutex; }

    // Queues the request for the target (takes a reference). When the task
    // is not running, completes it at once with code 1 and message 860 and
    // returns false.
    bool PostRequest(CDriverTaskRequestTarget* target, TaskQueueReq* request);
    // The same, but a request the stopped task refuses is left as it is
    // (false) for the caller to complete.
    bool TryPostRequest(CDriverTaskRequestTarget* target, TaskQueueReq* request);
    struct QueuedRequest {
        CDriverTaskRequestTarget* m_pTarget; // null: detached
        TaskQueueReq* m_pRequest;
    };
    // Queues all the requests in their order under one lock and wakes the
    // task once (each takes a reference). Not running: queues none, false.
    bool TryPostRequests(std::vector<QueuedRequest> const& requests);
    // Runs a request the task has reached on its target (null: fails it
    // with code 1), completes it unless the target keeps it, and releases
    // the reference the queue held. On the task, under both locks; a request
    // that carries others runs them through here.
    static void ExecuteRequest(QueuedRequest const& queued);
    // The target is going away: its queued requests complete with code 1 and
    // message 860 when the task reaches them. Call under the configuration
    // write lock, or under the read lock and the task mutex.
    void DetachRequestTarget(CDriverTaskRequestTarget* target);

    // Queues a function; false (not queued) when the task is not running.
    bool Post(std::function<void()> work);
    // Runs the function on the task and waits for it. Runs it inline, under
    // whatever the caller holds, when called on the task or when the task is
    // not running. Must not be called with the configuration lock held while
    // the task runs.
    void RunAndWait(std::function<void()> const& work);
    // On the task: runs the function now and returns true. Elsewhere while
    // the task runs: queues it and returns true. Not running: false.
    bool RunOnTaskOrInline(std::function<void()> work);

    // Timers fire on this task; an entry is in at most one task.
    void AddTimer(CTimerEntry* entry);
    void RemoveTimer(CTimerEntry* entry);

    // One-shot functions: runs the function on the task, under both locks,
    // once the clock's monotonic reading (MonotonicNow) reaches the time (a
    // time already past runs at the next pass). The id cancels it; ids are never 0. Functions still scheduled
    // when the task ends are dropped.
    uint64_t ScheduleAt(CZVTimestamp const& when, std::function<void()> work);
    // Drops a scheduled function; nothing when it ran or was dropped before.
    void CancelScheduled(uint64_t id);

    // Tasks of tags (channels) of this driver task: each gets an id from
    // GetNextParentTaskId (1, 2, ...); an added task is started, asked to
    // stop and waited for with this one (Start, RequestStop, WaitForExit).
    // One added while this task runs is not started by the adding: see
    // IsRunning. Remove before the task goes.
    uint32_t GetNextParentTaskId();
    void AddNewParentTagTask(CParentTagTask* task);
    void RemoveParentTagTask(CParentTagTask* task);

    // Descriptors the task reads itself (a socket whose replies it waits
    // for): while a watch is armed the task waits in poll() on the
    // descriptor as well as for its queue, its timers and the time. Once the
    // descriptor is readable (or failed) the watch is disarmed and its
    // function runs on the task under both locks, after the work taken in
    // the same pass; it re-arms the watch (RearmWatch) when it wants more.
    // A task without armed watches waits on its condition variable as
    // before. Ids are never 0.
    uint64_t WatchReadable(int fd, std::function<void()> onReadable);
    // Any thread: arms the watch again (nothing when it was removed).
    void RearmWatch(uint64_t id);
    // Drops the watch; once this returned its function does not start again
    // (call it on the task, or while no callback runs, before the descriptor
    // closes).
    void RemoveWatch(uint64_t id);

    // Makes the thread look at its queue, its timers and the time again.
    void WakeUp();
    // A timer of this task is now due next at that time: the task looks at
    // its timers no later than then.
    void NoteTimerScheduled(CZVTimestamp const& next);

private:

    struct Scheduled {
        int64_t m_When;
        uint64_t m_Id;
        std::function<void()> m_Work;
    };

    struct Watch {
        int m_Fd;
        bool m_bArmed;
        std::function<void()> m_OnReadable;
    };

    void ThreadMain();
    // Under m_QueueMutex: true when the thread must look again (queue, due
    // timer or scheduled function, a step of the wall clock); waitTicks gets
    // the time to the earliest timer or function (Never: none).
    bool HasDueWork(int64_t& waitTicks);
    // Under m_QueueMutex: reads the clock; when the wall clock was set since
    // the last reading (it moved other than the monotonic one), marks the
    // timers for new slots from the time of day now. True on a step.
    bool ReadClock(CZVTimestamp& now, CZVTimestamp& monotonic);
    // Under m_QueueMutex, nothing due: waits in poll() on the armed watches
    // and the wake-up descriptor (unlocking meanwhile); the watches that
    // became readable are disarmed and added to ready.
    void PollWatches(std::unique_lock<std::mutex>& lock, bool busy, int64_t waitTicks, std::vector<uint64_t>& ready);
    bool HasArmedWatch() const;
    // Under m_QueueMutex: the thread is to look again; true when it waits in
    // poll() (WakeThread then also signals the wake-up descriptor).
    bool MarkWoken();
    // Wakes the thread waiting on its condition variable, or in poll().
    void WakeThread(bool inPoll);
    // Wakes the thread out of poll(); call when m_bPollWaiting was seen set.
    void SignalPoll();
    void RunReadyWatches(std::vector<uint64_t> const& ready);
    // Takes the scheduled functions due at the monotonic reading, in time
    // order.
    std::vector<std::function<void()>> TakeDueScheduled(CZVTimestamp const& monotonic);
    // Runs one pass under both locks: due timers, then what is queued.
    void RunPass(std::vector<uint64_t> const& readyWatches);
    static void FailRequest(TaskQueueReq* request);
    void AbortWhenConfigurationLockHeld(char const* operation) const;
    // Runs a timer or a function; an escaping exception is logged.
    void RunGuarded(char const* what, std::function<void()> const& work);

    CConfigurationLock& m_ConfigurationLock;
    std::string m_Name;
    CDriverTaskClock* m_pClock;
    std::function<void()> m_OnStart;
    std::function<void()> m_OnExit;
    COutputLog* m_pLog = nullptr;

    std::recursive_mutex m_TaskMutex;

    // Queue, timers and flags, under m_QueueMutex (a leaf lock).
    mutable std::mutex m_QueueMutex;
    // Posts signal it after releasing m_QueueMutex: the thread woken while
    // the poster still held the mutex would only block on it again, two
    // more thread switches per hand-off on a busy core.
    std::condition_variable m_Wake;
    std::deque<QueuedRequest> m_Requests;
    std::deque<std::function<void()>> m_Work;
    // In the order they were added; the index finds an entry's place, so a
    // task of many tags adds and removes timers in constant time.
    std::list<CTimerEntry*> m_Timers;
    std::unordered_map<CTimerEntry*, std::list<CTimerEntry*>::iterator> m_TimerIndex;
    // No timer is due before this (ticks): passes before it leave the timers
    // alone.
    int64_t m_EarliestTimer = CZVTimestamp::Never;
    // The clock's last readings, and the timers to be given
    // new slots after a step of the wall clock.
    int64_t m_LastWall = 0;
    int64_t m_LastMonotonic = 0;
    bool m_bRescheduleTimers = false;
    std::vector<CParentTagTask*> GetParentTagTasks() const;
    std::vector<CParentTagTask*> m_ParentTagTasks;
    uint32_t m_NextParentTaskId = 1;
    // One-shot functions by monotonic due time (ticks), then id.
    std::multimap<int64_t, Scheduled> m_Scheduled;
    uint64_t m_NextScheduledId = 1;
    bool m_bStarted = false;
    bool m_bRunning = false;
    bool m_bWoken = false;
    // Descriptor watches by id; the thread waits in poll() while any is
    // armed, and posts then wake it through m_WakeFd (an eventfd made with
    // the first watch).
    std::map<uint64_t, Watch> m_Watches;
    uint64_t m_NextWatchId = 1;
    int m_WakeFd = -1;
    bool m_bPollWaiting = false;

    std::thread m_Thread;
    std::thread::id m_ThreadId;
};
