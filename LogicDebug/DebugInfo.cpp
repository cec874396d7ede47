/*
 * Reads a debug image into three owned parts, the code information, the types and the global
 * variables, and answers lookups from them. Load empties the object, checks the leading mark and
 * leaves the rest to LoadParts, where the version decides which fields exist and in what order.
 * Variables and code information refer to types by name, so both are resolved once the type list
 * is there. Lookups test for an absent part and so also work on an empty object.
 */
#include "DebugInfo.h"

#include "BinaryInput.h"
#include "BuildIdentity.h"
#include "DebugCodeInfo.h"
#include "DebugCodeStackWalk.h"
#include "DebugExpr.h"
#include "DebugTypeList.h"
#include "DebugVariable.h"
#include "DebugVariableList.h"
#include "LogicParseContext.h"
#include "VirtualMachineExec.h"

CDebugInfo::CDebugInfo() = default;
// Defined here because the owned parts are only forward declared in the header, and deleting them
// needs their full types.
CDebugInfo::~CDebugInfo() = default;

void CDebugInfo::Clear()
{
    m_pCodeInfo.reset();
    m_pTypes.reset();
    m_pGlobalVariables.reset();
    m_GlobalDataSize = 0;
    m_GlobalConstantsSize = 0;
    m_LoadTime = CZVTimestamp();
}

bool CDebugInfo::Load(CBinaryInput& in)
{
    Clear();
    unsigned short mark = 0;
    in >> mark;
    if (mark == MarkBuildIdentity) {
        // The identity is local: it is read to check it and to move the stream on to the version.
        CBuildIdentity identity;
        if (!identity.LoadContent(in))
            return false;
    } else if (mark != MarkDebugImage) {
        return false;
    }
    if (!LoadParts(in))
        return false;
    // Set last, so after a failed load the time keeps the default that Clear gave it.
    m_LoadTime.SetUTC();
    return true;
}

bool CDebugInfo::LoadParts(CBinaryInput& in)
{
    unsigned short version = 0;
    in >> version;
    if (version < FirstVersion || version > LastVersion)
        return false;
    // Code information comes before the types up to version 6 and after the global sizes from
    // version 7, so exactly one of the two blocks runs.
    if (version < 7) {
        m_pCodeInfo = std::make_unique<DebugCodeInfo>();
        if (!m_pCodeInfo->LoadDebugCodeInfo(version, in))
            return false;
    }
    m_pTypes = std::make_unique<CDebugTypeList>();
    if (!m_pTypes->Load(in, version))
        return false;
    m_pGlobalVariables = std::make_unique<CDebugVariableList>();
    if (!m_pGlobalVariables->Load(in, version))
        return false;
    m_pGlobalVariables->ResolveTypeNames(m_pTypes.get());
    if (version >= 2 && version <= 5) {
        // The flag is not used but must be read, or the fields after it would be taken from the
        // wrong position.
        bool ignored = false;
        in >> ignored;
    }
    if (version >= 3)
        in >> m_GlobalDataSize >> m_GlobalConstantsSize;
    if (version >= 7) {
        m_pCodeInfo = std::make_unique<DebugCodeInfo>();
        if (!m_pCodeInfo->LoadDebugCodeInfo(version, in))
            return false;
    }
    m_pCodeInfo->ResolveTypeNames(m_pTypes.get());
    return true;
}

CDebugVariable const* CDebugInfo::FindVariable(std::string const& name) const
{
    return m_pGlobalVariables != nullptr ? m_pGlobalVariables->Find(name) : nullptr;
}

CDebugExpr* CDebugInfo::ParseExpression(CTextInput* text, COutputLog* log) const
{
    CLogicParseContext context(text, log);
    return CDebugExpr::ParseNewExpr(context);
}

bool CDebugInfo::FindSourceFileAndLineFromPCLocation(unsigned pc, std::string& module, int& line) const
{
    if (m_pCodeInfo != nullptr)
        return m_pCodeInfo->FindSourceFileAndLineFromPCLocation(pc, module, line);
    module = DebugCodeInfo::UnknownModule;
    line = 0;
    return false;
}

void CDebugInfo::AddPCLocationToStackWalk(unsigned pc, DebugCodeStackWalk& walk) const
{
    if (m_pCodeInfo != nullptr)
        m_pCodeInfo->AddPCLocationToStackWalk(pc, walk);
    else
        walk.AddEntry(pc, DebugCodeInfo::UnknownModule, 0);
}

void CDebugInfo::WalkCodeStack(CVirtualMachineExec const* machine, DebugCodeStackWalk& walk) const
{
    AddPCLocationToStackWalk(machine->GetCurrentPC(), walk);
    // The highest level is the innermost call: with 3 levels the order is 2, 1, 0.
    for (int level = machine->GetCodeStackSize() - 1; level >= 0; --level)
        AddPCLocationToStackWalk(machine->GetCodeStackReturnPC(level), walk);
}

void CDebugInfo::PrintAllGlobalVariables(CDebugEvaluationContext& context, CTextOutput& out) const
{
    if (m_pGlobalVariables != nullptr)
        m_pGlobalVariables->PrintAll(context, out);
}
