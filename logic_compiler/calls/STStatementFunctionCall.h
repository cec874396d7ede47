#pragma once

// A call used as a statement: a function, a function without a result or a
// function-block instance; a result is discarded.
#include "STStatement.h"

class CNamedItemRef;
class CTypeBase;

class LOGIC_COMPILER_API CSTStatementFunctionCall : public CSTStatement {
public:
    // Takes the parsed reference, whose postfix chain holds the call.
    CSTStatementFunctionCall(CSTStatement* parent, CErrorLocationTextRange const& where, CNamedItemRef* call);
    ~CSTStatementFunctionCall() override;

    bool Parse(CLogicParseContextEx& context) override;
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;

private:
    CNamedItemRef* m_pCall;
    CTypeBase const* m_pResultType = nullptr;
};
