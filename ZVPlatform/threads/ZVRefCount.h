#pragma once

// Atomic 32-bit counter for reference counts and process-wide counters.
// Increment and Decrement use full barriers, so the holder whose Decrement
// returns 0 sees every write made by the other holders and may delete.
#include <atomic>
#include <cstdint>

#include "ZVPlatformExport.h"

class ZVPLATFORM_API CZVRefCount {
public:
    CZVRefCount() : m_Value(0) {}
    explicit CZVRefCount(long value) : m_Value(static_cast<int32_t>(value)) {}
    CZVRefCount(CZVRefCount const&) = delete;
    CZVRefCount& operator=(CZVRefCount const&) = delete;

    // Add / subtract one; return the new value.
    int32_t Increment() { return m_Value.fetch_add(1, std::memory_order_seq_cst) + 1; }
    int32_t Decrement() { return m_Value.fetch_sub(1, std::memory_order_seq_cst) - 1; }
    int32_t GetValue() const { return m_Value.load(std::memory_order_seq_cst); }

private:
    std::atomic<int32_t> m_Value;
};
