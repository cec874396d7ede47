/*
 * Turns a token stream into pairs of a target and a source expression, then runs the compile
 * passes over them. ParseNewDebugBindings reads one token ahead to recognise an empty text, then
 * lets ParseDebugBindings call ParseBinding for each pair. A pair joins m_Bindings only when both
 * halves have parsed, so Clear and the passes use the pointers without a null test. The passes
 * share results through the pair: AddExpressionsToModuleMap hands on the id that
 * AllocateUniqueExpressionIds stored, which is still 0 if that has not run.
 */
#include "DebugBindings.h"

#include "DebugExpr.h"
#include "DirectlyLocatedReferenceList.h"
#include "Expr.h"
#include "LogicIdGenerator.h"
#include "LogicModuleMap.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "LogicToken.h"
#include "TypeBase.h"

// The compiler's reader (GetToken) may keep a token it was given back to
// itself, where the variable-expression parser, which reads the lexer, would
// not see it. Every token that the target parser must read next therefore
// goes back to the lexer.
namespace {

void GiveBackToLexer(CLogicParseContextEx& context, CLogicToken&& token)
{
    // The cast selects the base class's ReplaceToken; a call on the derived type would use the
    // reader's own.
    static_cast<CLogicParseContext&>(context).ReplaceToken(std::move(token));
}

} // namespace

CDebugBindings::~CDebugBindings()
{
    Clear();
}

void CDebugBindings::Clear()
{
    // Binding has no destructor, so emptying the vector alone would leak both halves.
    for (Binding& binding : m_Bindings) {
        binding.m_pTarget->Release();
        delete binding.m_pSource;
    }
    m_Bindings.clear();
}

bool CDebugBindings::ParseNewDebugBindings(CLogicParseContextEx& context, CDebugBindings*& result)
{
    result = nullptr;
    CLogicToken token;
    if (context.GetToken(token) == ParseTokenEOF)
        return true;
    GiveBackToLexer(context, std::move(token));
    auto* list = new CDebugBindings;
    if (!list->ParseDebugBindings(context)) {
        delete list;
        return false;
    }
    // ParseDebugBindings stops without error at the first token that is not ";", so leftover text
    // after a complete binding is only noticed here.
    if (context.GetToken(token) != ParseTokenEOF) {
        context.LogSyntaxError(token);
        delete list;
        return false;
    }
    result = list;
    return true;
}

bool CDebugBindings::ParseDebugBindings(CLogicParseContextEx& context)
{
    Clear();
    if (!ParseBinding(context))
        return false;
    for (;;) {
        CLogicToken token;
        if (context.GetToken(token) != ';') {
            // Plain ReplaceToken is enough here, because the caller fetches this token with
            // GetToken and no target parser reads it.
            context.ReplaceToken(std::move(token));
            return true;
        }
        // A ";" promises another binding; the end of the text is not looked for at this point.
        if (!ParseBinding(context))
            return false;
    }
}

bool CDebugBindings::ParseBinding(CLogicParseContextEx& context)
{
    CDebugExpr* target = CDebugExpr::ParseNewExpr(context);
    if (target == nullptr)
        return false;
    CLogicToken token;
    if (context.GetToken(token) != LogicTokenAssign) {
        context.LogUnexpectedTokenError(token, ":=");
        // The target is not in the list yet, so each failure from here on must release it by hand.
        target->Release();
        return false;
    }
    CExpr* source = CExpr::ParseNewExpr(context);
    if (source == nullptr) {
        target->Release();
        return false;
    }
    Binding binding;
    binding.m_pTarget = target;
    binding.m_pSource = source;
    // Copies the bare pointers without taking another reference; the list now holds the one that
    // parsing returned.
    m_Bindings.push_back(binding);
    return true;
}

void CDebugBindings::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    for (Binding& binding : m_Bindings)
        binding.m_pSource->EnumerateDirectlyLocatedVariables(list);
}

void CDebugBindings::AllocateUniqueExpressionIds(CLogicIdGenerator& ids)
{
    for (Binding& binding : m_Bindings)
        binding.m_ExpressionId = ids.GetNextExpressionId();
}

bool CDebugBindings::SemanticCheckSourceExpressions(CLogicSemanticContext& context)
{
    bool all = true;
    for (Binding& binding : m_Bindings) {
        CTypeBase const* type = nullptr;
        // The check stands in its own statement, ahead of the "&&" below, so an earlier failure
        // cannot skip it.
        binding.m_bChecked = binding.m_pSource->SemanticCheck(context, ET_UNDEFINED, type);
        binding.m_ResultType = type != nullptr ? type->GetElementaryType() : ET_UNDEFINED;
        all = all && binding.m_bChecked;
    }
    return all;
}

void CDebugBindings::AddExpressionsToModuleMap(std::string const& name, CLogicModuleMap& map)
{
    // All sources share one name, so only the ids tell them apart in the map.
    for (Binding& binding : m_Bindings)
        map.AddStandaloneExpression(name, binding.m_pSource, binding.m_ExpressionId);
}
