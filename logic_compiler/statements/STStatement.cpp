/*
 * Holds what statement classes share: the search for the enclosing loop, the type test of an
 * assignment and the parsing of an assigned value. The assignment statements call the last two in
 * their parse and check phases.
 */
#include "STStatement.h"

#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "TypeBase.h"

// Passes the question up the parent chain until an override answers; a statement without a parent
// yields null, meaning no loop encloses it.
VMInstructionMarker const* CSTStatement::GetLoopExitCodeOffset() const
{
    return m_pParent != nullptr ? m_pParent->GetLoopExitCodeOffset() : nullptr;
}

bool CSTStatement::CheckAssignable(CLogicSemanticContext& context, CTypeBase const* target, CExpr const* value,
                                   CTypeBase const* valueType)
{
    // Three outcomes: not assignable fails, a possible loss only warns and still succeeds,
    // anything else passes silently.
    int const compatibility = target->CanAssignFrom(valueType);
    if (compatibility == TypeNotAssignable) {
        context.LogError(value->GetTextLocation(), g_LogicCompilerModule, LC_MSG_ASSIGNMENT_CANNOT_CONVERT,
                         valueType->GetAbbreviatedTypeName().c_str(), target->GetAbbreviatedTypeName().c_str());
        return false;
    }
    if (compatibility == TypeAssignableWithLoss)
        context.LogWarning(value->GetTextLocation(), g_LogicCompilerModule, LC_MSG_ASSIGNMENT_LOSS_OF_DATA,
                           valueType->GetAbbreviatedTypeName().c_str(), target->GetAbbreviatedTypeName().c_str());
    return true;
}

CExpr* CSTStatement::ParseAssignedValue(CLogicParseContextEx& context)
{
    CExpr* value = CExpr::ParseNewExpr(context);
    if (value == nullptr) {
        context.SkipToBeforeLogicToken(';');
        return nullptr;
    }
    m_Location.SetEnd(value->GetTextLocation().GetEnd());
    return value;
}
