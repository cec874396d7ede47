/*
 * Wraps one value as an operand that needs neither context nor log to evaluate. The value is set
 * by ParseLiteralToken or LoadDebugExpr, and the other methods only read it.
 */
#include "DebugExprPrimaryLiteral.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DebugExpr.h"
#include "LogicParseContext.h"

void CDebugExprPrimaryLiteral::Format(CTextOutput& out) const { m_Value.GetAsLiteral(out); }

bool CDebugExprPrimaryLiteral::Compare(CDebugExprPrimary const* other) const
{
    auto const* literal = dynamic_cast<CDebugExprPrimaryLiteral const*>(other);
    return literal != nullptr && m_Value.IsEqual(literal->m_Value);
}

void CDebugExprPrimaryLiteral::SaveDebugExpr(unsigned short, CBinaryOutput& out) const
{
    // The value's own version goes in front of it, so LoadDebugExpr can decode the value by that
    // number and ignore the version of the expression.
    out << CDebugExpr::LiteralValueVersion;
    m_Value.SaveValue(CDebugExpr::LiteralValueVersion, out);
}

bool CDebugExprPrimaryLiteral::LoadDebugExpr(unsigned short, CBinaryInput& in)
{
    unsigned short valueVersion = 0;
    in >> valueVersion;
    return m_Value.LoadValue(valueVersion, in);
}

bool CDebugExprPrimaryLiteral::GetValue(CDebugEvaluationContext&, CValue& value, CErrorLog&) const
{
    value = m_Value;
    return true;
}

bool CDebugExprPrimaryLiteral::ParseLiteralToken(CLogicParseContext& context, CLogicToken& token)
{
    return m_Value.InitialiseFromToken(context, token, ET_UNDEFINED);
}
