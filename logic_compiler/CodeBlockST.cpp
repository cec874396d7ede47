/*
 * Turns Structured Text source into a list of heap-allocated statement objects. ParseStatementList
 * calls ParseStatement until it meets input that cannot start a statement; that input stays in the
 * context for the caller, as with the END_IF that closes an enclosing IF. The semantic check, the
 * search for located variables and code generation are then plain passes over m_Statements in
 * source order. The block owns the statements and deletes them in its destructor.
 */
#include "CodeBlockST.h"

#include "LogicParseContextEx.h"
#include "NamedItemRef.h"
#include "STStatementAssign.h"
#include "STStatementFunctionCall.h"
#include "STStatementEXIT.h"
#include "STStatementFOR.h"
#include "STStatementIF.h"
#include "STStatementREPEAT.h"
#include "STStatementReturn.h"
#include "STStatementWHILE.h"
#include "TextOutput.h"

CodeBlockST::~CodeBlockST()
{
    for (CSTStatement* statement : m_Statements)
        delete statement;
}

bool CodeBlockST::Parse(CLogicParseContextEx& context) { return ParseStatementList(context, nullptr); }

bool CodeBlockST::ParseStatementList(CLogicParseContextEx& context, CSTStatement* parent)
{
    // ParseStatement returns true even after a bad statement, so success is judged by whether the
    // error count has changed. Parsing goes on past an error and can report several in one run.
    unsigned const errors = context.GetErrorCount();
    CSTStatement* statement = nullptr;
    while (ParseStatement(context, parent, statement)) {
        // Null stands for an empty statement (a lone ';') or one that was dropped after an error.
        if (statement == nullptr)
            continue;
        m_Statements.push_back(statement);
        // The first statement sets the range of the block and later ones only move its end.
        if (m_Location.IsNull())
            m_Location = statement->GetLocation();
        else
            m_Location.SetEnd(statement->GetLocation().GetEnd());
    }
    return context.GetErrorCount() == errors;
}

namespace {

bool IsCompound(int type)
{
    return type == LogicKeyword_IF || type == LogicKeyword_CASE || type == LogicKeyword_FOR ||
           type == LogicKeyword_WHILE || type == LogicKeyword_REPEAT;
}

} // namespace

// Returns false only when the next input does not belong to this list, and that input is then put
// back. True with a null statement means that text was consumed but gave no statement.
bool CodeBlockST::ParseStatement(CLogicParseContextEx& context, CSTStatement* parent, CSTStatement*& statement)
{
    statement = nullptr;
    CParseContext::ParseState state;
    context.SaveState(state);
    CLogicToken token;
    context.GetToken(token);
    int const type = token.Type();
    bool nested = false;
    if (type == ';') {
        return true;
    } else if (IsCompound(type) && type != LogicKeyword_CASE) {
        // EnterStatement and LeaveStatement must stay paired, so nested is set only after a
        // successful entry. A refused entry leaves statement null and no parse of the body is
        // tried.
        if (!context.EnterStatement(token)) {
            context.SkipToBeforeLogicToken(';');
        } else {
            nested = true;
            if (type == LogicKeyword_IF)
                statement = new CSTStatementIF(parent, token.Location());
            else if (type == LogicKeyword_FOR)
                statement = new CSTStatementFOR(parent, token.Location());
            else if (type == LogicKeyword_WHILE)
                statement = new CSTStatementWHILE(parent, token.Location());
            else
                statement = new CSTStatementREPEAT(parent, token.Location());
        }
    } else if (type == LogicKeyword_EXIT) {
        statement = new CSTStatementEXIT(parent, token.Location());
    } else if (type == LogicKeyword_RETURN) {
        statement = new CSTStatementReturn(parent, token.Location());
    } else if (token.IsReservedWord()) {
        // END_IF, ELSE, UNTIL, END_PROGRAM and the like end the list; so do
        // the statements that are not compiled yet (CASE).
        context.ReplaceToken(std::move(token));
        return false;
    } else if (token.IsAnyIdentifier()) {
        auto* target = new CNamedItemRef(token);
        if (target->ParseNamedItemRef(context)) {
            CLogicToken next;
            context.GetToken(next);
            // A bare name followed by ',', ':' or a range token does not start a statement, as in
            // the case label `A, B:`. The two tokens go back in reverse order of reading, so that
            // the name comes out first again.
            if (target->GetPostfixOperators().empty() &&
                (next.Type() == ',' || next.Type() == ':' || next.Type() == ParseTokenRange)) {
                delete target;
                context.ReplaceToken(std::move(next));
                context.ReplaceToken(std::move(token));
                return false;
            }
            if (next.Type() == LogicTokenAssign) {
                // The new statement takes target over; this method deletes target only on the
                // paths where no statement was made.
                statement = new CSTStatementAssign(parent, token.Location(), target);
            } else if (target->IsFunctionCall()) {
                context.ReplaceToken(std::move(next));
                statement = new CSTStatementFunctionCall(parent, token.Location(), target);
            } else {
                delete target;
                // A reference can span many tokens, as in `a[i].b`, so the saved state is restored
                // instead of pushing single tokens back.
                context.RestoreState(state);
                return false;
            }
        } else {
            delete target;
        }
    } else {
        context.ReplaceToken(std::move(token));
        return false;
    }
    if (statement != nullptr) {
        bool const parsed = statement->Parse(context);
        // Recovery stops in front of the next ';', which the code below then consumes, so the next
        // round begins at a fresh statement.
        if (!parsed) {
            context.SkipToBeforeLogicToken(';');
            delete statement;
            statement = nullptr;
        }
    } else {
        context.SkipToBeforeLogicToken(';');
    }
    if (nested)
        context.LeaveStatement();
    CLogicToken end;
    context.GetToken(end);
    // Any other token goes back, since it may begin the next statement or end the list.
    if (end.Type() != ';')
        context.ReplaceToken(std::move(end));
    return true;
}

void CodeBlockST::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    for (CSTStatement* statement : m_Statements)
        statement->EnumerateDirectlyLocatedVariables(list);
}

bool CodeBlockST::SemanticCheck(CLogicSemanticContext& context)
{
    bool ok = true;
    // There is no early exit, so errors in later statements are logged as well.
    for (CSTStatement* statement : m_Statements)
        if (!statement->SemanticCheck(context))
            ok = false;
    return ok;
}

void CodeBlockST::GetDeclaration(CTextOutput& out, bool) const
{
    out.AdjustIndent(1);
    out.PrintLine("%d statement(s)", static_cast<int>(m_Statements.size()));
    out.AdjustIndent(-1);
}

void CodeBlockST::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                  CVMInstructionList& list) const
{
    for (CSTStatement const* statement : m_Statements)
        statement->GenerateOpCodes(module, options, list);
}
