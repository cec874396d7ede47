#include "ZVWaitEvent.h"

#include <cerrno>

#include "detail/ZVSyncFailure.h"

CZVWaitEvent::CZVWaitEvent()
{
    if (sem_init(&m_Semaphore, 0, 0) != 0)
        ZVSyncFailure(__FILE__, __LINE__, __PRETTY_FUNCTION__, "sem_init", errno);
}

CZVWaitEvent::~CZVWaitEvent()
{
    sem_destroy(&m_Semaphore);
}

void CZVWaitEvent::SetEvent()
{
    if (sem_post(&m_Semaphore) != 0)
        ZVSyncFailure(__FILE__, __LINE__, __PRETTY_FUNCTION__, "sem_post", errno);
}

void CZVWaitEvent::WaitForEvent()
{
    // A signal handler interrupts sem_wait without taking a count; returning
    // then would let a waiter through that nobody released.
    while (sem_wait(&m_Semaphore) != 0) {
        if (errno != EINTR)
            ZVSyncFailure(__FILE__, __LINE__, __PRETTY_FUNCTION__, "sem_wait", errno);
    }
}
