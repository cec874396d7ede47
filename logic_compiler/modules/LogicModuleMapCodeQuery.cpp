// The editor queries of the module map: task comments, the meaning, help path
// and references of a name at a line, and auto-completion candidates.
#include "CodeQueryNamedItems.h"
#include "LogicModule.h"
#include "LogicModuleMap.h"
#include "LogicParseContextEx.h"
#include "LogicToken.h"
#include "NamedItem.h"
#include "SourceLocation.h"
#include "TextBufferUpdate.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "TypeEnumerated.h"
#include "TypeStructBase.h"

namespace {

// Answers editor questions from the modules and scopes the last compile left. A query given tokens
// cuts the identifier chain off their end, looks up its first name through
// QueryNamedItemInScopeAtLine and, where a type is wanted, walks the remaining names with
// FollowMembers. Name lookups start from a copy of m_BaseScope, so what a query pushes stays out
// of the map's own scope. A known module answers for itself; for an unknown one
// PushAllTypesAndVars makes every module's types and variables visible, except in
// QueryReferencesTo, which gives up.
constexpr int QueryMaskValues = 0x200011C4;
constexpr int QueryMaskStatements = 0x40002AC0;
constexpr int QueryMaskTypes = 0x1001F;

// Null at each missing step (no item, no type information, no type), so callers can pass a failed
// lookup straight on.
CTypeBase const* TargetTypeOf(CNamedItem const* item)
{
    if (item == nullptr || item->GetTypeAndInitialValue() == nullptr || item->GetTypeAndInitialValue()->GetType() == nullptr)
        return nullptr;
    return item->GetTypeAndInitialValue()->GetType()->GetTargetType();
}

CTypeBase const* TargetTypeOf(CTypeAndInitialValue const* type)
{
    return type == nullptr || type->GetType() == nullptr ? nullptr : type->GetType()->GetTargetType();
}

// Follows "." member names from type; null when a name is no member of a
// structure. The chain holds alternating "." and names.
CTypeBase const* FollowMembers(CTypeBase const* type, std::list<CParseToken>::const_iterator it,
                               std::list<CParseToken>::const_iterator end)
{
    // For ". b . c" each round takes one "." and one name, and type moves to b's type, then to
    // c's. A type that turns out null ends the walk with null.
    while (it != end && type != nullptr) {
        if (it->Type() != '.')
            return nullptr;
        // A trailing "." is accepted: ". b ." yields the type of b, which is what completion after
        // the dot needs.
        if (++it == end)
            break;
        auto const* structure = dynamic_cast<CTypeStructBase const*>(type);
        if (structure == nullptr)
            return nullptr;
        CTypeStructBase::StructMember const* member = structure->FindMember(it->Text());
        if (member == nullptr)
            return nullptr;
        type = TargetTypeOf(member->m_pType);
        ++it;
    }
    return type;
}

// True for the tokens after which a new statement can begin, which decides between offering
// statements and offering values.
bool IsStatementStart(int type)
{
    return type == ';' || type == LogicKeyword_END_VAR || type == LogicKeyword_THEN || type == LogicKeyword_DO ||
           type == LogicKeyword_REPEAT || type == LogicKeyword_ELSE;
}

int QueryTypeOf(CParseToken const& token) { return CLogicToken(token).Type(); }

// The members of a structure (its base structure's too) as candidates, each
// with its type's auto-complete text.
void AddMembers(CTypeStructBase const& structure, CCodeQueryNamedItems& items)
{
    // Walks from the structure itself up through its bases, so its own members are added before
    // the inherited ones.
    for (CTypeStructBase const* level = &structure; level != nullptr; level = level->GetBaseStruct()) {
        for (auto const& entry : level->GetMembers()) {
            CTypeStructBase::StructMember const& member = entry.second;
            std::string text;
            // A member without a type is still offered, with an empty text.
            if (member.m_pType != nullptr && member.m_pType->GetType() != nullptr)
                member.m_pType->GetType()->GetAutoCompleteString(text);
            CSourceLocation where;
            // A member with a null location is passed on with the default-built one.
            if (!member.m_Location.IsNull())
                where.Init(member.m_Location);
            items.AddNamedItem(entry.first, text, where, NamedItemLocalVariable);
        }
    }
}

} // namespace

void CLogicModuleMap::GetCodeComments(CTextBufferUpdate& buffer) const
{
    buffer.Clear();
    for (auto const& entry : m_Modules)
        if (entry.second.m_pModule != nullptr)
            entry.second.m_pModule->GetCommentList().GetComments(buffer);
}

void CLogicModuleMap::PushAllTypesAndVars(CLogicScopeStack& scope) const
{
    // The assignment replaces whatever the caller's scope held, so the result does not depend on
    // earlier pushes.
    scope = m_BaseScope;
    for (auto const& entry : m_Modules)
        if (entry.second.m_pModule != nullptr)
            entry.second.m_pModule->PushTypesAndVarsIntoScope(scope);
}

CNamedItem* CLogicModuleMap::QueryNamedItemInScopeAtLine(std::string const& module, int line, std::string const& name)
{
    CLogicScopeStack scope = m_BaseScope;
    if (CLogicModule const* found = FindModule(module))
        return found->QueryNamedItemInScopeAtLine(scope, line, name);
    // Reached when no module has this name: the lookup then sees global names only, and the line
    // plays no part.
    PushAllTypesAndVars(scope);
    return scope.FindNamedItem(name);
}

bool CLogicModuleMap::QueryReferencesTo(std::string const& module, int line, int, std::string const& name,
                                        COutputLog& log)
{
    CLogicModule const* found = FindModule(module);
    // Unlike the item lookup above, there is no fallback to all modules here.
    if (found == nullptr)
        return false;
    CLogicScopeStack scope = m_BaseScope;
    return found->QueryReferencesTo(scope, line, name, log);
}

bool CLogicModuleMap::QueryHelpPath(std::string const& module, int line, std::list<CParseToken> const& tokens,
                                    std::string& path)
{
    std::list<CParseToken> chain;
    CLogicParseContextEx::ExtractIdentifierChain(tokens, chain);
    // A chain that does not begin with a name has nothing to look up.
    if (chain.empty() || chain.front().Type() != ParseTokenIdentifier)
        return false;
    CNamedItem* item = QueryNamedItemInScopeAtLine(module, line, chain.front().Text());
    return item != nullptr && item->GetHelpPath(path);
}

bool CLogicModuleMap::QueryQuickInfo(std::string const& module, int line, std::list<CParseToken> const& tokens,
                                     CTextOutput& out)
{
    std::list<CParseToken> chain;
    CLogicParseContextEx::ExtractIdentifierChain(tokens, chain);
    if (chain.empty() || chain.front().Type() != ParseTokenIdentifier)
        return false;
    CNamedItem* item = QueryNamedItemInScopeAtLine(module, line, chain.front().Text());
    // With a single name the range is empty and FollowMembers returns the item's own type. An item
    // that was not found gives a null type, which the next test refuses.
    CTypeBase const* type = FollowMembers(TargetTypeOf(item), std::next(chain.begin()), chain.end());
    // FollowMembers would accept "a.b." and return the type of b, so a chain ending in "." is
    // refused here: quick info needs a complete name.
    if (type == nullptr || (chain.size() > 1 && chain.back().Type() != ParseTokenIdentifier))
        return false;
    type->GetDeclaration(out, true);
    return true;
}

void CLogicModuleMap::QueryNamedItems(int kindMask, unsigned int build, CCodeQueryNamedItems& items) const
{
    for (auto const& entry : m_Modules)
        if (entry.second.m_pModule != nullptr)
            entry.second.m_pModule->QueryNamedItems(kindMask, build, items);
}

void CLogicModuleMap::QueryNamesForAutoComplete(CodeEditorType editor, unsigned int build, std::string const& module,
                                                int line, std::list<CParseToken> const& tokens,
                                                bool completingIdentifier, bool inCode, CCodeQueryNamedItems& items)
{
    std::list<CParseToken> chain;
    // The code below reads the chain's second token without a further test, so it relies on a true
    // return meaning that the chain goes on after its first name.
    if (CLogicParseContextEx::ExtractIdentifierChain(tokens, chain) && !chain.empty() &&
        chain.front().Type() == ParseTokenIdentifier) {
        CNamedItem* item = QueryNamedItemInScopeAtLine(module, line, chain.front().Text());
        CTypeBase const* type = TargetTypeOf(item);
        auto second = std::next(chain.begin());
        if (second->Type() == '#') {
            // TypeName#, optionally with the start of a value.
            auto const* enumerated = dynamic_cast<CTypeEnumerated const*>(type);
            // Accepts "Color#" (two tokens) and "Color#Re" (three, the last an identifier). The
            // item must be the type itself, not a variable of that type. It needs no null test,
            // because a non-null enumerated type can only have come from an item.
            if (enumerated != nullptr && item->IsType() && chain.size() <= 3 &&
                (chain.size() == 2 || chain.back().Type() == ParseTokenIdentifier))
                enumerated->QueryNamesForAutoComplete(build, items);
            // Returns even when nothing was added, so that general names are not offered after
            // "#".
            return;
        }
        // a.b. lists the members of b's structure; a.b.c (c being typed) as well.
        auto end = chain.end();
        // Drops the name being typed from the walk. For "a.b.c" FollowMembers sees ". b ." and
        // returns the type of b, the same result as for "a.b.".
        if (chain.back().Type() == ParseTokenIdentifier)
            --end;
        auto const* structure = dynamic_cast<CTypeStructBase const*>(FollowMembers(type, second, end));
        if (structure != nullptr)
            AddMembers(*structure, items);
        return;
    }

    CLogicScopeStack scope = m_BaseScope;
    if (CLogicModule const* found = FindModule(module)) {
        // The module has its own text and declarations to judge the position by, so inCode and the
        // editor kind are not passed on.
        found->QueryNamesForAutoComplete(build, scope, line, tokens, completingIdentifier, items);
        return;
    }

    // A fragment of code that belongs to no module.
    if (!tokens.empty()) {
        int const last = QueryTypeOf(tokens.back());
        // Nothing can be completed right after a literal. The range test depends on the order in
        // which the token constants are declared.
        if (last >= LogicTokenReal && last <= LogicTokenTimeOfDayLiteral)
            return;
    }
    PushAllTypesAndVars(scope);
    // Values are the choice for every editor other than the code editor, whatever the tokens are.
    int mask = QueryMaskValues;
    if (editor == CodeEditorCode) {
        if (tokens.empty()) {
            // No tokens means the cursor is at the start of the text, where a statement begins.
            mask = QueryMaskStatements;
        } else {
            int const last = QueryTypeOf(tokens.back());
            if (last == ':') {
                // A ":" alone is ambiguous: in code a statement follows it, in a declaration a
                // type does.
                mask = inCode ? QueryMaskStatements : QueryMaskTypes;
            } else if (last == ParseTokenIdentifier && completingIdentifier) {
                // The last token is the unfinished name, so the one before it decides: ";" then
                // "fo" offers statements, "(" then "fo" offers values. The size test comes first
                // because stepping back two tokens needs at least two.
                bool const start = tokens.size() == 1 || IsStatementStart(QueryTypeOf(*std::prev(tokens.end(), 2)));
                mask = start ? QueryMaskStatements : QueryMaskValues;
            } else {
                // The last token is complete, so it decides by itself.
                mask = IsStatementStart(last) ? QueryMaskStatements : QueryMaskValues;
            }
        }
    }
    scope.QueryNamesForAutoComplete(mask, build, items);
}
