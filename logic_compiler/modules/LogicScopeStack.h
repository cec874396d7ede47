#pragma once

// The name maps visible at one point of a parse or check, innermost last. A
// name resolves in the innermost map that holds it. Copies share the maps.
#include <string>
#include <vector>

#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CCodeQueryNamedItems;
class CErrorLog;
class CGlobalNamespace;
class CNamedItemMap;

class LOGIC_COMPILER_API CLogicScopeStack {
public:
    CLogicScopeStack() = default;

    void PushScope(CNamedItemMap* map) { m_Scopes.push_back(map); }
    void PopScope()
    {
        if (!m_Scopes.empty())
            m_Scopes.pop_back();
    }
    CNamedItem* FindNamedItem(std::string const& name) const;
    // The built-in types, then the standard functions.
    void AddBuiltInTypes();
    void AddReferencedTypesToGlobalNamespace(CErrorLog& log, CGlobalNamespace& space);
    void QueryNamesForAutoComplete(int kindMask, unsigned int build, CCodeQueryNamedItems& query) const;

    std::vector<CNamedItemMap*> const& GetScopes() const { return m_Scopes; }

protected:
    std::vector<CNamedItemMap*> m_Scopes;
};
