/*
 * Compiles a loop whose test follows the body, so the body runs at least once and repeats while
 * the UNTIL condition is false. Parse returns true even after syntax errors and may leave the
 * condition null. SemanticCheck turns that into a failure, and GenerateOpCodes may run only after
 * it has succeeded.
 */
#include "STStatementREPEAT.h"

#include "CodeBlockST.h"
#include "Expr.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

CSTStatementREPEAT::~CSTStatementREPEAT()
{
    delete m_pCondition;
    delete m_pBody;
}

bool CSTStatementREPEAT::Parse(CLogicParseContextEx& context)
{
    m_pBody = new CodeBlockST;
    m_pBody->ParseStatementList(context, this);
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() != LogicKeyword_UNTIL) {
        context.LogUnexpectedTokenError(token, "UNTIL");
        context.ReplaceToken(std::move(token));
        token = context.SkipToToken(2, LogicKeyword_UNTIL, ';');
    }
    if (token.Type() != LogicKeyword_UNTIL)
        return true;
    m_Until = token.Location();
    m_pCondition = CExpr::ParseNewExpr(context);
    if (m_pCondition == nullptr) {
        context.SkipToBeforeLogicToken(';');
        return true;
    }
    context.GetToken(token);
    // The semicolon is put back for whatever parses next, as only END_REPEAT is missing.
    if (token.Type() == ';') {
        context.LogMissingTokenBeforeError(token, "END_REPEAT");
        context.ReplaceToken(std::move(token));
    } else if (token.Type() != LogicKeyword_END_REPEAT) {
        context.LogUnexpectedTokenError(token, "END_REPEAT");
        context.SkipToAfterToken(';');
    } else {
        m_Location.SetEnd(token.Location().GetEnd());
    }
    return true;
}

void CSTStatementREPEAT::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pBody->EnumerateDirectlyLocatedVariables(list);
    if (m_pCondition != nullptr)
        m_pCondition->EnumerateDirectlyLocatedVariables(list);
}

bool CSTStatementREPEAT::SemanticCheck(CLogicSemanticContext& context)
{
    // A null condition comes from a syntax error in Parse. The body is still checked, so its
    // errors show up too.
    bool ok = m_pCondition != nullptr && m_pCondition->SemanticCheck(context, ET_UNDEFINED, m_pConditionType) &&
              context.RequireValue(m_pCondition);
    return m_pBody->SemanticCheck(context) && ok;
}

// If the body adds 1 to i, starting from 0, UNTIL i >= 3 tests 1 and 2 as false and jumps back,
// then 3 as true and falls through after three passes.
void CSTStatementREPEAT::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                         CVMInstructionList& list) const
{
    list.AddCodeMarker(&m_StartMarker);
    m_pBody->GenerateOpCodes(module, options, list);
    list.StartOfDebugSection(module, m_Until.GetStart(), "Test repeat loop condition");
    m_pCondition->GenerateOpCodes(options, false, list);
    list.AddJMPInstruction(OP_JMPZ, &m_StartMarker);
    list.EndOfDebugSection(true);
    // Placed behind the test, so a jump here leaves without evaluating the condition.
    list.AddCodeMarker(&m_ExitMarker);
}
