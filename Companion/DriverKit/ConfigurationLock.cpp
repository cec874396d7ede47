/*
 * Implements a lock that prefers writers with one mutex, one condition variable and a list of read
 * holds per thread. The lock calls first check what the calling thread already holds: nested holds
 * only change a counter, and just the outermost ones may wait. The condition variable serves
 * blocked lockers and WaitForState alike, so changes to the waiting counts are announced too.
 */
#include "ConfigurationLock.h"

#include <cstdio>
#include <cstdlib>

size_t CConfigurationLock::FindReader(std::thread::id thread) const
{
    size_t i = 0;
    while (i < m_Readers.size() && m_Readers[i].m_Thread != thread)
        ++i;
    return i;
}

void CConfigurationLock::LockRead()
{
    std::thread::id const me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The writer has no entry in m_Readers, so its reads are counted apart. Going on to the wait
    // below would block it on itself.
    if (m_Writing && m_Writer == me) {
        ++m_WriterReads;
        return;
    }
    if (size_t const held = FindReader(me); held < m_Readers.size()) {
        ++m_Readers[held].m_Holds;
        return;
    }
    ++m_WaitingReaders;
    m_Changed.notify_all();
    // A queued writer holds back new readers too. With one reader inside and one writer queued, a
    // second reader waits here until that writer has finished.
    m_Changed.wait(lock, [this] { return !m_Writing && m_WaitingWriters == 0; });
    --m_WaitingReaders;
    m_Readers.push_back({me, 1u});
    m_Changed.notify_all();
}

void CConfigurationLock::UnLockRead()
{
    std::thread::id const me = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Writing && m_Writer == me && m_WriterReads > 0) {
        --m_WriterReads;
        return;
    }
    size_t const held = FindReader(me);
    if (held == m_Readers.size()) {
        std::fprintf(stderr, "CConfigurationLock: read lock released by a thread that does not hold it\n");
        std::abort();
    }
    if (--m_Readers[held].m_Holds == 0) {
        m_Readers[held] = m_Readers.back();
        m_Readers.pop_back();
    }
    m_Changed.notify_all();
}

void CConfigurationLock::LockWrite()
{
    std::thread::id const me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Writing && m_Writer == me) {
        ++m_WriteDepth;
        return;
    }
    // Waiting could never end: the wait below needs m_Readers empty, and this thread's own entry
    // would keep it filled.
    if (FindReader(me) < m_Readers.size()) {
        std::fprintf(stderr, "CConfigurationLock: write lock asked for by a thread that holds the read lock\n");
        std::abort();
    }
    ++m_WaitingWriters;
    m_Changed.notify_all();
    m_Changed.wait(lock, [this] { return !m_Writing && m_Readers.empty(); });
    --m_WaitingWriters;
    m_Writing = true;
    m_Writer = me;
    m_WriteDepth = 1;
    m_WriterReads = 0;
    // Raised by the outermost take and again by the outermost release, so the count is odd during
    // a write and even otherwise.
    m_WriteCount.fetch_add(1, std::memory_order_acq_rel);
    m_Changed.notify_all();
}

void CConfigurationLock::UnLockWrite()
{
    std::thread::id const me = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Writing || m_Writer != me) {
        std::fprintf(stderr, "CConfigurationLock: write lock released by a thread that does not hold it\n");
        std::abort();
    }
    if (--m_WriteDepth > 0)
        return;
    // The change from writer to reader happens under one hold of m_Mutex, so no other writer gets
    // in between. Two leftover reads become one entry with m_Holds 2 and need two UnLockRead
    // calls.
    m_Writing = false;
    m_Writer = std::thread::id();
    m_WriteCount.fetch_add(1, std::memory_order_acq_rel);
    // Reads taken inside the write stay held: the writer now reads.
    if (m_WriterReads > 0)
        m_Readers.push_back({me, m_WriterReads});
    m_WriterReads = 0;
    m_Changed.notify_all();
}

bool CConfigurationLock::IsHeldByThisThread() const
{
    std::thread::id const me = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_Mutex);
    return (m_Writing && m_Writer == me) || FindReader(me) < m_Readers.size();
}

CConfigurationLock::State CConfigurationLock::StateLocked() const
{
    State state;
    state.m_ReadingThreads = static_cast<unsigned>(m_Readers.size());
    state.m_WaitingReaders = m_WaitingReaders;
    state.m_WaitingWriters = m_WaitingWriters;
    state.m_Writing = m_Writing;
    return state;
}

CConfigurationLock::State CConfigurationLock::GetState() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return StateLocked();
}

void CConfigurationLock::WaitForState(std::function<bool(State const&)> const& predicate) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The predicate must work from the State it is given; calling a method that locks m_Mutex,
    // such as GetState, would lock it twice.
    m_Changed.wait(lock, [&] { return predicate(StateLocked()); });
}
