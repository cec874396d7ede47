/*
 * EXIT has no operands, so Parse reads no tokens; whether it stands inside a loop is settled
 * later, in SemanticCheck.
 */
#pragma once

// EXIT: leaves the innermost enclosing loop.
#include "STStatement.h"

class LOGIC_COMPILER_API CSTStatementEXIT : public CSTStatement {
public:
    using CSTStatement::CSTStatement;

    bool Parse(CLogicParseContextEx&) override { return true; }
    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;
};
