#include "ZVWaitEvent.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ZVSyncTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Waiters in their own threads, counted as they pass; Release frees any that
// are still blocked so that a failing test ends cleanly.
struct Waiters {
    CZVWaitEvent& event;
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;

    Waiters(CZVWaitEvent& e, int count) : event(e)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] {
                event.WaitForEvent();
                ++passed;
            });
    }
    ~Waiters()
    {
        for (int i = passed.load(); i < static_cast<int>(threads.size()); ++i)
            event.SetEvent();
        for (auto& t : threads)
            t.join();
    }
};

void IgnoreSignal(int) {}

} // namespace

TEST(ZVWaitEvent, SignalsPostedBeforeWaitingAreKept)
{
    CZVWaitEvent event;
    event.SetEvent();
    event.SetEvent();
    Waiters waiters(event, 3);
    EXPECT_TRUE(ZVWaitUntil([&] { return waiters.passed.load() == 2; }));
    ZVGiveTimeToBlock();
    EXPECT_EQ(waiters.passed.load(), 2) << "a third wait passed on two signals";
}

TEST(ZVWaitEvent, EachSignalReleasesExactlyOneWaiter)
{
    CZVWaitEvent event;
    Waiters waiters(event, 2);
    ZVGiveTimeToBlock();
    EXPECT_EQ(waiters.passed.load(), 0);
    event.SetEvent();
    EXPECT_TRUE(ZVWaitUntil([&] { return waiters.passed.load() == 1; }));
    ZVGiveTimeToBlock();
    EXPECT_EQ(waiters.passed.load(), 1);
    event.SetEvent();
    EXPECT_TRUE(ZVWaitUntil([&] { return waiters.passed.load() == 2; }));
}

// A signal delivered to a waiting thread interrupts sem_wait; the waiter must
// go on waiting rather than pass without a SetEvent.
TEST(ZVWaitEvent, InterruptedWaitKeepsWaiting)
{
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = IgnoreSignal; // no SA_RESTART: sem_wait returns EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

    CZVWaitEvent event;
    {
        Waiters waiters(event, 1);
        ZVGiveTimeToBlock();
        for (int i = 0; i < 3; ++i) {
            pthread_kill(waiters.threads[0].native_handle(), SIGUSR2);
            ZVGiveTimeToBlock();
        }
        EXPECT_EQ(waiters.passed.load(), 0) << "a signal released the waiter";
        event.SetEvent();
        EXPECT_TRUE(ZVWaitUntil([&] { return waiters.passed.load() == 1; }));
    }
    sigaction(SIGUSR2, &previous, nullptr);
}

// Producers and consumers on several threads: every signal is taken exactly
// once, none is lost.
TEST(ZVWaitEvent, StressEverySignalIsTakenOnce)
{
    CZVWaitEvent event;
    constexpr int perThread = 20000;
    constexpr int pairs = 3;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < pairs; ++p) {
        threads.emplace_back([&] {
            for (int i = 0; i < perThread; ++i)
                event.SetEvent();
        });
        threads.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                event.WaitForEvent();
                ++taken;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(taken.load(), pairs * perThread);
    // Nothing left over: one more signal releases exactly one more wait.
    Waiters extra(event, 2);
    event.SetEvent();
    EXPECT_TRUE(ZVWaitUntil([&] { return extra.passed.load() == 1; }));
    ZVGiveTimeToBlock();
    EXPECT_EQ(extra.passed.load(), 1);
}

}  // namespace ZV_TEST_FILE_ID
