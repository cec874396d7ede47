#include "LogicScopeStack.h"

#include <cstdint>
#include <iterator>

#include "BuiltInStandardFunctions.h"
#include "BuiltInTypes.h"
#include "NamedItemMap.h"
#include "SharedItemReferences.h"

namespace {

unsigned char FoldNameCharacter(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

} // namespace

size_t CNamedItemIndex::Hash::operator()(std::string const& name) const
{
    // FNV-1a over the folded bytes up to the first NUL, as the comparison reads them.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char const* p = name.c_str(); *p != 0; ++p) {
        hash ^= FoldNameCharacter(static_cast<unsigned char>(*p));
        hash *= 0x100000001b3ULL;
    }
    return static_cast<size_t>(hash);
}

bool CNamedItemIndex::Equal::operator()(std::string const& a, std::string const& b) const
{
    return CStringCompareNoCase::Compare(a.c_str(), b.c_str()) == 0;
}

void CNamedItemIndex::Add(unsigned position, CNamedItem* item)
{
    EntryList& entries = m_Names[item->GetName()];
    // Kept in stack order; an item mostly joins the innermost map.
    auto at = entries.end();
    while (at != entries.begin() && std::prev(at)->m_Position > position)
        --at;
    entries.insert(at, Entry{position, item});
}

void CNamedItemIndex::Remove(unsigned position, CNamedItem const* item)
{
    auto found = m_Names.find(item->GetName());
    if (found == m_Names.end())
        return;
    EntryList& entries = found->second;
    for (auto it = entries.end(); it != entries.begin();) {
        --it;
        if (it->m_Position == position && it->m_pItem == item) {
            entries.erase(it);
            return;
        }
    }
}

CNamedItemIndex::Entry const* CNamedItemIndex::Find(std::string const& name) const
{
    auto found = m_Names.find(name);
    return found == m_Names.end() || found->second.empty() ? nullptr : &found->second.back();
}

CLogicScopeStack::CLogicScopeStack(CLogicScopeStack const& other) : m_pSharedReferences(other.m_pSharedReferences)
{
    for (CNamedItemMap* map : other.m_Scopes)
        PushScope(map);
}

CLogicScopeStack& CLogicScopeStack::operator=(CLogicScopeStack const& other)
{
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
    auto const position = static_cast<unsigned>(m_Scopes.size());
    m_Scopes.push_back(map);
    if (map->IsIndexedInScopeStacks()) {
        if (m_pIndex == nullptr)
            m_pIndex = std::make_shared<CNamedItemIndex>();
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
    if (!m_Unindexed.empty() && m_Unindexed.back() == position)
        m_Unindexed.pop_back();
    else
        m_Scopes.back()->LeaveIndex(m_pIndex.get(), position);
    m_Scopes.pop_back();
}

CNamedItem* CLogicScopeStack::FindNamedItem(std::string const& name) const
{
    CNamedItemIndex::Entry const* indexed = m_pIndex != nullptr ? m_pIndex->Find(name) : nullptr;
    // A map asked directly wins when it lies inside the indexed map found.
    for (auto it = m_Unindexed.rbegin(); it != m_Unindexed.rend(); ++it) {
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
    for (auto it = m_Scopes.rbegin(); it != m_Scopes.rend(); ++it) {
        if (!(*it)->IsShared())
            (*it)->BuildGlobalNamespaceFromReferencedTypes(log, space, NamedItemBuiltInFunctionBlockType);
        else if (m_pSharedReferences != nullptr)
            m_pSharedReferences->BuildGlobalNamespaceFromReferencedTypes(**it, log, space,
                                                                         NamedItemBuiltInFunctionBlockType);
    }
}

void CLogicScopeStack::AddReference(CNamedItem* item, CNamedItemRef* ref, bool flag)
{
    if (!item->IsShared())
        item->AddReference(ref, flag);
    else if (m_pSharedReferences != nullptr)
        m_pSharedReferences->AddReference(item, ref, flag);
}

void CLogicScopeStack::RemoveReference(CNamedItem* item, CNamedItemRef const* ref)
{
    if (!item->IsShared())
        item->RemoveReference(ref);
    else if (m_pSharedReferences != nullptr)
        m_pSharedReferences->RemoveReference(item, ref);
}

void CLogicScopeStack::GetReferencesTo(CNamedItem const* item, COutputLog& log) const
{
    if (!item->IsShared())
        item->GetReferencesTo(log);
    else if (m_pSharedReferences != nullptr)
        m_pSharedReferences->GetReferencesTo(item, log);
}

void CLogicScopeStack::QueryNamesForAutoComplete(int kindMask, unsigned int build, CCodeQueryNamedItems& query) const
{
    for (auto it = m_Scopes.rbegin(); it != m_Scopes.rend(); ++it)
        (*it)->QueryNamedItems(kindMask, build, query);
}
