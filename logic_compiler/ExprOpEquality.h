/*
 * Declares the tree node for equality tests. A node is its own first operand through its base
 * class, and each further operand is stored with the operator before it. A chain such as `a = b =
 * c` is evaluated as `a = b AND b = c`, not by comparing the first result with c.
 */
#pragma once

// Expression tree, level 4, = and <>: the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpComparison.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpEquality : public CExprOpComparison {
public:
    // A further operand with its operator token type and range.
    struct ComparisonExpr {
        // Owned by the enclosing node, which deletes it in Clear.
        CExprOpComparison* m_pNode;
        // Holds '=' or the not-equal token type.
        int m_Operator;
        // Type mismatches are reported at this range, not at the operand.
        CErrorLocationTextRange m_OperatorLocation;
    };

    CExprOpEquality() = default;
    // Copying would leave two nodes deleting the same operands.
    CExprOpEquality(CExprOpEquality const&) = delete;
    CExprOpEquality& operator=(CExprOpEquality const&) = delete;
    ~CExprOpEquality();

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
    static bool AreTypesCompatible(CTypeBase const* left, CTypeBase const* right);
    static char const* GetOperatorDeclaration(int tokenType);
    static unsigned char GetOperatorCode(int tokenType);

protected:
    // Separate from the base's list of the same name, which it hides; the base keeps its ordering
    // operands there.
    std::list<ComparisonExpr> m_Operands;
    CErrorLocationTextRange m_Location;
};
