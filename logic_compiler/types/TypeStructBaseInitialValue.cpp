/*
 * Parses, checks, prints and emits the "(name := value, ...)" list of a structure. Parsing looks
 * up each name to learn which type has to parse the value; SemanticCheck later ties each item to
 * its member entry, and GetData uses that entry's offset to place the bytes. GetData skips items
 * that have not been tied to a member, so the check has to come first.
 */
#include "TypeStructBaseInitialValue.h"

#include <set>

#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "ZVString.h"

CTypeStructBaseInitialValue::~CTypeStructBaseInitialValue()
{
    for (InitialValue& item : m_Items)
        delete item.m_pValue;
}

// Takes ownership of the value. The item's member pointer stays null until SemanticCheck.
void CTypeStructBaseInitialValue::AddInitialValue(CLogicToken const& member, CTypeInitialValueBase* value)
{
    InitialValue item;
    item.m_Member = member;
    item.m_pValue = value;
    m_Items.push_back(std::move(item));
}

// Needs at least one item, since an empty list fails on the member name. False means the items are
// incomplete, and the caller drops the whole object.
bool CTypeStructBaseInitialValue::Parse(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    // A '[' is reported but then serves as the opening parenthesis, so the items are still parsed.
    if (token.Type() == '[') {
        context.LogUnexpectedTokenError(token, "(");
    } else if (token.Type() != '(') {
        context.LogUnexpectedTokenError(token, "(");
        context.ReplaceToken(std::move(token));
        return false;
    }
    if (!context.EnterParenthesis(token))
        return false;
    bool ok = true;
    for (;;) {
        if (!ParseInitialValue(context)) {
            ok = false;
            break;
        }
        context.GetToken(token);
        if (token.Type() != ',')
            break;
    }
    // Pairs with the successful EnterParenthesis, so it has to run for a failed item too.
    context.LeaveParenthesis();
    if (!ok)
        return false;
    // A missing ')' is reported, but the items parsed so far are kept and the token goes back to
    // the context.
    if (token.Type() != ')') {
        context.LogUnexpectedTokenError(token, ")");
        context.ReplaceToken(std::move(token));
    }
    return true;
}

bool CTypeStructBaseInitialValue::ParseInitialValue(CLogicParseContextEx& context)
{
    CLogicToken name;
    context.GetToken(name);
    CTypeAndInitialValue const* member = m_pStruct->GetMemberType(name.Text());
    if (member == nullptr) {
        context.LogError(name.Location(), g_LogicCompilerModule, LC_MSG_STRUCT_INITIAL_NOT_FOUND, name.Text().c_str());
        return false;
    }
    CLogicToken assign;
    context.GetToken(assign);
    if (assign.Type() != LogicTokenAssign) {
        context.LogUnexpectedTokenError(assign, ":=");
        context.ReplaceToken(std::move(assign));
        return false;
    }
    // The member's type picks the parser, so a member that is itself a structure takes a nested
    // list, as in (p := (x := 1)).
    CTypeInitialValueBase* value = member->GetType()->ParseInitialValue(context);
    if (value == nullptr)
        return false;
    AddInitialValue(name, value);
    return true;
}

bool CTypeStructBaseInitialValue::SemanticCheck(CLogicSemanticContext& context)
{
    bool ok = true;
    // Letter case is ignored, so (a := 1, A := 2) names one member twice.
    std::set<std::string, CompareZVStringNoCase> used;
    for (InitialValue& item : m_Items) {
        if (!used.insert(item.m_Member.Text()).second) {
            context.LogError(item.m_Member.Location(), g_LogicCompilerModule, LC_MSG_STRUCT_INITIAL_TWICE,
                             item.m_Member.Text().c_str());
            ok = false;
        }
        if (!item.m_pValue->SemanticCheck(context))
            ok = false;
        // The pointer survives a later rebuild of the structure, because ClearMembers keeps the
        // entries alive.
        item.m_pMember = m_pStruct->FindMember(item.m_Member.Text());
    }
    return ok;
}

void CTypeStructBaseInitialValue::GetDeclaration(CTextOutput& out, bool expand) const
{
    out.Print("( ");
    bool first = true;
    for (InitialValue const& item : m_Items) {
        if (!first)
            out.Print(", ");
        first = false;
        out.Print("%s := ", item.m_Member.Text().c_str());
        item.m_pValue->GetDeclaration(out, expand);
    }
    out.Print(" )");
}

void CTypeStructBaseInitialValue::GetData(unsigned char* data, unsigned int size) const
{
    // Called for its side effect: it brings the member offsets up to date before they are read
    // below.
    m_pStruct->GetSize();
    for (InitialValue const& item : m_Items) {
        if (item.m_pMember == nullptr || item.m_pMember->m_pType == nullptr)
            continue;
        unsigned const offset = item.m_pMember->m_Offset;
        unsigned const memberSize = item.m_pMember->m_pType->GetSize();
        // An item that would run past the buffer is left out whole; the subtraction can't wrap,
        // because offset <= size by then.
        if (offset > size || memberSize > size - offset)
            continue;
        item.m_pValue->GetData(data + offset, memberSize);
    }
}
