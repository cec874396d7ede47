#pragma once

// An action of a chart: the action control-block variable that computes from
// the qualifier inputs whether the action is active (Q) and whether its body
// runs in this scan (A).
#include <string>

#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "VMInstructionMarker.h"

class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CLogicModule;
class CLogicSemanticContext;
class CNamedItemRef;
class CTypeBase;
class CVariable;
class CVMInstructionList;
class CZVTextLocation;
class CodeBlockSFC;
class SFCFunctionBlocks;

class LOGIC_COMPILER_API SFCAction {
public:
    SFCAction(CodeBlockSFC* chart, CLogicToken const& name) : m_pChart(chart), m_Name(name) {}
    SFCAction(SFCAction const&) = delete;
    SFCAction& operator=(SFCAction const&) = delete;
    virtual ~SFCAction();

    virtual void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList&) {}
    // References the action variable; each call first drops the references
    // of an earlier check.
    virtual bool CreateVariableReferences(CLogicSemanticContext& context);
    virtual bool SemanticCheckAction(CLogicSemanticContext&) { return true; }

    // Adds the action control-block variable to the program.
    bool AllocateVariable(CLogicSemanticContext& context, SFCFunctionBlocks* blocks);
    // Places the action's marker and runs its action control block.
    void GenerateACBOpCodes(CLogicModule const* module, CZVTextLocation const& where,
                            CCodeGenerateOptions const& options, CVMInstructionList& list) const;

    CLogicToken const& GetActionNameToken() const { return m_Name; }
    CVariable* GetVariable() const { return m_pACBVar; }
    VMInstructionMarker const* GetActionCodeOffset() const { return &m_Marker; }

protected:
    // A reference to member of the action variable, checked; null when the check fails.
    CNamedItemRef* CreateMemberReference(CLogicSemanticContext& context, char const* member, CTypeBase const*& type);

    CodeBlockSFC* m_pChart;
    CLogicToken m_Name;
    CVariable* m_pACBVar = nullptr;
    CNamedItemRef* m_pACBRef = nullptr;
    CTypeBase const* m_pACBType = nullptr;
    mutable VMInstructionMarker m_Marker;
};
