/*
 * Supplies shared helpers for statements: finding a loop exit marker through the parents and
 * rejecting expressions that yield no value.
 */
#include "STStatement.h"

#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"

VMInstructionMarker const* CSTStatement::GetLoopExitCodeOffset() const
{
    // The search ends with null at a statement without a parent.
    return m_pParent != nullptr ? m_pParent->GetLoopExitCodeOffset() : nullptr;
}

bool CSTStatement::CheckIsValue(CLogicSemanticContext& context, CExpr const* expr)
{
    if ((expr->GetCodeGenerationCapabilities() & CapabilityGetValue) != 0)
        return true;
    context.LogError(expr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_NOT_A_VALUE);
    return false;
}
