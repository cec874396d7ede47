/*
 * Keeps the parsed expression for a pointer's initial value and folds it on demand. Parse must
 * have succeeded before the other methods run, since they use the expression without testing it.
 * The check proves that the expression fits the pointer and folds to a constant; the folded value
 * is not stored, so writing the data folds it again.
 */
#include "TypePointerInitialValue.h"

#include "ErrorLog.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "TypePointer.h"
#include "Value.h"

CTypePointerInitialValue::~CTypePointerInitialValue() { delete m_pExpr; }

bool CTypePointerInitialValue::Parse(CLogicParseContextEx& context)
{
    m_pExpr = CExpr::ParseNewExpr(context);
    return m_pExpr != nullptr;
}

bool CTypePointerInitialValue::SemanticCheck(CLogicSemanticContext& context)
{
    CTypeBase const* type = nullptr;
    if (!m_pExpr->SemanticCheck(context, ET_UNDEFINED, type))
        return false;
    // A pointer without a target skips this test, since CanAssignFrom would refuse any typed
    // address for it.
    if (m_pPointer->GetPointerTargetType() != nullptr && type != nullptr &&
        m_pPointer->CanAssignFrom(type) == TypeNotAssignable) {
        context.LogError(m_pExpr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_POINTER_INITIAL_TYPE,
                         type->GetAbbreviatedTypeName().c_str());
        return false;
    }
    // Messages from the folding are dropped, so the user sees a single error that speaks of the
    // pointer's initial value.
    CErrorLogToNull quiet;
    CValue value;
    if (!m_pExpr->GetConstantValue(quiet, value)) {
        context.LogError(m_pExpr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_POINTER_INITIAL_NOT_CONSTANT);
        return false;
    }
    return true;
}

void CTypePointerInitialValue::GetDeclaration(CTextOutput& out, bool) const { m_pExpr->GetDeclaration(out, false); }

void CTypePointerInitialValue::GetData(unsigned char* data, unsigned int size) const
{
    CErrorLogToNull quiet;
    CValue value;
    // When folding fails the buffer keeps what it held, which is the type's default bytes if those
    // were written first.
    if (m_pExpr->GetConstantValue(quiet, value))
        value.GetRawData(data, size);
}
