/*
 * Declares the expression node for a pair of parentheses around another expression. It is built
 * from the range of the opening parenthesis, then ParseSubExpr reads the rest and completes the
 * range. After that the overrides pass their work to the inner expression.
 */
#pragma once

// A parenthesised expression; the parentheses stop the expected type.
#include "ExprPrimary.h"

class CExpr;

class LOGIC_COMPILER_API CExprPrimarySubExpression : public CExprPrimary {
public:
    explicit CExprPrimarySubExpression(CErrorLocationTextRange const& open) : m_Location(open) {}
    ~CExprPrimarySubExpression() override;

    // The inner expression and the closing parenthesis, after "(".
    bool ParseSubExpr(CLogicParseContextEx& context);

    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type) override;
    void GetDeclaration(CTextOutput& out, bool canonical) const override;
    unsigned GetComplexity() const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                         CVMInstructionList& list) const override;
    bool GetConstantValue(CErrorLog& log, CValue& value) const override;
    CErrorLocationTextRange GetLocation() const override { return m_Location; }
    bool GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const override;

private:
    // Owned; null until ParseSubExpr has read an expression.
    CExpr* m_pExpr = nullptr;
    // Covers only the opening parenthesis until a successful parse extends it to the closing one.
    CErrorLocationTextRange m_Location;
};
