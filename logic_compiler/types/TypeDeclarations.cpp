/*
 * Parses TYPE blocks and single type specifications, then checks and prints the declared types.
 * For each declaration the block parser reads the name and the colon,
 * ParseTypeAndInitialValueDeclaration reads the type and an optional initial value, and the result
 * is entered under its name. ParseTypeDeclaration picks the kind of type from the first token or
 * two and hands composite types to a parser that bounds their nesting. Error handling relies on
 * one convention: the token that ends a broken declaration is put back or left unread, so that the
 * block loop can resume there.
 */
#include "TypeDeclarations.h"

#include "BuiltInTypes.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "Type.h"
#include "TypeAndInitialValue.h"
#include "TypeArray.h"
#include "TypeBoolEdge.h"
#include "TypePointer.h"
#include "TypeString.h"
#include "TypeStruct.h"
#include "TypeDerived.h"
#include "TypeDerivedFromNamedItem.h"
#include "TypeEnumerated.h"
#include "TypeSubrange.h"

CTypeDeclarations::~CTypeDeclarations() { Clear(); }

void CTypeDeclarations::Clear()
{
    // The type descriptions are reached through the CType items, so they are deleted before the
    // list and the name map let go of those items.
    for (CType* type : m_Types)
        delete type->GetTypeAndInitialValue();
    m_Types.clear();
    ClearNamedItemMap();
}

namespace {

// The target type is asked, so a type that merely names another is filed under the kind of the
// type it stands for. Kinds without a case of their own count as pointer types.
NamedItemType KindOfTarget(CTypeBase const* type)
{
    switch (type->GetTargetType()->GetNamedItemType()) {
    case NamedItemArrayType: return NamedItemArrayType;
    case NamedItemStructureType: return NamedItemStructureType;
    case NamedItemEnumeratedType: return NamedItemEnumeratedType;
    case NamedItemElementaryType: return NamedItemElementaryType;
    default: return NamedItemPointerType;
    }
}

// How many types written by name (or subranges of them) lie between a type
// and its family, counted up to the nesting bound.
int NameDepth(CTypeBase const* type)
{
    // With A : BOOL and B : A, the type of A has depth 1 (BOOL written by name) and the type of B
    // has depth 2. The count stops at MaxNestingDepth, so the caller's >= test still recognises a
    // longer chain.
    int depth = 0;
    while (type != nullptr && depth < CLogicParseContextEx::MaxNestingDepth) {
        if (auto const* derived = dynamic_cast<CTypeDerived const*>(type))
            type = derived->GetBaseType();
        else if (auto const* subrange = dynamic_cast<CTypeSubrange const*>(type))
            type = subrange->GetBaseType();
        else
            break;
        ++depth;
    }
    return depth;
}

bool IsEndOfBlock(int type) { return type == ParseTokenEOF || type == LogicKeyword_END_TYPE; }

} // namespace

// At the top of the loop, token is the first token of a declaration. A declaration that fails
// leaves type null and falls through to the separator handling below, so one mistake does not stop
// the rest of the block from being parsed.
bool CTypeDeclarations::ParseDataTypeDeclaration(CLogicParseContextEx& context, CLogicToken const&)
{
    CLogicToken token;
    context.GetToken(token);
    while (!IsEndOfBlock(token.Type())) {
        CTypeAndInitialValue* type = nullptr;
        CLogicToken name;
        if (token.Type() == ':') {
            context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_EXPECTED_TYPE_NAME);
            // The name is missing. The colon is put back and the text up to the ';' or END_TYPE is
            // dropped, which leaves the separator for the common code below.
            context.ReplaceToken(std::move(token));
            context.SkipToBeforeLogicToken(';', LogicKeyword_END_TYPE);
        } else if (!token.IsAnyIdentifier()) {
            context.LogUnexpectedTokenError(token, "Type Name");
            context.SkipToAfterToken(LogicKeyword_END_TYPE);
            return false;
        } else {
            name = token;
            CLogicToken next;
            context.GetToken(next);
            if (next.Type() == ':') {
                CLogicToken after;
                context.GetToken(after);
                // For "A : ;" the type is missing. The token is put back in both branches: here as
                // the separator, otherwise as the first token of the type.
                if (after.Type() == ';' || after.Type() == LogicKeyword_END_TYPE) {
                    context.LogMissingTokenAfterError(next, "Type Declaration");
                    context.ReplaceToken(std::move(after));
                } else {
                    context.ReplaceToken(std::move(after));
                    type = ParseTypeAndInitialValueDeclaration(context);
                }
            } else if (next.Type() == ';' || next.Type() == LogicKeyword_END_TYPE) {
                context.LogMissingTokenAfterError(name, ":");
                context.ReplaceToken(std::move(next));
            } else {
                context.LogUnexpectedTokenError(next, ":");
                context.SkipToBeforeLogicToken(';', LogicKeyword_END_TYPE);
            }
        }
        if (type != nullptr) {
            // The name is rejected only after its type has been parsed, so the tokens of the type
            // are already consumed and parsing resumes at the separator.
            if (name.IsReservedWord()) {
                context.LogError(name.Location(), g_LogicCompilerModule, LC_MSG_RESERVED_TYPE_NAME, name.Text().c_str());
                delete type;
            } else {
                auto* item = new CType(name.Text(), name.Location(), type, KindOfTarget(type->GetType()));
                // The name is entered only once its type is complete, so this declaration is not
                // yet in the map while its own type is being parsed. Only accepted items join
                // m_Types; for a refused one the type description is deleted here.
                if (AddItemToNameMap(context, item))
                    m_Types.push_back(item);
                else
                    delete type;
            }
        }
        context.GetToken(token);
        if (token.Type() == ';') {
            context.GetToken(token);
        } else if (token.Type() == ParseTokenIdentifier || token.Type() == LogicKeyword_END_TYPE) {
            // Only the ';' is missing. The token is kept, because it already starts the next
            // declaration or ends the block.
            context.LogMissingTokenBeforeError(token, ";");
        } else if (token.Type() != ParseTokenEOF) {
            context.LogUnexpectedTokenError(token, ";");
            // Resynchronises on whichever comes first. After a ';' one more token is read, while
            // an identifier or END_TYPE is itself the token the loop has to look at next.
            token = context.SkipToToken(3, ';', ParseTokenIdentifier, LogicKeyword_END_TYPE);
            if (token.Type() == ';')
                context.GetToken(token);
        }
    }
    // The loop also ends at the end of the input. That is reported, but the declarations read so
    // far are kept and the result is still true.
    if (token.Type() != LogicKeyword_END_TYPE)
        context.LogMissingTokenBeforeError(token, "END_TYPE");
    return true;
}

CTypeAndInitialValue* CTypeDeclarations::ParseTypeAndInitialValueDeclaration(CLogicParseContextEx& context)
{
    CTypeBase* type = ParseTypeDeclaration(context);
    if (type == nullptr)
        return nullptr;
    CLogicToken token;
    context.GetToken(token);
    // This is the location of the token after the type, whether or not it is the assignment sign.
    CErrorLocationTextRange const where = token.Location();
    CTypeInitialValueBase* initial = nullptr;
    if (token.Type() == LogicTokenAssign)
        initial = type->ParseInitialValue(context);
    else
        context.ReplaceToken(std::move(token));
    // A failed initial value leaves initial null but does not discard the type, so the declared
    // name stays usable.
    return new CTypeAndInitialValue(type, where, initial);
}

bool CTypeDeclarations::IsCompositeTypeKeyword(CLogicToken const& token)
{
    int const type = token.Type();
    // STRING and WSTRING arrive as identifiers, not keywords, so they are recognised by their
    // text.
    return type == LogicKeyword_ARRAY || type == LogicKeyword_STRUCT || type == LogicKeyword_POINTER ||
           type == LogicKeyword_REF_TO ||
           (token.IsAnyIdentifier() && (token.EqualIdentifier("STRING") || token.EqualIdentifier("WSTRING")));
}

CTypeBase* CTypeDeclarations::ParseCompositeTypeDeclaration(CLogicParseContextEx& context, CLogicToken const& token)
{
    if (!IsCompositeTypeKeyword(token))
        return nullptr;
    // Composite types nest in one another; the nesting is bounded like parentheses.
    if (!context.EnterParenthesis(token)) {
        context.SkipToBeforeLogicToken(';', LogicKeyword_END_TYPE);
        return nullptr;
    }
    CTypeBase* type = nullptr;
    switch (token.Type()) {
    case LogicKeyword_ARRAY: type = CTypeArray::Parse(context); break;
    case LogicKeyword_STRUCT: type = CTypeStruct::ParseStruct(context, token); break;
    case LogicKeyword_POINTER:
    case LogicKeyword_REF_TO: type = CTypePointer::Parse(context, token); break;
    default: type = CTypeString::ParseString(context, token, token.EqualIdentifier("WSTRING")); break;
    }
    // Balances the successful EnterParenthesis above, also when the nested parser returned null. A
    // refused EnterParenthesis returns earlier and is not balanced.
    context.LeaveParenthesis();
    return type;
}

CTypeBase* CTypeDeclarations::ParseTypeDeclaration(CLogicParseContextEx& context)
{
    context.ClearCurrentComment();
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() == '(')
        return CTypeEnumerated::Parse(context, token);
    // BOOL is handled before the name lookup because it needs a second token: with R_EDGE or
    // F_EDGE it becomes an edge type, otherwise that token is put back.
    if (token.IsAnyIdentifier() && token.EqualIdentifier("BOOL")) {
        CLogicToken next;
        context.GetToken(next);
        if (next.Type() == LogicKeyword_R_EDGE || next.Type() == LogicKeyword_F_EDGE)
            return new CTypeBoolEdge(token, next.Type() == LogicKeyword_R_EDGE);
        context.ReplaceToken(std::move(next));
        return new CTypeDerived(CBuiltInTypes::GetElementaryType(ET_BOOL), token);
    }
    if (CTypeBase* composite = ParseCompositeTypeDeclaration(context, token))
        return composite;
    // A null composite has two meanings. If the token does start a composite type, its parser
    // failed and the token must not be tried as a type name.
    if (IsCompositeTypeKeyword(token))
        return nullptr;
    bool const plainName = token.Type() == ParseTokenIdentifier ||
                           (token.IsAnyIdentifier() && !token.IsReservedWord());
    if (!plainName) {
        context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_INVALID_TYPE_NAME, token.Text().c_str());
        // At the end of the input there is nothing to skip, so the token is put back for the
        // caller to meet again.
        if (token.Type() != ParseTokenEOF)
            context.SkipToBeforeLogicToken(';', LogicKeyword_END_TYPE);
        else
            context.ReplaceToken(std::move(token));
        return nullptr;
    }
    CNamedItem* item = context.ScopeStack().FindNamedItem(token.Text());
    // The name belongs to a variable of the declaration being parsed. Unlike for an unknown name,
    // nothing is skipped here, so the caller continues with the token after it.
    if (item == nullptr && context.IsVariableInParse(token.Text())) {
        context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_NOT_A_TYPE_NAME, token.Text().c_str());
        return nullptr;
    }
    if (item == nullptr) {
        context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_INVALID_TYPE_NAME, token.Text().c_str());
        context.SkipToBeforeLogicToken(';', LogicKeyword_END_TYPE);
        return nullptr;
    }
    if (!item->IsType()) {
        context.LogError(token.Location(), g_LogicCompilerModule,
                         item->GetNamedItemType() == NamedItemGenericType ? LC_MSG_GENERIC_TYPE_NOT_SUPPORTED
                                                                          : LC_MSG_NOT_A_TYPE_NAME,
                         token.Text().c_str());
        return nullptr;
    }
    // The new type would add one more level to the chain, so an item already at the bound is
    // refused.
    if (NameDepth(item->GetTypeAndInitialValue()->GetType()) >= CLogicParseContextEx::MaxNestingDepth) {
        // Every operation on a type written by name walks the chain of names
        // down to its family, so the chain is bounded like any nesting.
        context.LogSyntaxError(token);
        context.SkipToBeforeLogicToken(';', LogicKeyword_END_TYPE);
        return nullptr;
    }
    item->WarnUsageIfDeprecated(token.Text(), token.Location(), context);
    CLogicToken next;
    context.GetToken(next);
    // A parenthesis after a type name starts a subrange, as in Level(0..10), built on the type of
    // the named item.
    if (next.Type() == '(')
        return CTypeSubrange::Parse(context, next, item->GetTypeAndInitialValue()->GetType());
    context.ReplaceToken(std::move(next));
    return new CTypeDerivedFromNamedItem(item, token, false, &context.ScopeStack());
}

bool CTypeDeclarations::SemanticCheck(CLogicSemanticContext& context)
{
    ClearReferencesTo(true);
    bool ok = true;
    // The loop goes on after a failure so that the errors of all types are reported in one run.
    // Each type is checked before its initial value.
    for (CType* type : m_Types) {
        CTypeAndInitialValue* pair = type->GetTypeAndInitialValue();
        if (!pair->SemanticCheckType(context))
            ok = false;
        if (!pair->SemanticCheckInitialValue(context))
            ok = false;
    }
    return ok;
}

void CTypeDeclarations::GetDeclaration(CTextOutput& out, bool expand) const
{
    if (m_Types.empty())
        return;
    out.PrintLine("TYPE");
    out.AdjustIndent(1);
    for (CType const* type : m_Types) {
        out.Print("%s : ", type->GetName().c_str());
        type->GetTypeAndInitialValue()->GetDeclaration(out, expand);
        out.PrintLine(";");
    }
    out.AdjustIndent(-1);
    out.PrintLine("END_TYPE");
}
