#pragma once

// SIZEOF( type ): the size in bytes of a type, a constant of the expected
// integer type (UDINT without one).
#include "ExprPrimary.h"
#include "LogicToken.h"
#include "Value.h"

class LOGIC_COMPILER_API CExprPrimarySizeof : public CExprPrimary {
public:
    explicit CExprPrimarySizeof(CErrorLocationTextRange const& where) : m_Location(where) {}
    explicit CExprPrimarySizeof(CLogicToken const& name) : m_Location(name.Location()), m_Name(name) {}
    ~CExprPrimarySizeof() override;

    // The parenthesised type, after SIZEOF.
    bool ParseSizeof(CLogicParseContextEx& context);

    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type) override;
    void GetDeclaration(CTextOutput& out, bool canonical) const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                         CVMInstructionList& list) const override;
    bool GetConstantValue(CErrorLog& log, CValue& value) const override;
    CErrorLocationTextRange GetLocation() const override { return m_Location; }

private:
    CErrorLocationTextRange m_Location;
    CLogicToken m_Name;              // a name for lookup by the check, else empty
    CTypeBase* m_pType = nullptr;    // owned
    CValue m_Value;
};
