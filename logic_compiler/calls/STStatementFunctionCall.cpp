/*
 * Wraps a parsed call reference as a statement and forwards the work to it. SemanticCheck must
 * succeed before GenerateOpCodes, which uses the reference's target without a null test. The
 * statement owns the reference and deletes it.
 */
#include "STStatementFunctionCall.h"

#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "NamedItemRef.h"
#include "VMInstructionList.h"

CSTStatementFunctionCall::CSTStatementFunctionCall(CSTStatement* parent, CErrorLocationTextRange const& where,
                                                   CNamedItemRef* call)
    : CSTStatement(parent, where), m_pCall(call)
{
    // The statement's range is stretched to the end of the call, past its argument list.
    m_Location.SetEnd(call->GetLocation().GetEnd());
}

CSTStatementFunctionCall::~CSTStatementFunctionCall() { delete m_pCall; }

// Nothing is left to read, because the constructor receives a reference that is already parsed.
bool CSTStatementFunctionCall::Parse(CLogicParseContextEx&) { return true; }

void CSTStatementFunctionCall::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pCall->EnumerateDirectlyLocatedVariables(list);
}

bool CSTStatementFunctionCall::SemanticCheck(CLogicSemanticContext& context)
{
    m_pResultType = nullptr;
    if (!m_pCall->SemanticCheck(context, m_pResultType))
        return false;
    CNamedItem const* item = m_pCall->GetRefTarget();
    // Variables are let through because a function block instance is called through its variable.
    if (!item->IsVariable() && !item->IsCallable()) {
        context.LogError(m_pCall->GetLocation(), g_LogicCompilerModule, LC_MSG_NOT_CALLABLE, item->GetName().c_str());
        return false;
    }
    return true;
}

void CSTStatementFunctionCall::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                               CVMInstructionList& list) const
{
    list.StartOfDebugSection(module, m_pCall->GetLocation().GetEnd(), "Call '%s'", m_pCall->GetRefTarget()->GetName().c_str());
    m_pCall->GenerateCallOpCodes(options, list);
    list.EndOfDebugSection(true);
}
