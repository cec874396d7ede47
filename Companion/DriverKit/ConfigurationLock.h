#pragma once

// The configuration reader/writer lock of the tag database and the driver
// kit. Unlike CZVReaderWriterLock it prefers writers, and it knows which
// thread holds what:
//
//   - a thread that does not hold the lock and asks to read waits while a
//     writer holds the lock or waits for it, so a stream of readers never
//     starves a writer;
//   - a thread that already holds the read lock takes it again at once, also
//     while a writer waits (it would otherwise wait for a writer that waits
//     for it);
//   - the thread that holds the write lock may take the read lock (and the
//     write lock) again; read holds it still has when it gives the write
//     lock back become ordinary read holds.
//
// A thread that holds only the read lock must not ask for the write lock:
// that can never be granted, and the process stops with a message.
//
// Lock order of the kit: configuration lock, then a task's mutex. Nothing
// waits for a driver task while it holds this lock.
#include "DriverKitExport.h"
#include "ZVScopedLock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class DRIVERKIT_API CConfigurationLock {
public:
    // What the lock looks like at one moment; for tests and status reports.
    struct State {
        unsigned m_ReadingThreads = 0;  // threads that hold the read lock
        unsigned m_WaitingReaders = 0;  // threads waiting for the read lock
        unsigned m_WaitingWriters = 0;  // threads waiting for the write lock
        bool m_Writing = false;         // a thread holds the write lock
    };

    CConfigurationLock() = default;
    CConfigurationLock(CConfigurationLock const&) = delete;
    CConfigurationLock& operator=(CConfigurationLock const&) = delete;

    void LockRead();
    void UnLockRead();
    void LockWrite();
    void UnLockWrite();

    // True when the calling thread holds the lock for reading or writing.
    bool IsHeldByThisThread() const;
    // Goes up whenever a writer takes the lock or gives it back. A reader
    // that holds the lock and finds the count it saw at an earlier hold
    // knows that the configuration has not changed since: what it worked
    // out from the configuration then (where a name leads) still holds.
    uint64_t GetWriteCount() const { return m_WriteCount.load(std::memory_order_acquire); }
    State GetState() const;
    // Blocks until the state satisfies the predicate; it is evaluated under
    // the lock's own mutex whenever the state changes.
    void WaitForState(std::function<bool(State const&)> const& predicate) const;

private:
    State StateLocked() const;

    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    // The read holds of one thread.
    struct ReaderHolds {
        std::thread::id m_Thread;
        unsigned m_Holds;
    };
    // The index of a thread's entry in m_Readers; its size when it has none.
    size_t FindReader(std::thread::id thread) const;

    // Read holds by thread; only threads with at least one hold are present.
    // A few threads read at once: a vector searched from the start keeps its
    // room, so taking and giving back a hold allocates nothing (a hash map
    // made and freed a node per hold, thousands of times a second under
    // OPC UA Reads).
    std::vector<ReaderHolds> m_Readers;
    unsigned m_WaitingReaders = 0;
    unsigned m_WaitingWriters = 0;
    bool m_Writing = false;
    std::thread::id m_Writer;
    unsigned m_WriteDepth = 0;
    // Read holds taken by the writer while it writes.
    unsigned m_WriterReads = 0;
    std::atomic<uint64_t> m_WriteCount{0};
};

// Scoped holds.
using CConfigurationReadLock = CZVScopedReadLock<CConfigurationLock>;
using CConfigurationWriteLock = CZVScopedWriteLock<CConfigurationLock>;
