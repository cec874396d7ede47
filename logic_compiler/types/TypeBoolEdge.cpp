/*
 * Builds the three-member structure behind an edge-detecting BOOL and answers the type questions
 * asked about it. The constructor makes two BOOL descriptions, one plain and one starting at TRUE,
 * which the members share; the edge kind decides which of them M gets. The semantic check sets the
 * offsets again and folds the TRUE, which has to happen before that value can be written as
 * initial data.
 */
#include "TypeBoolEdge.h"

#include "BuiltInTypes.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "TypeDerived.h"
#include "TypeElementaryInitialValue.h"
#include "Value.h"

CTypeBoolEdge::CTypeBoolEdge(CLogicToken const& name, bool rising)
    : CTypeStructBase(name.Location()), m_bRising(rising)
{
    CTypeBase const* boolType = CBuiltInTypes::GetElementaryType(ET_BOOL);
    CErrorLocationTextRange const& where = name.Location();
    m_pBool = new CTypeAndInitialValue(new CTypeDerived(boolType, name), where, nullptr);
    m_pBoolTrue = new CTypeAndInitialValue(new CTypeDerived(boolType, name), where,
                                           new CTypeElementaryInitialValue(CValue(true), where));
    AddMember("Q", where, m_pBool, std::string(), false);
    AddMember("CLK", where, m_pBool, std::string(), false);
    AddMember("M", where, rising ? m_pBool : m_pBoolTrue, std::string(), false);
    CalculateMemberOffsets();
}

CTypeBoolEdge::~CTypeBoolEdge()
{
    // Up to three members point to the same description, so the two objects are deleted here once,
    // not per member.
    delete m_pBool;
    delete m_pBoolTrue;
}

bool CTypeBoolEdge::SemanticCheckType(CLogicSemanticContext& context)
{
    CalculateMemberOffsets();
    // The TRUE of a falling edge's M is folded like any initial value.
    return m_pBoolTrue->SemanticCheckInitialValue(context);
}

unsigned CTypeBoolEdge::CalculateMemberOffsets()
{
    SetMemberOffset("Q", 0);
    SetMemberOffset("CLK", 1);
    SetMemberOffset("M", 2);
    m_Size = 3;
    m_bOffsetsComputed = true;
    return 3;
}

void CTypeBoolEdge::GetDeclaration(CTextOutput& out, bool) const
{
    out.Print("%s", m_bRising ? "BOOL R_EDGE" : "BOOL F_EDGE");
}

void CTypeBoolEdge::GetAbbreviatedTypeName(std::string& name) const
{
    name += m_bRising ? "BOOL R_EDGE" : "BOOL F_EDGE";
}

// Every path reports an error and returns null. For "(Q := TRUE)" the error names Q, the token
// after the parenthesis.
CTypeInitialValueBase* CTypeBoolEdge::ParseInitialValue(CLogicParseContextEx& context) const
{
    // No member of an edge can be initialised by name.
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() != '(') {
        context.LogUnexpectedTokenError(token, "(");
    } else {
        context.GetToken(token);
        context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_STRUCT_INITIAL_NOT_FOUND, token.Text().c_str());
    }
    // A ';' or end of input that was already read is put back, because skipping from beyond it
    // would run on into the next declaration.
    if (token.Type() == ';' || token.Type() == ParseTokenEOF)
        context.ReplaceToken(std::move(token));
    else
        context.SkipToBeforeLogicToken(';');
    return nullptr;
}

CTypeAndInitialValue* CTypeBoolEdge::GetMemberType(std::string const&) const { return nullptr; }

// Accepts a BOOL or an edge of the same kind, so an F_EDGE cannot be assigned to an R_EDGE. The
// source is dereferenced at once and must not be null.
int CTypeBoolEdge::CanAssignFrom(CTypeBase const* source) const
{
    if (source->GetElementaryType() == ET_BOOL || IsSameType(source))
        return TypeAssignable;
    return TypeNotAssignable;
}

bool CTypeBoolEdge::IsSameType(CTypeBase const* other) const
{
    auto const* target = other != nullptr ? dynamic_cast<CTypeBoolEdge const*>(other->GetTargetType()) : nullptr;
    return target != nullptr && target->m_bRising == m_bRising;
}
