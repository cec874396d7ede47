/*
 * Declares the assignment to a named variable, which owns its target and value and keeps their
 * types from the check.
 */
#pragma once

// target := value;
#include "STStatement.h"

class CExpr;
class CNamedItemRef;
class CTypeBase;

class LOGIC_COMPILER_API CSTStatementAssign : public CSTStatement {
public:
    // Takes the parsed target reference.
    CSTStatementAssign(CSTStatement* parent, CErrorLocationTextRange const& where, CNamedItemRef* target);
    ~CSTStatementAssign() override;

    bool Parse(CLogicParseContextEx& context) override;
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;

private:
    // Owned, as is m_pValue; the destructor deletes both.
    CNamedItemRef* m_pTarget;
    // Filled in by SemanticCheck and not deleted here, like m_pValueType.
    CTypeBase const* m_pTargetType = nullptr;
    CExpr* m_pValue = nullptr;
    CTypeBase const* m_pValueType = nullptr;
};
