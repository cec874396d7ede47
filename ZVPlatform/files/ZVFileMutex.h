#pragma once

// A lock shared between processes, named after a file path: every process that
// opens a mutex for the same path string gets the same named semaphore
// ("/zvsm" and the 8-digit FNV-1a hash of the path). The semaphore is created
// with the count 0 and is accessible to the creating user only.
#include <semaphore.h>

#include <cstdint>
#include <string>

#include "ZVError.h"
#include "ZVPlatformExport.h"

class ZVPLATFORM_API CZVFileMutex : public CZVError {
public:
    CZVFileMutex();
    // UnLock, then closes the semaphore (it stays in the system).
    ~CZVFileMutex();
    CZVFileMutex(CZVFileMutex const&) = delete;
    CZVFileMutex& operator=(CZVFileMutex const&) = delete;

    // Opens or creates the semaphore for path. True also when the platform
    // has no named semaphores (ENOSYS); other failures store errno.
    bool OpenFileMutex(std::string const& path);
    // Waits on the semaphore (when one is open) and marks it held.
    void Lock();
    // Posts the semaphore when held.
    void UnLock();

    // The semaphore name for a path: "/zvsm%08x" of the 32-bit FNV-1a hash.
    static std::string GetSemaphoreName(std::string const& path);

private:
    sem_t* m_pSemaphore;
    bool m_bHeld;
};
