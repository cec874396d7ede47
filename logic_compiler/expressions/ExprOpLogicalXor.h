#pragma once

// Expression tree, level 2, XOR: the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpLogicalAnd.h"
#include "ExprBinaryLevel.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpLogicalXor : public CExprOpLogicalAnd {
public:
    EXPR_BINARY_LEVEL_OPERATIONS(CExprOpLogicalXor);
    CErrorLocationTextRange GetLocation() const
    {
        return m_Operands.empty() ? CExprOpLogicalAnd::GetLocation() : m_Operands.Range();
    }
    bool TypeIsValidAsOperand(CTypeBase const* type) const;

protected:
    ExprLevelOperands<CExprOpLogicalAnd*> m_Operands;
};
