#pragma once

// Holds the configuration read lock on a thread of its own from construction
// (which returns once the lock is held) until destruction.
#include "ConfigurationLock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace driver_kit_testing {

class ReadLockHolder {
public:
    explicit ReadLockHolder(CConfigurationLock& lock)
        : m_Thread([this, &lock] {
              CConfigurationReadLock hold(lock);
              std::unique_lock<std::mutex> guard(m_Mutex);
              m_bHolding = true;
              m_Changed.notify_all();
              m_Changed.wait(guard, [this] { return m_bRelease; });
          })
    {
        std::unique_lock<std::mutex> guard(m_Mutex);
        m_Changed.wait(guard, [this] { return m_bHolding; });
    }
    ~ReadLockHolder()
    {
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_bRelease = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }
    ReadLockHolder(ReadLockHolder const&) = delete;
    ReadLockHolder& operator=(ReadLockHolder const&) = delete;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bHolding = false;
    bool m_bRelease = false;
    std::thread m_Thread;
};

} // namespace driver_kit_testing
