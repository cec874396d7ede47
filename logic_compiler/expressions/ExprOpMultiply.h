#pragma once

// Expression tree, level 7, *, / and MOD: the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpPower.h"
#include "ExprBinaryLevel.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpMultiply : public CExprOpPower {
public:
    enum MultOperator { OpMul = 0, OpDiv = 1, OpMod = 2 };
    using PowerExpr = ExprCodedOperand<CExprOpPower, MultOperator>;

    EXPR_BINARY_LEVEL_OPERATIONS(CExprOpMultiply);
    CErrorLocationTextRange GetLocation() const
    {
        return m_Operands.empty() ? CExprOpPower::GetLocation() : m_Operands.Range();
    }
    bool TypeIsValidAsLeftOperand(CTypeBase const* type, MultOperator op) const;
    bool TypeIsValidAsRightOperand(CTypeBase const* type, MultOperator op) const;
    static char const* GetOperatorDeclaration(MultOperator op);

protected:
    ExprLevelOperands<PowerExpr> m_Operands;
};
