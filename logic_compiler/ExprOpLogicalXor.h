/*
 * Declares the XOR node, which builds on the AND node by inheritance, so a single object can stand
 * for both a plain lower-level expression and the start of an XOR chain.
 */
#pragma once

// Expression tree, level 2, XOR: the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpLogicalAnd.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpLogicalXor : public CExprOpLogicalAnd {
public:

    CExprOpLogicalXor() = default;
    // A copied node would share the raw operand pointers, and both destructors would delete them.
    CExprOpLogicalXor(CExprOpLogicalXor const&) = delete;
    CExprOpLogicalXor& operator=(CExprOpLogicalXor const&) = delete;
    ~CExprOpLogicalXor();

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
    bool TypeIsValidAsOperand(CTypeBase const* type) const;

protected:
    // Owned operands after the first, each a full AND-level node; empty when the expression has no
    // XOR at this level.
    std::list<CExprOpLogicalAnd*> m_Operands;
    // Separate from the base member of the same name, which keeps the first operand's range.
    CErrorLocationTextRange m_Location;
};
