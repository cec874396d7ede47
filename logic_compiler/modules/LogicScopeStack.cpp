#include "LogicScopeStack.h"

#include "BuiltInStandardFunctions.h"
#include "BuiltInTypes.h"
#include "NamedItemMap.h"
#include "SharedItemReferences.h"

CNamedItem* CLogicScopeStack::FindNamedItem(std::string const& name) const
{
    for (auto it = m_Scopes.rbegin(); it != m_Scopes.rend(); ++it)
        if (CNamedItem* item = (*it)->FindNamedItem(name))
            return item;
    return nullptr;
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
