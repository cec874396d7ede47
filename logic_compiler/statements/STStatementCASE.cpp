/*
 * Compiles CASE into a run of label tests followed by the clause bodies. Parse collects the
 * selector, the clauses and the ELSE part; SemanticCheck turns each label into an integer and
 * decides whether the selector needs a temporary variable; GenerateOpCodes builds the tests from
 * those integers. Each clause has a marker that its tests jump to, and two more mark the ELSE part
 * and the end. Code generation relies on the selector type and label values left by a successful
 * check.
 */
#include "STStatementCASE.h"

#include "CodeBlockST.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItemRef.h"
#include "TextOutputString.h"
#include "TypeBase.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"

CSTStatementCASE::~CSTStatementCASE()
{
    delete m_pSelector;
    delete m_pSelectorTemp;
    // The labels are plain structs with raw pointers, copied freely while parsing; the clause list
    // is their final owner and they are deleted only here.
    for (CaseClause& clause : m_Clauses) {
        for (RangeOrSingleValue& label : clause.m_Labels) {
            delete label.m_pLower;
            delete label.m_pUpper;
        }
        delete clause.m_pStatements;
    }
    delete m_pElse;
}

bool CSTStatementCASE::Parse(CLogicParseContextEx& context)
{
    CLogicToken token;
    m_pSelector = CExpr::ParseNewExpr(context);
    bool skip = m_pSelector == nullptr;
    if (!skip) {
        context.GetToken(token);
        if (token.Type() != LogicKeyword_OF) {
            context.LogUnexpectedTokenError(token, "OF");
            context.ReplaceToken(std::move(token));
            skip = true;
        }
    }
    // After a bad selector or a missing OF, parsing resumes at the next OF so that the clauses are
    // still read. If END_CASE comes first, the statement ends without clauses; if neither comes,
    // it is dropped.
    if (skip) {
        token = context.SkipToToken(2, LogicKeyword_OF, LogicKeyword_END_CASE);
        if (token.Type() == LogicKeyword_END_CASE) {
            m_Location.SetEnd(token.Location().GetEnd());
            return true;
        }
        if (token.Type() != LogicKeyword_OF)
            return false;
    }

    context.GetToken(token);
    while (token.Type() != LogicKeyword_END_CASE && token.Type() != ParseTokenEOF) {
        if (token.Type() == LogicKeyword_ELSE) {
            if (m_bHasElse) {
                context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_CASE_DUPLICATE_ELSE);
                // A second ELSE is still parsed, which moves the input past its statements and
                // logs their errors; the local block then deletes them.
                CodeBlockST dropped(token.Location());
                dropped.ParseStatementList(context, this);
            } else {
                m_bHasElse = true;
                m_pElse = new CodeBlockST(token.Location());
                m_pElse->ParseStatementList(context, this);
            }
        } else {
            // The token belongs to the first label, so it goes back before the labels are parsed.
            context.ReplaceToken(std::move(token));
            CaseClause& clause = m_Clauses.emplace_back();
            ParseCaseSelector(context, clause);
            // Set for every clause, even one with bad labels, so the later phases use it without a
            // null test. Starting at the colon gives an empty clause a location as well.
            clause.m_pStatements = new CodeBlockST(clause.m_Colon);
            clause.m_pStatements->ParseStatementList(context, this);
        }
        context.GetToken(token);
    }
    m_Location.SetEnd(token.Location().GetEnd());
    return true;
}

// Reads labels up to the colon: "1, 3..5:" gives two entries, a single value and a range. A label
// that fails is left out and the loop carries on with the token after it.
void CSTStatementCASE::ParseCaseSelector(CLogicParseContextEx& context, CaseClause& clause)
{
    for (;;) {
        RangeOrSingleValue label;
        if (ParseRangeOrSingleValue(context, label))
            clause.m_Labels.push_back(label);
        CLogicToken token;
        context.GetToken(token);
        if (token.Type() == ',')
            continue;
        if (token.Type() == ':') {
            clause.m_Colon = token.Location();
            return;
        }
        context.LogUnexpectedTokenError(token, ":");
        // Resumes at the colon, or leaves ELSE or END_CASE unread for the loop in Parse, which
        // handles them.
        token = context.SkipToToken(3, ':', LogicKeyword_ELSE, LogicKeyword_END_CASE);
        if (token.Type() == ':')
            clause.m_Colon = token.Location();
        else
            context.ReplaceToken(std::move(token));
        return;
    }
}

// On success m_pUpper is null for a single value and set for a range; this is how the later phases
// tell the two apart.
bool CSTStatementCASE::ParseRangeOrSingleValue(CLogicParseContextEx& context, RangeOrSingleValue& label)
{
    label.m_pLower = CExpr::ParseNewExpr(context);
    bool ok = label.m_pLower != nullptr;
    if (ok) {
        CLogicToken token;
        context.GetToken(token);
        if (token.Type() == ParseTokenRange) {
            label.m_pUpper = CExpr::ParseNewExpr(context);
            ok = label.m_pUpper != nullptr;
        } else {
            context.ReplaceToken(std::move(token));
        }
    }
    if (ok)
        return true;
    // The stopping token is put back because ParseCaseSelector decides by it: ',' means another
    // label, ':' ends the list.
    CLogicToken stop = context.SkipToToken(4, ',', ':', ';', LogicKeyword_END_CASE);
    context.ReplaceToken(std::move(stop));
    delete label.m_pLower;
    delete label.m_pUpper;
    // Clears the pointers just deleted, so the caller's label cannot refer to them.
    label = RangeOrSingleValue();
    return false;
}

void CSTStatementCASE::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    if (m_pSelector != nullptr)
        m_pSelector->EnumerateDirectlyLocatedVariables(list);
    for (CaseClause& clause : m_Clauses)
        clause.m_pStatements->EnumerateDirectlyLocatedVariables(list);
    if (m_pElse != nullptr)
        m_pElse->EnumerateDirectlyLocatedVariables(list);
}

bool CSTStatementCASE::CheckLabel(CLogicSemanticContext& context, CExpr* label, long long& value)
{
    // ET_UNDEFINED stands for a selector that failed its check; the label is then checked without
    // an expected type.
    ElementaryType const selector = m_pSelectorType != nullptr ? m_pSelectorType->GetElementaryType() : ET_UNDEFINED;
    CTypeBase const* type = nullptr;
    if (!label->SemanticCheck(context, selector, type))
        return false;
    bool ok = label->GetConstantIntegerValue(context, LC_MSG_CONTEXT_CASE_SELECTOR, value);
    // Runs even if the label is not a constant integer, so both errors can be logged. A defined
    // selector type implies that m_pSelectorType is not null.
    if (selector != ET_UNDEFINED && type != nullptr && m_pSelectorType->CanAssignFrom(type) == TypeNotAssignable) {
        CTextOutputString text;
        label->GetDeclaration(text, false);
        context.LogError(label->GetTextLocation(), g_LogicCompilerModule, LC_MSG_CASE_LABEL_TYPE,
                         text.GetString().c_str());
        ok = false;
    }
    return ok;
}

bool CSTStatementCASE::SemanticCheck(CLogicSemanticContext& context)
{
    // The check may run twice, so the results of an earlier pass are discarded before new ones are
    // made.
    m_pSelectorType = nullptr;
    delete m_pSelectorTemp;
    m_pSelectorTemp = nullptr;
    bool ok = m_pSelector != nullptr && m_pSelector->SemanticCheck(context, ET_UNDEFINED, m_pSelectorType) &&
              context.RequireValue(m_pSelector);
    // The selector's value is needed for every label test. One with a complexity above 1 is
    // computed once into a temporary; a simpler one is evaluated again each time.
    if (ok && m_pSelector->GetComplexity() > 1)
        m_pSelectorTemp = context.AllocateTemporaryVariable(m_pSelectorType, m_Location, DeclaredCaseSelector);
    // With the type cleared, CheckLabel skips its type comparison, so a bad selector causes no
    // further errors about its labels.
    if (!ok)
        m_pSelectorType = nullptr;
    for (CaseClause& clause : m_Clauses) {
        for (RangeOrSingleValue& label : clause.m_Labels) {
            if (!CheckLabel(context, label.m_pLower, label.m_LowerValue))
                ok = false;
            if (label.m_pUpper != nullptr && !CheckLabel(context, label.m_pUpper, label.m_UpperValue))
                ok = false;
        }
        // Bodies are checked even after a selector or label error, so their own errors are logged
        // too.
        if (!clause.m_pStatements->SemanticCheck(context))
            ok = false;
    }
    if (m_pElse != nullptr && !m_pElse->SemanticCheck(context))
        ok = false;
    return ok;
}

// Called once for a single value and twice for a range: the labels "1, 3..5" load the selector
// three times.
void CSTStatementCASE::GenerateSelectorValue(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    if (m_pSelectorTemp != nullptr)
        m_pSelectorTemp->GenerateLoadOpCodes(options, false, list);
    else
        m_pSelector->GenerateOpCodes(options, false, list);
}

void CSTStatementCASE::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                       CVMInstructionList& list) const
{
    ElementaryType const selector = m_pSelectorType->GetElementaryType();
    list.StartOfDebugSection(module, m_Location.GetStart(), "CASE Selection");
    if (m_pSelectorTemp != nullptr) {
        // Fills the temporary before the first test reads it.
        m_pSelector->GenerateOpCodes(options, false, list);
        m_pSelectorTemp->GenerateStoreOpCodes(options, list);
    }
    // Tests are emitted in source order, so when two clauses cover the same value, the earlier one
    // is taken.
    for (CaseClause const& clause : m_Clauses) {
        for (RangeOrSingleValue const& label : clause.m_Labels) {
            CValue lower;
            // Built in the selector's elementary type, so that both operands of the comparison
            // have the same type.
            lower.SetInteger(label.m_LowerValue, selector);
            GenerateSelectorValue(options, list);
            list.AddPush();
            list.AddLoadImmediate(&lower);
            if (label.m_pUpper == nullptr) {
                list.AddOpCode(OP_BINARY, CValue::BINARY_EQ);
            } else {
                CValue upper;
                upper.SetInteger(label.m_UpperValue, selector);
                // A range needs two comparisons joined by AND. For 5..10 and a selector of 7, 7 >=
                // 5 is pushed, 7 <= 10 is computed, and the AND of both is true; for 12 the second
                // is false and the jump is not taken.
                list.AddOpCode(OP_BINARY, CValue::BINARY_GE);
                list.AddPush();
                GenerateSelectorValue(options, list);
                list.AddPush();
                list.AddLoadImmediate(&upper);
                list.AddOpCode(OP_BINARY, CValue::BINARY_LE);
                list.AddOpCode(OP_BINARY, CValue::BINARY_AND);
            }
            list.AddJMPInstruction(OP_JMPNZ, &clause.m_Marker);
        }
    }
    // Reached when no label matched. The marker is placed even without an ELSE part, where it
    // falls together with the end of the statement.
    list.AddJMPInstruction(OP_JMP, &m_ElseMarker);
    list.EndOfDebugSection(false);

    for (CaseClause const& clause : m_Clauses) {
        list.AddCodeMarker(&clause.m_Marker);
        clause.m_pStatements->GenerateOpCodes(module, options, list);
        list.StartOfDebugSection(module, clause.m_pStatements->GetLocation().GetEnd(), "Jump to end of CASE statement");
        // Without this jump, execution would run on into the next clause's statements.
        list.AddJMPInstruction(OP_JMP, &m_EndMarker);
        list.EndOfDebugSection(false);
    }
    list.AddCodeMarker(&m_ElseMarker);
    if (m_pElse != nullptr)
        m_pElse->GenerateOpCodes(module, options, list);
    list.AddCodeMarker(&m_EndMarker);
}
