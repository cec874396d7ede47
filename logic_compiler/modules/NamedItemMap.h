#pragma once

// The names of one scope: an ordered map from name (without regard to letter
// case) to item, plus the items in the order they were added. The map owns
// its items.
#include <list>
#include <map>
#include <string>

#include "LogicCompilerExport.h"
#include "NamedItem.h"
#include "StringCompareNoCase.h"

class CCodeQueryNamedItems;
class CErrorLog;
class CGlobalNamespace;
class CLogicScopeStack;

class LOGIC_COMPILER_API CNamedItemMap {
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
    void MarkShared() { m_bShared = true; }
    bool IsShared() const { return m_bShared; }
    std::list<CNamedItem*> const& GetItems() const { return m_Items; }

    void AddToScopeStack(CLogicScopeStack& stack);
    void RemoveFromScopeStack(CLogicScopeStack& stack);
    void QueryNamedItems(int kindMask, unsigned int build, CCodeQueryNamedItems& query) const;
    void ClearReferencesTo(bool flaggedOnly);
    void ClearNamedItemMap();

protected:
    std::map<std::string, CNamedItem*, CStringCompareNoCase> m_Map;
    std::list<CNamedItem*> m_Items;
    int m_EnumScopes = 0;
    bool m_bShared = false;
};
