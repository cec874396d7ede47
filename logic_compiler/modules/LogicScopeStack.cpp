/*
 * Finds names in a stack of nested scopes, where a higher position means further in. Maps that
 * allow it share one hash table, whose entries carry the position of their scope; the positions of
 * the others are listed in m_Unindexed and those maps are asked one by one. PushScope and PopScope
 * keep the scope list, the table and m_Unindexed in step, and FindNamedItem weighs both sources to
 * return the innermost match. References to shared items go to a separate record, so the items
 * themselves are not written.
 */
#include "LogicScopeStack.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "BuiltInStandardFunctions.h"
#include "BuiltInTypes.h"
#include "NamedItemMap.h"
#include "SharedItemReferences.h"
#include "StringCompareNoCase.h"

namespace {

// Find compares hashes before names, so names that the case-blind comparison takes as equal must
// fold to the same bytes here.
unsigned char FoldNameCharacter(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

} // namespace

size_t CNamedItemIndex::Hash(char const* name)
{
    // FNV-1a over the folded bytes up to the first NUL, as the comparison reads them.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char const* p = name; *p != 0; ++p) {
        hash ^= FoldNameCharacter(static_cast<unsigned char>(*p));
        hash *= 0x100000001b3ULL;
    }
    // Slots are chosen by the low bits of the hash, so higher bits are mixed into them.
    return static_cast<size_t>(hash ^ (hash >> 29));
}

// Takes over a used table to save an allocation. Its size must be zero or a power of two, and the
// old entries have to be wiped because TakeSlots leaves them in place. A null item marks a free
// slot.
CNamedItemIndex::CNamedItemIndex(std::vector<Entry>&& slots) : m_Slots(std::move(slots))
{
    std::fill(m_Slots.begin(), m_Slots.end(), Entry{0, 0, nullptr});
}

std::vector<CNamedItemIndex::Entry> CNamedItemIndex::TakeSlots()
{
    // With a count of zero, Find and Remove return before they derive a mask from the table, which
    // is empty after the move.
    m_Count = 0;
    return std::move(m_Slots);
}

void CNamedItemIndex::Grow()
{
    // Starting at 64 and doubling keeps the size a power of two, as the masks require. The larger
    // table is built under the name old and swapped in, after which old holds the previous
    // entries.
    std::vector<Entry> old(m_Slots.empty() ? 64 : m_Slots.size() * 2, Entry{0, 0, nullptr});
    old.swap(m_Slots);
    size_t const mask = m_Slots.size() - 1;
    for (Entry const& entry : old) {
        if (entry.m_pItem == nullptr)
            continue;
        // The stored hash saves reading each name again. Entries may change their order within a
        // run here, so lookups must not rely on it.
        size_t at = entry.m_Hash & mask;
        while (m_Slots[at].m_pItem != nullptr)
            at = (at + 1) & mask;
        m_Slots[at] = entry;
    }
}

void CNamedItemIndex::Add(unsigned position, CNamedItem* item)
{
    // Keeps the table at most half full: with 64 slots the 33rd entry makes it grow, as 33 * 2 is
    // more than 64. The free slots this leaves are what ends the probing loops.
    if ((m_Count + 1) * 2 > m_Slots.size())
        Grow();
    size_t const mask = m_Slots.size() - 1;
    auto const hash = static_cast<unsigned>(Hash(item->GetName().c_str()));
    size_t at = hash & mask;
    while (m_Slots[at].m_pItem != nullptr)
        at = (at + 1) & mask;
    m_Slots[at] = Entry{position, hash, item};
    ++m_Count;
}

// The hash is computed again from the name, so an item must not be renamed between Add and Remove.
// An entry that is not in the table is passed over.
void CNamedItemIndex::Remove(unsigned position, CNamedItem const* item)
{
    if (m_Count == 0)
        return;
    size_t const mask = m_Slots.size() - 1;
    auto const hash = static_cast<unsigned>(Hash(item->GetName().c_str()));
    size_t at = hash & mask;
    for (;; at = (at + 1) & mask) {
        Entry const& entry = m_Slots[at];
        if (entry.m_pItem == nullptr)
            return;
        // The position is compared as well, because the same item may be entered for more than one
        // scope.
        if (entry.m_pItem == item && entry.m_Position == position)
            break;
    }
    // Close the gap: move back each later entry of the run whose home slot
    // does not lie (cyclically) between the gap and the entry itself, so
    // that every entry stays reachable from its home without an empty slot
    // in between.
    --m_Count;
    size_t gap = at;
    for (size_t next = (gap + 1) & mask;; next = (next + 1) & mask) {
        Entry const& entry = m_Slots[next];
        if (entry.m_pItem == nullptr)
            break;
        size_t const home = entry.m_Hash & mask;
        // With gap 5 and next 7, an entry whose home is 6 stays, while one with home 5 moves back.
        // The second form is for a run that wraps: in 64 slots with gap 62 and next 1, homes 63, 0
        // and 1 stay and home 62 moves.
        bool const stays = gap <= next ? gap < home && home <= next : gap < home || home <= next;
        if (stays)
            continue;
        m_Slots[gap] = entry;
        gap = next;
    }
    m_Slots[gap] = Entry{0, 0, nullptr};
}

// Goes through the whole run up to a free slot, since the first match need not be the innermost:
// for a name in scopes 0 and 3 the entry of 3 is returned. The pointer leads into the table and
// holds only until the table is next changed.
CNamedItemIndex::Entry const* CNamedItemIndex::Find(std::string const& name) const
{
    if (m_Count == 0)
        return nullptr;
    size_t const mask = m_Slots.size() - 1;
    auto const hash = static_cast<unsigned>(Hash(name.c_str()));
    Entry const* innermost = nullptr;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Entry const& entry = m_Slots[at];
        if (entry.m_pItem == nullptr)
            return innermost;
        if (entry.m_Hash == hash && (innermost == nullptr || entry.m_Position > innermost->m_Position) &&
            CStringCompareNoCase::Compare(entry.m_pItem->GetName().c_str(), name.c_str()) == 0)
            innermost = &entry;
    }
}

// Pushing the maps again gives the copy an index of its own with the same positions. The maps and
// the reference record are shared with the other stack, not copied.
CLogicScopeStack::CLogicScopeStack(CLogicScopeStack const& other) : m_pSharedReferences(other.m_pSharedReferences)
{
    for (CNamedItemMap* map : other.m_Scopes)
        PushScope(map);
}

CLogicScopeStack& CLogicScopeStack::operator=(CLogicScopeStack const& other)
{
    // Assigning to itself would otherwise clear the very list that is read below.
    if (this == &other)
        return *this;
    // The maps still held find their index gone (see m_pIndex).
    m_pIndex.reset();
    m_Scopes.clear();
    m_Unindexed.clear();
    m_pSharedReferences = other.m_pSharedReferences;
    for (CNamedItemMap* map : other.m_Scopes)
        PushScope(map);
    return *this;
}

CLogicScopeStack::~CLogicScopeStack() = default;

void CLogicScopeStack::PushScope(CNamedItemMap* map)
{
    // Positions are handed out in rising order, which keeps m_Unindexed sorted for the binary
    // search in PopScopesTo and the backward walk in FindNamedItem.
    auto const position = static_cast<unsigned>(m_Scopes.size());
    m_Scopes.push_back(map);
    if (map->IsIndexedInScopeStacks()) {
        // The table is made only when the first map that can be indexed arrives, from the slots a
        // former one left behind if there are any.
        if (m_pIndex == nullptr)
            m_pIndex = std::make_shared<CNamedItemIndex>(std::move(m_SpareIndexSlots));
        map->JoinIndex(m_pIndex, position);
        return;
    }
    m_Unindexed.push_back(position);
}

void CLogicScopeStack::PopScope()
{
    if (m_Scopes.empty())
        return;
    auto const position = static_cast<unsigned>(m_Scopes.size() - 1);
    // The last entry of m_Unindexed tells how the top map was pushed, and so which of the two
    // records has to give it up.
    if (!m_Unindexed.empty() && m_Unindexed.back() == position)
        m_Unindexed.pop_back();
    else if (m_pIndex != nullptr)
        m_Scopes.back()->LeaveIndex(m_pIndex.get(), position);
    m_Scopes.pop_back();
}

void CLogicScopeStack::PopScopesTo(size_t depth)
{
    if (depth >= m_Scopes.size())
        return;
    // The maps below depth that are asked directly are those of m_Unindexed
    // below it; any other one is indexed.
    size_t const unindexedBelow = static_cast<size_t>(
        std::lower_bound(m_Unindexed.begin(), m_Unindexed.end(), static_cast<unsigned>(depth)) - m_Unindexed.begin());
    // When no scope below depth is indexed, the whole table can go at once instead of entry by
    // entry. With scopes 0 and 1 asked directly and 2 to 4 indexed, depth 2 takes this way; depth
    // 3 keeps scope 2 in the table and pops singly.
    if (m_pIndex != nullptr && unindexedBelow == depth) {
        // The slots are saved before the index is released, for PushScope to use again.
        m_SpareIndexSlots = m_pIndex->TakeSlots();
        m_pIndex.reset();
        m_Unindexed.resize(unindexedBelow);
        m_Scopes.resize(depth);
        return;
    }
    while (m_Scopes.size() > depth)
        PopScope();
}

CNamedItem* CLogicScopeStack::FindNamedItem(std::string const& name) const
{
    CNamedItemIndex::Entry const* indexed = m_pIndex != nullptr ? m_pIndex->Find(name) : nullptr;
    // A map asked directly wins when it lies inside the indexed map found.
    for (auto it = m_Unindexed.rbegin(); it != m_Unindexed.rend(); ++it) {
        // With direct maps at 0, 1 and 4 and an indexed hit at 2, map 4 is asked first; 1 lies
        // further out, so the search stops and the hit stands.
        if (indexed != nullptr && *it < indexed->m_Position)
            break;
        if (CNamedItem* item = m_Scopes[*it]->FindNamedItem(name))
            return item;
    }
    return indexed != nullptr ? indexed->m_pItem : nullptr;
}

void CLogicScopeStack::AddBuiltInTypes()
{
    // Pushed as they are: the built-in types have no enumerated values, and
    // compilations never write the shared maps or their items (references to
    // them go to each compilation's own record).
    PushScope(CBuiltInTypes::GetBuiltInTypes());
    g_StandardFunctions.AddToScopeStack(*this);
}

void CLogicScopeStack::AddReferencedTypesToGlobalNamespace(CErrorLog& log, CGlobalNamespace& space)
{
    // Goes from the innermost scope outwards. A shared map is handled through this compilation's
    // record and adds nothing when there is none.
    for (auto it = m_Scopes.rbegin(); it != m_Scopes.rend(); ++it) {
        if (!(*it)->IsShared())
            (*it)->BuildGlobalNamespaceFromReferencedTypes(log, space, NamedItemBuiltInFunctionBlockType);
        else if (m_pSharedReferences != nullptr)
            m_pSharedReferences->BuildGlobalNamespaceFromReferencedTypes(**it, log, space,
                                                                         NamedItemBuiltInFunctionBlockType);
    }
}

// Without a record a reference to a shared item is dropped.
void CLogicScopeStack::AddReference(CNamedItem* item, CNamedItemRef* ref, bool flag)
{
    if (!item->IsShared())
        item->AddReference(ref, flag);
    else if (m_pSharedReferences != nullptr)
        m_pSharedReferences->AddReference(item, ref, flag);
}

// Chooses the target as AddReference does, so the record must be the same one at both calls for
// the reference to be found.
void CLogicScopeStack::RemoveReference(CNamedItem* item, CNamedItemRef const* ref)
{
    if (!item->IsShared())
        item->RemoveReference(ref);
    else if (m_pSharedReferences != nullptr)
        m_pSharedReferences->RemoveReference(item, ref);
}

// Logs nothing for a shared item when there is no record.
void CLogicScopeStack::GetReferencesTo(CNamedItem const* item, COutputLog& log) const
{
    if (!item->IsShared())
        item->GetReferencesTo(log);
    else if (m_pSharedReferences != nullptr)
        m_pSharedReferences->GetReferencesTo(item, log);
}

void CLogicScopeStack::QueryNamesForAutoComplete(int kindMask, unsigned int build, CCodeQueryNamedItems& query) const
{
    // Asks each map itself, innermost first, whether indexed or not. Names hidden by an inner
    // scope are not filtered out here.
    for (auto it = m_Scopes.rbegin(); it != m_Scopes.rend(); ++it)
        (*it)->QueryNamedItems(kindMask, build, query);
}
