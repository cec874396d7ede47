#pragma once

// A literal operand: its value, read from a literal token.
#include "DebugExprPrimary.h"
#include "Value.h"

class CLogicParseContext;
class CLogicToken;

class LOGIC_DEBUG_API CDebugExprPrimaryLiteral : public CDebugExprPrimary {
public:
    CDebugExprPrimaryLiteral() = default;

    unsigned char GetType() const override { return KindLiteral; }
    // Literal form.
    void Format(CTextOutput& out) const override;
    bool Compare(CDebugExprPrimary const* other) const override;
    void SaveDebugExpr(unsigned short version, CBinaryOutput& out) const override;
    bool LoadDebugExpr(unsigned short version, CBinaryInput& in) override;
    // A copy of the literal.
    bool GetValue(CDebugEvaluationContext& context, CValue& value, CErrorLog& log) const override;

    // The token's value with no expected type; false after logging into the context.
    bool ParseLiteralToken(CLogicParseContext& context, CLogicToken& token);
    CValue const& GetLiteral() const { return m_Value; }

private:
    CValue m_Value;
};
