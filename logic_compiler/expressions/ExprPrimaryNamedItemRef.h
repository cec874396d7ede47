#pragma once

// A name used in an expression: a variable, constant, call or enumerated value.
#include "ExprPrimary.h"
#include "NamedItemRef.h"

class CLogicToken;

class LOGIC_COMPILER_API CExprPrimaryNamedItemRef : public CExprPrimary {
public:
    explicit CExprPrimaryNamedItemRef(CLogicToken const& name);
    explicit CExprPrimaryNamedItemRef(CLogicToken&& name);
    ~CExprPrimaryNamedItemRef() override;

    bool ParseVarRef(CLogicParseContextEx& context);

    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type) override;
    void GetDeclaration(CTextOutput& out, bool canonical) const override;
    unsigned GetComplexity() const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                         CVMInstructionList& list) const override;
    bool GetConstantValue(CErrorLog& log, CValue& value) const override;
    CErrorLocationTextRange GetLocation() const override;
    bool GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const override;

private:
    // Whether the reference names a type and reads no value of it.
    bool NamesTypeOnly() const;
    // Held in place: one allocation for the name and its expression node.
    CNamedItemRef m_Ref;
};
