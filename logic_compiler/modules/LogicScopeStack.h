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

// The names of the maps on one scope stack: for each name (without regard to
// the letter case of A to Z), the items of that name with the stack position
// of their map. One open-addressed table of entries (linear probing, at most
// half full): a look-up reads one or two adjacent cache lines of the table
// and the item found, where a table of nodes would also read a node and its
// list of entries, each somewhere else in a module's memory. A name rarely
// has more than one entry (an enumeration's values come with its type and
// with each variable of it; a block may redeclare an earlier block's name);
// those entries sit in the same run of the table.
class CNamedItemIndex {
public:
    struct Entry {
        unsigned m_Position;
        unsigned m_Hash;   // the low bits of the name's hash; an empty slot has no item
        CNamedItem* m_pItem;
    };

    CNamedItemIndex() = default;
    // An empty index on the table of one that went (TakeSlots).
    explicit CNamedItemIndex(std::vector<Entry>&& slots);

    void Add(unsigned position, CNamedItem* item);
    void Remove(unsigned position, CNamedItem const* item);
    // The entry of the innermost map that has the name, or null.
    Entry const* Find(std::string const& name) const;

    // The table, for the next index of the stack (this one is left empty).
    std::vector<Entry> TakeSlots();

private:
    static size_t Hash(char const* name);
    void Grow();

    // A power of two slots (none before the first name); m_Count of them used.
    std::vector<Entry> m_Slots;
    size_t m_Count = 0;
};

class LOGIC_COMPILER_API CLogicScopeStack {
public:
    CLogicScopeStack() = default;
    CLogicScopeStack(CLogicScopeStack const& other);
    CLogicScopeStack& operator=(CLogicScopeStack const& other);
    ~CLogicScopeStack();

    void PushScope(CNamedItemMap* map);
    void PopScope();
    // Pops every scope above the first depth ones. When no indexed map lies
    // below depth, the index goes whole (its maps find it gone) instead of
    // losing the names one by one: a module's thousands of blocks leave the
    // stack at the cost of a few.
    void PopScopesTo(size_t depth);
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
    // The table of the last index dropped whole, for the next one: the same
    // blocks are mostly pushed again, and a table of millions of slots is
    // cheaper cleared than allocated afresh.
    std::vector<CNamedItemIndex::Entry> m_SpareIndexSlots;
    // The positions of the maps asked directly, innermost last.
    std::vector<unsigned> m_Unindexed;
};
