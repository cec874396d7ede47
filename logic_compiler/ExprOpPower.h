/*
 * Declares the ** node, which acts as a unary-level expression while its list is empty and as a
 * power chain otherwise. No operator is stored with an operand because the level knows only one.
 */
#pragma once

// Expression tree, level 8, ** (left-associative): the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpUnary.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpPower : public CExprOpUnary {
public:

    CExprOpPower() = default;
    // The list owns raw pointers, so a copy would lead to a double delete.
    CExprOpPower(CExprOpPower const&) = delete;
    CExprOpPower& operator=(CExprOpPower const&) = delete;
    ~CExprOpPower();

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

protected:
    // Exponents in source order, deleted by Clear.
    std::list<CExprOpUnary*> m_Operands;
    // Separate from the range CExprOpUnary::GetLocation returns, which SetPrimary copies here.
    CErrorLocationTextRange m_Location;
};
