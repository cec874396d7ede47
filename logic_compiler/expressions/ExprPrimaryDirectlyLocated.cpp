/*
 * Turns a tag reference into a typed load from its address. The order of phases matters: the
 * reference is first handed out through EnumerateDirectlyLocatedVariables, its type must be
 * present by SemanticCheck, and GenerateOpCodes then relies on it.
 */
#include "ExprPrimaryDirectlyLocated.h"

#include "DirectlyLocatedReferenceList.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

CExprPrimaryDirectlyLocated::CExprPrimaryDirectlyLocated(CLogicToken const& token) : m_Token(token)
{
    m_Reference.SetTagReferenceToken(token);
}

void CExprPrimaryDirectlyLocated::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    // The list gets the address of this node's own member, so the node must stay alive while the
    // list uses it.
    list.AddDirectlyLocatedReference(&m_Reference);
}

bool CExprPrimaryDirectlyLocated::SemanticCheck(CLogicSemanticContext& context, ElementaryType, CTypeBase const*& type)
{
    if (m_Reference.GetType() == nullptr) {
        context.LogInternalLogicError(GetLocation(), "Directly located variable '%s' not looked up before semantic phase.",
                                      m_Reference.GetTagName().c_str());
        return false;
    }
    type = m_Reference.GetType()->GetType();
    return true;
}

void CExprPrimaryDirectlyLocated::GetDeclaration(CTextOutput& out, bool) const
{
    // The doubled sign is the format escape for a single percent character.
    out.Print("%%");
    out.Print61131String(m_Reference.GetTagName(), true);
}

void CExprPrimaryDirectlyLocated::GenerateOpCodes(CCodeGenerateOptions const&, bool, CVMInstructionList& list) const
{
    // No null test here: code may be generated only after SemanticCheck has succeeded.
    CTypeBase const* type = m_Reference.GetType()->GetType();
    list.AddLoadAddress(m_Reference.GetAddress());
    list.AddPointerOperation(OP_PTR_LD, type->GetElementaryType(), type->GetSize());
}
