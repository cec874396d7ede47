/*
 * Compiles an IF chain into conditions tested in source order, each jumping to the next part when
 * it is false. Parse stores one clause for IF and one for each valid ELSEIF, and keeps the ELSE
 * block apart. A clause may be stored without a condition after a syntax error; SemanticCheck
 * rejects it, and GenerateOpCodes, which uses the conditions unchecked, depends on that. The
 * markers tie the parts together: one in each clause, one for ELSE and one for the end.
 */
#include "STStatementIF.h"

#include "CodeBlockST.h"
#include "Expr.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

CSTStatementIF::~CSTStatementIF()
{
    for (IFClause& clause : m_Clauses) {
        delete clause.m_pCondition;
        delete clause.m_pStatements;
    }
    delete m_pElse;
}

bool CSTStatementIF::ParseClause(CLogicParseContextEx& context, CLogicToken const& keyword, IFClause& clause)
{
    clause.m_Keyword = keyword.Location();
    clause.m_pCondition = CExpr::ParseNewExpr(context);
    // Recovery stops in front of THEN, so a clause with a bad condition still gets its statements
    // parsed and their errors reported.
    if (clause.m_pCondition == nullptr)
        context.SkipToBeforeLogicToken(LogicKeyword_THEN, LogicKeyword_END_IF);
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() != LogicKeyword_THEN) {
        context.LogUnexpectedTokenError(token, "THEN");
        delete clause.m_pCondition;
        clause.m_pCondition = nullptr;
        // END_IF has already been consumed if it is the token at hand; skipping again would run on
        // to the END_IF of some later statement.
        if (token.Type() != LogicKeyword_END_IF)
            context.SkipToAfterToken(LogicKeyword_END_IF);
        return false;
    }
    clause.m_pStatements = new CodeBlockST;
    clause.m_pStatements->ParseStatementList(context, this);
    return true;
}

bool CSTStatementIF::Parse(CLogicParseContextEx& context)
{
    // The first clause gets a made-up IF token at the statement's own location, so that
    // ParseClause can treat it like an ELSEIF.
    CLogicToken keyword("IF", m_Location);
    CLogicToken token;
    IFClause first;
    if (!ParseClause(context, keyword, first))
        return true;
    // The copy in the list takes over the pointers; IFClause has no destructor, so the local one
    // frees nothing.
    m_Clauses.push_back(first);
    context.GetToken(token);
    for (;;) {
        int const type = token.Type();
        if (type == LogicKeyword_END_IF)
            break;
        if (type != LogicKeyword_ELSEIF && type != LogicKeyword_ELSE) {
            context.LogUnexpectedTokenError(token, "END_IF");
            context.ReplaceToken(std::move(token));
            break;
        }
        // Nothing may follow the ELSE part but END_IF: a further part is
        // reported, and parsed only to find where the statement ends.
        bool const misplaced = m_bHasElse;
        if (misplaced)
            context.LogUnexpectedTokenError(token, "END_IF");
        if (type == LogicKeyword_ELSEIF) {
            IFClause clause;
            bool const parsed = ParseClause(context, token, clause);
            if (parsed && !misplaced) {
                m_Clauses.push_back(clause);
            } else {
                // A clause that is not stored has no other owner. After a failed ParseClause both
                // pointers are null and the deletes do nothing.
                delete clause.m_pCondition;
                delete clause.m_pStatements;
            }
            if (!parsed)
                break;
        } else if (misplaced) {
            CodeBlockST dropped(token.Location());
            dropped.ParseStatementList(context, this);
        } else {
            m_bHasElse = true;
            m_ElseKeyword = token.Location();
            m_pElse = new CodeBlockST(token.Location());
            m_pElse->ParseStatementList(context, this);
        }
        context.GetToken(token);
    }
    m_Location.SetEnd(token.Location().GetEnd());
    return true;
}

void CSTStatementIF::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    for (IFClause& clause : m_Clauses) {
        if (clause.m_pCondition != nullptr)
            clause.m_pCondition->EnumerateDirectlyLocatedVariables(list);
        // Only clauses whose THEN was found are stored, so the statements are present even where
        // the condition is null.
        clause.m_pStatements->EnumerateDirectlyLocatedVariables(list);
    }
    if (m_pElse != nullptr)
        m_pElse->EnumerateDirectlyLocatedVariables(list);
}

bool CSTStatementIF::SemanticCheck(CLogicSemanticContext& context)
{
    bool ok = true;
    // Goes on after a failure so that errors in all clauses and in ELSE are reported in one run.
    for (IFClause& clause : m_Clauses) {
        CTypeBase const* type = nullptr;
        if (clause.m_pCondition == nullptr || !clause.m_pCondition->SemanticCheck(context, ET_UNDEFINED, type) ||
            !context.RequireValue(clause.m_pCondition))
            ok = false;
        if (!clause.m_pStatements->SemanticCheck(context))
            ok = false;
    }
    if (m_pElse != nullptr && !m_pElse->SemanticCheck(context))
        ok = false;
    return ok;
}

void CSTStatementIF::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                     CVMInstructionList& list) const
{
    // IF a THEN S1 ELSEIF b THEN S2 ELSE S3 becomes: test a, if zero go to b; S1, go to end; test
    // b, if zero go to ELSE; S2, go to end; S3. At most one block runs, and b is not evaluated
    // when a holds.
    for (auto it = m_Clauses.begin(); it != m_Clauses.end(); ++it) {
        IFClause const& clause = *it;
        auto next = std::next(it);
        list.StartOfDebugSection(module, clause.m_Keyword.GetStart(), "IF/ELSEIF Clause");
        list.AddCodeMarker(&clause.m_Marker);
        clause.m_pCondition->GenerateOpCodes(options, false, list);
        if (next != m_Clauses.end()) {
            // The jump names a marker that is placed only in the next round. List nodes do not
            // move, so its address stays valid.
            list.AddJMPInstruction(OP_JMPZ, &next->m_Marker);
            list.EndOfDebugSection(true);
            clause.m_pStatements->GenerateOpCodes(module, options, list);
            list.StartOfDebugSection(module, clause.m_pStatements->GetLocation().GetEnd(), "JMP to END_IF");
            list.AddJMPInstruction(OP_JMP, &m_EndMarker);
            list.EndOfDebugSection(false);
        } else {
            list.AddJMPInstruction(OP_JMPZ, &m_ElseMarker);
            list.EndOfDebugSection(true);
            clause.m_pStatements->GenerateOpCodes(module, options, list);
            // Without ELSE the last clause simply falls through to the end.
            if (m_bHasElse) {
                list.StartOfDebugSection(module, m_ElseKeyword.GetStart(), "JMP to END_IF");
                list.AddJMPInstruction(OP_JMP, &m_EndMarker);
                list.EndOfDebugSection(false);
            }
        }
    }
    // Placed even without an ELSE, since the last clause's false jump needs a target; it then
    // coincides with the end marker.
    list.AddCodeMarker(&m_ElseMarker);
    if (m_pElse != nullptr)
        m_pElse->GenerateOpCodes(module, options, list);
    list.AddCodeMarker(&m_EndMarker);
}
