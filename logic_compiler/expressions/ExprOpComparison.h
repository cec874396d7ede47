#pragma once

// Expression tree, level 5, >, >=, < and <=: the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpAdd.h"
#include "ExprBinaryLevel.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpComparison : public CExprOpAdd {
public:
    // A further operand with its operator token type and range.
    using AddExpr = ExprTokenOperand<CExprOpAdd>;

    EXPR_BINARY_LEVEL_OPERATIONS(CExprOpComparison);
    CErrorLocationTextRange GetLocation() const
    {
        return m_Operands.empty() ? CExprOpAdd::GetLocation() : m_Operands.Range();
    }
    static bool AreTypesCompatible(CTypeBase const* left, CTypeBase const* right);
    static char const* GetOperatorDeclaration(int tokenType);
    static unsigned char GetOperatorCode(int tokenType);

protected:
    ExprLevelOperands<AddExpr> m_Operands;
};
