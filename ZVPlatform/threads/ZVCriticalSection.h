#pragma once

// Recursive mutex: the thread that holds it may enter again and must leave as
// often as it entered. It is a member of the object it protects; callers pair
// Enter and Leave around every access to the shared data.
#include <pthread.h>

#include "ZVPlatformExport.h"

class ZVPLATFORM_API CZVCriticalSection {
public:
    // Asserts when the mutex cannot be created: nothing could be protected.
    CZVCriticalSection();
    ~CZVCriticalSection();
    CZVCriticalSection(CZVCriticalSection const&) = delete;
    CZVCriticalSection& operator=(CZVCriticalSection const&) = delete;

    // Blocks until this thread holds the lock (at once when it holds it already).
    void Enter();
    // Undoes one Enter of this thread.
    void Leave();

private:
    pthread_mutex_t m_Mutex;
};
