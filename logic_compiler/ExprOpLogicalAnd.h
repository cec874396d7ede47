#pragma once

// Expression tree, level 3, & and AND: the first operand is this node's own base
// part, the further operands follow in source order (left-associative).
#include <list>

#include "ExprOpEquality.h"
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CExprOpLogicalAnd : public CExprOpEquality {
public:
    // A further operand with its operator token type and range.
    struct EqualityExpr {
        CExprOpEquality* m_pNode;
        int m_Operator;
        CErrorLocationTextRange m_OperatorLocation;
    };

    CExprOpLogicalAnd() = default;
    CExprOpLogicalAnd(CExprOpLogicalAnd const&) = delete;
    CExprOpLogicalAnd& operator=(CExprOpLogicalAnd const&) = delete;
    ~CExprOpLogicalAnd();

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
    static char const* GetOperatorDeclaration(int tokenType);

protected:
    std::list<EqualityExpr> m_Operands;
    CErrorLocationTextRange m_Location;
};
