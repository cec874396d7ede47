#pragma once

// The references one compilation made to items of the process-wide tables
// (the built-in types, the standard functions and function blocks). Those
// items are shared by every compilation in the process, on any thread, so
// they keep no record of their own: each module map keeps this one, reached
// through the scope stacks copied from its base scope. Used by one thread at
// a time, like the map that owns it.
#include <list>
#include <map>
#include <utility>

#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CErrorLog;
class CGlobalNamespace;
class CNamedItemMap;
class COutputLog;

class LOGIC_COMPILER_API CSharedItemReferences {
public:
    // Records a reference to a shared item; the reference is not owned.
    void AddReference(CNamedItem const* item, CNamedItemRef* ref, bool flag);
    // Takes back every record of that reference to the item.
    void RemoveReference(CNamedItem const* item, CNamedItemRef const* ref);
    bool HasReferences(CNamedItem const* item) const;
    // The locations of the recorded references to the item, as CNamedItem::GetReferencesTo.
    void GetReferencesTo(CNamedItem const* item, COutputLog& log) const;
    // Adds, in declaration order, the items of the shared map of that kind that
    // this compilation referenced.
    void BuildGlobalNamespaceFromReferencedTypes(CNamedItemMap const& map, CErrorLog& log, CGlobalNamespace& space,
                                                 NamedItemType kind) const;
    void Clear() { m_References.clear(); }

private:
    std::map<CNamedItem const*, CNamedItem::ReferenceList> m_References;
};
