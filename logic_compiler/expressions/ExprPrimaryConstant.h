/*
 * Declares a leaf that is complete once constructed, with no parse step and no state that its
 * methods change.
 */
#pragma once

// A compiler-made constant value at a source range.
#include "ExprPrimary.h"
#include "Value.h"

class LOGIC_COMPILER_API CExprPrimaryConstant : public CExprPrimary {
public:
    // Both arguments are stored as members, so GetLocation can report the given range although no
    // token was read for this node.
    CExprPrimaryConstant(CValue const& value, CErrorLocationTextRange const& where) : m_Value(value), m_Location(where) {}

    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type) override;
    void GetDeclaration(CTextOutput& out, bool canonical) const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                         CVMInstructionList& list) const override;
    bool GetConstantValue(CErrorLog& log, CValue& value) const override;
    CErrorLocationTextRange GetLocation() const override { return m_Location; }

private:
    CValue m_Value;
    CErrorLocationTextRange m_Location;
};
