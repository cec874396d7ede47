#pragma once

// A literal of the source; its value is built for the expected type by the
// semantic check.
#include "ExprPrimary.h"
#include "LogicToken.h"
#include "Value.h"

class LOGIC_COMPILER_API CExprPrimaryLiteral : public CExprPrimary {
public:
    explicit CExprPrimaryLiteral(CLogicToken const& token) : m_Token(token) {}
    explicit CExprPrimaryLiteral(CLogicToken&& token) : m_Token(std::move(token)) {}

    bool PropagateUnaryOperator(CLogicToken const& op) override;
    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type) override;
    void GetDeclaration(CTextOutput& out, bool canonical) const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                         CVMInstructionList& list) const override;
    bool GetConstantValue(CErrorLog& log, CValue& value) const override;
    CErrorLocationTextRange const& GetLocation() const override { return m_Token.Location(); }

private:
    CLogicToken m_Token;
    CValue m_Value;
};
