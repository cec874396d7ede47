#include "ZVReaderWriterLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ZVSyncTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(ZVReaderWriterLock, ReadersShareAndWriterExcludesThem)
{
    CZVReaderWriterLock lock;
    lock.LockRead();

    std::atomic<bool> otherReaderIn{false};
    std::thread reader([&] {
        lock.LockRead();
        otherReaderIn = true;
        lock.UnLockRead();
    });
    EXPECT_TRUE(ZVWaitUntil([&] { return otherReaderIn.load(); })) << "second reader blocked";
    reader.join();

    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        lock.LockWrite();
        writerIn = true;
        lock.UnLockWrite();
    });
    ZVGiveTimeToBlock();
    EXPECT_FALSE(writerIn.load()) << "writer entered while a reader held the lock";
    lock.UnLockRead();
    EXPECT_TRUE(ZVWaitUntil([&] { return writerIn.load(); }));
    writer.join();

    lock.LockWrite();
    std::atomic<bool> readerIn{false};
    std::thread lateReader([&] {
        lock.LockRead();
        readerIn = true;
        lock.UnLockRead();
    });
    ZVGiveTimeToBlock();
    EXPECT_FALSE(readerIn.load()) << "reader entered while the writer held the lock";
    lock.UnLockWrite();
    EXPECT_TRUE(ZVWaitUntil([&] { return readerIn.load(); }));
    lateReader.join();
}

// Code that holds the read lock calls helpers that take it again. That only
// works when a read lock is granted while a writer waits: otherwise the second
// LockRead queues behind the writer, which waits for the first.
TEST(ZVReaderWriterLock, ReadLockGrantedWhileWriterWaits)
{
    // Left allocated on failure: threads may still be blocked on it.
    auto* lock = new CZVReaderWriterLock;
    lock->LockRead();
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        lock->LockWrite();
        writerIn = true;
        lock->UnLockWrite();
    });
    ZVGiveTimeToBlock(); // the writer is now queued behind this reader

    std::atomic<bool> reentered{false};
    std::thread reentry([&] {
        // On another thread, so that a refusal shows as a failed wait rather
        // than a hung test.
        lock->LockRead();
        reentered = true;
        lock->UnLockRead();
    });
    bool ok = ZVWaitUntil([&] { return reentered.load(); });
    EXPECT_TRUE(ok) << "read lock refused while a writer waits";
    if (!ok) {
        reentry.detach();
        writer.detach();
        return;
    }
    reentry.join();
    EXPECT_FALSE(writerIn.load());
    lock->UnLockRead();
    writer.join();
    EXPECT_TRUE(writerIn.load());
    delete lock;
}

// Writers keep two values equal under the write lock; readers must never see
// them differ.
TEST(ZVReaderWriterLock, StressReadersNeverSeeHalfAWrite)
{
    CZVReaderWriterLock lock;
    long long a = 0, b = 0;
    std::atomic<long long> torn{0};
    std::vector<std::thread> threads;
    // A fixed number of reads: readers are preferred, so readers that never
    // stopped could keep the writers out.
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < 100000; ++i) {
                lock.LockRead();
                if (a != b)
                    ++torn;
                lock.UnLockRead();
            }
        });
    constexpr int writes = 50000;
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < writes; ++i) {
                lock.LockWrite();
                ++a;
                ++b;
                lock.UnLockWrite();
            }
        });
    for (auto& w : writers)
        w.join();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(a, 2LL * writes);
}

}  // namespace ZV_TEST_FILE_ID
