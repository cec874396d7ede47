#pragma once

// Expression tree, level 6, + and -: the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpMultiply.h"
#include "ExprBinaryLevel.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpAdd : public CExprOpMultiply {
public:
    enum AddOperator { OpAdd = 0, OpSub = 1 };
    using MultiplyExpr = ExprCodedOperand<CExprOpMultiply, AddOperator>;

    EXPR_BINARY_LEVEL_OPERATIONS(CExprOpAdd);
    CErrorLocationTextRange GetLocation() const
    {
        return m_Operands.empty() ? CExprOpMultiply::GetLocation() : m_Operands.Range();
    }
    bool TypeIsValidAsLeftOperand(CTypeBase const* type, AddOperator op) const;
    bool TypeIsValidAsRightOperand(CTypeBase const* left, CTypeBase const* right, AddOperator op) const;
    static char const* GetOperatorDeclaration(AddOperator op);

protected:
    ExprLevelOperands<MultiplyExpr> m_Operands;
};
