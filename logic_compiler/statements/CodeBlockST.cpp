/*
 * Parses and compiles a list of Structured Text statements, both for a whole body and for the
 * lists nested in compound statements such as CASE. ParseStatementList calls ParseStatement until
 * it reports the end of the list; ParseStatement picks the statement class from the leading
 * tokens, then lets that object read the rest. The token that ends a list is put back for the
 * caller, which knows whether it is a closing keyword, a label or a mistake. The later phases walk
 * the stored statements in source order.
 */
#include "CodeBlockST.h"

#include <memory>

#include "LogicParseContextEx.h"
#include "NamedItemRef.h"
#include "STStatementAssign.h"
#include "STStatementAssignDirectlyLocated.h"
#include "STStatementCASE.h"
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
    // The vector holds plain pointers, so the statements must be deleted one by one.
    for (CSTStatement* statement : m_Statements)
        delete statement;
}

bool CodeBlockST::Parse(CLogicParseContextEx& context) { return ParseStatementList(context, nullptr); }

bool CodeBlockST::ParseStatementList(CLogicParseContextEx& context, CSTStatement* parent)
{
    // Only errors logged from here on count: with 2 on entry, the list succeeds if there are still
    // 2 at the end and fails if there are 3.
    unsigned const errors = context.GetErrorCount();
    // Gathered on the heap and then stored at their exact size: a list grown
    // on the arena would leave every smaller copy behind.
    std::vector<CSTStatement*> parsed;
    CSTStatement* statement = nullptr;
    // A dropped statement does not stop the loop, so one parse can report errors in several
    // statements.
    while (ParseStatement(context, parent, statement)) {
        if (statement == nullptr)
            continue;
        parsed.push_back(statement);
        // A block created with a location keeps its start and only its end moves; otherwise the
        // first statement supplies the range.
        if (m_Location.IsNull())
            m_Location = statement->GetLocation();
        else
            m_Location.SetEnd(statement->GetLocation().GetEnd());
    }
    m_Statements.reserve(m_Statements.size() + parsed.size());
    m_Statements.insert(m_Statements.end(), parsed.begin(), parsed.end());
    return context.GetErrorCount() == errors;
}

namespace {

// The kinds that count as a nesting level and must pass EnterStatement before they parse.
bool IsCompound(int type)
{
    return type == LogicKeyword_IF || type == LogicKeyword_CASE || type == LogicKeyword_FOR ||
           type == LogicKeyword_WHILE || type == LogicKeyword_REPEAT;
}

// The statement that a statement keyword starts; null for any other keyword.
CSTStatement* NewKeywordStatement(int type, CSTStatement* parent, CErrorLocationTextRange const& where)
{
    switch (type) {
    case LogicKeyword_IF: return new CSTStatementIF(parent, where);
    case LogicKeyword_CASE: return new CSTStatementCASE(parent, where);
    case LogicKeyword_FOR: return new CSTStatementFOR(parent, where);
    case LogicKeyword_WHILE: return new CSTStatementWHILE(parent, where);
    case LogicKeyword_REPEAT: return new CSTStatementREPEAT(parent, where);
    case LogicKeyword_EXIT: return new CSTStatementEXIT(parent, where);
    case LogicKeyword_RETURN: return new CSTStatementReturn(parent, where);
    default: return nullptr;
    }
}

// The statement that a parsed reference starts, judged by the token after
// it; the statement takes the reference. Null when no statement starts here
// (the token is then still the caller's).
CSTStatement* NewReferenceStatement(CLogicParseContextEx& context, CSTStatement* parent, CLogicToken const& first,
                                    std::unique_ptr<CNamedItemRef>& target, CLogicToken& next)
{
    // The ':=' stays consumed, so the assignment's Parse begins directly at the value.
    if (next.Type() == LogicTokenAssign)
        return new CSTStatementAssign(parent, first.Location(), target.release());
    // Here the token after the call is not part of it and goes back to the input.
    if (target->IsFunctionCall()) {
        context.ReplaceToken(std::move(next));
        return new CSTStatementFunctionCall(parent, first.Location(), target.release());
    }
    return nullptr;
}

} // namespace

bool CodeBlockST::ParseStatement(CLogicParseContextEx& context, CSTStatement* parent, CSTStatement*& statement)
{
    statement = nullptr;
    CParseContext::ParseState state;
    // Parsing a reference can read many tokens; this state allows going back to its start when no
    // statement follows.
    context.SaveState(state);
    CLogicToken token;
    context.GetToken(token);
    int const type = token.Type();
    bool nested = false;
    // An empty statement: its ';' is already consumed, so the position counts but yields nothing.
    if (type == ';')
        return true;
    if (CSTStatement* keyword = NewKeywordStatement(type, parent, token.Location())) {
        if (!IsCompound(type)) {
            statement = keyword;
        } else if (context.EnterStatement(token)) {
            nested = true;
            statement = keyword;
        } else {
            delete keyword;
        }
    } else if (type == LogicTokenTagReference) {
        // Only the tag token has been read; unlike the named assignment, this statement reads the
        // ':=' in its own Parse.
        statement = new CSTStatementAssignDirectlyLocated(parent, token);
    } else if (token.IsReservedWord()) {
        // END_IF, ELSE, UNTIL, END_PROGRAM and the like end the list.
        context.ReplaceToken(std::move(token));
        return false;
    } else if (token.IsAnyIdentifier()) {
        auto target = std::make_unique<CNamedItemRef>(token);
        // When the reference does not parse, statement stays null and the code below skips to the
        // ';'.
        if (target->ParseNamedItemRef(context)) {
            CLogicToken next;
            context.GetToken(next);
            int const nextType = next.Type();
            // Only a bare name can be given back as a single token. In "LOW, HIGH:" the name LOW
            // followed by ',' ends the preceding clause's list.
            if (target->GetPostfixOperators().empty() &&
                (nextType == ',' || nextType == ':' || nextType == ParseTokenRange)) {
                // A CASE label follows.
                context.ReplaceToken(std::move(next));
                context.ReplaceToken(std::move(token));
                return false;
            }
            statement = NewReferenceStatement(context, parent, token, target, next);
            if (statement == nullptr) {
                // Puts back the whole reference, postfix operators included, and ends the list.
                context.RestoreState(state);
                return false;
            }
        }
    } else {
        // Literals come here too, so a numeric CASE label such as "3:" ends the list.
        context.ReplaceToken(std::move(token));
        return false;
    }
    if (statement != nullptr) {
        // The skip stops in front of the ';', which the code at the end then consumes.
        if (!statement->Parse(context)) {
            context.SkipToBeforeLogicToken(';');
            delete statement;
            statement = nullptr;
        }
    } else {
        context.SkipToBeforeLogicToken(';');
    }
    // Runs after a failed Parse as well, which keeps the nesting level balanced.
    if (nested)
        context.LeaveStatement();
    // Takes the ';' if there is one; another token is put back for the next call to judge.
    CLogicToken end;
    context.GetToken(end);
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
    // Goes on after a failure so that the errors of the remaining statements are logged in the
    // same pass.
    bool ok = true;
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
