#pragma once

// The memory every pointer of a logic run can reach besides the interpreter's
// own frames: the global data, the global constants, the host's tags, and the
// run's timestamps.
#include <atomic>
#include <cstdint>

#include "PointerValue.h"
#include "ZV61131VMExport.h"

class CDirectlyLocatedVariables;
class CErrorLog;
class CMemoryBlock;
class CMemoryRef;
class ErrorLocation;

// Where a run without a given timestamp reads the time. WallMS is the date
// and time of day the logic reads; MonotonicMS goes on at the same pace
// whatever is done to the wall clock, and TimerMS built on it is what the
// timers and the steps measure their elapsed time with. Tests derive a clock
// they move.
class ZV61131VM_API CLogicClock {
public:
    virtual ~CLogicClock() = default;
    // Logic milliseconds since 1601-01-01 UTC.
    virtual long long WallMS() const;
    // Milliseconds from any start.
    virtual long long MonotonicMS() const;

    // The monotonic reading moved to the wall clock's value at this clock's
    // first reading: differences follow the monotonic clock, and a start time
    // a timer keeps in logic memory (saved with the program, or older than
    // this process) stays on the scale it always had.
    long long TimerMS() const;

    // The clock of the system, shared by every run.
    static CLogicClock const& System();

private:
    static constexpr long long NotAnchored = INT64_MIN;
    mutable std::atomic<long long> m_AnchorOffset {NotAnchored};
};

class ZV61131VM_API CVirtualMachineGlobalMem {
public:
    // The blocks and the tags are not owned and must outlive this object.
    // tags may be null. Timestamp 0.
    CVirtualMachineGlobalMem(CMemoryBlock* globalConstants, CMemoryBlock* globalData,
                             CDirectlyLocatedVariables const* tags);
    virtual ~CVirtualMachineGlobalMem();

    // Non-null: the timestamp and the timer reading become *ms. Null: the
    // clock's present UTC time in logic milliseconds (since 1601-01-01) and
    // its TimerMS.
    void SetCurrentTimestamp(long long const* ms);

    // The clock runs without a given timestamp read; null: the system's. Not
    // owned; it must outlive its use here.
    void SetClock(CLogicClock const* clock) { m_pClock = clock; }

    // Resolves a Global, GlobalConstant or Tag pointer for an access of size
    // bytes into out: 0 done, 2 refused after logging at where (221 Null, 232
    // no tags, 233 unknown tag, 212 outside the block, 234 another area).
    unsigned GetGlobalPointerAddress(CErrorLog& log, ErrorLocation const& where, PointerValue const* pointer,
                                     unsigned size, CMemoryRef& out) const;

    CMemoryBlock* GetGlobalConstantData() const { return m_pGlobalConstants; }
    CMemoryBlock* GetGlobalData() const { return m_pGlobalData; }
    CDirectlyLocatedVariables const* GetDirectlyLocatedVariables() const { return m_pDirectlyLocatedVariables; }
    // The run's date and time, for what the logic reads as a time of day.
    long long GetCurrentTimestampMS() const { return m_CurrentTimestampMS; }
    // The run's timer reading, for elapsed times only (timers, step times).
    long long GetTimerMS() const { return m_TimerMS; }

protected:
    CMemoryBlock* m_pGlobalConstants;
    CMemoryBlock* m_pGlobalData;
    CDirectlyLocatedVariables const* m_pDirectlyLocatedVariables;
    int64_t m_CurrentTimestampMS;
    int64_t m_TimerMS = 0;
    CLogicClock const* m_pClock = nullptr;
};
