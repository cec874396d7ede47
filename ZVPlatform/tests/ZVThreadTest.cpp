#include "ZVThread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OutputLog.h"
#include "ZVSyncTestSupport.h"
#include "ZVMonotonicClock.h"
#include "ZVTimestamp.h"
#include "ZVWaitEvent.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// A worker that records its callbacks as "start", "E<byte>", "T" and "stop".
// Its behaviour is set before StartThread.
class RecordingThread : public CZVThread {
public:
    using CZVThread::CZVThread;

    bool m_StartResult = true;
    // Absolute earliest time-out; null uses the base class default.
    std::atomic<long long>* m_pEarliest = nullptr;
    // OnThreadTimeout returns false on this call (counting from 1); 0 never.
    int m_FalseOnTimeout = 0;
    // OnThreadStart waits for this before returning.
    CZVWaitEvent* m_pStartGate = nullptr;
    std::function<void(RecordingThread&, unsigned int)> m_OnEvent;

    pthread_t m_StartedOn{};
    COutputLog* m_LogSeenAtStart = nullptr;

    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Calls;
    }
    size_t CallCount() const
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Calls.size();
    }
    bool HasStopped() const { return m_Stopped.load(); }
    int Timeouts() const { return m_Timeouts.load(); }

    long long GetThreadEarliestTimeout(CZVTimestamp const& now) override
    {
        return m_pEarliest ? m_pEarliest->load() : CZVThread::GetThreadEarliestTimeout(now);
    }
    bool OnThreadStart() override
    {
        m_StartedOn = GetOSCurrentThreadId();
        m_LogSeenAtStart = m_pLog;
        Record("start");
        if (m_pStartGate)
            m_pStartGate->WaitForEvent();
        return m_StartResult;
    }
    bool OnThreadTimeout() override
    {
        int n = ++m_Timeouts;
        // Past time-outs come back at once; record only the first few.
        if (n <= 3)
            Record("T");
        return m_FalseOnTimeout == 0 || n < m_FalseOnTimeout;
    }
    void OnThreadEvent(unsigned int event) override
    {
        Record("E" + std::to_string(event));
        if (m_OnEvent)
            m_OnEvent(*this, event);
    }
    void OnThreadStop() override
    {
        Record("stop");
        m_Stopped = true;
    }

    void ResetStopped() { m_Stopped = false; }

private:
    void Record(std::string call)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Calls.push_back(std::move(call));
    }

    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    std::atomic<int> m_Timeouts{0};
    std::atomic<bool> m_Stopped{false};
};

// Counts the events it handles.
class CountingThread : public CZVThread {
public:
    std::atomic<int> m_Handled{0};
    void OnThreadEvent(unsigned int) override { ++m_Handled; }
};

using Calls = std::vector<std::string>;

void IgnoreSignal(int) {}

} // namespace

TEST(ZVThread, NeverStartedObjectRefusesStopAndIgnoresEvents)
{
    RecordingThread thread;
    EXPECT_FALSE(thread.IsThreadRunning());
    EXPECT_EQ(thread.GetDisplayThreadId(), 0);
    EXPECT_FALSE(thread.StopThread());
    thread.DoThreadEvent(1);
    thread.WaitThread();
    thread.StopThreadAndWait();
    EXPECT_TRUE(thread.Calls().empty());
}

TEST(ZVThread, LifecycleDisplayIdAndRestartWithFreshPipe)
{
    COutputLogNull constructorLog, startLog;
    RecordingThread thread(&constructorLog);

    ASSERT_TRUE(thread.StartThread(&startLog));
    EXPECT_TRUE(thread.IsThreadRunning());
    EXPECT_EQ(thread.GetDisplayThreadId(), 1);
    EXPECT_FALSE(thread.StartThread(&startLog)) << "second start while running";
    thread.DoThreadEvent(1);
    ASSERT_TRUE(ZVWaitUntil([&] { return thread.CallCount() == 2; }));
    EXPECT_TRUE(CZVThread::OSThreadIdEqual(thread.GetOSThreadId(), thread.m_StartedOn));
    EXPECT_FALSE(CZVThread::OSThreadIdEqual(CZVThread::GetOSCurrentThreadId(), thread.m_StartedOn));
    EXPECT_EQ(thread.m_LogSeenAtStart, &startLog);

    thread.StopThreadAndWait();
    EXPECT_FALSE(thread.IsThreadRunning());
    EXPECT_EQ(thread.GetDisplayThreadId(), 0);
    EXPECT_FALSE(thread.StopThread());

    ASSERT_TRUE(thread.StartThread(nullptr));
    EXPECT_EQ(thread.GetDisplayThreadId(), 1);
    thread.DoThreadEvent(2);
    ASSERT_TRUE(ZVWaitUntil([&] { return thread.CallCount() == 5; }));
    thread.StopThreadAndWait();
    EXPECT_EQ(thread.Calls(), (Calls{"start", "E1", "stop", "start", "E2", "stop"}));
    EXPECT_EQ(thread.GetDisplayThreadId(), 0);
}

// Only the low byte of an event travels; with the default earliest time-out
// the thread never times out.
TEST(ZVThread, EventsArriveInPostingOrderAsTheirLowByte)
{
    struct Case {
        unsigned int posted;
        char const* delivered;
    };
    Case const cases[] = {{0, "E0"}, {1, "E1"}, {254, "E254"}, {256, "E0"}, {0x1FE, "E254"}, {77, "E77"}};
    RecordingThread thread;
    ASSERT_TRUE(thread.StartThread(nullptr));
    Calls expected{"start"};
    for (auto const& c : cases) {
        thread.DoThreadEvent(c.posted);
        expected.push_back(c.delivered);
    }
    ASSERT_TRUE(ZVWaitUntil([&] { return thread.CallCount() == expected.size(); }));
    ZVGiveTimeToBlock();
    thread.StopThreadAndWait();
    expected.push_back("stop");
    EXPECT_EQ(thread.Calls(), expected);
    EXPECT_EQ(thread.Timeouts(), 0);
}

// The stop byte ends the loop; bytes behind it are never read, and the object
// counts as running until it is joined.
TEST(ZVThread, StopByteEndsLoopAndLaterBytesAreNotRead)
{
    for (unsigned int stop : {255u, 0x1FFu}) {
        SCOPED_TRACE(stop);
        RecordingThread thread;
        ASSERT_TRUE(thread.StartThread(nullptr));
        thread.DoThreadEvent(1);
        thread.DoThreadEvent(stop);
        thread.DoThreadEvent(2);
        ASSERT_TRUE(ZVWaitUntil([&] { return thread.HasStopped(); }));
        ZVGiveTimeToBlock();
        EXPECT_TRUE(thread.IsThreadRunning());
        EXPECT_TRUE(thread.StopThread()) << "the byte goes into a pipe nobody reads";
        thread.WaitThread();
        EXPECT_EQ(thread.Calls(), (Calls{"start", "E1", "stop"}));
    }
}

TEST(ZVThread, FailedStartSkipsTheLoopButStillStops)
{
    std::atomic<long long> due{0}; // a time-out that is already due
    RecordingThread thread;
    thread.m_StartResult = false;
    thread.m_pEarliest = &due;
    ASSERT_TRUE(thread.StartThread(nullptr));
    thread.DoThreadEvent(3);
    ASSERT_TRUE(ZVWaitUntil([&] { return thread.HasStopped(); }));
    ZVGiveTimeToBlock();
    thread.StopThreadAndWait();
    EXPECT_EQ(thread.Calls(), (Calls{"start", "stop"}));
    EXPECT_EQ(thread.Timeouts(), 0);
}

TEST(ZVThread, TimeoutFallsDueAtTheEarliestTime)
{
    constexpr int waitMs = 40;
    // Taken before the deadline, so a slow start on a busy machine cannot make
    // the measured wait look shorter than it was.
    auto started = std::chrono::steady_clock::now();
    CZVTimestamp deadline = CZVMonotonicClock::Now();
    deadline += CZVTimeInterval(waitMs * CZVTimeInterval::Millisecond);
    std::atomic<long long> earliest{deadline.GetValue()};
    RecordingThread thread;
    thread.m_pEarliest = &earliest;
    thread.m_FalseOnTimeout = 1;

    ASSERT_TRUE(thread.StartThread(nullptr));
    ASSERT_TRUE(ZVWaitUntil([&] { return thread.HasStopped(); }));
    auto elapsed = std::chrono::steady_clock::now() - started;
    thread.WaitThread();
    EXPECT_GE(elapsed, std::chrono::milliseconds(waitMs - 5));
    EXPECT_EQ(thread.Calls(), (Calls{"start", "T", "stop"}));
}

// A reported time-out in the past makes OnThreadTimeout run again and again
// without waiting, until it returns false.
TEST(ZVThread, PastTimeoutRepeatsWithoutWaiting)
{
    std::atomic<long long> past{0};
    RecordingThread thread;
    thread.m_pEarliest = &past;
    thread.m_FalseOnTimeout = 2000;
    ASSERT_TRUE(thread.StartThread(nullptr));
    EXPECT_TRUE(ZVWaitUntil([&] { return thread.HasStopped(); }));
    thread.StopThreadAndWait();
    EXPECT_EQ(thread.Timeouts(), 2000);
}

// Events already in the pipe are handled before a time-out that is due at the
// same time.
TEST(ZVThread, PendingEventsComeBeforeADueTimeout)
{
    std::atomic<long long> past{0};
    CZVWaitEvent gate;
    RecordingThread thread;
    thread.m_pEarliest = &past;
    thread.m_FalseOnTimeout = 1;
    thread.m_pStartGate = &gate;
    ASSERT_TRUE(thread.StartThread(nullptr));
    thread.DoThreadEvent(5);
    thread.DoThreadEvent(6);
    gate.SetEvent();
    ASSERT_TRUE(ZVWaitUntil([&] { return thread.HasStopped(); }));
    thread.WaitThread();
    EXPECT_EQ(thread.Calls(), (Calls{"start", "E5", "E6", "T", "stop"}));
}

// The earliest time-out is asked again on every pass: one moved earlier while
// the thread sleeps takes effect after the next event.
TEST(ZVThread, TimeoutMovedEarlierTakesEffectAfterTheNextEvent)
{
    std::atomic<long long> earliest{CZVTimestamp::Never};
    RecordingThread thread;
    thread.m_pEarliest = &earliest;
    thread.m_FalseOnTimeout = 1;
    ASSERT_TRUE(thread.StartThread(nullptr));
    ZVGiveTimeToBlock();
    EXPECT_EQ(thread.Timeouts(), 0);
    earliest = 0;
    thread.DoThreadEvent(9);
    ASSERT_TRUE(ZVWaitUntil([&] { return thread.HasStopped(); }));
    thread.WaitThread();
    EXPECT_EQ(thread.Calls(), (Calls{"start", "E9", "T", "stop"}));
}

TEST(ZVThread, WorkerPostsEventsToItself)
{
    RecordingThread thread;
    thread.m_OnEvent = [](RecordingThread& self, unsigned int event) {
        if (event == 1)
            self.DoThreadEvent(2);
        else if (event == 2)
            self.DoThreadEvent(CZVThread::StopEvent);
    };
    ASSERT_TRUE(thread.StartThread(nullptr));
    thread.DoThreadEvent(1);
    ASSERT_TRUE(ZVWaitUntil([&] { return thread.HasStopped(); }));
    thread.WaitThread();
    EXPECT_EQ(thread.Calls(), (Calls{"start", "E1", "E2", "stop"}));
}

// A signal handled on the worker interrupts its wait; the thread must carry
// on rather than end.
TEST(ZVThread, SignalDoesNotEndTheLoop)
{
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

    RecordingThread thread;
    ASSERT_TRUE(thread.StartThread(nullptr));
    for (int i = 0; i < 3; ++i) {
        ZVGiveTimeToBlock();
        pthread_kill(thread.GetOSThreadId(), SIGUSR2);
    }
    thread.DoThreadEvent(4);
    EXPECT_TRUE(ZVWaitUntil([&] { return thread.CallCount() >= 2; }));
    EXPECT_FALSE(thread.HasStopped());
    thread.StopThreadAndWait();
    EXPECT_EQ(thread.Calls(), (Calls{"start", "E4", "stop"}));
    sigaction(SIGUSR2, &previous, nullptr);
}

// Several posters at once: no event is lost and each poster's events arrive in
// its own order. Poster p posts p * 50 + k with k cycling through 0..49.
TEST(ZVThread, StressConcurrentPostersKeepTheirOrder)
{
    constexpr int posters = 4;
    constexpr int perPoster = 10000;
    int next[posters] = {};
    int received[posters] = {};
    int outOfOrder = 0;
    RecordingThread thread;
    std::atomic<int> total{0};
    thread.m_OnEvent = [&](RecordingThread&, unsigned int event) {
        int p = static_cast<int>(event) / 50, k = static_cast<int>(event) % 50;
        if (k != next[p])
            ++outOfOrder;
        next[p] = (k + 1) % 50;
        ++received[p];
        ++total;
    };
    ASSERT_TRUE(thread.StartThread(nullptr));
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([&thread, p] {
            for (int i = 0; i < perPoster; ++i)
                thread.DoThreadEvent(static_cast<unsigned int>(p * 50 + i % 50));
        });
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(ZVWaitUntil([&] { return total.load() == posters * perPoster; }));
    thread.StopThreadAndWait(); // joining makes the worker's counts visible here
    EXPECT_EQ(outOfOrder, 0);
    for (int p = 0; p < posters; ++p)
        EXPECT_EQ(received[p], perPoster) << "poster " << p;
}

// A post is queued only while the loop takes events, and says whether it was.
TEST(ZVThread, PostsReportWhetherTheLoopTakesThem)
{
    RecordingThread thread;
    EXPECT_FALSE(thread.DoThreadEvent(1)) << "never started";
    ASSERT_TRUE(thread.StartThread(nullptr));
    EXPECT_TRUE(thread.DoThreadEvent(2));
    EXPECT_TRUE(thread.StopThread());
    EXPECT_FALSE(thread.DoThreadEvent(3)) << "stopping";
    EXPECT_FALSE(thread.DoThreadEvent(CZVThread::StopEvent)) << "stopping";
    EXPECT_TRUE(thread.StopThread()) << "stopping already";
    thread.WaitThread();
    EXPECT_FALSE(thread.DoThreadEvent(4)) << "joined";
    EXPECT_FALSE(thread.StopThread()) << "joined";
    EXPECT_EQ(thread.Calls(), (Calls{"start", "E2", "stop"}));

    // A loop that ended by itself takes nothing more, however much is posted:
    // more than the pipe holds must not block the poster.
    std::atomic<long long> due{0};
    RecordingThread ended;
    ended.m_pEarliest = &due;
    ended.m_FalseOnTimeout = 1;
    ASSERT_TRUE(ended.StartThread(nullptr));
    ASSERT_TRUE(ZVWaitUntil([&] { return ended.HasStopped(); }));
    int queued = 0;
    for (int i = 0; i < 70000; ++i)
        queued += ended.DoThreadEvent(1) ? 1 : 0;
    EXPECT_EQ(queued, 0);
    EXPECT_TRUE(ended.StopThread());
    ended.WaitThread();
    EXPECT_EQ(ended.Calls(), (Calls{"start", "T", "stop"}));
}

// One thread posts in a bounded loop while another stops and joins the
// worker, round after round, the stop falling at a different point each time.
// Every post that reports it was queued is handled; no post writes to the
// closed pipe or to a descriptor that took its number, and none blocks on a
// pipe that nobody reads any more.
TEST(ZVThread, PostingWhileAnotherThreadStopsIsSafe)
{
    constexpr int rounds = 60;
    // More than a pipe holds: posts taken after the stop would fill it.
    constexpr int posts = 70000;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        CountingThread thread;
        ASSERT_TRUE(thread.StartThread(nullptr));
        std::atomic<int> attempted{0};
        int queued = 0;
        std::thread poster([&] {
            for (int i = 0; i < posts; ++i) {
                if (thread.DoThreadEvent(static_cast<unsigned int>(i % 255)))
                    ++queued;
                attempted.store(i + 1);
            }
        });
        int const stopAfter = round * 97 % 2000;
        while (attempted.load() < stopAfter)
            std::this_thread::yield();
        thread.StopThread();
        thread.WaitThread();
        // The descriptors the join freed are the next ones handed out.
        int reused[2];
        ASSERT_EQ(pipe2(reused, O_NONBLOCK | O_CLOEXEC), 0);
        poster.join();
        unsigned char byte;
        EXPECT_EQ(read(reused[0], &byte, 1), -1) << "a post wrote to a reused descriptor";
        close(reused[0]);
        close(reused[1]);
        EXPECT_EQ(thread.m_Handled.load(), queued);
        EXPECT_FALSE(thread.DoThreadEvent(1));
    }
}

TEST(ZVThread, SleepMilliseconds)
{
    struct Case {
        int ms;
        int atLeast, below;
    };
    // The upper bounds only catch a sleep that never ends (a negative time
    // taken as a huge one): a busy machine may hold any thread back a while.
    for (auto const& c : {Case{0, 0, 10000}, Case{-5, 0, 10000}, Case{30, 30, 10000}}) {
        auto started = std::chrono::steady_clock::now();
        CZVThread::SleepMilliseconds(c.ms);
        auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_GE(elapsed, std::chrono::milliseconds(c.atLeast)) << c.ms;
        EXPECT_LT(elapsed, std::chrono::milliseconds(c.below)) << c.ms;
    }
}

}  // namespace ZV_TEST_FILE_ID
