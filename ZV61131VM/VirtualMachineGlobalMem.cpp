/*
 * Gives a logic run its time readings and turns pointers into references to memory outside the
 * interpreter's own frames. SetCurrentTimestamp stores the wall time and the timer reading
 * together, either from one given value or from a clock. GetGlobalPointerAddress picks the tags or
 * one of the two global blocks by the pointer's area, and logs a reason before it refuses.
 */
#include "VirtualMachineGlobalMem.h"

#include "DirectlyLocatedVariables.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "ZVMonotonicClock.h"
#include "ZVTimestamp.h"

long long CLogicClock::WallMS() const
{
    return CZVTimestamp::UTCNow().GetVMTimeMS();
}

long long CLogicClock::MonotonicMS() const
{
    return CZVMonotonicClock::Now().GetVMTimeMS();
}

// The offset is fixed once per clock object. If the first call reads monotonic 400 and wall 10000,
// it stores 9600; at monotonic 650 the result is 10250, even if the wall clock was set back
// meanwhile.
long long CLogicClock::TimerMS() const
{
    long long const monotonic = MonotonicMS();
    long long offset = m_AnchorOffset.load(std::memory_order_relaxed);
    if (offset == NotAnchored) {
        // Of two first readings racing, the first stored offset holds for both.
        long long const mine = WallMS() - monotonic;
        // A failed exchange loads the winner's offset into the local variable, so the losing
        // thread returns a time on the same scale.
        offset = m_AnchorOffset.compare_exchange_strong(offset, mine) ? mine : offset;
    }
    return monotonic + offset;
}

CLogicClock const& CLogicClock::System()
{
    // One shared object means one anchor, so timer readings of different runs stay comparable.
    static CLogicClock const clock;
    return clock;
}

CVirtualMachineGlobalMem::CVirtualMachineGlobalMem(CMemoryBlock* globalConstants, CMemoryBlock* globalData,
                                                   CDirectlyLocatedVariables const* tags)
    : m_pGlobalConstants(globalConstants), m_pGlobalData(globalData), m_pDirectlyLocatedVariables(tags),
      m_CurrentTimestampMS(0)
{
}

CVirtualMachineGlobalMem::~CVirtualMachineGlobalMem() = default;

void CVirtualMachineGlobalMem::SetCurrentTimestamp(long long const* ms)
{
    if (ms != nullptr) {
        m_CurrentTimestampMS = *ms;
        // A given time drives the timers too, so elapsed times follow the caller's values.
        m_TimerMS = *ms;
        return;
    }
    CLogicClock const& clock = m_pClock != nullptr ? *m_pClock : CLogicClock::System();
    m_CurrentTimestampMS = clock.WallMS();
    m_TimerMS = clock.TimerMS();
}

unsigned CVirtualMachineGlobalMem::GetGlobalPointerAddress(CErrorLog& log, ErrorLocation const& where,
                                                           PointerValue const* pointer, unsigned size,
                                                           CMemoryRef& out) const
{
    if (pointer == nullptr || pointer->m_Area == PointerValue::Null) {
        log.LogError(where, g_61131VMModule, ZVVM_MSG_NULL_POINTER_DEREFERENCE);
        return 2;
    }
    switch (pointer->m_Area) {
    case PointerValue::Tag:
        if (m_pDirectlyLocatedVariables == nullptr) {
            log.LogError(where, g_61131VMModule, ZVVM_MSG_NO_DIRECTLY_LOCATED_VARIABLES,
                         static_cast<unsigned>(pointer->m_Frame), static_cast<unsigned>(pointer->m_Offset));
            return 2;
        }
        if (!m_pDirectlyLocatedVariables->DeReferenceDirectlyLocatedVariableAddress(pointer, size, out)) {
            // The general message is logged only when the tags report that they logged none.
            if (!m_pDirectlyLocatedVariables->LogRefusedAddress(*pointer, log))
                log.LogError(where, g_61131VMModule, ZVVM_MSG_INVALID_DIRECTLY_LOCATED_ADDRESS,
                             static_cast<unsigned>(pointer->m_Frame), static_cast<unsigned>(pointer->m_Offset));
            return 2;
        }
        return 0;
    case PointerValue::Global:
    case PointerValue::GlobalConstant: {
        CMemoryBlock const* block = pointer->m_Area == PointerValue::Global ? m_pGlobalData : m_pGlobalConstants;
        // The reference is set before the bounds check, so out is meaningful only after status 0.
        out = CMemoryRef(block, pointer->m_Offset);
        if (!out.IsDataWithinBlock(0, size)) {
            char text[64];
            log.LogError(where, g_61131VMModule, ZVVM_MSG_ACCESS_VIOLATION, pointer->FormatPointerValue(text));
            return 2;
        }
        return 0;
    }
    default:
        log.LogError(where, g_61131VMModule, ZVVM_MSG_INVALID_ADDRESS_TYPE, static_cast<unsigned>(pointer->m_Area));
        return 2;
    }
}
