#pragma once

// The USE pragmas met while parsing one module or expression, in order, with
// the module each resolved to.
#include <list>
#include <string>

#include "ErrorLocation.h"
#include "LogicCompilerExport.h"

class CErrorLog;
class CLogicModule;
class CLogicScopeStack;

class LOGIC_COMPILER_API CUseModuleList {
public:
    struct UseModuleRef {
        std::string m_ModuleName;
        CErrorLocationTextRange m_Location;
        CLogicModule* m_pModule;
        bool m_bWarned;
    };

    void AddUseModule(std::string const& name, CErrorLocationTextRange const& where, CLogicModule* module);
    void AddToScopeStack(CLogicScopeStack& stack) const;
    void RemoveFromScopeStack(CLogicScopeStack& stack) const;
    // The health of every used module (cycles broken through visiting);
    // warning 408 once per reference to a module with errors.
    bool ReportUseModuleWarnings(std::list<CLogicModule*>& visiting, CErrorLog& log);
    bool ModuleInListOfModule(CLogicModule* module, std::list<CLogicModule*>& visiting) const;
    std::list<UseModuleRef> const& GetList() const { return m_List; }
    void Clear() { m_List.clear(); }

private:
    std::list<UseModuleRef> m_List;
};
