#include "ConfigurationLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using State = CConfigurationLock::State;

// A reader that holds the lock while a writer waits takes it again at once;
// pthread's reader-preferring lock would do the same, a naive
// writer-preferring one would deadlock here.
TEST(ConfigurationLock, ReaderReentersWhileAWriterWaits)
{
    CConfigurationLock lock;
    lock.LockRead();
    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        lock.LockWrite();
        wrote = true;
        lock.UnLockWrite();
    });
    lock.WaitForState([](State const& s) { return s.m_WaitingWriters == 1; });
    lock.LockRead();
    EXPECT_FALSE(wrote.load());
    lock.UnLockRead();
    EXPECT_FALSE(wrote.load()) << "one hold is still there";
    lock.UnLockRead();
    writer.join();
    EXPECT_TRUE(wrote.load());
}

// A new reader waits behind a waiting writer, and the writer goes first.
TEST(ConfigurationLock, NewReaderWaitsBehindAWaitingWriter)
{
    CConfigurationLock lock;
    lock.LockRead();
    std::vector<char> order;
    std::mutex orderMutex;
    auto record = [&](char c) {
        std::lock_guard<std::mutex> guard(orderMutex);
        order.push_back(c);
    };
    std::thread writer([&] {
        lock.LockWrite();
        record('W');
        lock.UnLockWrite();
    });
    lock.WaitForState([](State const& s) { return s.m_WaitingWriters == 1; });
    std::thread reader([&] {
        lock.LockRead();
        record('R');
        lock.UnLockRead();
    });
    lock.WaitForState([](State const& s) { return s.m_WaitingReaders == 1; });
    lock.UnLockRead();
    writer.join();
    reader.join();
    EXPECT_EQ(order, (std::vector<char>{'W', 'R'}));
}

// Readers that keep overlapping so that the lock is never free for reading
// alone: a reader-preferring lock starves the writer for ever.
TEST(ConfigurationLock, ContinuousReadersDoNotStarveAWriter)
{
    CConfigurationLock lock;
    std::atomic<bool> stop{false};
    std::atomic<unsigned> readsAfterWrite{0};
    std::atomic<bool> written{false};
    auto reader = [&] {
        while (!stop) {
            lock.LockRead();
            if (written)
                ++readsAfterWrite;
            std::this_thread::yield();
            lock.UnLockRead();
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back(reader);
    lock.WaitForState([](State const& s) { return s.m_ReadingThreads > 0; });
    lock.LockWrite();
    written = true;
    lock.UnLockWrite();
    // The readers go on after the writer.
    while (readsAfterWrite.load() < 4)
        std::this_thread::yield();
    stop = true;
    for (auto& t : readers)
        t.join();
}

// The writer may read; reads it still holds when it stops writing keep the
// lock for reading, so a waiting writer does not get in between.
TEST(ConfigurationLock, WriterReadsAndKeepsItsReadHoldAfterWriting)
{
    CConfigurationLock lock;
    lock.LockWrite();
    lock.LockRead();
    lock.LockWrite();
    lock.UnLockWrite();
    EXPECT_TRUE(lock.GetState().m_Writing);
    lock.UnLockWrite();
    State const reading = lock.GetState();
    EXPECT_FALSE(reading.m_Writing);
    EXPECT_EQ(reading.m_ReadingThreads, 1u);
    EXPECT_TRUE(lock.IsHeldByThisThread());

    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        CConfigurationWriteLock hold(lock);
        wrote = true;
    });
    lock.WaitForState([](State const& s) { return s.m_WaitingWriters == 1; });
    EXPECT_FALSE(wrote.load());
    lock.UnLockRead();
    writer.join();
    EXPECT_TRUE(wrote.load());
    EXPECT_FALSE(lock.IsHeldByThisThread());
}

TEST(ConfigurationLockDeathTest, ReaderAskingToWriteStopsTheProcess)
{
    EXPECT_DEATH(
        {
            CConfigurationLock lock;
            lock.LockRead();
            lock.LockWrite();
        },
        "holds the read lock");
}

} // namespace ZV_TEST_FILE_ID
