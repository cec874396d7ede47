#pragma once

// What a variable expression is evaluated against: the debug information of
// one program and either a running virtual machine (stack variables and the
// Local and Temp areas of its frames are reachable) or the global memory of
// the loaded program (only the global, global-constant and tag areas). It
// holds the variable scopes (the program's globals at level 0), how
// composite values print, and the array slice types made while evaluating,
// which live until the context is destroyed.
//
// Built per evaluation task on the caller's thread; not thread-safe. Every
// write of an evaluation is made on behalf of the library's "Debug" client
// access context, which holds every right.
#include <memory>
#include <vector>

#include "DebugVariableScopeList.h"
#include "LogicDebugExport.h"

class CClientAccessContext;
class CDebugInfo;
class CDebugType;
class CDebugVariable;
class CErrorLog;
class CMemoryRef;
class CValue;
class CVirtualMachineExec;
class CVirtualMachineGlobalMem;
class CZVTimeZone;
struct PointerValue;

class LOGIC_DEBUG_API CDebugEvaluationContext {
public:
    // None of the arguments is owned; each must outlive the context.
    CDebugEvaluationContext(CDebugInfo const* info, CVirtualMachineExec* machine);
    CDebugEvaluationContext(CDebugInfo const* info, CVirtualMachineGlobalMem* memory);
    CDebugEvaluationContext(CDebugInfo const* info, CVirtualMachineExec* machine, CZVTimeZone const* zone,
                            bool printMembersAsDeclaration);
    CDebugEvaluationContext(CDebugInfo const* info, CVirtualMachineGlobalMem* memory, CZVTimeZone const* zone,
                            bool printMembersAsDeclaration);
    CDebugEvaluationContext(CDebugEvaluationContext const&) = delete;
    CDebugEvaluationContext& operator=(CDebugEvaluationContext const&) = delete;
    virtual ~CDebugEvaluationContext();

    CDebugVariable const* FindVariable(std::string const& name) const;
    // The stack entry at index relative to the machine's current frame.
    // Without a machine 102, beyond the stack 108; false then.
    bool GetStackEntry(int index, CValue& value, CErrorLog& log) const;
    bool SetStackEntry(int index, CValue const& value, CErrorLog& log) const;
    // The memory of size bytes the pointer designates; false after the
    // machine or the global memory has logged why not.
    bool GetMemoryRefFromPointer(PointerValue const& pointer, unsigned size, CMemoryRef& reference,
                                 CErrorLog& log) const;
    // Keeps a type made while evaluating until the context is destroyed.
    void AddTemporaryType(CDebugType* type);

    // The "Debug" access context, built when the library is loaded.
    static CClientAccessContext const& GetAccessContext();
    CZVTimeZone const* GetTimeZone() const { return m_pTimeZone; }
    bool GetPrintCompositeMembersAsDeclaration() const { return m_PrintMembersAsDeclaration; }
    CDebugInfo const* GetDebugInfo() const { return m_pDebugInfo; }
    CVirtualMachineExec* GetMachine() const { return m_pMachine; }
    // Where a caller adds the local variables of the running unit.
    DebugVariableScopeList& GetScopes() { return m_Scopes; }

private:
    CDebugInfo const* m_pDebugInfo;
    CVirtualMachineExec* m_pMachine;
    CVirtualMachineGlobalMem* m_pMemory;
    CZVTimeZone const* m_pTimeZone;
    bool m_PrintMembersAsDeclaration;
    DebugVariableScopeList m_Scopes;
    std::vector<std::unique_ptr<CDebugType>> m_TemporaryTypes;
};
