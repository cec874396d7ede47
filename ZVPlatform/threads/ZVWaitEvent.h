#pragma once

// Counting semaphore, count 0 at construction. Each SetEvent releases exactly
// one WaitForEvent; signals posted before anyone waits are kept.
#include <semaphore.h>

#include "ZVPlatformExport.h"

class ZVPLATFORM_API CZVWaitEvent {
public:
    CZVWaitEvent();
    ~CZVWaitEvent();
    CZVWaitEvent(CZVWaitEvent const&) = delete;
    CZVWaitEvent& operator=(CZVWaitEvent const&) = delete;

    // Adds one to the count.
    void SetEvent();
    // Waits for a positive count and takes one.
    void WaitForEvent();

private:
    sem_t m_Semaphore;
};
