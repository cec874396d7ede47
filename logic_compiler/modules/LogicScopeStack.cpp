#include "LogicScopeStack.h"

#include "BuiltInStandardFunctions.h"
#include "BuiltInTypes.h"
#include "NamedItemMap.h"

CNamedItem* CLogicScopeStack::FindNamedItem(std::string const& name) const
{
    for (auto it = m_Scopes.rbegin(); it != m_Scopes.rend(); ++it)
        if (CNamedItem* item = (*it)->FindNamedItem(name))
            return item;
    return nullptr;
}

void CLogicScopeStack::AddBuiltInTypes()
{
    // Pushed as it is: the built-in types have no enumerated values, and the
    // shared map is not written by compilations that run on other threads.
    PushScope(CBuiltInTypes::GetBuiltInTypes());
    g_StandardFunctions.AddToScopeStack(*this);
}

void CLogicScopeStack::AddReferencedTypesToGlobalNamespace(CErrorLog& log, CGlobalNamespace& space)
{
    for (auto it = m_Scopes.rbegin(); it != m_Scopes.rend(); ++it)
        (*it)->BuildGlobalNamespaceFromReferencedTypes(log, space, NamedItemBuiltInFunctionBlockType);
}

void CLogicScopeStack::QueryNamesForAutoComplete(int kindMask, unsigned int build, CCodeQueryNamedItems& query) const
{
    for (auto it = m_Scopes.rbegin(); it != m_Scopes.rend(); ++it)
        (*it)->QueryNamedItems(kindMask, build, query);
}
