#include "ConfigurationLock.h"
#include "DriverKitModule.h"
#include "DriverTask.h"
#include "DriverTaskReaper.h"
#include "OutputLog.h"
#include "ReadLockHolder.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TaskQueueReq.h"
#include "TestTaskClock.h"
#include "TimerEntry.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using driver_kit_testing::Completion;
using driver_kit_testing::RecordingCallback;

// A request target whose behaviour each case chooses.
class ScriptedTarget : public CDriverTaskRequestTarget {
public:
    explicit ScriptedTarget(std::function<bool(TaskQueueReq&)> run) : m_Run(std::move(run)) {}
    bool ExecuteTaskRequest(TaskQueueReq& request) override { return m_Run(request); }

private:
    std::function<bool(TaskQueueReq&)> m_Run;
};

CClientAccessContext WriterContext()
{
    return CClientAccessContext("Operator", CSecuritySettingsAccessRights::Refresh | CSecuritySettingsAccessRights::Write);
}

TaskQueueReqTagCommand* NewCommand(CTagRequestCallback& callback, uint32_t id, CClientAccessContext const& context,
                                   char const* command = "WriteValue")
{
    CValue const arguments[] = {CValue(42), CValue(true)};
    return new TaskQueueReqTagCommand(context, "Plant.Pump", command, 2, arguments, &callback,
                                      TagRequestCallbackArg{nullptr, id, 0});
}

// Exactly one completion per post, on the task thread, with the posted
// argument and the request's messages.
TEST(DriverTask, EachPostedRequestCompletesExactlyOnce)
{
    TaskQueueReqTagCommand* held = nullptr;
    struct Case {
        char const* m_What;
        CClientAccessContext m_Context;
        std::function<bool(TaskQueueReq&)> m_Run;
        bool m_DetachWhileQueued;
        uint8_t m_Code;
        char const* m_Message; // expected in the messages; null: none
    };
    Case const cases[] = {
        {"success", WriterContext(), [](TaskQueueReq&) { return true; }, false, TagCompletionSuccess, nullptr},
        {"failure logged by the tag", WriterContext(),
         [](TaskQueueReq& r) {
             r.LogError(g_DriverKitModule, DK_MSG_TAG_NOT_FOUND, "Plant.Valve");
             return true;
         },
         false, TagCompletionFailed, "Tag 'Plant.Valve', not found."},
        {"right check refused", CClientAccessContext("Viewer", CSecuritySettingsAccessRights::Refresh),
         [](TaskQueueReq& r) {
             auto& command = static_cast<TaskQueueReqTagCommand&>(r);
             command.SetUserRightsZone(1);
             EXPECT_FALSE(command.CheckUserRight(CSecuritySettingsAccessRights::Write));
             return true;
         },
         false, TagCompletionAccessDenied, "access rights to execute 'WriteValue'"},
        {"right check passed", WriterContext(),
         [](TaskQueueReq& r) {
             return static_cast<TaskQueueReqTagCommand&>(r).CheckUserRight(CSecuritySettingsAccessRights::Write);
         },
         false, TagCompletionSuccess, nullptr},
        {"tag deleted while queued", WriterContext(), [](TaskQueueReq&) { return true; }, true,
         TagCompletionNotRunning, "Tag 'Plant.Pump', task not running."},
        {"left open and not associated", WriterContext(), [](TaskQueueReq&) { return false; }, false,
         TagCompletionSuccess, nullptr},
        {"associated, completed later elsewhere", WriterContext(),
         [&](TaskQueueReq& r) {
             r.SetAssociated(true);
             r.AddRef();
             held = static_cast<TaskQueueReqTagCommand*>(&r);
             return false;
         },
         false, TagCompletionDeviceError, nullptr},
        {"exception", WriterContext(), [](TaskQueueReq&) -> bool { throw std::runtime_error("bad frame"); },
         false, TagCompletionFailed, "the request failed: bad frame"},
    };
    uint32_t id = 100;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        CConfigurationLock lock;
        CDriverTask task(lock, "Commands");
        ASSERT_TRUE(task.Start());
        RecordingCallback callback;
        ScriptedTarget target(c.m_Run);
        TaskQueueReqTagCommand* request = NewCommand(callback, ++id, c.m_Context);
        {
            // The write lock keeps the task from reaching the request.
            CConfigurationWriteLock hold(lock);
            EXPECT_TRUE(task.PostRequest(&target, request));
            if (c.m_DetachWhileQueued)
                task.DetachRequestTarget(&target);
        }
        request->Release();
        task.RunAndWait([] {});
        if (held != nullptr) {
            EXPECT_TRUE(callback.Completions().empty());
            std::thread([&] { EXPECT_TRUE(held->Complete(TagCompletionDeviceError)); }).join();
            EXPECT_FALSE(held->Complete(TagCompletionSuccess));
            held->Release();
            held = nullptr;
        }
        task.StopAndWait();
        std::vector<Completion> const completions = callback.Completions();
        ASSERT_EQ(completions.size(), 1u);
        Completion const& done = completions[0];
        EXPECT_EQ(done.m_Id, id);
        EXPECT_EQ(done.m_TagName, "Plant.Pump");
        EXPECT_EQ(done.m_Code, c.m_Code);
        EXPECT_NE(done.m_Thread, std::this_thread::get_id());
        EXPECT_TRUE(done.m_HadRequest);
        if (c.m_Message != nullptr)
            EXPECT_NE(done.m_Messages.find(c.m_Message), std::string::npos) << done.m_Messages;
        else
            EXPECT_EQ(done.m_Messages, "");
    }
}

// A task that was never started or has stopped refuses the request and
// completes it at once; requests still queued at the stop complete the same
// way.
TEST(DriverTask, RequestsForATaskThatDoesNotRunCompleteWithNotRunning)
{
    CConfigurationLock lock;
    RecordingCallback callback;
    ScriptedTarget target([](TaskQueueReq&) { return true; });
    {
        CDriverTask idle(lock, "Idle");
        TaskQueueReqTagCommand* request = NewCommand(callback, 1, WriterContext());
        EXPECT_FALSE(idle.PostRequest(&target, request));
        request->Release();
    }
    {
        CDriverTask task(lock, "Stopping");
        ASSERT_TRUE(task.Start());
        TaskQueueReqTagCommand* request = NewCommand(callback, 2, WriterContext());
        {
            CConfigurationWriteLock hold(lock);
            EXPECT_TRUE(task.PostRequest(&target, request));
            task.RequestStop();
        }
        request->Release();
        task.WaitForExit();
    }
    std::vector<Completion> const completions = callback.Completions();
    ASSERT_EQ(completions.size(), 2u);
    for (Completion const& done : completions) {
        EXPECT_EQ(done.m_Code, TagCompletionNotRunning);
        EXPECT_NE(done.m_Messages.find("task not running"), std::string::npos);
    }
}

// A request for a tag that does not exist is never queued; the requester
// still gets its one completion.
TEST(DriverTask, AnUnknownTagIsReportedAtOnce)
{
    RecordingCallback callback;
    TaskQueueReq::ReportFailureAtOnce(&callback, TagRequestCallbackArg{nullptr, 9, 0}, WriterContext(), "Plant.Nowhere",
                                      TagCompletionTagNotFound, g_DriverKitModule, DK_MSG_TAG_NOT_FOUND);
    std::vector<Completion> const completions = callback.Completions();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].m_Id, 9u);
    EXPECT_EQ(completions[0].m_Code, TagCompletionTagNotFound);
    EXPECT_EQ(completions[0].m_Messages, "Tag 'Plant.Nowhere', not found.\n");
    EXPECT_FALSE(completions[0].m_HadRequest);
}

TEST(DriverTask, TaskCommandArguments)
{
    RecordingCallback callback;
    TaskQueueReqTagCommand* request = NewCommand(callback, 1, WriterContext(), "writevalue");
    EXPECT_TRUE(request->IsFunction("WriteValue"));
    EXPECT_FALSE(request->IsFunction("WriteValueQuality"));
    bool flag = false;
    EXPECT_TRUE(request->GetInputArgAsBool(1, flag));
    EXPECT_TRUE(flag);
    std::string text;
    EXPECT_TRUE(request->GetInputArgAsString(0, text));
    EXPECT_EQ(text, "42");
    EXPECT_TRUE(request->ChangeInputArgType(0, ET_LREAL));
    EXPECT_EQ(request->GetInputArg(0)->GetType(), ET_LREAL);
    EXPECT_EQ(request->GetInputArg(2), nullptr);
    EXPECT_FALSE(request->GetInputArgAsBool(2, flag)) << "a missing argument is an error of the request";
    EXPECT_EQ(request->GetCompletionCode(), TagCompletionFailed);
    std::string messages;
    request->GetMessages().GetConsolidatedOutputLogText(messages);
    EXPECT_NE(messages.find("command 'writevalue': argument 3 is missing."), std::string::npos) << messages;
    request->SetOutputArg(CValue(7));
    CValue out;
    request->MoveOutputArg(out);
    EXPECT_EQ(out.GetType(), ET_DINT);
    request->Release();
}

TEST(DriverTask, RunAndWaitRunsOnTheTaskOrInlineWhenStopped)
{
    CConfigurationLock lock;
    CDriverTask task(lock, "Snapshots");
    bool onTask = false;
    task.RunAndWait([&] { onTask = task.IsOnTaskThread(); });
    EXPECT_FALSE(onTask) << "not started: inline";
    ASSERT_TRUE(task.Start());
    task.RunAndWait([&] { onTask = task.IsOnTaskThread() && lock.IsHeldByThisThread(); });
    EXPECT_TRUE(onTask);
    task.StopAndWait();
    task.RunAndWait([&] { onTask = task.IsOnTaskThread(); });
    EXPECT_FALSE(onTask) << "stopped: inline";
}

// Waiting for a task while holding the configuration lock can deadlock (the
// task may wait for the lock); it stops the process at once instead.
TEST(DriverTaskDeathTest, WaitingForATaskUnderTheConfigurationLockStopsTheProcess)
{
    auto waitUnderLock = [](bool join) {
        CConfigurationLock lock;
        CDriverTask task(lock, "Held");
        task.Start();
        CConfigurationReadLock hold(lock);
        if (join)
            task.StopAndWait();
        else
            task.RunAndWait([] {});
    };
    EXPECT_DEATH(waitUnderLock(true), "waiting for the task to end while holding the configuration lock");
    EXPECT_DEATH(waitUnderLock(false), "waiting for a function on the task while holding the configuration lock");
}

// Another thread reads the configuration for as long as the stop takes; the
// task still ends and runs its exit hook once.
TEST(DriverTask, StopCompletesWhileAnotherThreadHoldsTheReadLock)
{
    CConfigurationLock lock;
    std::atomic<int> exits{0};
    CDriverTask task(lock, "Exit");
    task.SetHooks(nullptr, [&] { ++exits; });
    ASSERT_TRUE(task.Start());
    {
        driver_kit_testing::ReadLockHolder reader(lock);
        task.StopAndWait();
        EXPECT_EQ(exits.load(), 1);
    }
}

// A configuration change deletes tasks whose next callback waits for the
// read lock: handing each to the reaper returns at once under the write lock
// (never joining there, however the reaper thread's timing falls), and the
// tasks end once the lock is free.
TEST(DriverTask, ReapedTasksEndAfterTheWriteLockIsReleased)
{
    constexpr int kTasks = 64;
    CConfigurationLock lock;
    std::atomic<int> exits{0};
    std::vector<std::unique_ptr<CDriverTask>> tasks;
    for (int i = 0; i < kTasks; ++i) {
        tasks.push_back(std::make_unique<CDriverTask>(lock, "Channel"));
        tasks.back()->SetHooks(nullptr, [&] { ++exits; });
        ASSERT_TRUE(tasks.back()->Start());
    }
    CDriverTaskReaper reaper;
    {
        CConfigurationWriteLock hold(lock);
        for (auto& task : tasks) {
            task->Post([] {});
            reaper.Reap(std::move(task));
        }
        EXPECT_EQ(exits.load(), 0);
    }
    reaper.WaitForAll();
    EXPECT_EQ(exits.load(), kTasks);
}

// Database threads call into a tag under the read lock and the task mutex,
// or under the write lock; the task's callbacks (timer, functions, requests)
// must never overlap them.
TEST(DriverTask, DatabaseCallsNeverOverlapTaskCallbacks)
{
    CConfigurationLock lock;
    CDriverTask task(lock, "Stress");
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> taskCalls{0};
    std::atomic<int> databaseCalls{0};
    // Each call stays inside for a short spin, the window in which another
    // would be seen. Not a yield: on a loaded machine each one waits out a
    // time slice, and the test's thousands of calls took over a minute.
    auto enterAndLeave = [&](std::atomic<int>& counter) {
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        auto const until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        while (std::chrono::steady_clock::now() < until) {
        }
        inside.fetch_sub(1);
        ++counter;
    };

    class CountingTimer : public CTimerBase {
    public:
        explicit CountingTimer(std::function<void()> f) : m_F(std::move(f)) {}
        void OnTimeout(CTimerEntry*, CZVTimestamp const&, int) override { m_F(); }
        std::function<void()> m_F;
    } timerOwner([&] { enterAndLeave(taskCalls); });
    CTimerEntry timer(&timerOwner);
    task.AddTimer(&timer);
    timer.ChangeTimerConfiguration(1, 0);
    RecordingCallback callback;
    ScriptedTarget target([&](TaskQueueReq&) {
        enterAndLeave(taskCalls);
        return true;
    });
    ASSERT_TRUE(task.Start());

    constexpr int Rounds = 2000;
    std::thread poster([&] {
        for (int i = 0; i < Rounds; ++i) {
            task.Post([&] { enterAndLeave(taskCalls); });
            TaskQueueReqTagCommand* request = NewCommand(callback, static_cast<uint32_t>(i), WriterContext());
            task.PostRequest(&target, request);
            request->Release();
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < Rounds; ++i) {
            CConfigurationReadLock hold(lock);
            std::lock_guard<std::recursive_mutex> taskLock(task.GetTaskMutex());
            enterAndLeave(databaseCalls);
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < Rounds / 10; ++i) {
            CConfigurationWriteLock hold(lock);
            enterAndLeave(databaseCalls);
        }
    });
    poster.join();
    reader.join();
    writer.join();
    // A stop drops what is still queued: let the task reach everything posted.
    task.RunAndWait([] {});
    task.StopAndWait();
    task.RemoveTimer(&timer);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GE(taskCalls.load(), 2 * Rounds);
    EXPECT_EQ(databaseCalls.load(), Rounds + Rounds / 10);
    EXPECT_EQ(callback.Completions().size(), static_cast<size_t>(Rounds));
}

// A watched descriptor: its function runs on the task under both locks once
// the descriptor is readable, not again until re-armed (although input is
// left), and not after its removal; posts and a test clock that moves still
// reach a task that waits on a descriptor.
TEST(DriverTask, AWatchedDescriptorRunsItsFunctionOncePerArming)
{
    CConfigurationLock lock;
    CTestTaskClock clock {CZVTimestamp(1000 * CZVTimeInterval::Second)};
    CDriverTask task(lock, "Watch", &clock);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::mutex mutex;
    std::condition_variable changed;
    int fired = 0;
    bool underLocks = true;
    uint64_t const id = task.WatchReadable(fds[0], [&] {
        char byte;
        EXPECT_EQ(read(fds[0], &byte, 1), 1);
        std::lock_guard<std::mutex> guard(mutex);
        ++fired;
        underLocks = underLocks && task.IsOnTaskThread() && lock.IsHeldByThisThread();
        changed.notify_all();
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(task.Start());
    auto waitFired = [&](int count) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return fired >= count; });
    };
    auto firedNow = [&] {
        task.RunAndWait([] {});
        task.RunAndWait([] {});
        std::lock_guard<std::mutex> guard(mutex);
        return fired;
    };

    EXPECT_EQ(firedNow(), 0) << "a post reaches a task that waits on the descriptor";
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    ASSERT_TRUE(waitFired(1));
    EXPECT_EQ(firedNow(), 1) << "disarmed, although a byte is left";
    task.RearmWatch(id);
    ASSERT_TRUE(waitFired(2));

    std::promise<void> scheduled;
    task.ScheduleAt(CZVTimestamp(clock.Now().GetValue() + CZVTimeInterval::Second), [&] { scheduled.set_value(); });
    task.RunAndWait([&] { task.RearmWatch(id); });
    clock.AdvanceMs(1000);
    EXPECT_EQ(scheduled.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    task.RunAndWait([&] { task.RemoveWatch(id); });
    ASSERT_EQ(write(fds[1], "c", 1), 1);
    EXPECT_EQ(firedNow(), 2) << "removed";
    task.StopAndWait();
    EXPECT_TRUE(underLocks);
    close(fds[0]);
    close(fds[1]);
}

// The wall clock set back or forward while a task runs (an operator or a time
// service setting it): the task's scan and flush timers come at their
// interval from the new time of day, and a function scheduled for a time-out
// comes when its wait is over, not an hour later.
TEST(DriverTask, TimersAndTimeOutsComeAtTheirIntervalAfterTheWallClockIsSet)
{
    class CountingTimer : public CTimerBase {
    public:
        std::mutex& m_Mutex;
        std::condition_variable& m_Changed;
        int m_Fired = 0;
        CountingTimer(std::mutex& mutex, std::condition_variable& changed) : m_Mutex(mutex), m_Changed(changed) {}
        void OnTimeout(CTimerEntry*, CZVTimestamp const&, int) override
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            ++m_Fired;
            m_Changed.notify_all();
        }
    };
    for (long long const stepMs : {-3600LL * 1000, 3600LL * 1000}) {
        SCOPED_TRACE(stepMs);
        CConfigurationLock lock;
        CTestTaskClock clock {CZVTimestamp(1000 * 3600 * CZVTimeInterval::Second)};
        CDriverTask task(lock, "Step", &clock);
        std::mutex mutex;
        std::condition_variable changed;
        CountingTimer scan(mutex, changed);
        CountingTimer flush(mutex, changed);
        CTimerEntry scanEntry(&scan);
        CTimerEntry flushEntry(&flush);
        scanEntry.ChangeTimerConfiguration(1000, 0);
        flushEntry.ChangeTimerConfiguration(10000, 0);
        task.AddTimer(&scanEntry);
        task.AddTimer(&flushEntry);
        ASSERT_TRUE(task.Start());
        bool timedOut = false;
        task.ScheduleAt(CZVTimestamp(clock.MonotonicNow().GetValue() + 2 * CZVTimeInterval::Second), [&] {
            std::lock_guard<std::mutex> guard(mutex);
            timedOut = true;
            changed.notify_all();
        });
        task.RunAndWait([] {});
        clock.StepWallMs(stepMs);
        task.RunAndWait([] {});
        auto waitFor = [&](std::function<bool()> const& seen) {
            std::unique_lock<std::mutex> guard(mutex);
            return changed.wait_for(guard, std::chrono::seconds(30), seen);
        };
        clock.AdvanceMs(1000);
        EXPECT_TRUE(waitFor([&] { return scan.m_Fired >= 1; })) << "the scan a second after the step";
        clock.AdvanceMs(1000);
        EXPECT_TRUE(waitFor([&] { return timedOut; })) << "the time-out two seconds after it was set";
        clock.AdvanceMs(8000);
        EXPECT_TRUE(waitFor([&] { return flush.m_Fired >= 1; })) << "the flush ten seconds after the step";
        task.StopAndWait();
        task.RemoveTimer(&scanEntry);
        task.RemoveTimer(&flushEntry);
    }
}

} // namespace ZV_TEST_FILE_ID
