/*
 * Gives expression evaluation its access to a program's stack and memory. The constructors all end
 * in the one taking global memory, and the machine form then adds the machine pointer, so a null
 * m_pMachine marks a context without a stack. Stack requests need the machine, while pointer
 * lookups prefer it and fall back to global memory.
 */
#include "DebugEvaluationContext.h"

#include "ClientAccessContext.h"
#include "DebugType.h"
#include "ErrorLog.h"
#include "LogicDebugModule.h"
#include "MemoryRef.h"
#include "Value.h"
#include "VirtualMachineExec.h"

namespace {

// Every write an evaluation makes is made on behalf of this client.
CClientAccessContext const g_DebugAccessContext("Debug", 0xFFFFFFFF);

} // namespace

CDebugEvaluationContext::CDebugEvaluationContext(CDebugInfo const* info, CVirtualMachineExec* machine)
    : CDebugEvaluationContext(info, machine, nullptr, true)
{
}

CDebugEvaluationContext::CDebugEvaluationContext(CDebugInfo const* info, CVirtualMachineGlobalMem* memory)
    : CDebugEvaluationContext(info, memory, nullptr, true)
{
}

CDebugEvaluationContext::CDebugEvaluationContext(CDebugInfo const* info, CVirtualMachineExec* machine,
                                                 CZVTimeZone const* zone, bool printMembersAsDeclaration)
    : CDebugEvaluationContext(info, static_cast<CVirtualMachineGlobalMem*>(machine), zone, printMembersAsDeclaration)
{
    // Set in the body because the delegated constructor leaves it null. m_pMemory already refers
    // to the same object through its base class.
    m_pMachine = machine;
}

CDebugEvaluationContext::CDebugEvaluationContext(CDebugInfo const* info, CVirtualMachineGlobalMem* memory,
                                                 CZVTimeZone const* zone, bool printMembersAsDeclaration)
    : m_pDebugInfo(info), m_pMachine(nullptr), m_pMemory(memory), m_pTimeZone(zone),
      m_PrintMembersAsDeclaration(printMembersAsDeclaration)
{
    m_Scopes.SetDebugInformation(info);
}

// Defined here, where DebugType.h is included, because destroying the unique_ptr elements needs
// the complete CDebugType.
CDebugEvaluationContext::~CDebugEvaluationContext() = default;

CDebugVariable const* CDebugEvaluationContext::FindVariable(std::string const& name) const
{
    return m_Scopes.FindVariable(name);
}

bool CDebugEvaluationContext::GetStackEntry(int index, CValue& value, CErrorLog& log) const
{
    // Without a machine there are no frames, so the call fails before the index matters.
    if (m_pMachine == nullptr) {
        log.LogError(g_LogicDebugModule, LD_MSG_NO_STACK_ACCESS);
        return false;
    }
    if (!m_pMachine->GetStackEntry(index, value)) {
        log.LogError(g_LogicDebugModule, LD_MSG_INVALID_STACK_INDEX, index);
        return false;
    }
    return true;
}

bool CDebugEvaluationContext::SetStackEntry(int index, CValue const& value, CErrorLog& log) const
{
    if (m_pMachine == nullptr) {
        log.LogError(g_LogicDebugModule, LD_MSG_NO_STACK_ACCESS);
        return false;
    }
    if (!m_pMachine->SetStackEntry(index, value)) {
        log.LogError(g_LogicDebugModule, LD_MSG_INVALID_STACK_INDEX, index);
        return false;
    }
    return true;
}

bool CDebugEvaluationContext::GetMemoryRefFromPointer(PointerValue const& pointer, unsigned size,
                                                      CMemoryRef& reference, CErrorLog& log) const
{
    // With a machine both pointers are set, so it must be tested first for its frames to be
    // reachable. Both calls report success as 0.
    if (m_pMachine != nullptr)
        return m_pMachine->GetPointerAddress(log, &pointer, size, reference) == 0;
    if (m_pMemory != nullptr)
        return m_pMemory->GetGlobalPointerAddress(log, ErrorLocationNull(), &pointer, size, reference) == 0;
    return false;
}

// Takes ownership of the type. Pointers to it that evaluation hands out become invalid when the
// context is destroyed.
void CDebugEvaluationContext::AddTemporaryType(CDebugType* type) { m_TemporaryTypes.emplace_back(type); }

CClientAccessContext const& CDebugEvaluationContext::GetAccessContext() { return g_DebugAccessContext; }
