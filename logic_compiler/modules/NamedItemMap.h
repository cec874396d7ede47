#pragma once

// The names of one scope: an ordered map from name (without regard to letter
// case) to item, plus the items in the order they were added. The map owns
// its items.
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CompileArena.h"
#include "LogicCompilerExport.h"
#include "NamedItem.h"
#include "StringCompareNoCase.h"

class CCodeQueryNamedItems;
class CErrorLog;
class CGlobalNamespace;
class CLogicScopeStack;
class CNamedItemIndex;

class LOGIC_COMPILER_API CNamedItemMap : public CCompileArenaNode {
public:
    CNamedItemMap() = default;
    CNamedItemMap(CNamedItemMap const&) = delete;
    CNamedItemMap& operator=(CNamedItemMap const&) = delete;
    virtual ~CNamedItemMap();

    virtual void BuildGlobalNamespace(CErrorLog& log, CGlobalNamespace& space);
    virtual void BuildGlobalNamespaceFromReferencedTypes(CErrorLog& log, CGlobalNamespace& space, NamedItemType kind);

    // Adds the item when its name is new; false (item not taken) otherwise.
    bool AddItemToNameMap(CNamedItem* item);
    // As above; a duplicate logs 307 and 308 and the new item is deleted.
    bool AddItemToNameMap(CErrorLog& log, CNamedItem* item);
    void RemoveItemFromNameMap(CNamedItem* item);
    CNamedItem* FindNamedItem(std::string const& name) const;
    bool IsNameMapEmpty() const { return m_Map.empty(); }
    // A process-wide table: every item added from now on is marked shared
    // (CNamedItem::MarkShared), and the scope stack asks the compilation, not
    // the items, which of them were referenced.
    // Its name map and item list move to the heap (they outlive any compile's arena).
    void MarkShared();
    bool IsShared() const { return m_bShared; }
    // A map of which a scope stack may hold thousands (a module's TYPE and
    // VAR blocks, the values of their enumerations): the stack finds its
    // names through its index instead of asking each such map.
    void IndexInScopeStacks() { m_bIndexed = true; }
    bool IsIndexedInScopeStacks() const { return m_bIndexed && !m_bShared; }
    using ItemList = std::list<CNamedItem*, CompileArenaAllocator<CNamedItem*>>;
    ItemList const& GetItems() const { return m_Items; }

    // Enters the names in a scope stack's index at the map's position there;
    // the map keeps that index up to date until it leaves it.
    void JoinIndex(std::shared_ptr<CNamedItemIndex> const& index, unsigned position);
    // Takes the names out of that index, when the map is in it at that position.
    void LeaveIndex(CNamedItemIndex* index, unsigned position);

    void AddToScopeStack(CLogicScopeStack& stack);
    void RemoveFromScopeStack(CLogicScopeStack& stack);
    // Takes maps that AddToScopeStack pushed in this order (the last on top)
    // off the stack at once (CLogicScopeStack::PopScopesTo).
    template <class Maps>
    static void RemoveFromScopeStack(Maps const& maps, CLogicScopeStack& stack);
    void QueryNamedItems(int kindMask, unsigned int build, CCodeQueryNamedItems& query) const;
    void ClearReferencesTo(bool flaggedOnly);
    void ClearNamedItemMap();

protected:
    // Empties the name map, the items kept (the caller keeps or frees them).
    void ForgetNames();

    // On the arena current when the map was made, as the items are.
    using NameMap = std::map<std::string, CNamedItem*, CStringCompareNoCase,
                             CompileArenaAllocator<std::pair<std::string const, CNamedItem*>>>;
    NameMap m_Map;
    ItemList m_Items;
    int m_EnumScopes = 0;
    bool m_bShared = false;
    bool m_bIndexed = false;

private:
    static void PopScopes(size_t count, CLogicScopeStack& stack);

    // Calls f(index, position) for every live index that holds the names.
    template <class F>
    void ForEachIndex(F const& f);

    // The scope stack indexes that hold the names, with the map's position in each.
    struct IndexEntry {
        std::weak_ptr<CNamedItemIndex> m_pIndex;
        unsigned m_Position;
    };
    std::vector<IndexEntry> m_Indexes;
};

template <class Maps>
void CNamedItemMap::RemoveFromScopeStack(Maps const& maps, CLogicScopeStack& stack)
{
    size_t pushed = 0;
    for (CNamedItemMap* map : maps)
        pushed += 1 + static_cast<size_t>(map->m_EnumScopes);
    PopScopes(pushed, stack);
    for (CNamedItemMap* map : maps)
        map->m_EnumScopes = 0;
}
