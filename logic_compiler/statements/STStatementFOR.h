/*
 * Holds the parsed parts of a FOR loop, which it owns, together with what SemanticCheck derives
 * from them for code generation: the types and the constant step.
 */
#pragma once

// FOR control := start TO end [ BY step ] DO ... END_FOR
#include "STStatement.h"
#include "Value.h"
#include "VMInstructionMarker.h"

class CExpr;
class CNamedItemRef;
class CodeBlockST;
class CTypeBase;

class LOGIC_COMPILER_API CSTStatementFOR : public CSTStatement {
public:
    using CSTStatement::CSTStatement;
    ~CSTStatementFOR() override;

    bool Parse(CLogicParseContextEx& context) override;
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;
    // An EXIT in the body jumps to this marker.
    VMInstructionMarker const* GetLoopExitCodeOffset() const override { return &m_ExitMarker; }

private:
    bool CheckBound(CLogicSemanticContext& context, char const* name, CExpr* expr, CTypeBase const*& type);

    CNamedItemRef* m_pControl = nullptr;
    CTypeBase const* m_pControlType = nullptr;
    ElementaryType m_ControlElementaryType = ET_UNDEFINED;
    CExpr* m_pStart = nullptr;
    CTypeBase const* m_pStartType = nullptr;
    CExpr* m_pEnd = nullptr;
    CTypeBase const* m_pEndType = nullptr;
    CExpr* m_pStep = nullptr;
    CTypeBase const* m_pStepType = nullptr;
    // The evaluated BY constant, or 1 without BY; its sign decides the direction of the loop test.
    CValue m_StepValue;
    CodeBlockST* m_pBody = nullptr;
    CErrorLocationTextRange m_EndFor;
    // Mutable because GenerateOpCodes is const yet places both markers: one before the test, one
    // behind the loop.
    mutable VMInstructionMarker m_TestMarker;
    mutable VMInstructionMarker m_ExitMarker;
};
