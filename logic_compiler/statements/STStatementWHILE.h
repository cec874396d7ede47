/*
 * Holds a WHILE loop as a statement node that is parsed, checked and turned into opcodes through
 * the overrides of CSTStatement.
 */
#pragma once

// WHILE condition DO ... END_WHILE
#include "STStatement.h"
#include "VMInstructionMarker.h"

class CExpr;
class CodeBlockST;
class CTypeBase;

class LOGIC_COMPILER_API CSTStatementWHILE : public CSTStatement {
public:
    using CSTStatement::CSTStatement;
    ~CSTStatementWHILE() override;

    bool Parse(CLogicParseContextEx& context) override;
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;
    // The result points into this object, so it is valid only while the statement lives.
    VMInstructionMarker const* GetLoopExitCodeOffset() const override { return &m_ExitMarker; }

private:
    CExpr* m_pCondition = nullptr;
    CTypeBase const* m_pConditionType = nullptr;
    CodeBlockST* m_pBody = nullptr;
    CErrorLocationTextRange m_EndWhile;
    // Both markers are mutable because GenerateOpCodes is const, and a const method could not
    // change them otherwise.
    mutable VMInstructionMarker m_StartMarker;
    mutable VMInstructionMarker m_ExitMarker;
};
