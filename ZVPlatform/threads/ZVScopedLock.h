#pragma once

// Scoped holders of the platform's locks: the lock is taken by the
// constructor and given back by the destructor, also when the scope is left
// by an exception. Use them wherever code between taking and giving back the
// lock can throw or return early.
//
//   CZVScopedLock lock(m_Lock);            // a CZVCriticalSection
//   CZVScopedReadLock read(m_FilesLock);   // anything with LockRead/UnLockRead
//   CZVScopedWriteLock write(table);       // anything with LockWrite/UnLockWrite
#include "ZVCriticalSection.h"
#include "ZVReaderWriterLock.h"

class CZVScopedLock {
public:
    explicit CZVScopedLock(CZVCriticalSection& section) : m_Section(section) { m_Section.Enter(); }
    ~CZVScopedLock() { m_Section.Leave(); }
    CZVScopedLock(CZVScopedLock const&) = delete;
    CZVScopedLock& operator=(CZVScopedLock const&) = delete;

private:
    CZVCriticalSection& m_Section;
};

// Shared hold of a CZVReaderWriterLock, or of an object that locks like one.
template <typename Lockable = CZVReaderWriterLock> class CZVScopedReadLock {
public:
    explicit CZVScopedReadLock(Lockable& lock) : m_Lock(lock) { m_Lock.LockRead(); }
    ~CZVScopedReadLock() { m_Lock.UnLockRead(); }
    CZVScopedReadLock(CZVScopedReadLock const&) = delete;
    CZVScopedReadLock& operator=(CZVScopedReadLock const&) = delete;

private:
    Lockable& m_Lock;
};

// Exclusive hold of a CZVReaderWriterLock, or of an object that locks like one.
template <typename Lockable = CZVReaderWriterLock> class CZVScopedWriteLock {
public:
    explicit CZVScopedWriteLock(Lockable& lock) : m_Lock(lock) { m_Lock.LockWrite(); }
    ~CZVScopedWriteLock() { m_Lock.UnLockWrite(); }
    CZVScopedWriteLock(CZVScopedWriteLock const&) = delete;
    CZVScopedWriteLock& operator=(CZVScopedWriteLock const&) = delete;

private:
    Lockable& m_Lock;
};
