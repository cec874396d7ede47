#pragma once

// A PROGRAM body written as a Sequential Function Chart: steps, transitions
// between them and the actions that the steps drive. The chart keeps its
// state in control-block variables that it adds to the program's own
// variables, and compiles to one scan: test the transitions, run the step
// control blocks and drive the actions' qualifier inputs, then run the action
// control blocks and the bodies of the active actions.
#include <list>
#include <map>
#include <string>

#include "CodeBlock.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "StringCompareNoCase.h"
#include "VMInstructionMarker.h"

class CNamedItem;
class CVariableDeclarations;
class SFCAction;
class SFCActionBoolean;
class SFCFunctionBlocks;
class SFCStep;
class SFCTransition;
class SFCTransitionGroup;

class LOGIC_COMPILER_API CodeBlockSFC : public CodeBlock {
public:
    explicit CodeBlockSFC(CProgramUnit* unit);
    ~CodeBlockSFC() override;

    // Elements until the first token that starts none; false when an action
    // or transition was not closed by its END keyword.
    bool Parse(CLogicParseContextEx& context) override;
    bool ParseSTEP(CLogicParseContextEx& context, CLogicToken const& keyword, bool initial);
    bool ParseACTION(CLogicParseContextEx& context, CLogicToken const& keyword);
    bool ParseTRANSITION(CLogicParseContextEx& context, CLogicToken const& keyword);

    // The code actions' bodies, then the transition conditions.
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    // Names and links the elements, adds the control-block variables to the
    // program, checks the sequence, groups the transitions and checks the
    // conditions and action bodies.
    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;

    SFCStep* FindStep(std::string const& name) const;
    SFCAction* FindAction(std::string const& name) const;
    // The boolean action that drives a BOOL variable: made on first use,
    // entered in the action index under the variable's name.
    SFCAction* FindCreateBooleanAction(CNamedItem* variable);
    CVariableDeclarations* GetProgramVariables() const;
    CProgramUnit* GetProgramUnit() const { return m_pProgramUnit; }
    CLogicModule const* GetModule() const;
    // Where chart-wide messages and debug sections are placed: the program's name.
    CErrorLocationTextRange const& GetProgramNameLocation() const;

    std::list<SFCStep*> const& GetSteps() const { return m_Steps; }
    std::list<SFCTransition*> const& GetTransitions() const { return m_Transitions; }
    std::list<SFCAction*> const& GetCodeActions() const { return m_CodeActions; }
    std::list<SFCActionBoolean*> const& GetBooleanActions() const { return m_BooleanActions; }
    std::map<std::string, SFCTransitionGroup*> const& GetTransitionGroups() const { return m_TransitionGroups; }
    SFCStep* GetInitialStep() const { return m_pInitialStep; }

    // The control-block side of the semantic check: the variables (steps,
    // then actions, each in index order), their references, the groups.
    bool AllocateVariables(CLogicSemanticContext& context, SFCFunctionBlocks* blocks);
    bool CreateVariableReferences(CLogicSemanticContext& context);
    void GroupTransitions();
    void ClearGroupedTransitions();

private:
    void ClearBooleanActions();
    bool IndexActions(CLogicSemanticContext& context);
    bool IndexSteps(CLogicSemanticContext& context);
    // Unnamed transitions are numbered "1", "2", ... in source order.
    void NameTransitions();
    bool IndexTransitions(CLogicSemanticContext& context);
    bool LinkTransitionsAndSteps(CLogicSemanticContext& context);
    bool ResolveActionAssociations(CLogicSemanticContext& context);
    bool CheckInitialStep(CLogicSemanticContext& context);
    void CheckForStepWarnings(CLogicSemanticContext& context);

    CProgramUnit* m_pProgramUnit;
    std::list<SFCStep*> m_Steps;
    std::list<SFCAction*> m_CodeActions;
    std::list<SFCActionBoolean*> m_BooleanActions;
    std::list<SFCTransition*> m_Transitions;
    std::map<std::string, SFCTransition*, CStringCompareNoCase> m_TransitionIndex;
    std::map<std::string, SFCStep*, CStringCompareNoCase> m_StepIndex;
    std::map<std::string, SFCAction*, CStringCompareNoCase> m_ActionIndex;
    SFCStep* m_pInitialStep = nullptr;
    std::map<std::string, SFCTransitionGroup*> m_TransitionGroups;
    mutable VMInstructionMarker m_EndOfTransitions;
    mutable VMInstructionMarker m_EndOfActions;
};
