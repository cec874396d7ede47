#pragma once

// The memory every pointer of a logic run can reach besides the interpreter's
// own frames: the global data, the global constants, the host's tags, and the
// run's timestamp.
#include <cstdint>

#include "PointerValue.h"
#include "ZV61131VMExport.h"

class CDirectlyLocatedVariables;
class CErrorLog;
class CMemoryBlock;
class CMemoryRef;
class ErrorLocation;

class ZV61131VM_API CVirtualMachineGlobalMem {
public:
    // The blocks and the tags are not owned and must outlive this object.
    // tags may be null. Timestamp 0.
    CVirtualMachineGlobalMem(CMemoryBlock* globalConstants, CMemoryBlock* globalData,
                             CDirectlyLocatedVariables const* tags);
    virtual ~CVirtualMachineGlobalMem();

    // Non-null: the timestamp becomes *ms. Null: the present UTC time in logic
    // milliseconds (since 1601-01-01).
    void SetCurrentTimestamp(long long const* ms);

    // Resolves a Global, GlobalConstant or Tag pointer for an access of size
    // bytes into out: 0 done, 2 refused after logging at where (221 Null, 232
    // no tags, 233 unknown tag, 212 outside the block, 234 another area).
    unsigned GetGlobalPointerAddress(CErrorLog& log, ErrorLocation const& where, PointerValue const* pointer,
                                     unsigned size, CMemoryRef& out) const;

    CMemoryBlock* GetGlobalConstantData() const { return m_pGlobalConstants; }
    CMemoryBlock* GetGlobalData() const { return m_pGlobalData; }
    CDirectlyLocatedVariables const* GetDirectlyLocatedVariables() const { return m_pDirectlyLocatedVariables; }
    long long GetCurrentTimestampMS() const { return m_CurrentTimestampMS; }

protected:
    CMemoryBlock* m_pGlobalConstants;
    CMemoryBlock* m_pGlobalData;
    CDirectlyLocatedVariables const* m_pDirectlyLocatedVariables;
    int64_t m_CurrentTimestampMS;
};
