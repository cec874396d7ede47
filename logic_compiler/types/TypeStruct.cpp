/*
 * Parses, checks, lays out, prints and compares STRUCT types. ParseStruct fills the owned
 * declaration list; SemanticCheckType then resolves the base structure and rebuilds the inherited
 * member map from that list. CalculateMemberOffsets runs later, when GetSize finds the layout out
 * of date. Code that can run before the check has to work from the declarations, because the check
 * is what fills the map from them. Walks that can come back to the same structure share one flag,
 * m_bWalking.
 */
#include "TypeStruct.h"

#include <set>

#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "StructureElementDeclaration.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "TypeDeclarations.h"

namespace {

// Sets a flag for the lifetime of a walk over member types.
class WalkGuard {
public:
    // Guards on one flag can't nest, because the destructor clears it whatever it was before: test
    // the flag before making a guard. Early returns from the walk clear it too.
    explicit WalkGuard(bool& flag) : m_Flag(flag) { m_Flag = true; }
    WalkGuard(WalkGuard const&) = delete;
    WalkGuard& operator=(WalkGuard const&) = delete;
    ~WalkGuard() { m_Flag = false; }

private:
    bool& m_Flag;
};

} // namespace

CTypeStruct::~CTypeStruct()
{
    for (CStructureElementDeclaration* declaration : m_Declarations)
        delete declaration;
}

// A token other than ';' goes back to the context, so that ParseStruct's loop still meets
// END_STRUCT and ends there.
void CTypeStruct::RecoverFromParseError(CLogicParseContextEx& context)
{
    context.SkipToBeforeLogicToken(';', LogicKeyword_END_STRUCT);
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() != ';')
        context.ReplaceToken(std::move(token));
}

// A syntax error is logged and parsing goes on with the next member, so the structure returned may
// lack its base or some of its members.
CTypeStruct* CTypeStruct::ParseStruct(CLogicParseContextEx& context, CLogicToken const& structKeyword)
{
    auto* structure = new CTypeStruct(structKeyword.Location());
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() == LogicKeyword_EXTENDS) {
        structure->m_ExtendsLocation = token.Location();
        structure->m_pExtends = CTypeDeclarations::ParseTypeDeclaration(context);
        if (structure->m_pExtends == nullptr)
            RecoverFromParseError(context);
    } else {
        context.ReplaceToken(std::move(token));
    }
    context.ClearCurrentComment();
    for (;;) {
        context.GetToken(token);
        if (token.Type() == LogicKeyword_END_STRUCT || token.Type() == ParseTokenEOF) {
            // The location began as the STRUCT keyword alone; now it reaches to the end of
            // END_STRUCT.
            if (token.Type() == LogicKeyword_END_STRUCT)
                structure->m_Location.SetEnd(token.Location().GetEnd());
            break;
        }
        if (token.Type() == ':') {
            context.LogMissingTokenBeforeError(token, "Structure Member Name");
            RecoverFromParseError(context);
            continue;
        }
        if (!token.IsAnyIdentifier()) {
            context.LogUnexpectedTokenError(token, "Structure Member Name");
            RecoverFromParseError(context);
            continue;
        }
        auto* declaration = new CStructureElementDeclaration;
        // A declaration joins the list only once it is parsed, and from then on the structure's
        // destructor deletes it. One that fails is still owned here.
        if (!declaration->Parse(context, token)) {
            RecoverFromParseError(context);
            delete declaration;
            continue;
        }
        structure->m_Declarations.push_back(declaration);
        CLogicToken end;
        context.GetToken(end);
        // The member before a missing ';' is kept. END_STRUCT is put back first, so recovery stops
        // at once and returns it again for the next turn of the loop, which ends the structure.
        if (end.Type() == LogicKeyword_END_STRUCT) {
            context.LogMissingTokenBeforeError(end, ";");
            context.ReplaceToken(std::move(end));
            RecoverFromParseError(context);
        } else if (end.Type() != ';') {
            context.LogUnexpectedTokenError(end, ";");
            context.ReplaceToken(std::move(end));
            RecoverFromParseError(context);
        }
        context.ClearCurrentComment();
    }
    return structure;
}

// Only the declaration list grows here; the member enters the map with the next SemanticCheckType.
void CTypeStruct::AddStructMember(CLogicToken const& name, CTypeAndInitialValue* type)
{
    m_Declarations.push_back(new CStructureElementDeclaration(name, type));
}

// Carries on after an error, so that one check covers all declarations. A member whose own type
// fails is still entered, and its name can be found later.
bool CTypeStruct::SemanticCheckType(CLogicSemanticContext& context)
{
    bool ok = true;
    m_pBaseStruct = nullptr;
    if (m_pExtends != nullptr) {
        // CTypeBase is a virtual base, so only dynamic_cast can go down from it. A target that is
        // null or no structure gives null and is reported, as is a structure that extends itself.
        auto* base = dynamic_cast<CTypeStruct*>(const_cast<CTypeBase*>(m_pExtends->GetTargetType()));
        if (base != nullptr && base != this) {
            m_pBaseStruct = base;
        } else {
            context.LogError(m_ExtendsLocation, g_LogicCompilerModule, LC_MSG_EXTENDS_NOT_STRUCT,
                             m_pExtends->GetAbbreviatedTypeName().c_str());
            ok = false;
        }
    }
    // On a second check the names of the first are still in the map and would all be reported as
    // redefinitions if they were not cleared.
    ClearMembers();
    for (CStructureElementDeclaration* declaration : m_Declarations) {
        CTypeAndInitialValue* pair = declaration->GetType();
        if (pair == nullptr)
            continue;
        if (!pair->SemanticCheckType(context))
            ok = false;
        for (auto const& name : declaration->GetNames()) {
            if (name.m_bReserved) {
                context.LogError(name.m_Location, g_LogicCompilerModule, LC_MSG_RESERVED_MEMBER_NAME,
                                 name.m_Name.c_str());
                continue;
            }
            auto existing = m_Members.find(name.m_Name);
            if (existing != m_Members.end()) {
                context.LogError(name.m_Location, g_LogicCompilerModule, LC_MSG_REDEFINITION, name.m_Name.c_str());
                context.LogInformation(existing->second.m_Location, g_LogicCompilerModule, LC_MSG_SEE_DECLARATION,
                                       existing->first.c_str());
                ok = false;
                continue;
            }
            AddMember(name.m_Name, name.m_Location, pair, name.m_Comment, false);
        }
    }
    return ok;
}

bool CTypeStruct::SemanticCheckInitialValue(CLogicSemanticContext& context)
{
    bool ok = true;
    for (CStructureElementDeclaration* declaration : m_Declarations)
        if (declaration->GetType() != nullptr && !declaration->GetType()->SemanticCheckInitialValue(context))
            ok = false;
    return ok;
}

// Replaces the inherited version, which follows m_MemberOrder. Asking the base for its size also
// brings the base's own offsets up to date. With a base of 8 bytes, a and b of 2 bytes each and c
// of 1, the offsets are 8, 10 and 12 and the size is 13.
unsigned CTypeStruct::CalculateMemberOffsets()
{
    unsigned offset = m_pBaseStruct != nullptr ? m_pBaseStruct->GetSize() : 0;
    // Catches a name repeated inside one declaration, as in "a, a : INT", where both names share
    // the same pair. A repeat in another declaration is caught by comparing the pair instead.
    std::set<std::string, CStringCompareNoCase> placed;
    for (CStructureElementDeclaration* declaration : m_Declarations) {
        CTypeAndInitialValue* pair = declaration->GetType();
        if (pair == nullptr)
            continue;
        for (auto const& name : declaration->GetNames()) {
            auto member = m_Members.find(name.m_Name);
            // A repeated name was never entered: only its first declaration takes space.
            if (member == m_Members.end() || member->second.m_pType != pair || !placed.insert(name.m_Name).second)
                continue;
            member->second.m_Offset = offset;
            offset += pair->GetSize();
        }
    }
    return offset;
}

void CTypeStruct::GetDeclaration(CTextOutput& out, bool expand) const
{
    if (m_pExtends != nullptr) {
        out.Print("Struct Extends ");
        m_pExtends->GetDeclaration(out, expand);
        out.PrintLine();
    } else {
        out.PrintLine("Struct");
    }
    out.AdjustIndent(1);
    // The expanded form reads the member map, so its members come in name order and need an
    // earlier check. The other form prints the declarations in source order.
    if (expand) {
        for (auto const& entry : m_Members) {
            out.Print("%s : ", entry.first.c_str());
            entry.second.m_pType->GetDeclaration(out, true);
            out.PrintLine(";");
        }
    } else {
        for (CStructureElementDeclaration const* declaration : m_Declarations) {
            declaration->GetDeclaration(out);
            out.PrintLine(";");
        }
    }
    out.AdjustIndent(-1);
    out.Print("End_Struct");
}

void CTypeStruct::GetAbbreviatedTypeName(std::string& name) const { name += "STRUCT"; }

int CTypeStruct::AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const
{
    // A structure reached again through its own members adds nothing, which ends the recursion.
    if (m_bWalking)
        return 0;
    WalkGuard guard(m_bWalking);
    int count = 0;
    for (auto const& entry : m_Members)
        if (entry.second.m_pType != nullptr)
            count += entry.second.m_pType->GetType()->AddEnumeratedValuesToScopeStack(stack);
    return count;
}

// Searches the declarations and not the map, because initial values look up members while parsing,
// when the check may not have filled the map yet. For the same reason the base is reached through
// m_pExtends and not m_pBaseStruct.
CTypeAndInitialValue* CTypeStruct::GetMemberType(std::string const& name) const
{
    for (CStructureElementDeclaration const* declaration : m_Declarations)
        if (declaration->MatchesAnyName(name))
            return declaration->GetType();
    if (m_pExtends != nullptr)
        if (auto const* base = dynamic_cast<CTypeStructBase const*>(m_pExtends->GetTargetType()))
            if (base != this)
                return base->GetMemberType(name);
    return nullptr;
}

bool CTypeStruct::IsSameType(CTypeBase const* other) const
{
    auto const* structure = other != nullptr ? dynamic_cast<CTypeStruct const*>(other->GetTargetType()) : nullptr;
    if (structure == nullptr)
        return false;
    if (structure == this)
        return true;
    if (structure->m_Members.size() != m_Members.size())
        return false;
    // Comparing again while comparing: the members met so far were the same.
    if (m_bWalking)
        return true;
    WalkGuard guard(m_bWalking);
    // The sizes were found equal above, so this iterator can't pass its end while the loop over
    // m_Members runs.
    auto theirs = structure->m_Members.begin();
    for (auto const& mine : m_Members) {
        if (mine.first != theirs->first || mine.second.m_pType == nullptr || theirs->second.m_pType == nullptr ||
            !mine.second.m_pType->GetType()->IsSameType(theirs->second.m_pType->GetType()))
            return false;
        ++theirs;
    }
    return true;
}

// Accepts a structure derived from this one too, by climbing the source's bases. If C extends B, B
// extends A and their members differ, A takes a C on the third call: C, then B, then A itself. The
// base's members come first in a derived layout, so their offsets agree.
int CTypeStruct::CanAssignFrom(CTypeBase const* source) const
{
    if (IsSameType(source))
        return TypeAssignable;
    auto const* structure = dynamic_cast<CTypeStructBase const*>(source->GetTargetType());
    if (structure != nullptr && structure->GetBaseStruct() != nullptr && structure->GetBaseStruct() != structure)
        return CanAssignFrom(structure->GetBaseStruct());
    return TypeNotAssignable;
}
