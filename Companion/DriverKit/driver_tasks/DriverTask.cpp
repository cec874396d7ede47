#include "DriverTask.h"

#include "ConfigurationLock.h"
#include "DriverKitModule.h"
#include "DriverTaskClock.h"
#include "OutputLog.h"
#include "TaskQueueReq.h"
#include "TimerEntry.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <exception>

namespace {

// Longest wait for a timer on the system clock: the wall clock may be set,
// so the task looks at it again at least this often.
constexpr int64_t MaxRealTimeWaitTicks = CZVTimeInterval::Second;

// A difference between how far the wall clock and the monotonic clock moved
// beyond this is the wall clock being set, not the jitter of two readings.
constexpr int64_t WallClockStepTicks = CZVTimeInterval::Second;

// Passes in a row with work to do after which a task with descriptor
// watches looks at them without waiting.
constexpr int BusyPassesPerPoll = 4;

} // namespace

CDriverTask::CDriverTask(CConfigurationLock& configurationLock, std::string name, CDriverTaskClock* clock)
    : m_ConfigurationLock(configurationLock), m_Name(std::move(name)),
      m_pClock(clock != nullptr ? clock : &CDriverTaskClock::GetSystemClock())
{
    m_pClock->AddTask(this);
    // The readings a step of the wall clock is measured from: taken before
    // any timer of the task is scheduled.
    m_LastWall = m_pClock->Now().GetValue();
    m_LastMonotonic = m_pClock->MonotonicNow().GetValue();
}

CDriverTask::~CDriverTask()
{
    StopAndWait();
    for (CParentTagTask* task : GetParentTagTasks())
        task->OnDriverTaskDeleted();
    m_pClock->RemoveTask(this);
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    for (CTimerEntry* entry : m_Timers)
        entry->m_pTask = nullptr;
    if (m_WakeFd >= 0)
        close(m_WakeFd);
}

void CDriverTask::SetHooks(std::function<void()> onStart, std::function<void()> onExit)
{
    m_OnStart = std::move(onStart);
    m_OnExit = std::move(onExit);
}

bool CDriverTask::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        // A task stopped and waited for starts again (a database started
        // again after a stop runs its driver tasks anew).
        if (m_bStarted && (m_bRunning || m_Thread.joinable()))
            return false;
        m_bStarted = true;
        m_bRunning = true;
        m_ThreadId = std::thread::id();
        m_Thread = std::thread([this] { ThreadMain(); });
    }
    for (CParentTagTask* task : GetParentTagTasks())
        task->StartParentTagTask();
    return true;
}

void CDriverTask::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_bRunning = false;
        WakeThread(MarkWoken());
    }
    for (CParentTagTask* task : GetParentTagTasks())
        task->RequestStopParentTagTask();
}

std::vector<CParentTagTask*> CDriverTask::GetParentTagTasks() const
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    return m_ParentTagTasks;
}

uint32_t CDriverTask::GetNextParentTaskId()
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    return m_NextParentTaskId++;
}

void CDriverTask::AddNewParentTagTask(CParentTagTask* task)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    if (std::find(m_ParentTagTasks.begin(), m_ParentTagTasks.end(), task) == m_ParentTagTasks.end())
        m_ParentTagTasks.push_back(task);
}

void CDriverTask::RemoveParentTagTask(CParentTagTask* task)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    m_ParentTagTasks.erase(std::remove(m_ParentTagTasks.begin(), m_ParentTagTasks.end(), task),
                           m_ParentTagTasks.end());
}

void CDriverTask::AbortWhenConfigurationLockHeld(char const* operation) const
{
    if (m_ConfigurationLock.IsHeldByThisThread()) {
        std::fprintf(stderr, "CDriverTask '%s': %s while holding the configuration lock\n", m_Name.c_str(),
                     operation);
        std::abort();
    }
}

void CDriverTask::WaitForExit()
{
    if (!m_Thread.joinable())
        return;
    AbortWhenConfigurationLockHeld("waiting for the task to end");
    m_Thread.join();
    for (CParentTagTask* task : GetParentTagTasks())
        task->WaitForParentTagTaskExit();
}

void CDriverTask::StopAndWait()
{
    RequestStop();
    WaitForExit();
}

bool CDriverTask::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    return m_bRunning;
}

bool CDriverTask::IsOnTaskThread() const
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    return m_ThreadId == std::this_thread::get_id();
}

void CDriverTask::FailRequest(TaskQueueReq* request)
{
    request->CompleteWithError(TagCompletionNotRunning, g_DriverKitModule, DK_MSG_TASK_NOT_RUNNING);
}

bool CDriverTask::TryPostRequest(CDriverTaskRequestTarget* target, TaskQueueReq* request)
{
    bool poll;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        if (!m_bRunning)
            return false;
        request->AddRef();
        m_Requests.push_back({target, request});
        poll = MarkWoken();
    }
    WakeThread(poll);
    return true;
}

bool CDriverTask::TryPostRequests(std::vector<QueuedRequest> const& requests)
{
    bool poll;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        if (!m_bRunning)
            return false;
        for (QueuedRequest const& queued : requests) {
            queued.m_pRequest->AddRef();
            m_Requests.push_back(queued);
        }
        poll = MarkWoken();
    }
    WakeThread(poll);
    return true;
}

bool CDriverTask::PostRequest(CDriverTaskRequestTarget* target, TaskQueueReq* request)
{
    if (TryPostRequest(target, request))
        return true;
    FailRequest(request);
    return false;
}

void CDriverTask::DetachRequestTarget(CDriverTaskRequestTarget* target)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    for (QueuedRequest& queued : m_Requests)
        if (queued.m_pTarget == target)
            queued.m_pTarget = nullptr;
}

bool CDriverTask::Post(std::function<void()> work)
{
    bool poll;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        if (!m_bRunning)
            return false;
        m_Work.push_back(std::move(work));
        poll = MarkWoken();
    }
    WakeThread(poll);
    return true;
}

bool CDriverTask::RunOnTaskOrInline(std::function<void()> work)
{
    if (IsOnTaskThread()) {
        work();
        return true;
    }
    return Post(std::move(work));
}

void CDriverTask::RunAndWait(std::function<void()> const& work)
{
    if (IsOnTaskThread() || !IsRunning()) {
        work();
        return;
    }
    AbortWhenConfigurationLockHeld("waiting for a function on the task");
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    bool const posted = Post([&] {
        work();
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    if (!posted) {
        // The task stopped in between; it runs nothing more.
        work();
        return;
    }
    std::unique_lock<std::mutex> lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void CDriverTask::AddTimer(CTimerEntry* entry)
{
    bool running;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        if (m_TimerIndex.count(entry) != 0)
            return;
        m_TimerIndex[entry] = m_Timers.insert(m_Timers.end(), entry);
        entry->m_pTask = this;
        running = m_bRunning && m_ThreadId != std::thread::id();
    }
    entry->ScheduleNextTime();
    // Timers present at the start are started by the thread itself.
    if (running)
        RunOnTaskOrInline([entry] { entry->GetOwner()->OnStart(entry); });
}

void CDriverTask::RemoveTimer(CTimerEntry* entry)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    auto found = m_TimerIndex.find(entry);
    if (found != m_TimerIndex.end()) {
        m_Timers.erase(found->second);
        m_TimerIndex.erase(found);
        entry->m_pTask = nullptr;
    }
}

void CDriverTask::NoteTimerScheduled(CZVTimestamp const& next)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    m_EarliestTimer = std::min<int64_t>(m_EarliestTimer, next.GetValue());
    WakeThread(MarkWoken());
}

uint64_t CDriverTask::ScheduleAt(CZVTimestamp const& when, std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    uint64_t const id = m_NextScheduledId++;
    m_Scheduled.emplace(when.GetValue(), Scheduled{when.GetValue(), id, std::move(work)});
    WakeThread(MarkWoken());
    return id;
}

void CDriverTask::CancelScheduled(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    for (auto it = m_Scheduled.begin(); it != m_Scheduled.end(); ++it)
        if (it->second.m_Id == id) {
            m_Scheduled.erase(it);
            return;
        }
}

std::vector<std::function<void()>> CDriverTask::TakeDueScheduled(CZVTimestamp const& monotonic)
{
    std::vector<std::function<void()>> due;
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    while (!m_Scheduled.empty() && m_Scheduled.begin()->first <= monotonic.GetValue()) {
        due.push_back(std::move(m_Scheduled.begin()->second.m_Work));
        m_Scheduled.erase(m_Scheduled.begin());
    }
    return due;
}

void CDriverTask::WakeUp()
{
    bool poll;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        poll = MarkWoken();
    }
    WakeThread(poll);
}

bool CDriverTask::MarkWoken()
{
    m_bWoken = true;
    return m_bPollWaiting;
}

void CDriverTask::WakeThread(bool inPoll)
{
    m_Wake.notify_all();
    if (inPoll)
        SignalPoll();
}

void CDriverTask::SignalPoll()
{
    uint64_t const one = 1;
    ssize_t written;
    do
        written = write(m_WakeFd, &one, sizeof one);
    while (written < 0 && errno == EINTR);
    // EAGAIN: the counter is full, so the thread wakes anyway.
}

uint64_t CDriverTask::WatchReadable(int fd, std::function<void()> onReadable)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    if (m_WakeFd < 0) {
        m_WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_WakeFd < 0)
            return 0;
    }
    uint64_t const id = m_NextWatchId++;
    m_Watches.emplace(id, Watch{fd, true, std::move(onReadable)});
    // A thread waiting on its condition variable looks again and polls.
    WakeThread(MarkWoken());
    return id;
}

void CDriverTask::RearmWatch(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    auto found = m_Watches.find(id);
    if (found == m_Watches.end() || found->second.m_bArmed)
        return;
    found->second.m_bArmed = true;
    WakeThread(MarkWoken());
}

void CDriverTask::RemoveWatch(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    if (m_Watches.erase(id) == 0)
        return;
    // A thread in poll() on the descriptor lets go of it before it closes.
    if (m_bPollWaiting)
        SignalPoll();
}

bool CDriverTask::HasArmedWatch() const
{
    for (auto const& [id, watch] : m_Watches)
        if (watch.m_bArmed)
            return true;
    return false;
}

bool CDriverTask::ReadClock(CZVTimestamp& now, CZVTimestamp& monotonic)
{
    now = m_pClock->Now();
    monotonic = m_pClock->MonotonicNow();
    int64_t const wallMoved = now.GetValue() - m_LastWall;
    int64_t const monotonicMoved = monotonic.GetValue() - m_LastMonotonic;
    bool const stepped = std::abs(wallMoved - monotonicMoved) > WallClockStepTicks;
    m_LastWall = now.GetValue();
    m_LastMonotonic = monotonic.GetValue();
    if (stepped && !m_Timers.empty()) {
        // The timers' slots are times of day: after a step they are taken
        // again from the time of day now, or a clock set back by an hour
        // would hold every scan and flush for that hour.
        m_bRescheduleTimers = true;
        m_EarliestTimer = 0;
    }
    return stepped;
}

bool CDriverTask::HasDueWork(int64_t& waitTicks)
{
    if (!m_Requests.empty() || !m_Work.empty())
        return true;
    CZVTimestamp now;
    CZVTimestamp monotonic;
    ReadClock(now, monotonic);
    waitTicks = CZVTimestamp::Never;
    if (m_EarliestTimer != CZVTimestamp::Never)
        waitTicks = m_EarliestTimer - now.GetValue();
    if (!m_Scheduled.empty())
        waitTicks = std::min<int64_t>(waitTicks, m_Scheduled.begin()->first - monotonic.GetValue());
    return waitTicks <= 0;
}

void CDriverTask::PollWatches(std::unique_lock<std::mutex>& lock, bool busy, int64_t waitTicks,
                              std::vector<uint64_t>& ready)
{
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    fds.push_back({m_WakeFd, POLLIN, 0});
    for (auto const& [id, watch] : m_Watches)
        if (watch.m_bArmed) {
            fds.push_back({watch.m_Fd, POLLIN, 0});
            ids.push_back(id);
        }
    timespec wait {};
    timespec* timeout = &wait;
    if (!busy) {
        if (waitTicks == CZVTimestamp::Never) {
            timeout = nullptr;
        } else if (m_pClock->IsRealTime()) {
            int64_t const ticks = std::min<int64_t>(waitTicks, MaxRealTimeWaitTicks);
            wait.tv_sec = static_cast<time_t>(ticks / CZVTimeInterval::Second);
            wait.tv_nsec = static_cast<long>(ticks % CZVTimeInterval::Second) * 100;
        } else {
            // A test clock wakes the task when it moves.
            timeout = nullptr;
        }
        m_bWoken = false;
        m_bPollWaiting = true;
    }
    lock.unlock();
    int const count = ppoll(fds.data(), fds.size(), timeout, nullptr);
    lock.lock();
    m_bPollWaiting = false;
    if (count <= 0)
        return;
    if (fds[0].revents != 0) {
        uint64_t value;
        while (read(m_WakeFd, &value, sizeof value) < 0 && errno == EINTR) {
        }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        // Removed or replaced meanwhile: its descriptor may be another's now.
        auto found = m_Watches.find(ids[i - 1]);
        if (found == m_Watches.end() || !found->second.m_bArmed || found->second.m_Fd != fds[i].fd)
            continue;
        found->second.m_bArmed = false;
        ready.push_back(ids[i - 1]);
    }
}

void CDriverTask::RunReadyWatches(std::vector<uint64_t> const& ready)
{
    for (uint64_t id : ready) {
        std::function<void()> onReadable;
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            auto found = m_Watches.find(id);
            if (found == m_Watches.end())
                continue;
            onReadable = found->second.m_OnReadable;
        }
        RunGuarded("a descriptor watch", onReadable);
    }
}

void CDriverTask::RunGuarded(char const* what, std::function<void()> const& work)
{
    try {
        work();
    } catch (std::exception const& e) {
        if (m_pLog != nullptr)
            m_pLog->PrintError("Task '%s': %s ended with an exception: %s", m_Name.c_str(), what, e.what());
    } catch (...) {
        if (m_pLog != nullptr)
            m_pLog->PrintError("Task '%s': %s ended with an exception", m_Name.c_str(), what);
    }
}

void CDriverTask::ExecuteRequest(QueuedRequest const& queued)
{
    TaskQueueReq* request = queued.m_pRequest;
    if (queued.m_pTarget == nullptr) {
        FailRequest(request);
    } else {
        try {
            bool const done = queued.m_pTarget->ExecuteTaskRequest(*request);
            queued.m_pTarget->OnTaskCallbackComplete();
            if (done || !request->IsAssociated())
                request->Complete();
        } catch (std::exception const& e) {
            request->LogError(g_DriverKitModule, DK_MSG_REQUEST_EXCEPTION, request->GetTagFullName().c_str(),
                              e.what());
            request->Complete(TagCompletionFailed);
        } catch (...) {
            request->LogError(g_DriverKitModule, DK_MSG_REQUEST_EXCEPTION, request->GetTagFullName().c_str(),
                              "unknown exception");
            request->Complete(TagCompletionFailed);
        }
    }
    request->Release();
}

void CDriverTask::RunPass(std::vector<uint64_t> const& readyWatches)
{
    CConfigurationReadLock configuration(m_ConfigurationLock);
    std::lock_guard<std::recursive_mutex> task(m_TaskMutex);
    // The queue is taken only now, under both locks: a target detached
    // before (under the write lock, or the read lock and the task mutex) is
    // already marked in it.
    std::deque<QueuedRequest> requests;
    std::deque<std::function<void()>> work;
    std::vector<CTimerEntry*> timers;
    CZVTimestamp now;
    CZVTimestamp monotonic;
    bool running;
    bool reschedule = false;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        requests.swap(m_Requests);
        work.swap(m_Work);
        // Read after the queue was taken: the time is at least the one any
        // taken work was posted at.
        ReadClock(now, monotonic);
        running = m_bRunning;
        if (running && m_EarliestTimer <= now.GetValue()) {
            timers.assign(m_Timers.begin(), m_Timers.end());
            // Schedules noted while the timers run lower it again.
            m_EarliestTimer = CZVTimestamp::Never;
            reschedule = m_bRescheduleTimers;
            m_bRescheduleTimers = false;
        }
    }
    if (!timers.empty()) {
        int64_t earliest = CZVTimestamp::Never;
        for (CTimerEntry* entry : timers) {
            RunGuarded("a timer", [&] {
                if (reschedule)
                    entry->ScheduleNextTime(now);
                if (entry->ProcessDue(now))
                    if (auto* target = dynamic_cast<CDriverTaskRequestTarget*>(entry->GetOwner()))
                        target->OnTaskCallbackComplete();
            });
            earliest = std::min<int64_t>(earliest, entry->GetNextTime().GetValue());
        }
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_EarliestTimer = std::min(m_EarliestTimer, earliest);
    }
    // One-shot functions due by now run before what was queued, so that a
    // function posted after the clock moved sees them done.
    if (running)
        for (auto const& function : TakeDueScheduled(monotonic))
            RunGuarded("a scheduled function", function);
    for (QueuedRequest const& queued : requests) {
        if (running)
            ExecuteRequest(queued);
        else
            ExecuteRequest({nullptr, queued.m_pRequest});
    }
    for (auto const& function : work)
        RunGuarded("a function", function);
    // Input read now comes after everything posted before it was seen.
    if (running)
        RunReadyWatches(readyWatches);
}

void CDriverTask::ThreadMain()
{
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_ThreadId = std::this_thread::get_id();
    }
    {
        CConfigurationReadLock configuration(m_ConfigurationLock);
        std::lock_guard<std::recursive_mutex> task(m_TaskMutex);
        // The timers are read only under both locks: a tag deleted (and its
        // timer removed) before they were taken is not in the list.
        std::vector<CTimerEntry*> timers;
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            timers.assign(m_Timers.begin(), m_Timers.end());
        }
        for (CTimerEntry* entry : timers)
            RunGuarded("a timer's start", [&] { entry->GetOwner()->OnStart(entry); });
        if (m_OnStart)
            RunGuarded("the start hook", m_OnStart);
    }
    int busyPasses = 0;
    for (;;) {
        bool stopping = false;
        std::vector<uint64_t> ready;
        {
            std::unique_lock<std::mutex> lock(m_QueueMutex);
            for (;;) {
                if (!m_bRunning) {
                    stopping = true;
                    break;
                }
                int64_t waitTicks = CZVTimestamp::Never;
                bool const busy = HasDueWork(waitTicks);
                if (HasArmedWatch()) {
                    // A busy task looks at its descriptors every few passes
                    // (each look is a system call), so that it still takes
                    // its input; an idle one waits on them.
                    if (busy && ++busyPasses < BusyPassesPerPoll)
                        break;
                    busyPasses = 0;
                    PollWatches(lock, busy, waitTicks, ready);
                    if (busy || !ready.empty())
                        break;
                    continue;
                }
                if (busy)
                    break;
                m_bWoken = false;
                if (m_pClock->IsRealTime() && waitTicks != CZVTimestamp::Never) {
                    int64_t const ticks = std::min<int64_t>(waitTicks, MaxRealTimeWaitTicks);
                    m_Wake.wait_for(lock, std::chrono::microseconds((ticks + 9) / 10), [this] { return m_bWoken; });
                } else {
                    m_Wake.wait(lock, [this] { return m_bWoken; });
                }
            }
        }
        RunPass(ready);
        if (stopping)
            break;
    }
    // Posts are refused from now on; what was queued meanwhile is handled,
    // then the exit hook runs.
    CConfigurationReadLock configuration(m_ConfigurationLock);
    std::lock_guard<std::recursive_mutex> task(m_TaskMutex);
    for (;;) {
        std::deque<QueuedRequest> requests;
        std::deque<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            requests.swap(m_Requests);
            work.swap(m_Work);
        }
        if (requests.empty() && work.empty())
            break;
        for (QueuedRequest const& queued : requests)
            ExecuteRequest({nullptr, queued.m_pRequest});
        for (auto const& function : work)
            RunGuarded("a function", function);
    }
    if (m_OnExit)
        RunGuarded("the exit hook", m_OnExit);
}
