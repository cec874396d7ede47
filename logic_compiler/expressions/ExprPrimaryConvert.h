/*
 * Declares the node for a conversion call, which is built from its name first and receives its
 * argument afterwards through ParseCast.
 */
#pragma once

// A type conversion written as a call: TO_REAL(x), INT_TO_REAL(x) (CONVERT)
// or REAL_TRUNC_INT(x) (TRUNCATE).
#include "ExprPrimary.h"
#include "LogicToken.h"
#include "ValueType.h"

class CExpr;

class LOGIC_COMPILER_API CExprPrimaryConvert : public CExprPrimary {
public:
    CExprPrimaryConvert(CLogicToken const& name, unsigned char opCode, ElementaryType from, ElementaryType to);
    ~CExprPrimaryConvert() override;

    // The parenthesised argument, after the name.
    bool ParseCast(CLogicParseContextEx& context);
    // "TO" for CONVERT, else "TRUNC".
    char const* GetOperationName() const;

    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type) override;
    void GetDeclaration(CTextOutput& out, bool canonical) const override;
    unsigned GetComplexity() const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                         CVMInstructionList& list) const override;
    bool GetConstantValue(CErrorLog& log, CValue& value) const override;
    CErrorLocationTextRange GetLocation() const override { return m_Location; }

private:
    std::string GetFullName() const;

    // Kept for error messages and for printing the name as it was written.
    CLogicToken m_Name;
    unsigned char m_OpCode;
    // For a name without a source type, such as TO_REAL, this holds ET_ANY.
    CValueType m_From;
    CValueType m_To;
    // Owned; null until ParseCast has read an argument.
    CExpr* m_pArgument = nullptr;
    // The range of the name alone; ParseCast does not extend it over the argument.
    CErrorLocationTextRange m_Location;
};
