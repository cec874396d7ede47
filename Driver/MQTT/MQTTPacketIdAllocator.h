#pragma once

// Packet identifiers of one MQTT session: 1, 2, ..., 0xFFFE, then 1 again.
// 0 is not a valid identifier and 0xFFFF is kept for the publish that closes
// a session, so that it can never collide with one still in flight.
// Writes take identifiers on the tag database's threads and subscriptions
// on the channel task: the counter is guarded.
#include <cstdint>
#include <mutex>

class MQTTPacketIdAllocator {
public:
    static constexpr uint16_t ShutdownIdentifier = 0xFFFF;

    uint16_t GetNextIdentifier()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Next == 0 || m_Next == ShutdownIdentifier)
            m_Next = 1;
        return m_Next++;
    }

private:
    std::mutex m_Mutex;
    uint16_t m_Next = 0;
};
