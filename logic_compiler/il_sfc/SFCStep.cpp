/*
 * Parses a step, resolves the actions it names, gives it a control-block variable and generates
 * its scan code. The calls build on each other: parsing fills the associations,
 * ValidateActionNames ties them to actions, AllocateVariable adds the step's variable, and
 * CreateVariableReferences makes the references that code generation relies on. An association's
 * references also need the action's own variable, so that must be allocated before them. In the
 * scan code a step writes only qualifier inputs and durations; the action's control block works
 * out from them whether the action is active.
 */
#include "SFCStep.h"

#include <strings.h>

#include <cassert>

#include "CodeBlockSFC.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItemRef.h"
#include "NamedItemRefOpStruct.h"
#include "SFCAction.h"
#include "SFCFunctionBlocks.h"
#include "SFCTransition.h"
#include "TypeAndInitialValue.h"
#include "TypeBuiltInStruct.h"
#include "TypeDerived.h"
#include "TypeElementaryInitialValue.h"
#include "TypeStructBaseInitialValue.h"
#include "ValueLiteral.h"
#include "Variable.h"
#include "VariableDeclarations.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "detail/SFCNameToken.h"

// The order must follow the Qualifier enum, whose numbers index this table. Each text is also a
// member name in the action control block: SD has number 6 and reaches the member SD.
char const* const SFCStep::m_ActionQualifierNames[QualifierCount] = {"N",  "R",  "S",  "L",  "D", "P",
                                                                     "SD", "DS", "SL", "P1", "P0"};

namespace {

using SFCNameToken::IsName;

// A reference to a member of a chart variable, made and checked for the scan
// code; null when the check fails.
CNamedItemRef* MemberReference(CLogicSemanticContext& context, CVariable* variable, char const* member,
                               CTypeBase const*& type)
{
    // Chart text never spells out these member accesses, so the reference takes the location of
    // the variable. GenerateOpCodes later uses the location of the X reference for its debug
    // sections.
    CLogicToken name(variable->GetName(), variable->GetLocation());
    auto* ref = new CNamedItemRef(variable, name);
    ref->AddPostfixOperator(new CNamedItemRefOpStruct(CLogicToken(member, variable->GetLocation())));
    if (!ref->SemanticCheck(context, type)) {
        delete ref;
        return nullptr;
    }
    return ref;
}

void Store(CNamedItemRef const* ref, bool value, CCodeGenerateOptions const& options, CVMInstructionList& list)
{
    // The value has to be loaded before the store that consumes it.
    list.AddLoadImmediate(value);
    ref->GenerateStoreOpCodes(options, list);
}

} // namespace

int SFCStep::FindQualifier(std::string const& name)
{
    // The index found is the qualifier number: "sd" gives 6, while "X" matches nothing and gives
    // -1.
    for (int q = 0; q < QualifierCount; ++q)
        if (strcasecmp(m_ActionQualifierNames[q], name.c_str()) == 0)
            return q;
    return -1;
}

bool SFCStep::IsTimedQualifier(int qualifier)
{
    return qualifier == L || qualifier == D || qualifier == SD || qualifier == DS || qualifier == SL;
}

// --- Associations ----------------------------------------------------------------

SFCStep::StepAction::~StepAction() { DeleteVariableReferences(); }

void SFCStep::StepAction::DeleteVariableReferences()
{
    delete m_pQualifierRef;
    delete m_pTimeRef;
    // Resetting the pointers lets this run again, from a repeated check or from the destructor,
    // without a double delete.
    m_pQualifierRef = m_pTimeRef = nullptr;
    m_pQualifierType = m_pTimeType = nullptr;
}

bool SFCStep::StepAction::FindAction(CodeBlockSFC* chart, CLogicSemanticContext& context)
{
    m_pAction = chart->FindAction(m_ActionName.Text());
    if (m_pAction != nullptr)
        return true;
    CNamedItem* item = context.FindNamedItem(m_ActionName.Text());
    CTypeBase const* type = item != nullptr && item->GetTypeAndInitialValue() != nullptr
                                ? item->GetTypeAndInitialValue()->GetType()
                                : nullptr;
    // The null tests come before the element type is read, since a name may be unknown or have no
    // type.
    if (item == nullptr || !item->IsVariable() || type == nullptr || type->GetElementaryType() != ET_BOOL) {
        // Neither an action nor a BOOL variable that a boolean action could drive.
        context.LogError(m_ActionName.Location(), g_LogicCompilerModule, LC_MSG_SFC_ACTION_NOT_FOUND,
                         m_ActionName.Text().c_str());
        return false;
    }
    if (item->IsReadonly()) {
        // The boolean action would write its Q output into a constant.
        context.LogError(m_ActionName.Location(), g_LogicCompilerModule, LC_MSG_TARGET_READ_ONLY);
        return false;
    }
    // The association only points to the action; its destructor deletes the references and leaves
    // the action alone.
    m_pAction = chart->FindCreateBooleanAction(item);
    return m_pAction != nullptr;
}

bool SFCStep::StepAction::CreateVariableReferences(CLogicSemanticContext& context)
{
    DeleteVariableReferences();
    // Without a resolved action and its allocated variable there is no member to refer to. The old
    // references are already gone by now, so a failure leaves none behind from an earlier check.
    if (m_pAction == nullptr || m_pAction->GetVariable() == nullptr)
        return false;
    // The qualifier number selects the input by name: DS, number 7, refers to the member DS of the
    // action variable.
    m_pQualifierRef = MemberReference(context, m_pAction->GetVariable(), m_ActionQualifierNames[m_Qualifier],
                                      m_pQualifierType);
    // The reference to T is made for untimed qualifiers too, although only timed ones store
    // through it.
    m_pTimeRef = MemberReference(context, m_pAction->GetVariable(), "T", m_pTimeType);
    return m_pQualifierRef != nullptr && m_pTimeRef != nullptr;
}

void SFCStep::StepAction::GenerateSetActiveCode(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    Store(m_pQualifierRef, true, options, list);
    // The action variable has a single T for all its associations. An untimed qualifier leaves it
    // alone and so does not disturb a duration that another association stored; of two timed
    // associations, the later store replaces the earlier one.
    if (IsTimedQualifier(m_Qualifier)) {
        list.AddLoadImmediate(&m_Duration);
        m_pTimeRef->GenerateStoreOpCodes(options, list);
    }
}

void SFCStep::StepAction::GenerateSetInactiveCode(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    Store(m_pQualifierRef, false, options, list);
}

// --- The step ----------------------------------------------------------------------

SFCStep::SFCStep(CodeBlockSFC* chart, CErrorLocationTextRange const& keyword, bool initial)
    : m_pChart(chart), m_Keyword(keyword), m_bInitial(initial)
{
}

SFCStep::~SFCStep() { DeleteVariableReferences(); }

void SFCStep::DeleteVariableReferences()
{
    delete m_pSCBRef;
    delete m_pINRef;
    delete m_pXRef;
    m_pSCBRef = m_pINRef = m_pXRef = nullptr;
    m_pSCBType = m_pINType = m_pXType = nullptr;
}

void SFCStep::ClearTransitionLinks()
{
    // Only the links are dropped; the transitions themselves are not deleted here.
    m_Previous.clear();
    m_Next.clear();
}

bool SFCStep::ParseSFCStep(CLogicParseContextEx& context)
{
    CLogicToken name;
    context.GetToken(name);
    if (name.Type() == ':' || !IsName(name)) {
        if (name.Type() == ':')
            context.LogMissingTokenBeforeError(name, "Step Name");
        else
            context.LogUnexpectedTokenError(name, "Step Name");
        // Skipping past END_STEP lets the parser go on behind this step, which stays without a
        // name.
        context.SkipToAfterToken(LogicKeyword_END_STEP);
        return true;
    }
    m_Name = name;
    CLogicToken token;
    context.GetToken(token);
    // END_STEP has already been consumed here, so there is no skip; one would run on into the text
    // after this step.
    if (token.Type() == LogicKeyword_END_STEP) {
        context.LogMissingTokenBeforeError(token, ":");
        return true;
    }
    if (token.Type() != ':') {
        context.LogUnexpectedTokenError(token, ":");
        context.SkipToAfterToken(LogicKeyword_END_STEP);
        return true;
    }
    for (;;) {
        int const type = context.GetToken(token);
        if (type == LogicKeyword_END_STEP || type == ParseTokenEOF)
            break;
        // The token was read only to test for the end of the step. It starts the association, so
        // it goes back for ParseActionAssociation to read.
        context.ReplaceToken(std::move(token));
        // A StepAction cannot be copied, so it is built in place in the list and parsed there,
        // then removed again if parsing fails.
        m_Actions.emplace_back();
        if (!ParseActionAssociation(context, m_Actions.back())) {
            m_Actions.pop_back();
            // Stopping before the semicolon limits the loss to one association. In "A(N B); C(R);"
            // the B is unexpected and A is dropped, but the check below consumes the semicolon and
            // C is still parsed.
            context.SkipToBeforeLogicToken(';', LogicKeyword_END_STEP);
        }
        context.GetToken(token);
        if (token.Type() == LogicKeyword_END_STEP) {
            context.LogMissingTokenBeforeError(token, ";");
            // The loop head must see END_STEP again to finish the step. A last association without
            // its semicolon is thus reported but kept.
            context.ReplaceToken(std::move(token));
        } else if (token.Type() != ';') {
            context.LogUnexpectedTokenError(token, ";");
            // At the end of the text no further token can come, so the loop has to stop here. Any
            // other unexpected token is used up and parsing continues behind it.
            if (token.Type() == ParseTokenEOF)
                break;
        }
    }
    return true;
}

bool SFCStep::ParseActionAssociation(CLogicParseContextEx& context, StepAction& association)
{
    // Tokens that end the association's text are given back for the step's loop.
    auto giveBackEnd = [&context](CLogicToken& token) {
        // If a failed association used up its own semicolon, the skip in ParseSFCStep would run on
        // to the next one and lose the following association too.
        if (token.Type() == ';' || token.Type() == LogicKeyword_END_STEP)
            context.ReplaceToken(std::move(token));
    };
    CLogicToken token;
    context.GetToken(token);
    if (!IsName(token)) {
        context.LogUnexpectedTokenError(token, "Action Name");
        giveBackEnd(token);
        return false;
    }
    association.m_ActionName = token;
    context.GetToken(token);
    if (token.Type() != '(') {
        if (token.Type() == ';')
            context.LogMissingTokenBeforeError(token, "(");
        else
            context.LogUnexpectedTokenError(token, "(");
        giveBackEnd(token);
        return false;
    }

    // N is the result for empty parentheses, for a list that starts with the comma of an
    // indicator, and for an unknown qualifier name.
    association.m_Qualifier = N;
    context.GetToken(token);
    bool indicator = false;
    if (token.Type() == ')') {
        return true;
    } else if (token.Type() == ',') {
        indicator = true;
    } else if (token.Type() == ';') {
        context.LogMissingTokenBeforeError(token, ")");
        context.ReplaceToken(std::move(token));
        return false;
    } else if (IsName(token)) {
        int const qualifier = FindQualifier(token.Text());
        // An unknown name is logged but does not discard the association. The qualifier stays N,
        // so it remains a valid index into the name table.
        if (qualifier < 0)
            context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_SFC_ACTION_QUALIFIER,
                             token.Text().c_str());
        else
            association.m_Qualifier = qualifier;
        if (IsTimedQualifier(association.m_Qualifier)) {
            context.GetToken(token);
            if (token.Type() == ')') {
                context.LogMissingTokenBeforeError(token, "Timed Qualifier");
                return false;
            }
            // A missing comma is reported, but the literal just read is still used. "L T#5s" and
            // "L, T#5s" therefore both reach the conversion below with the time literal in token.
            if (token.Type() == LogicTokenTimeLiteral) {
                context.LogMissingTokenBeforeError(token, ",");
            } else if (token.Type() != ',') {
                context.LogUnexpectedTokenError(token, ",");
                giveBackEnd(token);
                return false;
            } else {
                context.GetToken(token);
                if (token.Type() != LogicTokenTimeLiteral) {
                    context.LogUnexpectedTokenError(token, "Time Literal");
                    giveBackEnd(token);
                    return false;
                }
            }
            if (!association.m_Duration.InitialiseFromToken(context, token, ET_TIME))
                return false;
        }
        // This looks one token ahead: a comma announces an indicator, and anything else goes back
        // for the closing parenthesis test. In "(D, T#2s, Done)" the first comma belongs to the
        // duration and the second one is read here.
        context.GetToken(token);
        if (token.Type() == ',')
            indicator = true;
        else
            context.ReplaceToken(std::move(token));
    } else {
        context.LogUnexpectedTokenError(token, ",", "Action qualifier");
        giveBackEnd(token);
        return false;
    }

    if (indicator) {
        context.GetToken(token);
        if (IsName(token)) {
            association.m_IndicatorVariable = token;
        } else if (token.Type() == ')') {
            context.LogMissingTokenBeforeError(token, "Indicator Variable");
            // The parenthesis goes back so that the final test finds it; the missing indicator is
            // logged, but the association is kept.
            context.ReplaceToken(std::move(token));
        } else {
            context.LogUnexpectedTokenError(token, "Indicator Variable");
        }
    }
    context.GetToken(token);
    if (token.Type() != ')') {
        context.LogUnexpectedTokenError(token, ")");
        giveBackEnd(token);
        return false;
    }
    return true;
}

bool SFCStep::ValidateActionNames(CLogicSemanticContext& context)
{
    bool ok = true;
    // The loop goes on after a failure, so one pass reports the unresolved names of all
    // associations.
    for (StepAction& association : m_Actions)
        if (!association.FindAction(m_pChart, context))
            ok = false;
    return ok;
}

bool SFCStep::AllocateVariable(CLogicSemanticContext& context, SFCFunctionBlocks* blocks)
{
    TypeBuiltInStruct const* scb = blocks->GetStepControlBlock();
    CErrorLocationTextRange const& where = m_Name.Location();
    CTypeInitialValueBase* initial = nullptr;
    if (m_bInitial) {
        // An initial step starts with IN already TRUE, the same value that
        // GenerateOpCodeToActivateStep stores, so it needs no transition to start it. Other steps
        // get no explicit start value.
        auto* active = new CTypeStructBaseInitialValue(scb);
        active->AddInitialValue(CLogicToken("IN", where), new CTypeElementaryInitialValue(CValue(true), where));
        initial = active;
    }
    auto* type = new CTypeAndInitialValue(new CTypeDerived(scb, m_Name), where, initial);
    m_pSCBVar = m_pChart->GetProgramVariables()->AddVariableAndAllocateStorage(m_Name, type, LogicKeyword_VAR,
                                                                                 DeclaredSFCStep);
    // The caller must make sure that a variable with the step's name can be added; a null result
    // counts as a programming error and is not reported to the user.
    assert(m_pSCBVar != nullptr);
    // Only an initial step has a start value to check, so for the others allocation ends in
    // success.
    return initial == nullptr || initial->SemanticCheck(context);
}

bool SFCStep::CreateVariableReferences(CLogicSemanticContext& context)
{
    DeleteVariableReferences();
    bool ok = true;
    m_pSCBRef = new CNamedItemRef(m_pSCBVar, m_Name);
    if (!m_pSCBRef->SemanticCheck(context, m_pSCBType))
        ok = false;
    m_pINRef = MemberReference(context, m_pSCBVar, "IN", m_pINType);
    m_pXRef = MemberReference(context, m_pSCBVar, "X", m_pXType);
    if (m_pINRef == nullptr || m_pXRef == nullptr)
        ok = false;
    for (StepAction& association : m_Actions)
        if (association.m_pAction != nullptr && !association.CreateVariableReferences(context))
            ok = false;
    return ok;
}

void SFCStep::MarkReachableSteps()
{
    // This test ends the recursion when a chart loops back to a step already marked. It also means
    // that flags left from an earlier pass must be cleared with SetReachable(false) first, or
    // marking stops at those steps.
    if (m_bReachable)
        return;
    m_bReachable = true;
    for (SFCTransition* transition : m_Next)
        transition->MarkReachableTransitions();
}

void SFCStep::GenerateLoadX(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    m_pXRef->GenerateLoadOpCodes(options, false, list);
}

void SFCStep::GenerateOpCodeToActivateStep(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    // Only IN changes here, while the step's scan code tests X. A store made after the control
    // block has run therefore affects the step's actions no earlier than the block's next run.
    Store(m_pINRef, true, options, list);
}

void SFCStep::GenerateOpCodeToDeactivateStep(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    Store(m_pINRef, false, options, list);
}

void SFCStep::GenerateOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    CLogicModule const* module = m_pChart->GetModule();
    char const* name = m_pSCBVar->GetName().c_str();
    list.StartOfDebugSection(module, m_pSCBRef->GetLocation().GetStart(), "Execute SCB for '%s'", name);
    // The instruction works on the step variable itself, so its reference is loaded and not its
    // value. The size comes from the type that the semantic check filled in, which is why
    // CreateVariableReferences must come first.
    m_pSCBRef->GenerateReferenceOpCodes(options, list);
    list.AddSFC(1, m_pSCBType->GetSize());
    list.EndOfDebugSection(false);

    CZVTextLocation const at = m_pXRef->GetLocation().GetStart();
    list.StartOfDebugSection(module, at, "Test SCB '%s'", name);
    GenerateLoadX(options, list);
    // X is tested after the control block has run. Both branches write the qualifier input of each
    // association, so an input set TRUE while the step was active is taken back to FALSE once X is
    // FALSE.
    list.AddJMPInstruction(OP_JMPZ, &m_InactiveMarker);
    list.EndOfDebugSection(false);

    list.StartOfDebugSection(module, at, "SCB '%s', set actions active", name);
    for (StepAction const& association : m_Actions)
        association.GenerateSetActiveCode(options, list);
    // Without this jump, execution would fall into the inactive branch and its FALSE stores would
    // undo the TRUE ones just made.
    list.AddJMPInstruction(OP_JMP, &m_EndMarker);
    list.EndOfDebugSection(false);

    list.AddCodeMarker(&m_InactiveMarker);
    list.StartOfDebugSection(module, at, "SCB '%s', set actions inactive", name);
    for (StepAction const& association : m_Actions)
        association.GenerateSetInactiveCode(options, list);
    list.EndOfDebugSection(false);
    // The jumps above refer to both markers by address before they are placed, so the markers are
    // members that outlive this call. They are mutable because this const method places them.
    list.AddCodeMarker(&m_EndMarker);
}
