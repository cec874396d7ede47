#include "ZVReaderWriterLock.h"

#include "detail/ZVSyncFailure.h"

// Default attributes: glibc prefers readers, so a reader that takes the read
// lock again while a writer waits does not deadlock.
CZVReaderWriterLock::CZVReaderWriterLock()
{
    ZV_SYNC_CHECK(pthread_rwlock_init(&m_Lock, nullptr));
}

CZVReaderWriterLock::~CZVReaderWriterLock()
{
    pthread_rwlock_destroy(&m_Lock);
}

void CZVReaderWriterLock::LockRead()
{
    ZV_SYNC_CHECK(pthread_rwlock_rdlock(&m_Lock));
}

void CZVReaderWriterLock::UnLockRead()
{
    ZV_SYNC_CHECK(pthread_rwlock_unlock(&m_Lock));
}

void CZVReaderWriterLock::LockWrite()
{
    ZV_SYNC_CHECK(pthread_rwlock_wrlock(&m_Lock));
}

void CZVReaderWriterLock::UnLockWrite()
{
    ZV_SYNC_CHECK(pthread_rwlock_unlock(&m_Lock));
}
