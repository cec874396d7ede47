#pragma once

// A literal of the source; its value is built for the expected type by the
// semantic check.
#include "CompactTextRange.h"
#include "ExprPrimary.h"
#include "LogicToken.h"
#include "Value.h"

#include <string>

class LOGIC_COMPILER_API CExprPrimaryLiteral : public CExprPrimary {
public:
    explicit CExprPrimaryLiteral(CLogicToken const& token)
        : m_TokenType(token.Type()), m_Text(token.Text()), m_Location(token.Location())
    {
    }

    bool PropagateUnaryOperator(CLogicToken const& op) override;
    bool SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type) override;
    void GetDeclaration(CTextOutput& out, bool canonical) const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                         CVMInstructionList& list) const override;
    bool GetConstantValue(CErrorLog& log, CValue& value) const override;
    CErrorLocationTextRange GetLocation() const override { return m_Location; }

private:
    // The literal's token code, text and range, kept apart as a whole token
    // would cost a fifth more per literal.
    int m_TokenType;
    std::string m_Text;
    CCompactTextRange m_Location;
    CValue m_Value;
};
