/*
 * RETURN has no operands and no conditions to check, so Parse and SemanticCheck just succeed and
 * the work lies in code generation.
 */
#pragma once

// RETURN: leaves the unit.
#include "STStatement.h"

class LOGIC_COMPILER_API CSTStatementReturn : public CSTStatement {
public:
    using CSTStatement::CSTStatement;

    bool Parse(CLogicParseContextEx&) override { return true; }
    bool SemanticCheck(CLogicSemanticContext&) override { return true; }
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;
};
