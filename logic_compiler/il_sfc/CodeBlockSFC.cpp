/*
 * Turns the text of a chart into linked steps, transitions and actions, and these into code.
 * Parsing fills lists that own the elements in source order. The semantic check then builds name
 * indexes, which own nothing, and uses them to link the elements, give them control blocks and
 * group the transitions. Its first two stages each end the check when they fail, because the next
 * one follows pointers that they set. Code generation relies on the links, groups and references
 * of a successful check, so the order is parse, check, generate.
 */
#include "CodeBlockSFC.h"

#include <cstdio>

#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "ProgramUnit.h"
#include "SFCActionBoolean.h"
#include "SFCActionCode.h"
#include "SFCFunctionBlocks.h"
#include "SFCStep.h"
#include "SFCTransition.h"
#include "SFCTransitionGroup.h"
#include "VariableDeclarations.h"
#include "VMInstructionList.h"

CodeBlockSFC::CodeBlockSFC(CProgramUnit* unit) : m_pProgramUnit(unit) {}

// Code actions and boolean actions sit in separate lists, and each list deletes its own. The
// action index refers to both kinds, so it must never be used for deleting.
CodeBlockSFC::~CodeBlockSFC()
{
    ClearGroupedTransitions();
    ClearBooleanActions();
    for (SFCStep* step : m_Steps)
        delete step;
    for (SFCAction* action : m_CodeActions)
        delete action;
    for (SFCTransition* transition : m_Transitions)
        delete transition;
}

// --- Parse ---------------------------------------------------------------------------

bool CodeBlockSFC::Parse(CLogicParseContextEx& context)
{
    // One token is always read ahead: it decides which element follows, and its position also
    // gives the start and end of the chart.
    CLogicToken token;
    context.GetToken(token);
    m_Location = token.Location();
    for (;;) {
        int const type = token.Type();
        bool parsed = true;
        if (type == LogicKeyword_INITIAL_STEP || type == LogicKeyword_STEP)
            parsed = ParseSTEP(context, token, type == LogicKeyword_INITIAL_STEP);
        else if (type == LogicKeyword_ACTION)
            parsed = ParseACTION(context, token);
        else if (type == LogicKeyword_TRANSITION)
            parsed = ParseTRANSITION(context, token);
        else
            break;
        if (!parsed)
            return false;
        context.GetToken(token);
    }
    // The chart ends where the first foreign token starts. That token is put back for the caller,
    // and its location is read first because the move gives its contents away.
    m_Location.SetEnd(token.Location().GetStart());
    context.ReplaceToken(std::move(token));
    return true;
}

bool CodeBlockSFC::ParseSTEP(CLogicParseContextEx& context, CLogicToken const& keyword, bool initial)
{
    // An element enters its list only once it has parsed completely, so the lists never hold a
    // half-read one. The same holds for actions and transitions below.
    auto* step = new SFCStep(this, keyword.Location(), initial);
    if (!step->ParseSFCStep(context)) {
        delete step;
        return false;
    }
    m_Steps.push_back(step);
    return true;
}

bool CodeBlockSFC::ParseACTION(CLogicParseContextEx& context, CLogicToken const& keyword)
{
    auto* action = new SFCActionCode(this, keyword.Location());
    if (!action->ParseSFCAction(context)) {
        delete action;
        return false;
    }
    // This is the only place that fills m_CodeActions, and it adds nothing but SFCActionCode
    // objects. The cast in GenerateOpCodes depends on that.
    m_CodeActions.push_back(action);
    return true;
}

bool CodeBlockSFC::ParseTRANSITION(CLogicParseContextEx& context, CLogicToken const& keyword)
{
    auto* transition = new SFCTransition(this, keyword.Location());
    if (!transition->ParseSFCTransition(context)) {
        delete transition;
        return false;
    }
    m_Transitions.push_back(transition);
    return true;
}

// --- Look-ups ------------------------------------------------------------------------

SFCStep* CodeBlockSFC::FindStep(std::string const& name) const
{
    // The index ignores case, so a transition may spell a step name differently from its
    // declaration. Before IndexSteps has run, or for a step it refused, the result is null.
    auto found = m_StepIndex.find(name);
    return found == m_StepIndex.end() ? nullptr : found->second;
}

SFCAction* CodeBlockSFC::FindAction(std::string const& name) const
{
    auto found = m_ActionIndex.find(name);
    return found == m_ActionIndex.end() ? nullptr : found->second;
}

SFCAction* CodeBlockSFC::FindCreateBooleanAction(CNamedItem* variable)
{
    // Steps that drive the same variable must share one action, so an existing entry is returned
    // before a new one is made.
    if (SFCAction* action = FindAction(variable->GetName()))
        return action;
    // A boolean action has no source text of its own, so it is placed at the end of the chart.
    // Entering it in the index is what gives it a control block, references and a check, since
    // those stages walk the index and not the lists.
    auto* action = new SFCActionBoolean(this, variable, m_Location.GetEnd());
    m_BooleanActions.push_back(action);
    m_ActionIndex[variable->GetName()] = action;
    return action;
}

CVariableDeclarations* CodeBlockSFC::GetProgramVariables() const { return m_pProgramUnit->GetVars(); }

CLogicModule const* CodeBlockSFC::GetModule() const { return m_pProgramUnit->GetLogicModule(); }

CErrorLocationTextRange const& CodeBlockSFC::GetProgramNameLocation() const
{
    return m_pProgramUnit->GetNameToken().Location();
}

// --- Semantic check ------------------------------------------------------------------

void CodeBlockSFC::ClearBooleanActions()
{
    // The action index still holds these pointers afterwards. SemanticCheck therefore runs
    // IndexActions, which empties the index, before anything looks up an action again.
    for (SFCActionBoolean* action : m_BooleanActions)
        delete action;
    m_BooleanActions.clear();
}

void CodeBlockSFC::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    for (SFCAction* action : m_CodeActions)
        action->EnumerateDirectlyLocatedVariables(list);
    for (SFCTransition* transition : m_Transitions)
        transition->EnumerateDirectlyLocatedVariables(list);
}

bool CodeBlockSFC::IndexActions(CLogicSemanticContext& context)
{
    m_ActionIndex.clear();
    bool ok = true;
    for (SFCAction* action : m_CodeActions) {
        CLogicToken const& name = action->GetActionNameToken();
        // An action's control block becomes a program variable under the action's name, so a name
        // that a variable already has cannot be used.
        if (GetProgramVariables()->FindNamedItem(name.Text()) != nullptr) {
            context.LogError(name.Location(), g_LogicCompilerModule, LC_MSG_SFC_ACTION_NAME_CLASH, name.Text().c_str());
            // The loop goes on after an error so that one run reports all clashes. A refused
            // action stays out of the index but remains in m_CodeActions, which still owns it.
            ok = false;
        } else if (!m_ActionIndex.emplace(name.Text(), action).second) {
            // emplace does not overwrite, so the first action of a name keeps the entry and each
            // later one is reported.
            context.LogError(name.Location(), g_LogicCompilerModule, LC_MSG_SFC_ACTION_DUPLICATE, name.Text().c_str());
            ok = false;
        }
    }
    return ok;
}

bool CodeBlockSFC::IndexSteps(CLogicSemanticContext& context)
{
    m_StepIndex.clear();
    bool ok = true;
    for (SFCStep* step : m_Steps) {
        CLogicToken const& name = step->GetStepNameToken();
        if (GetProgramVariables()->FindNamedItem(name.Text()) != nullptr) {
            context.LogError(name.Location(), g_LogicCompilerModule, LC_MSG_SFC_STEP_NAME_CLASH, name.Text().c_str());
            ok = false;
        } else if (!m_StepIndex.emplace(name.Text(), step).second) {
            context.LogError(name.Location(), g_LogicCompilerModule, LC_MSG_SFC_STEP_DUPLICATE, name.Text().c_str());
            ok = false;
        }
    }
    // A step and an action of one name would share one variable name.
    for (SFCAction* action : m_CodeActions) {
        CLogicToken const& name = action->GetActionNameToken();
        // FindAction must return this very action, so only the one that holds the index entry is
        // reported. With two actions A and a step A, the second action was already reported by
        // IndexActions and gets no second message here. This needs IndexActions to have run
        // before.
        if (FindStep(name.Text()) != nullptr && FindAction(name.Text()) == action) {
            context.LogError(name.Location(), g_LogicCompilerModule, LC_MSG_SFC_ACTION_DUPLICATE, name.Text().c_str());
            ok = false;
        }
    }
    return ok;
}

void CodeBlockSFC::NameTransitions()
{
    // Only unnamed transitions use up a number: in the order T1, unnamed, T2, unnamed, the two
    // unnamed ones become "1" and "2".
    int number = 0;
    for (SFCTransition* transition : m_Transitions) {
        if (transition->HasName()) {
            transition->SetTransitionName(transition->GetNameToken().Text());
        } else {
            // Sixteen characters hold any 32-bit int with its terminator, and snprintf would cut
            // off a longer text instead of overrunning the buffer.
            char text[16];
            std::snprintf(text, sizeof text, "%d", ++number);
            transition->SetTransitionName(text);
        }
    }
}

bool CodeBlockSFC::IndexTransitions(CLogicSemanticContext& context)
{
    m_TransitionIndex.clear();
    bool ok = true;
    for (SFCTransition* transition : m_Transitions) {
        // Uses the names set by NameTransitions, which must therefore run first. Numbers given to
        // unnamed transitions share this index with the written names.
        if (!m_TransitionIndex.emplace(transition->GetTransitionName(), transition).second) {
            context.LogError(transition->GetLocation(), g_LogicCompilerModule, LC_MSG_SFC_TRANSITION_DUPLICATE,
                             transition->GetTransitionName().c_str());
            ok = false;
        }
    }
    return ok;
}

bool CodeBlockSFC::LinkTransitionsAndSteps(CLogicSemanticContext& context)
{
    // The links are rebuilt from nothing, otherwise a second check would add each transition to
    // its steps again.
    for (SFCStep* step : m_Steps)
        step->ClearTransitionLinks();
    bool ok = true;
    for (SFCTransition* transition : m_Transitions) {
        // One pass handles both ends. For a transition from S1 to S2, the first round makes it a
        // next transition of S1 and the second a previous transition of S2.
        for (bool from : {true, false}) {
            for (SFCTransition::Step& entry : from ? transition->GetFromSteps() : transition->GetToSteps()) {
                entry.m_pStep = FindStep(entry.m_Name.Text());
                // An unknown step leaves the entry null. The check stops after this stage, so
                // GroupTransitions does not meet such an entry.
                if (entry.m_pStep == nullptr) {
                    context.LogError(entry.m_Name.Location(), g_LogicCompilerModule, LC_MSG_SFC_STEP_NOT_FOUND,
                                     entry.m_Name.Text().c_str());
                    ok = false;
                } else if (from) {
                    entry.m_pStep->AddNextTransition(transition);
                } else {
                    entry.m_pStep->AddPreviousTransition(transition);
                }
            }
        }
    }
    return ok;
}

bool CodeBlockSFC::ResolveActionAssociations(CLogicSemanticContext& context)
{
    bool ok = true;
    for (SFCStep* step : m_Steps)
        if (!step->ValidateActionNames(context))
            ok = false;
    return ok;
}

bool CodeBlockSFC::AllocateVariables(CLogicSemanticContext& context, SFCFunctionBlocks* blocks)
{
    // Walking the indexes and not the lists takes in the boolean actions too. A failure does not
    // end the loop, so the remaining elements still report their own errors.
    bool ok = true;
    for (auto const& entry : m_StepIndex)
        if (!entry.second->AllocateVariable(context, blocks))
            ok = false;
    for (auto const& entry : m_ActionIndex)
        if (!entry.second->AllocateVariable(context, blocks))
            ok = false;
    return ok;
}

// Runs after AllocateVariables, since a reference is built on the variable that was allocated
// there.
bool CodeBlockSFC::CreateVariableReferences(CLogicSemanticContext& context)
{
    bool ok = true;
    for (auto const& entry : m_StepIndex)
        if (!entry.second->CreateVariableReferences(context))
            ok = false;
    for (auto const& entry : m_ActionIndex)
        if (!entry.second->CreateVariableReferences(context))
            ok = false;
    return ok;
}

bool CodeBlockSFC::CheckInitialStep(CLogicSemanticContext& context)
{
    m_pInitialStep = nullptr;
    bool ok = true;
    for (SFCStep* step : m_Steps) {
        if (!step->IsInitialStep())
            continue;
        // The first initial step is kept and every further one is reported at its own name. When
        // there is none, no step can be blamed, so the message goes to the program name.
        if (m_pInitialStep == nullptr) {
            m_pInitialStep = step;
        } else {
            CLogicToken const& name = step->GetStepNameToken();
            context.LogError(name.Location(), g_LogicCompilerModule, LC_MSG_SFC_DUPLICATE_INITIAL_STEP,
                             name.Text().c_str());
            ok = false;
        }
    }
    if (m_pInitialStep == nullptr) {
        context.LogError(GetProgramNameLocation(), g_LogicCompilerModule, LC_MSG_SFC_NO_INITIAL_STEP);
        ok = false;
    }
    return ok;
}

// Requires a successful CheckInitialStep, because m_pInitialStep is followed without a test.
void CodeBlockSFC::CheckForStepWarnings(CLogicSemanticContext& context)
{
    for (SFCStep* step : m_Steps)
        step->SetReachable(false);
    for (SFCTransition* transition : m_Transitions)
        transition->SetReachable(false);
    // Marking starts from cleared flags, so a result from an earlier check cannot hide a step that
    // is now cut off.
    m_pInitialStep->MarkReachableSteps();
    for (SFCStep* step : m_Steps) {
        CLogicToken const& name = step->GetStepNameToken();
        unsigned id = 0;
        // Each step gets at most one warning, the most specific first. A step that nothing leads
        // to is also unreachable but is reported only for the missing transition. Two steps that
        // lead only to each other have both kinds of transition and get the unreachable warning.
        // The initial step needs no transition leading to it.
        if (step != m_pInitialStep && step->GetPreviousTransitions().empty())
            id = LC_MSG_SFC_STEP_NO_TRANSITION_TO;
        else if (step->GetNextTransitions().empty())
            id = LC_MSG_SFC_STEP_NO_TRANSITION_FROM;
        else if (!step->IsReachable())
            id = LC_MSG_SFC_STEP_UNREACHABLE;
        if (id != 0)
            context.LogWarning(name.Location(), g_LogicCompilerModule, id, name.Text().c_str());
    }
}

bool CodeBlockSFC::SemanticCheck(CLogicSemanticContext& context)
{
    // The leftovers of an earlier check go first. The boolean actions are made anew, and the old
    // groups refer to links that are about to be rebuilt.
    ClearBooleanActions();
    ClearGroupedTransitions();
    NameTransitions();
    // Every one of these runs, so that all naming errors are reported at once.
    bool named = IndexActions(context);
    if (!IndexSteps(context))
        named = false;
    if (!IndexTransitions(context))
        named = false;
    if (!LinkTransitionsAndSteps(context))
        named = false;
    if (!ResolveActionAssociations(context))
        named = false;
    // Beyond this point the names are unique and all links are set. Allocating variables with a
    // clashing name or following a null step would fail.
    if (!named)
        return false;

    bool sequence = AllocateVariables(context, &g_SFCFunctionBlocks);
    if (!CreateVariableReferences(context))
        sequence = false;
    if (!CheckInitialStep(context))
        sequence = false;
    else
        CheckForStepWarnings(context);
    if (!sequence)
        return false;

    GroupTransitions();

    // Conditions and action bodies come last, when the control-block variables are already among
    // the program's variables.
    bool ok = true;
    for (auto const& entry : m_TransitionIndex)
        if (!entry.second->SemanticCheckTransition(context))
            ok = false;
    for (auto const& entry : m_ActionIndex)
        if (!entry.second->SemanticCheckAction(context))
            ok = false;
    return ok;
}

void CodeBlockSFC::ClearGroupedTransitions()
{
    // Only the groups are deleted. The transitions in them belong to m_Transitions.
    for (auto const& entry : m_TransitionGroups)
        delete entry.second;
    m_TransitionGroups.clear();
}

void CodeBlockSFC::GroupTransitions()
{
    ClearGroupedTransitions();
    for (auto const& entry : m_TransitionIndex) {
        SFCTransition* transition = entry.second;
        std::string key;
        transition->GetFromStepNames(key);
        // The reference points into the map: a new key yields a null entry, which is filled in
        // place. Two transitions that both leave S1 produce the same key and land in one group,
        // and the from-steps are added only once, by the first of them.
        SFCTransitionGroup*& group = m_TransitionGroups[key];
        if (group == nullptr) {
            group = new SFCTransitionGroup(key);
            for (SFCTransition::Step const& step : transition->GetFromSteps())
                group->AddFromStep(step.m_pStep);
        }
        group->AddTransition(transition);
    }
}

// --- Code ----------------------------------------------------------------------------

void CodeBlockSFC::GetDeclaration(CTextOutput&, bool) const {}

void CodeBlockSFC::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                   CVMInstructionList& list) const
{
    CErrorLocationTextRange const& where = GetProgramNameLocation();
    for (auto it = m_TransitionGroups.begin(); it != m_TransitionGroups.end(); ++it) {
        auto following = std::next(it);
        // Each group is told where the next one starts. With groups A, B and C, A gets the start
        // of B, B that of C, and C gets m_EndOfTransitions.
        VMInstructionMarker const* next =
            following == m_TransitionGroups.end() ? &m_EndOfTransitions : following->second->GetStartMarker();
        it->second->GenerateOpCodes(module, where, options, next, list);
    }
    // The marker is placed even when there are no groups, directly ahead of the step code.
    list.AddCodeMarker(&m_EndOfTransitions);

    for (SFCStep const* step : m_Steps)
        step->GenerateOpCodes(options, list);

    for (auto it = m_CodeActions.begin(); it != m_CodeActions.end(); ++it) {
        auto following = std::next(it);
        // The same chaining as for the groups: each body is given the start of the next action,
        // and the last one the common end marker, so that an action can be skipped.
        VMInstructionMarker const* skip =
            following == m_CodeActions.end() ? &m_EndOfActions : (*following)->GetActionCodeOffset();
        static_cast<SFCActionCode const*>(*it)->GenerateCodeActionOpCodes(module, options, skip, list);
    }
    list.AddCodeMarker(&m_EndOfActions);

    // Boolean actions have no body to jump over, so they need no skip marker and follow in the
    // order in which they were made.
    for (SFCActionBoolean const* action : m_BooleanActions)
        action->GenerateBooleanActionOpCodes(module, options, list);
}
