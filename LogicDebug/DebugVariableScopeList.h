#pragma once

// The variables an expression can name: the global variables of a debug
// information at level 0 and lists of local variables at higher levels. A
// name at a higher level hides the same name (in any case) below it.
#include <map>
#include <string>

#include "DebugCompareNoCase.h"
#include "LogicDebugExport.h"

class CDebugInfo;
class CDebugVariable;
class CDebugVariableList;

class LOGIC_DEBUG_API DebugVariableScopeList {
public:
    DebugVariableScopeList() = default;

    // Empties the levels and enters the information's global variables at
    // level 0 (none when the information has none).
    void SetDebugInformation(CDebugInfo const* info);
    // Enters a list at a level (not owned); a level already present keeps
    // its list.
    void AddVariableList(int level, CDebugVariableList const* variables);
    void RemoveVariableList(int level);
    CDebugVariable const* FindVariable(std::string const& name) const;

private:
    void Rebuild();

    CDebugInfo const* m_pDebugInfo = nullptr;
    std::map<int, CDebugVariableList const*> m_Levels;
    std::map<std::string, CDebugVariable const*, CDebugCompareNoCase> m_Variables;
};
