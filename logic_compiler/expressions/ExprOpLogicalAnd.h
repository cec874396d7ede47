#pragma once

// Expression tree, level 3, & and AND: the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpEquality.h"
#include "ExprBinaryLevel.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpLogicalAnd : public CExprOpEquality {
public:
    // A further operand with its operator token type and range.
    using EqualityExpr = ExprTokenOperand<CExprOpEquality>;

    EXPR_BINARY_LEVEL_OPERATIONS(CExprOpLogicalAnd);
    CErrorLocationTextRange GetLocation() const
    {
        return m_Operands.empty() ? CExprOpEquality::GetLocation() : m_Operands.Range();
    }
    bool TypeIsValidAsOperand(CTypeBase const* type) const;
    static char const* GetOperatorDeclaration(int tokenType);

protected:
    ExprLevelOperands<EqualityExpr> m_Operands;
};
