#pragma once

// Expression tree, level 4, = and <>: the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpComparison.h"
#include "ExprBinaryLevel.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpEquality : public CExprOpComparison {
public:
    // A further operand with its operator token type and range.
    using ComparisonExpr = ExprTokenOperand<CExprOpComparison>;

    EXPR_BINARY_LEVEL_OPERATIONS(CExprOpEquality);
    CErrorLocationTextRange GetLocation() const
    {
        return m_Operands.empty() ? CExprOpComparison::GetLocation() : m_Operands.Range();
    }
    static bool AreTypesCompatible(CTypeBase const* left, CTypeBase const* right);
    static char const* GetOperatorDeclaration(int tokenType);
    static unsigned char GetOperatorCode(int tokenType);

protected:
    ExprLevelOperands<ComparisonExpr> m_Operands;
};
