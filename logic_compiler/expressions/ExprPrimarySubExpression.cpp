/*
 * Wraps one inner expression and forwards nearly every question about it, so parentheses add no
 * code and no complexity of their own. ParseSubExpr creates the inner expression, which this node
 * owns. The forwarding methods use m_pExpr without a null test, so they may be called only after a
 * successful parse.
 */
#include "ExprPrimarySubExpression.h"

#include "Expr.h"
#include "LogicParseContextEx.h"
#include "TextOutput.h"

CExprPrimarySubExpression::~CExprPrimarySubExpression() { delete m_pExpr; }

bool CExprPrimarySubExpression::ParseSubExpr(CLogicParseContextEx& context)
{
    m_pExpr = CExpr::ParseNewExpr(context);
    if (m_pExpr == nullptr)
        return false;
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() != ')') {
        context.LogUnexpectedTokenError(token, ")");
        // The token goes back for the caller to continue from; the inner expression stays in
        // m_pExpr and is freed by the destructor.
        context.ReplaceToken(std::move(token));
        return false;
    }
    m_Location.SetEnd(token.Location().GetEnd());
    return true;
}

void CExprPrimarySubExpression::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pExpr->EnumerateDirectlyLocatedVariables(list);
}

bool CExprPrimarySubExpression::SemanticCheck(CLogicSemanticContext& context, ElementaryType, CTypeBase const*& type)
{
    // ET_UNDEFINED replaces the caller's expected type, so the inner expression finds its type
    // from its own operands.
    return m_pExpr->SemanticCheck(context, ET_UNDEFINED, type);
}

void CExprPrimarySubExpression::GetDeclaration(CTextOutput& out, bool canonical) const
{
    out.Print("(");
    m_pExpr->GetDeclaration(out, canonical);
    out.Print(")");
}

unsigned CExprPrimarySubExpression::GetComplexity() const { return m_pExpr->GetComplexity(); }

unsigned CExprPrimarySubExpression::GetCodeGenerationCapabilities() const
{
    return m_pExpr->GetCodeGenerationCapabilities();
}

void CExprPrimarySubExpression::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                                CVMInstructionList& list) const
{
    m_pExpr->GenerateOpCodes(options, builtInArgument, list);
}

bool CExprPrimarySubExpression::GetConstantValue(CErrorLog& log, CValue& value) const
{
    return m_pExpr->GetConstantValue(log, value);
}

bool CExprPrimarySubExpression::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return m_pExpr->GetReference(ref, notCount, isAddress);
}
