/*
 * Keeps references to named items in a table keyed by the item's address, apart from the items
 * themselves. Items of a process-wide map can thus be referenced by a compilation without being
 * modified.
 */
#include "SharedItemReferences.h"

#include "GlobalNamespace.h"
#include "NamedItemMap.h"

void CSharedItemReferences::AddReference(CNamedItem const* item, CNamedItemRef* ref, bool flag)
{
    m_References[item].emplace_back(ref, flag);
}

void CSharedItemReferences::RemoveReference(CNamedItem const* item, CNamedItemRef const* ref)
{
    auto found = m_References.find(item);
    // An emptied list stays in the table, which is why HasReferences also tests for empty. A
    // reference added twice is removed completely.
    if (found != m_References.end())
        std::erase_if(found->second, [ref](std::pair<CNamedItemRef*, bool> const& r) { return r.first == ref; });
}

bool CSharedItemReferences::HasReferences(CNamedItem const* item) const
{
    auto found = m_References.find(item);
    return found != m_References.end() && !found->second.empty();
}

void CSharedItemReferences::GetReferencesTo(CNamedItem const* item, COutputLog& log) const
{
    auto found = m_References.find(item);
    if (found != m_References.end())
        CNamedItem::PrintReferenceLocations(found->second, log);
}

void CSharedItemReferences::BuildGlobalNamespaceFromReferencedTypes(CNamedItemMap const& map, CErrorLog& log,
                                                                    CGlobalNamespace& space, NamedItemType kind) const
{
    // Follows the order in which the items were added to the map, so the namespace is filled in a
    // repeatable order.
    for (CNamedItem* item : map.GetItems())
        if (item->GetNamedItemType() == kind && HasReferences(item))
            space.AddNamedItem(log, item);
}
