/*
 * Parses one chart transition, checks it and generates the code that tests and fires it. Parsing
 * leaves step names as tokens with null step pointers; those of the TO list must be set before
 * GenerateOpCodes, which follows them. After a syntax error that cannot be bridged, the rest is
 * skipped up to END_TRANSITION. Priority and name give the order within a group, and the group
 * hands each transition the marker to jump to when its condition is false.
 */
#include "SFCTransition.h"

#include <strings.h>

#include <tuple>

#include "CodeBlockSFC.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "SFCStep.h"
#include "SFCTransitionGroup.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "detail/SFCNameToken.h"

namespace {

using SFCNameToken::IsName;

} // namespace

SFCTransition::SFCTransition(CodeBlockSFC* chart, CErrorLocationTextRange const& keyword)
    : m_pChart(chart), m_Keyword(keyword), m_Priority(1)
{
}

// Only the condition belongs to the transition; the chart and the steps in both lists are plain
// pointers that are not deleted. The header only forward declares CExpr, so the delete has to be
// here, where the full type is known.
SFCTransition::~SFCTransition() { delete m_pCondition; }

CErrorLocationTextRange const& SFCTransition::GetLocation() const
{
    return HasName() ? m_NameToken.Location() : m_Keyword;
}

void SFCTransition::GetFromStepNames(std::string& names) const
{
    // Appends to names without clearing it. The written order counts: (A, B) adds "A,B" and (B, A)
    // adds "B,A".
    bool first = true;
    for (Step const& step : m_From) {
        if (!first)
            names += ",";
        names += step.m_Name.Text();
        first = false;
    }
}

long long SFCTransition::GetPriority() const { return m_Priority.GetDINT(); }

bool SFCTransition::IsLowerPriorityThan(SFCTransition const* other) const
{
    // A group's set is sorted by this comparison, so number and name must be final before the
    // transition is inserted. With A and B at 1 and C at 5 the set holds C, A, B; the group walks
    // it backwards and tests B, A, C.
    long long const mine = GetPriority(), theirs = other->GetPriority();
    if (mine != theirs)
        return mine > theirs;
    return m_Name < other->m_Name;
}

bool SFCTransition::ParseSFCTransition(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    if (IsName(token)) {
        m_NameToken = token;
        context.GetToken(token);
    }
    // The '(' is consumed here and ParsePriority starts after it; any other token goes back for
    // the FROM test.
    if (token.Type() == '(')
        ParsePriority(context);
    else
        context.ReplaceToken(std::move(token));

    bool listed = true;
    for (auto [keyword, text, steps] : {std::tuple{LogicKeyword_FROM, "FROM", &m_From},
                                        std::tuple{LogicKeyword_TO, "TO", &m_To}}) {
        context.GetToken(token);
        if (token.Type() != keyword) {
            // A name or '(' means only the keyword was left out: the token goes back so that
            // ParseStepList can read the list it starts. Anything else ends the reading of lists.
            if (IsName(token) || token.Type() == '(') {
                context.LogMissingTokenBeforeError(token, text);
                context.ReplaceToken(std::move(token));
            } else {
                context.LogUnexpectedTokenError(token, text);
                listed = false;
                break;
            }
        }
        if (!ParseStepList(context, *steps)) {
            listed = false;
            break;
        }
    }

    if (!listed) {
        // Stopping before END_TRANSITION, not after it, leaves the keyword for the final test that
        // all paths share.
        context.SkipToBeforeLogicToken(LogicKeyword_END_TRANSITION);
    } else {
        context.GetToken(token);
        if (token.Type() != LogicTokenAssign) {
            context.LogUnexpectedTokenError(token, ":=");
            context.SkipToBeforeLogicToken(LogicKeyword_END_TRANSITION);
        } else if ((m_pCondition = CExpr::ParseNewExpr(context)) == nullptr) {
            context.SkipToBeforeLogicToken(LogicKeyword_END_TRANSITION);
        } else {
            context.GetToken(token);
            // Only the ';' is missing; the keyword goes back because the final test reads it
            // again.
            if (token.Type() == LogicKeyword_END_TRANSITION) {
                context.LogMissingTokenBeforeError(token, ";");
                context.ReplaceToken(std::move(token));
            } else if (token.Type() != ';') {
                context.LogUnexpectedTokenError(token, ";");
                context.SkipToBeforeLogicToken(LogicKeyword_END_TRANSITION);
            }
        }
    }

    context.GetToken(token);
    // The result says only whether END_TRANSITION was found: a transition with logged errors can
    // still return true, with empty step lists or a null condition.
    if (token.Type() != LogicKeyword_END_TRANSITION) {
        context.LogUnexpectedTokenError(token, "END_TRANSITION");
        return false;
    }
    return true;
}

void SFCTransition::ParsePriority(CLogicParseContextEx& context)
{
    ReadPriority(context);
    // Groups order their transitions by priority before the conditions are checked.
    if (!m_PriorityToken.Text().empty() && !m_Priority.InitialiseFromToken(context, m_PriorityToken, ET_DINT))
        m_Priority = CValue(1);
}

void SFCTransition::ReadPriority(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    // The caller has consumed the '('. Three spellings yield a number: (PRIORITY:=5) and, with an
    // error logged, (PRIORITY 5) and (5).
    if (token.Type() == LogicTokenInteger) {
        context.LogMissingTokenBeforeError(token, "PRORITY:=");
        m_PriorityToken = token;
    } else if (IsName(token) && strcasecmp(token.Text().c_str(), "PRIORITY") == 0) {
        context.GetToken(token);
        if (token.Type() == LogicTokenInteger) {
            context.LogMissingTokenBeforeError(token, ":=");
            m_PriorityToken = token;
        } else if (token.Type() != LogicTokenAssign) {
            context.LogUnexpectedTokenError(token, ":=");
            context.SkipToBeforeLogicToken(')');
        } else {
            context.GetToken(token);
            if (token.Type() == LogicTokenInteger) {
                // For (PRIORITY:=) the ')' goes back for the closing test below, and the token
                // stays empty, which keeps the priority at 1.
                m_PriorityToken = token;
            } else if (token.Type() == ')') {
                context.LogMissingTokenBeforeError(token, "Priority Value");
                context.ReplaceToken(std::move(token));
            } else {
                context.LogUnexpectedTokenError(token, "Priority Value");
                context.SkipToBeforeLogicToken(')');
            }
        }
    } else {
        context.LogUnexpectedTokenError(token, "PRIORITY");
        context.SkipToBeforeLogicToken(')');
    }
    context.GetToken(token);
    if (token.Type() != ')') {
        context.LogUnexpectedTokenError(token, ")");
        // In (PRIORITY:=5 FROM the token FROM goes back, so the caller can still read the step
        // lists.
        context.ReplaceToken(std::move(token));
    }
}

bool SFCTransition::ParseStepList(CLogicParseContextEx& context, std::list<Step>& steps)
{
    CLogicToken token;
    context.GetToken(token);
    if (IsName(token)) {
        steps.push_back(Step{token, nullptr});
        return true;
    }
    if (token.Type() != '(') {
        context.LogUnexpectedTokenError(token, "Step Name");
        return false;
    }
    context.GetToken(token);
    if (token.Type() == ')') {
        context.LogMissingTokenBeforeError(token, "Step Name");
        return true;
    }
    if (!IsName(token)) {
        context.LogUnexpectedTokenError(token, "Step Name");
        // A bad first name drops the entire list: in (5, A) the A is skipped too. Returning true
        // lets the caller go on after the ')'.
        context.SkipToAfterToken(')');
        return true;
    }
    steps.push_back(Step{token, nullptr});
    for (;;) {
        context.GetToken(token);
        if (token.Type() == ')')
            return true;
        if (token.Type() != ',') {
            context.LogUnexpectedTokenError(token, ")");
            return false;
        }
        context.GetToken(token);
        if (IsName(token)) {
            steps.push_back(Step{token, nullptr});
        } else if (token.Type() == ')') {
            context.LogMissingTokenBeforeError(token, "Step Name ");
            return true;
        } else {
            context.LogUnexpectedTokenError(token, "Step Name");
            if (token.Type() == ParseTokenEOF)
                return false;
            // A bad later name costs only itself: in (A, 5, B) the skip stops before the second
            // ',', which the loop reads next, so A and B are both kept.
            context.SkipToBeforeLogicToken(',', ')');
        }
    }
}

void SFCTransition::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    if (m_pCondition != nullptr)
        m_pCondition->EnumerateDirectlyLocatedVariables(list);
}

bool SFCTransition::SemanticCheckTransition(CLogicSemanticContext& context)
{
    // Both parts are checked even if the first fails, so one pass covers both. The priority is
    // read from its token again because ParsePriority replaces an unusable number with 1 without
    // passing the failure on.
    bool ok = true;
    if (m_PriorityToken.Text().empty())
        m_Priority = CValue(1);
    else if (!m_Priority.InitialiseFromToken(context, m_PriorityToken, ET_DINT))
        ok = false;
    // A condition that is no value (a type name) would test whatever the
    // current result happens to be.
    if (m_pCondition == nullptr || !m_pCondition->SemanticCheck(context, ET_BOOL, m_pConditionType) ||
        !context.RequireValue(m_pCondition))
        ok = false;
    return ok;
}

void SFCTransition::MarkReachableTransitions()
{
    if (m_bReachable)
        return;
    // Set before the steps are visited, so that a walk that comes back here through a loop in the
    // chart ends at the test above.
    m_bReachable = true;
    for (Step const& step : m_To)
        if (step.m_pStep != nullptr)
            step.m_pStep->MarkReachableSteps();
}

void SFCTransition::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                    SFCTransitionGroup const& group, VMInstructionMarker const* next,
                                    CVMInstructionList& list) const
{
    // Both debug sections use the end of the chart's program name as their location, not the
    // transition's own.
    CZVTextLocation const& at = m_pChart->GetProgramNameLocation().GetEnd();
    char const* name = m_Name.c_str();
    // The group passes this marker as the false target of the transition tested just before this
    // one.
    list.AddCodeMarker(&m_Marker);
    list.StartOfDebugSection(module, at, "Test Transition '%s'", name);
    // Needs a condition that passed SemanticCheckTransition; the pointer is not tested here.
    m_pCondition->GenerateOpCodes(options, false, list);
    list.AddJMPInstruction(OP_JMPZ, next);
    list.EndOfDebugSection(false);
    list.StartOfDebugSection(module, at, "Transition '%s' activate following steps", name);
    for (Step const& step : m_To)
        step.m_pStep->GenerateOpCodeToActivateStep(options, list);
    // Leaving for the clear marker skips the group's remaining transitions, so at most one fires.
    list.AddJMPInstruction(OP_JMP, group.GetClearMarker());
    list.EndOfDebugSection(false);
}
