/*
 * Parses a parenthesised list of names into an enumerated type and numbers the names from 0 in the
 * order written. Parsing only stores the name tokens; the semantic check then makes one named item
 * per token in the value map. Scope lookup, member lookup and name completion read that map, so
 * they find names only after a check. Declarations, type comparison and debug output use the
 * tokens and work without one. A repeated check sets the old items aside instead of deleting them,
 * because references resolved earlier may still point at them.
 */
#include "TypeEnumerated.h"

#include <string>

#include "BinaryOutput.h"
#include "BuiltInTypes.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicScopeStack.h"
#include "LogicSemanticContext.h"
#include "LogicVMModule.h"
#include "TextOutput.h"
#include "TypeEnumeratedInitialValue.h"
#include "TypeEnumeratedValue.h"

void CTypeEnumerated::ValueMap::Retire(ItemList& retired)
{
    // The names go first, so the map no longer finds items it is about to give up. The splice
    // moves the list nodes without copying, so the addresses of the items stay valid.
    ForgetNames();
    retired.splice(retired.end(), m_Items);
}

CTypeEnumerated::CTypeEnumerated(CLogicToken const& openParenthesis) : m_Location(openParenthesis.Location()) {}

CTypeEnumerated::~CTypeEnumerated()
{
    // The map holds only the items of the latest check. Those of earlier checks were spliced out
    // into the retired list and are deleted here one by one.
    m_ValueMap.ClearNamedItemMap();
    for (CNamedItem* item : m_Retired)
        delete item;
}

CTypeBase const* CTypeEnumerated::GetEnumType() { return CBuiltInTypes::GetElementaryType(ET_USINT); }

CTypeEnumerated* CTypeEnumerated::Parse(CLogicParseContextEx& context, CLogicToken const& openParenthesis)
{
    auto* type = new CTypeEnumerated(openParenthesis);
    type->ParseEnumValue(context);
    CLogicToken token;
    context.GetToken(token);
    while (token.Type() == ',') {
        type->ParseEnumValue(context);
        context.GetToken(token);
    }
    // The range runs from the opening parenthesis to the end of the token that closed the list.
    type->m_Location = CErrorLocationTextRange(type->m_Location.GetStart(), token.Location().GetEnd());
    // A semicolon means the parenthesis was never closed. It is put back so that the caller still
    // finds the end of the declaration.
    if (token.Type() == ';') {
        context.LogMissingTokenBeforeError(token, ")");
        context.ReplaceToken(std::move(token));
    }
    return type;
}

void CTypeEnumerated::ParseEnumValue(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() == ';') {
        context.LogMissingTokenBeforeError(token, "Identifier )");
        context.ReplaceToken(std::move(token));
    } else if (token.Type() == ')' || token.Type() == ',') {
        // The separator is put back for the loop in Parse. In "( A, , B )" the second comma is
        // reported here, then read again by Parse, which goes on to B.
        context.LogMissingTokenBeforeError(token, "Identifier");
        context.ReplaceToken(std::move(token));
    } else if (!token.IsAnyIdentifier()) {
        context.LogUnexpectedTokenError(token, "Identifier");
        // Skipping stops at a token that Parse can handle, so one bad name costs one error and the
        // rest of the list is still read. At the end of input there is nothing to skip.
        if (token.Type() != ParseTokenEOF)
            token = context.SkipToToken(3, ',', ')', ';');
        context.ReplaceToken(std::move(token));
    } else {
        m_Values.push_back(std::move(token));
    }
}

bool CTypeEnumerated::SemanticCheckType(CLogicSemanticContext& context)
{
    // Must come before new items are added, or the names of the previous check would still be in
    // the map and collide with the same names now.
    m_ValueMap.Retire(m_Retired);
    bool ok = true;
    int number = 0;
    for (CLogicToken const& token : m_Values) {
        // Numbers 0 to 255 pass. The 257th name has number 256 and ends the check, since every
        // name after it would be out of range too.
        if (static_cast<unsigned>(number) >= MaxValueCount) {
            // The value number would not fit the USINT storage.
            std::string const text = std::to_string(number);
            context.LogError(token.Location(), g_61131VMModule, ZVVM_MSG_VALUE_OUT_OF_RANGE, text.c_str(), "USINT");
            return false;
        }
        // The number is taken before the name is judged, so a rejected name still uses up its
        // position. In a list of three with a reserved word in the middle, the last value remains
        // 2.
        int const value = number++;
        if (token.IsReservedWord()) {
            context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_RESERVED_ENUM_VALUE, token.Text().c_str());
            ok = false;
            continue;
        }
        if (!m_ValueMap.AddItemToNameMap(context, new CTypeEnumeratedValue(this, token, value)))
            ok = false;
    }
    return ok;
}

int CTypeEnumerated::AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const
{
    // The stack gets the address of this type's own map, so the type must outlive the scope. The
    // result is the number of scopes pushed, which a pointer type passes on from its target.
    stack.PushScope(&m_ValueMap);
    return 1;
}

void CTypeEnumerated::GetDeclaration(CTextOutput& out, bool) const
{
    out.Print("( ");
    bool first = true;
    for (CLogicToken const& token : m_Values) {
        out.Print(first ? "%s" : ", %s", token.Text().c_str());
        first = false;
    }
    out.Print(" )");
}

void CTypeEnumerated::GetAbbreviatedTypeName(std::string& name) const { GetEnumType()->GetAbbreviatedTypeName(name); }

CTypeInitialValueBase* CTypeEnumerated::ParseInitialValue(CLogicParseContextEx& context) const
{
    CLogicToken token;
    context.GetToken(token);
    if (!token.IsAnyIdentifier()) {
        context.LogUnexpectedTokenError(token, "Enum Value");
        if (token.Type() == ParseTokenEOF)
            context.ReplaceToken(std::move(token));
        // No initial value is made. The wrong token stays consumed unless it is the end of input,
        // which is put back.
        return nullptr;
    }
    return new CTypeEnumeratedInitialValue(token, this);
}

int CTypeEnumerated::CanAssignFrom(CTypeBase const* source) const
{
    return IsSameType(source) ? TypeAssignable : TypeNotAssignable;
}

bool CTypeEnumerated::IsSameType(CTypeBase const* other) const
{
    // Named types are looked through, so a type declared by name compares equal to the bare list
    // it stands for.
    auto const* target = other != nullptr ? dynamic_cast<CTypeEnumerated const*>(other->GetTargetType()) : nullptr;
    if (target == nullptr || target->m_Values.size() != m_Values.size())
        return false;
    // The counts are equal here, so the second iterator cannot run past its end. Order matters: "(
    // Red, Green )" and "( Green, Red )" are different types, as their numbers would not agree.
    auto it = target->m_Values.begin();
    for (CLogicToken const& token : m_Values)
        if (token.Text() != (it++)->Text())
            return false;
    return true;
}

void CTypeEnumerated::SaveDebugInformation(CBinaryOutput& out, unsigned short) const
{
    // The names follow the count in position order, so a reader gets the number of each value from
    // its place in the record.
    out << static_cast<unsigned char>(ET_COMPOSITE) << GetSize() << static_cast<unsigned char>('E')
        << static_cast<unsigned>(m_Values.size());
    for (CLogicToken const& token : m_Values)
        out << token.Text();
}

bool CTypeEnumerated::FindMemberByName(std::string const& name, CTypeEnumeratedValue const*& value) const
{
    // The output is null when the name is not a member, so the caller's earlier pointer does not
    // survive a failed lookup.
    value = dynamic_cast<CTypeEnumeratedValue const*>(m_ValueMap.FindNamedItem(name));
    return value != nullptr;
}

void CTypeEnumerated::QueryNamesForAutoComplete(unsigned int build, CCodeQueryNamedItems& query) const
{
    m_ValueMap.QueryNamedItems(1 << NamedItemEnumeratedValue, build, query);
}
