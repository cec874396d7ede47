#pragma once

// The PDU references of one PLC (or detector): each request takes the next
// 16-bit number, 0 following 65535.
#include <atomic>
#include <cstdint>

class TransactionAllocatorUint16 {
public:
    explicit TransactionAllocatorUint16(uint16_t last = 0) : m_Last(last) {}

    uint16_t GetNextTransaction() { return static_cast<uint16_t>(m_Last.fetch_add(1) + 1); }

private:
    std::atomic<uint16_t> m_Last;
};
