/*
 * Selects a structure member by name, either to find its type or to move an address to it. Only
 * the name is kept, from parsing or loading, and it is looked up again at each evaluation in the
 * structure type at hand. Both evaluation methods share one lookup, which logs the failure, so
 * they only pass it on.
 */
#include "DebugExprPostfixOpStruct.h"

#include <strings.h>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DebugMemoryRef.h"
#include "DebugTypeStruct.h"
#include "ErrorLog.h"
#include "LogicDebugModule.h"
#include "PointerValue.h"
#include "TextOutput.h"
#include "detail/DebugExprTokens.h"

namespace {

// The member of the name in the structure the type stands for, or null
// after logging 103 or 104.
CDebugTypeStruct::StructMember const* FindMember(CDebugType const* type, std::string const& name, CErrorLog& log)
{
    // GetTargetType comes before the cast so that a type standing for a structure is accepted as
    // well as the structure itself.
    auto const* structure = dynamic_cast<CDebugTypeStruct const*>(type != nullptr ? type->GetTargetType() : nullptr);
    if (structure == nullptr) {
        log.LogError(g_LogicDebugModule, LD_MSG_STRUCT_OPERATOR_ON_NON_STRUCT, name.c_str());
        return nullptr;
    }
    CDebugTypeStruct::StructMember const* member = structure->FindMember(name);
    if (member == nullptr)
        log.LogError(g_LogicDebugModule, LD_MSG_MEMBER_NOT_FOUND, name.c_str());
    return member;
}

} // namespace

bool CDebugExprPostfixOpStruct::Parse(CLogicParseContext& context)
{
    CLogicToken token;
    int const type = NextExpressionToken(context, token);
    // EN and ENO arrive as keyword tokens rather than identifiers, so they need their own test to
    // be usable as member names.
    if (type != ParseTokenIdentifier && type != LogicKeyword_EN && type != LogicKeyword_ENO) {
        context.LogUnexpectedTokenError(token, "Struct Member Name");
        // The token is logged before it is moved back into the context, since the move gives up
        // its content.
        context.ReplaceToken(std::move(token));
        return false;
    }
    m_MemberName = token.Text();
    return true;
}

void CDebugExprPostfixOpStruct::Format(CTextOutput& out) const { out.Print(".%s", m_MemberName.c_str()); }

bool CDebugExprPostfixOpStruct::Compare(CDebugExprPostfixOp const* other) const
{
    auto const* member = dynamic_cast<CDebugExprPostfixOpStruct const*>(other);
    return member != nullptr && strcasecmp(m_MemberName.c_str(), member->m_MemberName.c_str()) == 0;
}

void CDebugExprPostfixOpStruct::SaveDebugExpr(unsigned short, CBinaryOutput& out) const { out << m_MemberName; }

bool CDebugExprPostfixOpStruct::LoadDebugExpr(unsigned short, CBinaryInput& in)
{
    in >> m_MemberName;
    return true;
}

CDebugType const* CDebugExprPostfixOpStruct::GetType(CDebugEvaluationContext&, CDebugType const* type,
                                                     CErrorLog& log) const
{
    CDebugTypeStruct::StructMember const* member = FindMember(type, m_MemberName, log);
    return member != nullptr ? member->m_pType : nullptr;
}

bool CDebugExprPostfixOpStruct::GetOffset(CDebugEvaluationContext&, PointerValue& pointer, CDebugMemoryRef& reference,
                                          CErrorLog& log) const
{
    CDebugTypeStruct::StructMember const* member = FindMember(reference.GetDebugType(), m_MemberName, log);
    if (member == nullptr)
        return false;
    // Offsets add up over nested members: from a structure at 100, a member at offset 8 gives 108,
    // and a member at offset 4 within that gives 112.
    pointer.AddOffset(member->m_Offset);
    reference.SetDebugType(member->m_pType);
    reference.SetComment(member->m_Comment);
    return true;
}
