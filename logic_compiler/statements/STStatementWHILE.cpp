/*
 * Compiles a loop that tests its condition before each pass, so the body may not run at all. Parse
 * returns true even after syntax errors and may leave the condition null; SemanticCheck then
 * fails, and GenerateOpCodes, which uses the condition unchecked, must not follow.
 */
#include "STStatementWHILE.h"

#include "CodeBlockST.h"
#include "Expr.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

CSTStatementWHILE::~CSTStatementWHILE()
{
    delete m_pCondition;
    delete m_pBody;
}

bool CSTStatementWHILE::Parse(CLogicParseContextEx& context)
{
    CLogicToken token;
    m_pCondition = CExpr::ParseNewExpr(context);
    if (m_pCondition != nullptr) {
        context.GetToken(token);
        if (token.Type() != LogicKeyword_DO) {
            context.LogUnexpectedTokenError(token, "DO");
            context.ReplaceToken(std::move(token));
            context.SkipToToken(2, LogicKeyword_DO, ';');
        }
    } else {
        // Whether this stops at DO or at a semicolon, the body is parsed next, so m_pBody is set
        // in every case.
        context.SkipToToken(2, LogicKeyword_DO, ';');
    }
    m_pBody = new CodeBlockST;
    m_pBody->ParseStatementList(context, this);
    context.GetToken(token);
    if (token.Type() != LogicKeyword_END_WHILE) {
        context.LogUnexpectedTokenError(token, "END_WHILE");
        context.ReplaceToken(std::move(token));
        token = context.SkipToToken(2, LogicKeyword_END_WHILE, ';');
    }
    // Without END_WHILE the statement's end and m_EndWhile are left as they were.
    if (token.Type() == LogicKeyword_END_WHILE) {
        m_EndWhile = token.Location();
        m_Location.SetEnd(token.Location().GetEnd());
    }
    return true;
}

void CSTStatementWHILE::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    if (m_pCondition != nullptr)
        m_pCondition->EnumerateDirectlyLocatedVariables(list);
    m_pBody->EnumerateDirectlyLocatedVariables(list);
}

bool CSTStatementWHILE::SemanticCheck(CLogicSemanticContext& context)
{
    bool ok = m_pCondition != nullptr && m_pCondition->SemanticCheck(context, ET_UNDEFINED, m_pConditionType) &&
              context.RequireValue(m_pCondition);
    // The body is checked first so that a bad condition does not hide its errors.
    return m_pBody->SemanticCheck(context) && ok;
}

void CSTStatementWHILE::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                        CVMInstructionList& list) const
{
    // The marker precedes the condition, so the jump at the end of the body evaluates it afresh. A
    // false condition leaves through the exit marker, which must lie behind that jump.
    list.AddCodeMarker(&m_StartMarker);
    list.StartOfDebugSection(module, m_Location.GetStart(), "Test While loop condition");
    m_pCondition->GenerateOpCodes(options, false, list);
    list.AddJMPInstruction(OP_JMPZ, &m_ExitMarker);
    list.EndOfDebugSection(true);
    m_pBody->GenerateOpCodes(module, options, list);
    list.StartOfDebugSection(module, m_EndWhile.GetStart(), "Jump to start of While loop");
    list.AddJMPInstruction(OP_JMP, &m_StartMarker);
    list.EndOfDebugSection(false);
    list.AddCodeMarker(&m_ExitMarker);
}
