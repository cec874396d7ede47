/*
 * Declares the node for *, / and MOD, which inherits the power level as its first operand and owns
 * the rest through raw pointers in a list. Because the operators differ in what they accept, each
 * entry records its operator and the type rules are split into a left and a right check.
 */
#pragma once

// Expression tree, level 7, *, / and MOD: the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpPower.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpMultiply : public CExprOpPower {
public:
    enum MultOperator { OpMul = 0, OpDiv = 1, OpMod = 2 };
    // One step of the chain: an operator and the operand to its right.
    struct PowerExpr {
        CExprOpPower* m_pNode;
        MultOperator m_Operator;
    };

    CExprOpMultiply() = default;
    // Copying is barred because two nodes would delete the same operands.
    CExprOpMultiply(CExprOpMultiply const&) = delete;
    CExprOpMultiply& operator=(CExprOpMultiply const&) = delete;
    ~CExprOpMultiply();

    bool Parse(CLogicParseContextEx& context);
    void SetPrimary(CExprPrimary* primary);
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type);
    bool GetConstantValue(CErrorLog& log, CValue& value) const;
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const;
    unsigned GetComplexity() const;
    unsigned GetCodeGenerationCapabilities() const;
    void GetDeclaration(CTextOutput& out, bool canonical) const;
    bool GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const;
    CErrorLocationTextRange const& GetLocation() const { return m_Location; }
    void Clear();
    bool TypeIsValidAsLeftOperand(CTypeBase const* type, MultOperator op) const;
    bool TypeIsValidAsRightOperand(CTypeBase const* type, MultOperator op) const;
    static char const* GetOperatorDeclaration(MultOperator op);

protected:
    std::list<PowerExpr> m_Operands;
    // Range of this level; the power level keeps its own for the first operand.
    CErrorLocationTextRange m_Location;
};
