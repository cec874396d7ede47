/*
 * Tests the recursive lock and the scoped holders with real threads. The lock must admit its owner
 * again, keep others out until every Enter has its Leave, and lose no update under load. The
 * holders must release when an exception unwinds them, which a second thread proves by taking the
 * locks afterwards.
 */
#include "ZVCriticalSection.h"
#include "ZVScopedLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ZVSyncTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(ZVCriticalSection, OwnerReentersAndOthersWaitForTheLastLeave)
{
    CZVCriticalSection lock;
    lock.Enter();
    lock.Enter(); // would deadlock with a non-recursive mutex

    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.Enter();
        entered = true;
        lock.Leave();
    });

    // Without this pause the flag could be false merely because the other thread had not run yet.
    ZVGiveTimeToBlock();
    EXPECT_FALSE(entered.load()) << "entered while the owner held the lock twice";
    lock.Leave();
    ZVGiveTimeToBlock();
    EXPECT_FALSE(entered.load()) << "entered after one Leave of two";
    lock.Leave();
    EXPECT_TRUE(ZVWaitUntil([&] { return entered.load(); }));
    other.join();
}

// Many threads updating unprotected data through nested Enter/Leave pairs:
// every update must survive.
TEST(ZVCriticalSection, StressNestedIncrementsAreNotLost)
{
    CZVCriticalSection lock;
    // Deliberately not atomic: only the lock protects it. The expected total is 2 * 4 * 200000 =
    // 1600000.
    long long counter = 0;
    constexpr int threads = 4;
    constexpr int rounds = 200000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                lock.Enter();
                ++counter;
                lock.Enter();
                ++counter;
                lock.Leave();
                lock.Leave();
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(counter, 2LL * threads * rounds);
}

// The scoped holders give the lock back when an exception leaves their scope:
// another thread then takes it.
TEST(ZVScopedLock, ExceptionLeavingTheScopeGivesTheLockBack)
{
    CZVCriticalSection section;
    CZVReaderWriterLock rw;
    try {
        CZVScopedLock held(section);
        CZVScopedReadLock read(rw);
        throw std::runtime_error("leaves the scope");
    } catch (std::runtime_error const&) {
    }
    try {
        // Relies on the first block having released its read lock on the same object.
        CZVScopedWriteLock write(rw);
        throw std::runtime_error("leaves the scope");
    } catch (std::runtime_error const&) {
    }
    std::atomic<bool> done{false};
    std::thread other([&] {
        // This must run on another thread, since the owner could re-enter a section that was never
        // given back.
        section.Enter();
        section.Leave();
        rw.LockWrite();
        rw.UnLockWrite();
        done = true;
    });
    EXPECT_TRUE(ZVWaitUntil([&] { return done.load(); }));
    other.join();
}

}  // namespace ZV_TEST_FILE_ID
