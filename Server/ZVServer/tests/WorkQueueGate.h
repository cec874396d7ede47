#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ClientReqTestWorkQueue.h"

namespace zvsvrtest {

// Holds each Test Work Queue request, in place of its sleep, until the test
// releases it (requests are told apart by the milliseconds they ask for).
// Declared after the server harness: on its way out it opens, so the
// work-queue thread can stop.
class WorkQueueGate {
public:
    WorkQueueGate()
    {
        CClientReqTestWorkQueue::SetHoldForTests([this](uint32_t ms) { Hold(ms); });
    }
    ~WorkQueueGate()
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_bOpen = true;
        }
        m_Changed.notify_all();
        // Waits for a hold under way to return.
        CClientReqTestWorkQueue::SetHoldForTests({});
    }
    WorkQueueGate(WorkQueueGate const&) = delete;
    WorkQueueGate& operator=(WorkQueueGate const&) = delete;

    bool WaitEntered(uint32_t ms)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(m_Entered.begin(), m_Entered.end(), ms) != m_Entered.end();
        });
    }
    void Release(uint32_t ms)
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Released.push_back(ms);
        }
        m_Changed.notify_all();
    }
    std::vector<uint32_t> Entered()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Entered;
    }
    int MostHeldAtOnce()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_MostHeld;
    }

private:
    void Hold(uint32_t ms)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Entered.push_back(ms);
        m_MostHeld = std::max(m_MostHeld, ++m_Held);
        m_Changed.notify_all();
        m_Changed.wait(lock, [&] {
            return m_bOpen || std::find(m_Released.begin(), m_Released.end(), ms) != m_Released.end();
        });
        --m_Held;
    }

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<uint32_t> m_Entered;
    std::vector<uint32_t> m_Released;
    int m_Held = 0;
    int m_MostHeld = 0;
    bool m_bOpen = false;
};

} // namespace zvsvrtest
