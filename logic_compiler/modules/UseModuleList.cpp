#include "UseModuleList.h"

#include <algorithm>

#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "LogicModule.h"

void CUseModuleList::AddUseModule(std::string const& name, CErrorLocationTextRange const& where, CLogicModule* module)
{
    m_List.push_back({name, where, module, false});
}

void CUseModuleList::AddToScopeStack(CLogicScopeStack& stack) const
{
    for (UseModuleRef const& ref : m_List)
        if (ref.m_pModule != nullptr)
            ref.m_pModule->PushTypesAndVarsIntoScope(stack);
}

void CUseModuleList::RemoveFromScopeStack(CLogicScopeStack& stack) const
{
    // Pops in reverse order of the pushes, so the last module pushed leaves first.
    for (auto it = m_List.rbegin(); it != m_List.rend(); ++it)
        if (it->m_pModule != nullptr)
            it->m_pModule->PopTypesAndVarsFromScope(stack);
}

bool CUseModuleList::ModuleInListOfModule(CLogicModule* module, std::list<CLogicModule*>& visiting) const
{
    return std::find(visiting.begin(), visiting.end(), module) != visiting.end();
}

bool CUseModuleList::ReportUseModuleWarnings(std::list<CLogicModule*>& visiting, CErrorLog& log)
{
    bool healthy = true;
    for (UseModuleRef& ref : m_List) {
        // With A and B in visiting, a reference back to A is skipped, which ends the recursion and
        // leaves the result unchanged.
        if (ref.m_pModule == nullptr || ModuleInListOfModule(ref.m_pModule, visiting))
            continue;
        visiting.push_back(ref.m_pModule);
        bool const ok = ref.m_pModule->ReportUseModuleWarnings(visiting, log);
        visiting.pop_back();
        // A later call still counts the unhealthy module but does not repeat the warning.
        if (!ok && !ref.m_bWarned) {
            log.LogWarning(ref.m_Location, g_LogicCompilerModule, LC_MSG_USE_MODULE_ERRORS, ref.m_ModuleName.c_str());
            ref.m_bWarned = true;
        }
        healthy = healthy && ok;
    }
    return healthy;
}
