/*
 * Resolves a member name against the structure type reached so far and turns it into a byte
 * offset. Parse stores the name, SemanticCheck looks it up and passes the member's type on to the
 * next operation, and the remaining methods read the member found there. Until a lookup succeeds
 * they act as if there were no offset.
 */
#include "NamedItemRefOpStruct.h"

#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"

bool CNamedItemRefOpStruct::Parse(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() != ParseTokenIdentifier) {
        context.LogUnexpectedTokenError(token, "Struct Member Name");
        // The token goes back so that the caller can still read it after the error.
        context.ReplaceToken(std::move(token));
        return false;
    }
    // Widens the range to take in the member name, so later errors mark the whole operation.
    m_Location.SetEnd(token.Location().GetEnd());
    m_MemberName = token.Text();
    return true;
}

bool CNamedItemRefOpStruct::SemanticCheck(CLogicSemanticContext& context, bool& addressable, CTypeBase const*& type)
{
    m_pStruct = dynamic_cast<CTypeStructBase const*>(type->GetTargetType());
    m_pMember = nullptr;
    if (m_pStruct == nullptr) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_STRUCT_OPERATOR_TYPE);
        return false;
    }
    m_pStruct->GetSize();
    m_pMember = m_pStruct->FindMember(m_MemberName);
    if (m_pMember == nullptr || m_pMember->m_pType == nullptr) {
        // A member without a type counts as not found, and clearing it keeps the offset methods
        // from using it.
        m_pMember = nullptr;
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_STRUCT_MEMBER_NOT_FOUND, m_MemberName.c_str());
        if (!m_pStruct->GetLocation().IsNull())
            context.LogInformation(m_pStruct->GetLocation(), g_LogicCompilerModule, LC_MSG_SEE_DECLARATION,
                                   type->GetAbbreviatedTypeName().c_str());
        return false;
    }
    // Tested after the lookup, so an unknown member name is reported ahead of a missing address.
    if (!addressable) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_STRUCT_OPERATOR_ON_TYPE);
        return false;
    }
    type = m_pMember->m_pType->GetType();
    return true;
}

void CNamedItemRefOpStruct::GetDeclaration(CTextOutput& out, bool) const { out.Print(".%s", m_MemberName.c_str()); }

unsigned CNamedItemRefOpStruct::GetComplexity() const
{
    // Agrees with GenerateOffsetOpCodes, which emits nothing for a member at offset 0.
    return m_pMember != nullptr && m_pMember->m_Offset != 0 ? 1 : 0;
}

bool CNamedItemRefOpStruct::IsReadonly(bool readonlySoFar) const
{
    // Once anything to the left is read-only, no member can make the reference writable again.
    return readonlySoFar || (m_pMember != nullptr && m_pMember->m_bReadOnly);
}

bool CNamedItemRefOpStruct::GetConstantOffset(unsigned int& offset) const
{
    if (m_pMember == nullptr)
        return false;
    offset = m_pMember->m_Offset;
    return true;
}

void CNamedItemRefOpStruct::GenerateOffsetOpCodes(CCodeGenerateOptions const&, CVMInstructionList& list) const
{
    if (m_pMember == nullptr || m_pMember->m_Offset == 0)
        return;
    // The push saves the address before the immediate overwrites it, and the add joins the two:
    // address 100 with offset 8 gives 108.
    list.AddPush();
    list.AddLoadImmediate(static_cast<unsigned>(m_pMember->m_Offset));
    list.AddOpCode(OP_BINARY, CValue::BINARY_ADD);
}
