/*
 * Checks a subrange's initial value as an elementary one first, then against the bounds that
 * CTypeSubrange::SemanticCheckType must already have computed.
 */
#include "TypeSubrangeInitialValue.h"

#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "TypeSubrange.h"
#include "Value.h"

bool CTypeSubrangeInitialValue::SemanticCheck(CLogicSemanticContext& context)
{
    if (!CTypeElementaryInitialValue::SemanticCheck(context))
        return false;
    if (!m_pSubrange->HasValidBounds())
        return true;   // the bounds have reported their own error
    long long value = 0;
    CValue copy(m_Value);   // GetIntegerValue converts the value it is called on
    if (!copy.GetIntegerValue(context, m_pExpr->GetTextLocation(), value))
        return false;
    // Both bounds belong to the range: INT(0..100) accepts 0 and 100 and rejects 101.
    if (value < m_pSubrange->GetLowerBound() || value > m_pSubrange->GetUpperBound()) {
        context.LogError(m_pExpr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_SUBRANGE_INITIAL_RANGE);
        return false;
    }
    return true;
}
