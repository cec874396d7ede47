#pragma once

// One step of a chart: its name, the actions it drives with their
// qualifiers, the transitions that lead to it and leave it, and its step
// control-block variable with the references the scan code uses.
#include <list>

#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "Value.h"
#include "VMInstructionMarker.h"

class CCodeGenerateOptions;
class CLogicParseContextEx;
class CLogicSemanticContext;
class CNamedItemRef;
class CTypeBase;
class CVariable;
class CVMInstructionList;
class CodeBlockSFC;
class SFCAction;
class SFCFunctionBlocks;
class SFCTransition;

class LOGIC_COMPILER_API SFCStep {
public:
    // Qualifier numbers: indexes into m_ActionQualifierNames.
    enum Qualifier : int { N = 0, R, S, L, D, P, SD, DS, SL, P1, P0, QualifierCount };
    static char const* const m_ActionQualifierNames[QualifierCount];
    // The qualifier of a name (letter case ignored), or -1.
    static int FindQualifier(std::string const& name);
    // L, D, SD, DS and SL take a duration.
    static bool IsTimedQualifier(int qualifier);

    // One association of an action with the step.
    class LOGIC_COMPILER_API StepAction {
    public:
        StepAction() = default;
        StepAction(StepAction const&) = delete;
        StepAction& operator=(StepAction const&) = delete;
        ~StepAction();

        // Resolves the action name: a chart action, else a visible BOOL
        // variable that a boolean action then drives.
        bool FindAction(CodeBlockSFC* chart, CLogicSemanticContext& context);
        // References to the action variable's qualifier input and its T.
        bool CreateVariableReferences(CLogicSemanticContext& context);
        void DeleteVariableReferences();
        // The step is active: TRUE into the qualifier input, the duration into T.
        void GenerateSetActiveCode(CCodeGenerateOptions const& options, CVMInstructionList& list) const;
        // The step is inactive: FALSE into the qualifier input.
        void GenerateSetInactiveCode(CCodeGenerateOptions const& options, CVMInstructionList& list) const;

        CLogicToken m_ActionName;
        int m_Qualifier = N;
        CLogicToken m_IndicatorVariable;
        CValue m_Duration;
        SFCAction* m_pAction = nullptr;
        CNamedItemRef* m_pQualifierRef = nullptr;
        CTypeBase const* m_pQualifierType = nullptr;
        CNamedItemRef* m_pTimeRef = nullptr;
        CTypeBase const* m_pTimeType = nullptr;
    };

    SFCStep(CodeBlockSFC* chart, CErrorLocationTextRange const& keyword, bool initial);
    SFCStep(SFCStep const&) = delete;
    SFCStep& operator=(SFCStep const&) = delete;
    ~SFCStep();

    // name ':' { association ';' } END_STEP. Errors are logged; the step is
    // kept whatever they were, so the answer is always true.
    bool ParseSFCStep(CLogicParseContextEx& context);
    // action '(' [qualifier [',' duration]] [',' indicator] ')'; false
    // discards the association.
    bool ParseActionAssociation(CLogicParseContextEx& context, StepAction& association);

    bool IsInitialStep() const { return m_bInitial; }
    CLogicToken const& GetStepNameToken() const { return m_Name; }
    CErrorLocationTextRange const& GetKeywordLocation() const { return m_Keyword; }
    std::list<StepAction>& GetActions() { return m_Actions; }
    std::list<StepAction> const& GetActions() const { return m_Actions; }
    std::list<SFCTransition*> const& GetNextTransitions() const { return m_Next; }
    std::list<SFCTransition*> const& GetPreviousTransitions() const { return m_Previous; }
    void AddNextTransition(SFCTransition* transition) { m_Next.push_back(transition); }
    void AddPreviousTransition(SFCTransition* transition) { m_Previous.push_back(transition); }
    void ClearTransitionLinks();

    bool ValidateActionNames(CLogicSemanticContext& context);
    // Adds the step control-block variable to the program.
    bool AllocateVariable(CLogicSemanticContext& context, SFCFunctionBlocks* blocks);
    bool CreateVariableReferences(CLogicSemanticContext& context);
    CVariable* GetVariable() const { return m_pSCBVar; }

    bool IsReachable() const { return m_bReachable; }
    void SetReachable(bool reachable) { m_bReachable = reachable; }
    // Marks this step and everything reachable from it.
    void MarkReachableSteps();

    // Runs the step control block and drives the associated actions' inputs.
    void GenerateOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const;
    void GenerateOpCodeToActivateStep(CCodeGenerateOptions const& options, CVMInstructionList& list) const;
    void GenerateOpCodeToDeactivateStep(CCodeGenerateOptions const& options, CVMInstructionList& list) const;
    void GenerateLoadX(CCodeGenerateOptions const& options, CVMInstructionList& list) const;

private:
    void DeleteVariableReferences();

    CodeBlockSFC* m_pChart;
    CErrorLocationTextRange m_Keyword;
    bool m_bInitial;
    CLogicToken m_Name;
    std::list<StepAction> m_Actions;
    std::list<SFCTransition*> m_Previous;
    std::list<SFCTransition*> m_Next;
    CVariable* m_pSCBVar = nullptr;
    CNamedItemRef* m_pSCBRef = nullptr;
    CTypeBase const* m_pSCBType = nullptr;
    CNamedItemRef* m_pINRef = nullptr;
    CTypeBase const* m_pINType = nullptr;
    CNamedItemRef* m_pXRef = nullptr;
    CTypeBase const* m_pXType = nullptr;
    bool m_bReachable = false;
    mutable VMInstructionMarker m_InactiveMarker;
    mutable VMInstructionMarker m_EndMarker;
};
