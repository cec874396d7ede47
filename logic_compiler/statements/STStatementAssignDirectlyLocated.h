#pragma once

// %'tag' := value; writes a tag through its logic address.
#include "DirectlyLocatedReference.h"
#include "STStatement.h"

class CExpr;
class CTypeBase;

class LOGIC_COMPILER_API CSTStatementAssignDirectlyLocated : public CSTStatement {
public:
    // token: the tag reference that starts the statement.
    CSTStatementAssignDirectlyLocated(CSTStatement* parent, CLogicToken const& token);
    ~CSTStatementAssignDirectlyLocated() override;

    bool Parse(CLogicParseContextEx& context) override;
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;

private:
    CDirectlyLocatedReference m_Reference;
    CExpr* m_pValue = nullptr;   // owned
    CTypeBase const* m_pTargetType = nullptr;
};
