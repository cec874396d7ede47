/*
 * Reports errors of one semantic check and places variables the compiler makes. Both allocation
 * methods walk the inherited scope stack through FindVariableScope and leave naming and storage to
 * the CVariableDeclarations block they find. They report nothing themselves when no block fits:
 * the caller gets null and has to handle it.
 */
#include "LogicSemanticContext.h"

#include <cstdarg>

#include "Expr.h"
#include "LogicCompilerModule.h"
#include "NamedItemRef.h"
#include "TypeAndInitialValue.h"
#include "Variable.h"
#include "VariableDeclarations.h"
#include "ZVString.h"

CLogicSemanticContext::CLogicSemanticContext(COutputLog* log) : CErrorLog(log) {}

CVariableDeclarations* CLogicSemanticContext::FindVariableScope() const
{
    // Runs from the back because the innermost map is last. Maps of other kinds, such as TYPE
    // blocks, fail the cast and are passed over.
    for (auto it = m_Scopes.rbegin(); it != m_Scopes.rend(); ++it)
        if (auto* vars = dynamic_cast<CVariableDeclarations*>(*it))
            return vars;
    return nullptr;
}

CVariable* CLogicSemanticContext::AllocateVariable(CLogicToken const& name, CTypeAndInitialValue* type, int kind,
                                                   VariableDeclaration origin)
{
    CVariableDeclarations* vars = FindVariableScope();
    if (vars == nullptr) {
        // The type is deleted here when no block can take it, so the caller must not delete it
        // again.
        delete type;
        return nullptr;
    }
    return vars->AddVariableAndAllocateStorage(name, type, kind, origin);
}

CNamedItemRef* CLogicSemanticContext::AllocateTemporaryVariable(CTypeBase const* type,
                                                                CErrorLocationTextRange const& where,
                                                                VariableDeclaration origin)
{
    CVariableDeclarations* vars = FindVariableScope();
    // Module globals have no temporary data: a standalone expression, checked
    // in the scope of the modules alone, has nowhere to put one.
    if (vars == nullptr || vars->GetScope() == ScopeGlobal)
        return nullptr;
    CVariable* variable = vars->AddTemporaryVariable(type, where, origin);
    return variable != nullptr ? new CNamedItemRef(variable) : nullptr;
}

bool CLogicSemanticContext::RequireValue(CExpr const* expr)
{
    // Tests one bit: capabilities of 3 (reference and get value) pass, while 1 (reference alone)
    // logs the error.
    if ((expr->GetCodeGenerationCapabilities() & CapabilityGetValue) != 0)
        return true;
    LogError(expr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_NOT_A_VALUE);
    return false;
}

void CLogicSemanticContext::LogInternalLogicError(CErrorLocationTextRange const& where, char const* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    zv_vsprintf(text, sizeof text, format, args);
    va_end(args);
    LogError(where, g_LogicCompilerModule, LC_MSG_INTERNAL_LOGIC_ERROR, text);
}
