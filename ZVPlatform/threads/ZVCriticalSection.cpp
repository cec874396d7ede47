/*
 * Ties a pthread mutex to the lifetime of its object and passes the result of each lock and unlock
 * to ZV_SYNC_CHECK.
 */
#include "ZVCriticalSection.h"

#include "detail/ZVSyncFailure.h"

CZVCriticalSection::CZVCriticalSection()
{
    pthread_mutexattr_t attributes;
    int Result = pthread_mutexattr_init(&attributes);
    if (Result == 0) {
        // With the default type, a second Enter by the holding thread could deadlock.
        Result = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        if (Result == 0)
            Result = pthread_mutex_init(&m_Mutex, &attributes);
        // The mutex no longer needs the attributes; Result keeps the outcome of the earlier steps.
        pthread_mutexattr_destroy(&attributes);
    }
    // A lock that does not exist protects nothing: stop here, also in builds
    // without assertions.
    if (Result != 0)
        ZVSyncFailure(__FILE__, __LINE__, __PRETTY_FUNCTION__, "Assertion `Result == 0'", Result);
}

CZVCriticalSection::~CZVCriticalSection()
{
    pthread_mutex_destroy(&m_Mutex);
}

void CZVCriticalSection::Enter()
{
    ZV_SYNC_CHECK(pthread_mutex_lock(&m_Mutex));
}

void CZVCriticalSection::Leave()
{
    ZV_SYNC_CHECK(pthread_mutex_unlock(&m_Mutex));
}
