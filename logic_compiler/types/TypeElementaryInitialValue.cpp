/*
 * Keeps the initial value of an elementary type as an expression and, once checked, as a folded
 * constant of the target type. SemanticCheck has to run first, since GetData relies on its result.
 */
#include "TypeElementaryInitialValue.h"

#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"

CTypeElementaryInitialValue::CTypeElementaryInitialValue(ElementaryType target, CExpr* expr)
    : m_Target(target), m_pExpr(expr)
{
}

CTypeElementaryInitialValue::CTypeElementaryInitialValue(CValue const& value, CErrorLocationTextRange const& where)
    : m_Target(value.GetType()), m_pExpr(CExpr::CreateConstantExpr(value, where))
{
}

// The object owns its expression, whichever constructor supplied it.
CTypeElementaryInitialValue::~CTypeElementaryInitialValue() { delete m_pExpr; }

bool CTypeElementaryInitialValue::SemanticCheck(CLogicSemanticContext& context)
{
    CTypeBase const* type = nullptr;
    if (!m_pExpr->SemanticCheck(context, ET_UNDEFINED, type))
        return false;
    // Clears the result of an earlier check, so that a failed folding does not leave the old value
    // behind.
    m_Value.ClearValue();
    if (!m_pExpr->GetConstantValue(context, LC_MSG_CONTEXT_TYPE_INITIAL_VALUE, m_Value))
        return false;
    return m_Value.ChangeType(context, m_pExpr->GetTextLocation(), m_Target);
}

void CTypeElementaryInitialValue::GetDeclaration(CTextOutput& out, bool expand) const
{
    if (expand && m_Value.IsDefined())
        m_Value.GetDeclaration(out);
    else
        m_pExpr->GetDeclaration(out, false);
}

void CTypeElementaryInitialValue::GetData(unsigned char* data, unsigned int size) const
{
    // Without a folded value the buffer is left as the caller prepared it.
    if (m_Value.IsDefined())
        m_Value.GetRawData(data, size);
}
