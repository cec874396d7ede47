/*
 * Keeps the levels and, beside them, one flat name map rebuilt after each change of a level, so
 * that a lookup need not walk the levels.
 */
#include "DebugVariableScopeList.h"

#include "DebugInfo.h"
#include "DebugVariableList.h"

void DebugVariableScopeList::SetDebugInformation(CDebugInfo const* info)
{
    m_pDebugInfo = info;
    m_Levels.clear();
    if (info != nullptr && info->GetGlobalVariables() != nullptr)
        m_Levels.emplace(0, info->GetGlobalVariables());
    Rebuild();
}

void DebugVariableScopeList::AddVariableList(int level, CDebugVariableList const* variables)
{
    m_Levels.emplace(level, variables);
    Rebuild();
}

void DebugVariableScopeList::RemoveVariableList(int level)
{
    m_Levels.erase(level);
    Rebuild();
}

CDebugVariable const* DebugVariableScopeList::FindVariable(std::string const& name) const
{
    auto found = m_Variables.find(name);
    return found == m_Variables.end() ? nullptr : found->second;
}

void DebugVariableScopeList::Rebuild()
{
    m_Variables.clear();
    // Goes from the highest level down because emplace keeps the entry already there: with Count
    // at level 1 and COUNT at level 0, the one at level 1 stays.
    for (auto level = m_Levels.rbegin(); level != m_Levels.rend(); ++level)
        if (level->second != nullptr)
            for (auto const& entry : level->second->GetVars())
                m_Variables.emplace(entry.first, entry.second);
}
