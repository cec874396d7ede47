#pragma once

// A variable operand: a variable's name and the postfix operators applied
// to it from left to right.
#include <list>
#include <string>

#include "DebugExprPrimary.h"

class CDebugExprPostfixOp;
class CDebugTypeList;
class CDebugVariable;
class CLogicParseContext;
class CLogicToken;
struct PointerValue;

class LOGIC_DEBUG_API CDebugExprPrimaryVariableRef : public CDebugExprPrimary {
public:
    CDebugExprPrimaryVariableRef() = default;
    // Named by the token's text.
    explicit CDebugExprPrimaryVariableRef(CLogicToken const& token);
    ~CDebugExprPrimaryVariableRef() override;

    unsigned char GetType() const override { return KindVariableRef; }
    void Format(CTextOutput& out) const override;
    bool Compare(CDebugExprPrimary const* other) const override;
    void SaveDebugExpr(unsigned short version, CBinaryOutput& out) const override;
    bool LoadDebugExpr(unsigned short version, CBinaryInput& in) override;
    bool GetValue(CDebugEvaluationContext& context, CValue& value, CErrorLog& log) const override;
    bool SetValue(CDebugEvaluationContext& context, CValue const& value, CErrorLog& log) const override;
    CDebugType const* GetVariableType(CDebugEvaluationContext& context, CErrorLog& log) const override;
    bool GetVariableAddress(CDebugEvaluationContext& context, CDebugMemoryRef& reference,
                            CErrorLog& log) const override;

    // Reads the operators that follow the name; false after logging.
    bool ParseVarRef(CLogicParseContext& context);
    std::string const& GetName() const { return m_Name; }
    std::list<CDebugExprPostfixOp*> const& GetOperators() const { return m_Operators; }

private:
    // The variable of the name, or null after logging 101.
    CDebugVariable const* FindVariable(CDebugEvaluationContext& context, CErrorLog& log) const;

    std::string m_Name;
    std::list<CDebugExprPostfixOp*> m_Operators;   // owned
};
