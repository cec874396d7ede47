/*
 * Compiles an assignment whose target is a tag reference. The phases depend on their order:
 * enumeration hands the reference to a list, the lookup made through that list gives it a type,
 * SemanticCheck requires that type, and GenerateOpCodes stores through the reference's address.
 */
#include "STStatementAssignDirectlyLocated.h"

#include "DirectlyLocatedReferenceList.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

CSTStatementAssignDirectlyLocated::CSTStatementAssignDirectlyLocated(CSTStatement* parent, CLogicToken const& token)
    : CSTStatement(parent, token.Location())
{
    m_Reference.SetTagReferenceToken(token);
}

CSTStatementAssignDirectlyLocated::~CSTStatementAssignDirectlyLocated() { delete m_pValue; }

bool CSTStatementAssignDirectlyLocated::Parse(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    // ParseStatement has read only the tag token, so the ':=' is still to be checked here.
    if (token.Type() != LogicTokenAssign) {
        context.LogUnexpectedTokenError(token, ":=");
        context.ReplaceToken(std::move(token));
        context.SkipToBeforeLogicToken(';');
        return false;
    }
    m_pValue = ParseAssignedValue(context);
    // A null value is kept too and makes SemanticCheck return false.
    return true;
}

void CSTStatementAssignDirectlyLocated::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    // Passes the address of the member itself, so the lookup's result lands in this statement,
    // which must stay alive while the list uses it.
    list.AddDirectlyLocatedReference(&m_Reference);
    if (m_pValue != nullptr)
        m_pValue->EnumerateDirectlyLocatedVariables(list);
}

bool CSTStatementAssignDirectlyLocated::SemanticCheck(CLogicSemanticContext& context)
{
    if (m_pValue == nullptr)
        return false;
    // A missing type means the lookup did not take place before the check; it is reported as an
    // internal error rather than dereferenced below.
    if (m_Reference.GetType() == nullptr) {
        context.LogInternalLogicError(m_Reference.GetLocation(),
                                      "Directly located variable '%s' not looked up before semantic phase.",
                                      m_Reference.GetTagName().c_str());
        return false;
    }
    m_pTargetType = m_Reference.GetType()->GetType();
    CTypeBase const* valueType = nullptr;
    if (!m_pValue->SemanticCheck(context, m_pTargetType->GetElementaryType(), valueType))
        return false;
    if (m_Reference.IsReadOnly()) {
        context.LogError(m_Reference.GetLocation(), g_LogicCompilerModule, LC_MSG_TARGET_READ_ONLY);
        return false;
    }
    // A value without a type has nothing to convert, so the check succeeds.
    if (valueType == nullptr)
        return true;
    return CheckAssignable(context, m_pTargetType, m_pValue, valueType);
}

void CSTStatementAssignDirectlyLocated::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                                        CVMInstructionList& list) const
{
    CZVTextLocation const at = m_pValue->GetTextLocation().GetEnd();
    list.StartOfDebugSection(module, at, "Evaluate RHS");
    m_pValue->GenerateOpCodes(options, false, list);
    list.EndOfDebugSection(false);
    list.StartOfDebugSection(module, at, "Assign to LHS");
    // The value just computed is pushed before the address is loaded, so that the store has both;
    // type and size tell it what to write.
    list.AddPush();
    list.AddLoadAddress(m_Reference.GetAddress());
    list.AddPointerOperation(OP_PTR_ST, m_pTargetType->GetElementaryType(), m_pTargetType->GetSize());
    list.EndOfDebugSection(true);
}
