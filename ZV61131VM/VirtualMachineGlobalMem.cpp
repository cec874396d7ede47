#include "VirtualMachineGlobalMem.h"

#include "DirectlyLocatedVariables.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "ZVTimestamp.h"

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
        return;
    }
    CZVTimestamp now;
    now.SetUTC();
    m_CurrentTimestampMS = now.GetVMTimeMS();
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
            if (!m_pDirectlyLocatedVariables->LogRefusedAddress(*pointer, log))
                log.LogError(where, g_61131VMModule, ZVVM_MSG_INVALID_DIRECTLY_LOCATED_ADDRESS,
                             static_cast<unsigned>(pointer->m_Frame), static_cast<unsigned>(pointer->m_Offset));
            return 2;
        }
        return 0;
    case PointerValue::Global:
    case PointerValue::GlobalConstant: {
        CMemoryBlock const* block = pointer->m_Area == PointerValue::Global ? m_pGlobalData : m_pGlobalConstants;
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
