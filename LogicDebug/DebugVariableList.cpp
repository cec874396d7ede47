/*
 * Holds the variables of one scope in a case-insensitive map of raw pointers that the list owns:
 * Load fills the map, the destructor deletes what it holds, and a pointer from Find is valid only
 * while the list lives.
 */
#include "DebugVariableList.h"

#include <memory>

#include "BinaryInput.h"
#include "DebugVariable.h"
#include "InputBytesLeft.h"

CDebugVariableList::~CDebugVariableList()
{
    for (auto& entry : m_Vars)
        delete entry.second;
}

bool CDebugVariableList::Load(CBinaryInput& in, unsigned short version)
{
    if (in.IsEOF())
        return false;
    unsigned count = 0;
    in >> count;
    // A name takes at least one byte, the fixed fields 13 and a type record five.
    RequireInputBytes(in, uint64_t{count} * 19);
    for (unsigned i = 0; i < count; ++i) {
        std::string name;
        in >> name;
        auto variable = std::make_unique<CDebugVariable>();
        if (!variable->Load(in, version))
            return false;
        // When the name is already taken, nothing is released and the unique_ptr deletes the
        // second record at the end of this pass. Releasing only after an insertion keeps each
        // record with exactly one owner.
        if (m_Vars.emplace(std::move(name), variable.get()).second)
            variable.release();
    }
    return true;
}

void CDebugVariableList::ResolveTypeNames(CDebugTypeList const* types)
{
    for (auto& entry : m_Vars)
        entry.second->ResolveTypeNames(types);
}

CDebugVariable const* CDebugVariableList::Find(std::string const& name) const
{
    auto found = m_Vars.find(name);
    return found == m_Vars.end() ? nullptr : found->second;
}

void CDebugVariableList::PrintAll(CDebugEvaluationContext& context, CTextOutput& out) const
{
    for (auto const& entry : m_Vars)
        entry.second->DumpValues(context, entry.first, out);
}
