/*
 * Holds the items of one scope, both by name and in the order they were added, and owns them.
 * While the map is on a scope stack that indexes it, each name added or removed is passed on to
 * that stack's index. The map keeps weak pointers to those indexes, so a stack may go first. Names
 * leave the indexes before their items are deleted, since index entries point straight at the
 * items.
 */
#include "NamedItemMap.h"

#include <algorithm>

#include "ErrorLog.h"
#include "GlobalNamespace.h"
#include "LogicCompilerModule.h"
#include "LogicScopeStack.h"

CNamedItemMap::~CNamedItemMap() { ClearNamedItemMap(); }

void CNamedItemMap::MarkShared()
{
    m_bShared = true;
    // The containers are replaced only while both are empty, as assigning new ones would lose
    // their contents. Items added from now on are marked shared in AddItemToNameMap.
    if (m_Map.empty() && m_Items.empty()) {
        m_Map = NameMap(CStringCompareNoCase(), NameMap::allocator_type(nullptr));
        m_Items = ItemList(ItemList::allocator_type(nullptr));
    }
}

void CNamedItemMap::BuildGlobalNamespace(CErrorLog& log, CGlobalNamespace& space)
{
    for (CNamedItem* item : m_Items)
        space.AddNamedItem(log, item);
}

void CNamedItemMap::BuildGlobalNamespaceFromReferencedTypes(CErrorLog& log, CGlobalNamespace& space, NamedItemType kind)
{
    for (CNamedItem* item : m_Items)
        if (item->GetNamedItemType() == kind && item->HasReferences())
            space.AddNamedItem(log, item);
}

bool CNamedItemMap::AddItemToNameMap(CNamedItem* item)
{
    // The name map ignores letter case, so "Abc" is refused when "ABC" is present. On refusal
    // nothing has changed and the item still belongs to the caller.
    if (!m_Map.emplace(item->GetName(), item).second)
        return false;
    if (m_bShared)
        item->MarkShared();
    m_Items.push_back(item);
    if (!m_Indexes.empty())
        ForEachIndex([item](CNamedItemIndex& index, unsigned position) { index.Add(position, item); });
    return true;
}

bool CNamedItemMap::AddItemToNameMap(CErrorLog& log, CNamedItem* item)
{
    if (AddItemToNameMap(item))
        return true;
    // Both messages read the items, so they come before the delete. After a false result the
    // caller's pointer is dead, unlike with the overload that takes no log.
    CNamedItem const* existing = FindNamedItem(item->GetName());
    log.LogError(item->GetLocation(), g_LogicCompilerModule, LC_MSG_REDEFINITION, item->GetName().c_str());
    log.LogInformation(existing->GetLocation(), g_LogicCompilerModule, LC_MSG_SEE_DECLARATION,
                       existing->GetName().c_str());
    delete item;
    return false;
}

void CNamedItemMap::RemoveItemFromNameMap(CNamedItem* item)
{
    auto found = m_Map.find(item->GetName());
    // Another item may hold the same name; it keeps its entry. The removed item is not deleted and
    // is the caller's again.
    if (found != m_Map.end() && found->second == item) {
        m_Map.erase(found);
        if (!m_Indexes.empty())
            ForEachIndex([item](CNamedItemIndex& index, unsigned position) { index.Remove(position, item); });
    }
    m_Items.remove(item);
}

CNamedItem* CNamedItemMap::FindNamedItem(std::string const& name) const
{
    auto found = m_Map.find(name);
    return found == m_Map.end() ? nullptr : found->second;
}

// Calls f for each live index with the map's position in it. The locked pointer keeps the index
// alive during the call.
template <class F>
void CNamedItemMap::ForEachIndex(F const& f)
{
    for (auto it = m_Indexes.begin(); it != m_Indexes.end();) {
        if (std::shared_ptr<CNamedItemIndex> const index = it->m_pIndex.lock()) {
            f(*index, it->m_Position);
            ++it;
        } else {
            // That stack is gone.
            it = m_Indexes.erase(it);
        }
    }
}

void CNamedItemMap::JoinIndex(std::shared_ptr<CNamedItemIndex> const& index, unsigned position)
{
    // Forget the indexes of stacks that have gone or dropped theirs.
    m_Indexes.erase(std::remove_if(m_Indexes.begin(), m_Indexes.end(),
                                   [](IndexEntry const& entry) { return entry.m_pIndex.expired(); }),
                    m_Indexes.end());
    m_Indexes.push_back(IndexEntry{index, position});
    // Enters the names the map already has; later ones arrive through AddItemToNameMap. A map
    // pushed twice on one stack joins twice, at different positions.
    for (auto const& entry : m_Map)
        index->Add(position, entry.second);
}

void CNamedItemMap::LeaveIndex(CNamedItemIndex* index, unsigned position)
{
    for (auto it = m_Indexes.begin(); it != m_Indexes.end(); ++it) {
        // Both must match: the map may be at position 3 of two stacks, or at positions 3 and 5 of
        // one.
        if (it->m_Position != position || it->m_pIndex.lock().get() != index)
            continue;
        for (auto const& entry : m_Map)
            index->Remove(position, entry.second);
        m_Indexes.erase(it);
        return;
    }
}

void CNamedItemMap::ForgetNames()
{
    if (!m_Indexes.empty())
        for (auto const& entry : m_Map)
            ForEachIndex([&entry](CNamedItemIndex& index, unsigned position) { index.Remove(position, entry.second); });
    m_Map.clear();
}

void CNamedItemMap::AddToScopeStack(CLogicScopeStack& stack)
{
    // The map goes on first, so the scopes of its enumerated values lie above it. If its items add
    // 2 scopes, RemoveFromScopeStack pops 3. The count is that of the latest add, so a second add
    // before the removal would overwrite it.
    stack.PushScope(this);
    m_EnumScopes = 0;
    for (auto& entry : m_Map)
        m_EnumScopes += entry.second->AddEnumeratedValuesToScopeStack(stack);
}

void CNamedItemMap::RemoveFromScopeStack(CLogicScopeStack& stack)
{
    for (int i = 0; i < m_EnumScopes; ++i)
        stack.PopScope();
    stack.PopScope();
    m_EnumScopes = 0;
}

void CNamedItemMap::PopScopes(size_t count, CLogicScopeStack& stack)
{
    size_t const depth = stack.GetScopes().size();
    // Clamped so that the subtraction cannot wrap: at depth 10, a count of 3 leaves 7 scopes and a
    // count of 12 leaves none.
    stack.PopScopesTo(count < depth ? depth - count : 0);
}

void CNamedItemMap::QueryNamedItems(int kindMask, unsigned int build, CCodeQueryNamedItems& query) const
{
    for (auto const& entry : m_Map) {
        CNamedItem const* item = entry.second;
        int const kind = item->GetNamedItemType();
        // The mask has 32 bits, so kinds from 32 up share bit 31; an enumerated value (29) uses
        // its own bit.
        int const bit = kind >= 32 ? 31 : kind;
        if (item->SupportedOnVersion(build) && (static_cast<unsigned>(kindMask) & (1u << bit)) != 0)
            item->AddToCodeQueryInformation(query);
    }
}

void CNamedItemMap::ClearReferencesTo(bool flaggedOnly)
{
    for (CNamedItem* item : m_Items)
        item->ClearReferencesToThisItem(flaggedOnly);
}

void CNamedItemMap::ClearNamedItemMap()
{
    // Must come before the deletes, while the items that the indexes are asked to remove still
    // exist.
    ForgetNames();
    for (CNamedItem* item : m_Items)
        delete item;
    m_Items.clear();
}
