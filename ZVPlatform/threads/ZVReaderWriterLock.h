#pragma once

// Shared/exclusive lock. Readers may take the read lock again while they hold
// it, also while a writer waits (readers are preferred).
#include <pthread.h>

#include "ZVPlatformExport.h"

class ZVPLATFORM_API CZVReaderWriterLock {
public:
    CZVReaderWriterLock();
    ~CZVReaderWriterLock();
    CZVReaderWriterLock(CZVReaderWriterLock const&) = delete;
    CZVReaderWriterLock& operator=(CZVReaderWriterLock const&) = delete;

    // Shared lock; many readers at a time.
    void LockRead();
    void UnLockRead();
    // Exclusive lock; waits until no reader and no writer holds the lock.
    void LockWrite();
    void UnLockWrite();

private:
    pthread_rwlock_t m_Lock;
};
