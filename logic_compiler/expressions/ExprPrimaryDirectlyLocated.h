#pragma once

// A tag reference as an expression primary: reads the tag's value through
// its logic address with the type the tag lookup gave it.
#include "DirectlyLocatedReference.h"
#include "ExprPrimary.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"

class LOGIC_COMPILER_API CExprPrimaryDirectlyLocated : public CExprPrimary {
public:
    explicit CExprPrimaryDirectlyLocated(CLogicToken const& token);

    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type) override;
    // "%" and the tag name as a double-quoted literal.
    void GetDeclaration(CTextOutput& out, bool canonical) const override;
    unsigned GetComplexity() const override { return 1; }
    unsigned GetCodeGenerationCapabilities() const override { return 2; }
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                         CVMInstructionList& list) const override;
    // A tag value is never constant.
    bool GetConstantValue(CErrorLog&, CValue&) const override { return false; }
    CErrorLocationTextRange GetLocation() const override { return m_Token.Location(); }

    CDirectlyLocatedReference const& GetTagReference() const { return m_Reference; }

private:
    CLogicToken m_Token;
    CDirectlyLocatedReference m_Reference;
};
