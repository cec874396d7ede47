#pragma once

// The name maps visible at one point of a parse or check, innermost last. A
// name resolves in the innermost map that holds it. Copies share the maps and
// the record of references to shared items: a module map's base scope points
// at the map's own record, and every stack of its compile is a copy of it.
#include <string>
#include <vector>

#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CCodeQueryNamedItems;
class CErrorLog;
class CGlobalNamespace;
class CNamedItemMap;
class CNamedItemRef;
class COutputLog;
class CSharedItemReferences;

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
    // From the innermost map outwards, the built-in function block types that
    // this compilation referenced.
    void AddReferencedTypesToGlobalNamespace(CErrorLog& log, CGlobalNamespace& space);

    // Where references to items of the process-wide tables are recorded (not
    // owned; null: such references are not recorded, as in the checks that
    // build the tables themselves).
    void SetSharedReferences(CSharedItemReferences* references) { m_pSharedReferences = references; }
    // Records a reference that resolved to the item: in the item itself, or,
    // for a shared item, in this compilation's record.
    void AddReference(CNamedItem* item, CNamedItemRef* ref, bool flag);
    // Takes a recorded reference back, from the item or from this compilation's record.
    void RemoveReference(CNamedItem* item, CNamedItemRef const* ref);
    // The locations of the references to the item, as CNamedItem::GetReferencesTo.
    void GetReferencesTo(CNamedItem const* item, COutputLog& log) const;
    void QueryNamesForAutoComplete(int kindMask, unsigned int build, CCodeQueryNamedItems& query) const;

    std::vector<CNamedItemMap*> const& GetScopes() const { return m_Scopes; }

protected:
    std::vector<CNamedItemMap*> m_Scopes;
    CSharedItemReferences* m_pSharedReferences = nullptr;
};
