/*
 * Resolves the name after # to one value of an enumerated type. Parse stores the name,
 * SemanticCheck finds the value and switches the reference from an address to a constant, and
 * GetConstantValue then delivers it.
 */
#include "NamedItemRefOpType.h"

#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "LogicToken.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "TypeEnumerated.h"
#include "TypeEnumeratedValue.h"

bool CNamedItemRefOpType::Parse(CLogicParseContextEx& context)
{
    CLogicToken member;
    context.GetToken(member);
    if (member.Type() != ParseTokenIdentifier) {
        context.LogUnexpectedTokenError(member, "Enumerated Member");
        context.ReplaceToken(std::move(member));
        return false;
    }
    m_Location.SetEnd(member.Location().GetEnd());
    m_MemberName = member.Text();
    return true;
}

bool CNamedItemRefOpType::SemanticCheck(CLogicSemanticContext& context, bool& addressable, CTypeBase const*& type)
{
    // Cleared first, so a check that fails leaves no result from an earlier one behind.
    m_pEnumeration = nullptr;
    m_pValue = nullptr;
    auto const* enumeration = dynamic_cast<CTypeEnumerated const*>(type->GetTargetType());
    if (enumeration == nullptr) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_TYPE_OPERATOR_TYPE);
        return false;
    }
    CTypeEnumeratedValue const* value = nullptr;
    // Reports the missing member at the reference, then points to the enumeration's declaration.
    if (!enumeration->FindMemberByName(m_MemberName, value) || value == nullptr) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_ENUM_MEMBER_NOT_FOUND, m_MemberName.c_str());
        context.LogInformation(enumeration->GetLocation(), g_LogicCompilerModule, LC_MSG_SEE_DECLARATION, "(...)");
        return false;
    }
    m_pEnumeration = enumeration;
    m_pValue = value;
    // A constant has no address, so a member operation placed after this one fails its own
    // addressable test.
    addressable = false;
    type = value->GetTypeAndInitialValue()->GetType();
    return true;
}

void CNamedItemRefOpType::GetDeclaration(CTextOutput& out, bool) const { out.Print("#%s", m_MemberName.c_str()); }

bool CNamedItemRefOpType::GetConstantOffset(unsigned int& offset) const
{
    // There is no address to move, so the offset is constantly 0, with or without a check.
    offset = 0;
    return true;
}

bool CNamedItemRefOpType::GetConstantValue(CValue& value) const
{
    return m_pValue != nullptr && m_pValue->GetConstantValue(value);
}
