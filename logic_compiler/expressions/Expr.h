#pragma once

// An expression of the logic language: one tree of ten operator levels over
// primaries. This class is level 1 (OR) and the whole expression; its first
// operand is its own base part, further operands follow in source order.
#include <list>

#include "ExprOpLogicalXor.h"
#include "ExprBinaryLevel.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExpr : public CExprOpLogicalXor {
public:
    EXPR_BINARY_LEVEL_OPERATIONS(CExpr);
    CErrorLocationTextRange GetLocation() const
    {
        return m_Operands.empty() ? CExprOpLogicalXor::GetLocation() : m_Operands.Range();
    }
    // Allocates and parses an expression; null after a syntax error.
    static CExpr* ParseNewExpr(CLogicParseContextEx& context);
    // An input of exactly one expression or nothing (expr null, true).
    static bool ParseNewStandaloneExpr(CLogicParseContextEx& context, CExpr*& expr);
    // An expression of one compiler-made constant.
    static CExpr* CreateConstantExpr(CValue const& value, CErrorLocationTextRange const& where);
    // As GetConstantValue; a non-constant expression logs 320 with the text of message contextId.
    bool GetConstantValue(CErrorLog& log, unsigned int contextId, CValue& value) const;
    // The constant as a 64-bit integer; 320 or 318 when it is not a constant integer.
    bool GetConstantIntegerValue(CErrorLog& log, unsigned int contextId, long long& value) const;
    CErrorLocationTextRange GetTextLocation() const { return GetLocation(); }
    bool TypeIsValidAsOperand(CTypeBase const* type) const;

private:
    void GenerateOperatorOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                 CVMInstructionList& list) const;

protected:
    ExprLevelOperands<CExprOpLogicalXor*> m_Operands;
};
