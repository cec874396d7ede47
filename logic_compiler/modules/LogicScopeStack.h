#pragma once

// The name maps visible at one point of a parse or check, innermost last. A
// name resolves in the innermost map that holds it. Copies share the maps and
// the record of references to shared items: a module map's base scope points
// at the map's own record, and every stack of its compile is a copy of it.
//
// A module may have thousands of TYPE and VAR blocks, each a map of its own,
// so a look-up does not ask every map: the stack keeps one index of the names
// of those maps (CNamedItemIndex, for the maps marked IndexInScopeStacks),
// which the maps keep up to date as items come and go, and a look-up costs
// the same however many there are. A map may be on several stacks, or twice
// on one (an enumeration's values come with its type and with each variable
// of it). The few other maps (a unit's variables on top, the process-wide
// tables below, which compiles on other threads read at the same time) are
// asked directly, those inside the map the index found first.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CompileArena.h"
#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CCodeQueryNamedItems;
class CErrorLog;
class CGlobalNamespace;
class CNamedItemMap;
class CNamedItemRef;
class COutputLog;
class CSharedItemReferences;

// The names of the maps on one scope stack: for each name (without regard to
// the letter case of A to Z), the items of that name with the stack position
// of their map, innermost last.
class CNamedItemIndex {
public:
    struct Entry {
        unsigned m_Position;
        CNamedItem* m_pItem;
    };

    void Add(unsigned position, CNamedItem* item);
    void Remove(unsigned position, CNamedItem const* item);
    // The entry of the innermost map that has the name, or null.
    Entry const* Find(std::string const& name) const;

private:
    struct Hash {
        size_t operator()(std::string const& name) const;
    };
    struct Equal {
        bool operator()(std::string const& a, std::string const& b) const;
    };
    // On the arena current where the entries are made (a stack lives within
    // one compile), not one heap block per name.
    using EntryList = std::vector<Entry, CompileArenaAllocator<Entry>>;
    std::unordered_map<std::string, EntryList, Hash, Equal,
                       CompileArenaAllocator<std::pair<std::string const, EntryList>>>
        m_Names;
};

class LOGIC_COMPILER_API CLogicScopeStack {
public:
    CLogicScopeStack() = default;
    CLogicScopeStack(CLogicScopeStack const& other);
    CLogicScopeStack& operator=(CLogicScopeStack const& other);
    ~CLogicScopeStack();

    void PushScope(CNamedItemMap* map);
    void PopScope();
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

private:
    // The names of the maps this stack indexes (created on first use). The
    // maps hold it weakly: a stack may go before the maps it holds.
    std::shared_ptr<CNamedItemIndex> m_pIndex;
    // The positions of the maps asked directly, innermost last.
    std::vector<unsigned> m_Unindexed;
};
