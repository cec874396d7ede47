#pragma once

// Expression tree, level 8, ** (left-associative): the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpUnary.h"
#include "ExprBinaryLevel.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpPower : public CExprOpUnary {
public:
    EXPR_BINARY_LEVEL_OPERATIONS(CExprOpPower);
    CErrorLocationTextRange GetLocation() const
    {
        return m_Operands.empty() ? CExprOpUnary::GetLocation() : m_Operands.Range();
    }

protected:
    ExprLevelOperands<CExprOpUnary*> m_Operands;
};
