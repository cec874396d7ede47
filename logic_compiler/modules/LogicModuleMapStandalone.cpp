// Standalone expressions: parsed and checked against the modules of the map,
// then entered as extra entry points of the image.
#include "LogicModuleMap.h"

#include "DirectlyLocatedReferenceList.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "TypeBase.h"
#include "BuiltInTypes.h"
#include "UseModuleList.h"
#include "ValueType.h"

// Turns the text of one expression into a checked tree that can become an entry point. This
// overload builds a parse context and an empty USE list, and the other does the work: parse, look
// up directly located variables, check the modules, check the expression, compare its type with
// the expected one. An accepted expression is handed to the caller, who enters it with
// AddStandaloneExpression; a refused one is deleted and null is returned. LinkImage later
// generates code for the entries.
CExpr* CLogicModuleMap::ParseStandaloneExpression(std::string const& contextName, CDirectlyLocatedVariables* host,
                                                  CTextInput* text, CErrorLog& log, ElementaryType expected)
{
    CUseModuleList uses;
    CLogicParseContextEx context(this, nullptr, &uses, text, log.GetOutputLog());
    return ParseStandaloneExpression(contextName, host, context, &uses, log, expected);
}

// Messages are counted in two contexts, one for parsing and one for checking, so each exit has to
// pass on the counts of those used so far.
CExpr* CLogicModuleMap::ParseStandaloneExpression(std::string const& contextName, CDirectlyLocatedVariables* host,
                                                  CLogicParseContextEx& context, CUseModuleList* uses, CErrorLog& log,
                                                  ElementaryType expected)
{
    context.ScopeStack() = m_BaseScope;
    for (auto& item : m_Modules)
        item.second.m_pModule->PushModuleIntoScope(context.ScopeStack());
    CExpr* expr = CExpr::ParseNewExpr(context);
    if (expr == nullptr) {
        log.PropagateErrorAndWarningCount(context);
        return nullptr;
    }

    // The modules' located variables are looked up together with the expression's, in one call to
    // the host's table and before any semantic check.
    CDirectlyLocatedReferenceList references;
    for (CLogicModule* module : m_ParseOrder)
        module->EnumerateDirectlyLocatedVariables(references);
    expr->EnumerateDirectlyLocatedVariables(references);
    if (!references.LookupDirectlyLocatedVariables(contextName, host, log)) {
        delete expr;
        return nullptr;
    }

    CLogicSemanticContext semantic(log.GetOutputLog());
    // The modules are checked against the bare base scope; USE modules and the map's modules are
    // pushed only afterwards, for the expression.
    semantic.ScopeStack() = m_BaseScope;
    bool ok = true;
    // Goes on after a failure, so that every module reports its errors in one run.
    for (CLogicModule* module : m_ParseOrder)
        if (!module->SemanticCheck(semantic))
            ok = false;
    // The map takes the counts at this point, before the expression is checked; the expression's
    // own errors are passed to log only.
    PropagateErrorAndWarningCount(semantic);
    if (!ok) {
        log.PropagateErrorAndWarningCount(semantic);
        delete expr;
        return nullptr;
    }

    if (uses != nullptr)
        uses->AddToScopeStack(semantic);
    for (auto& item : m_Modules)
        item.second.m_pModule->PushModuleIntoScope(semantic);
    // The expression is checked once, the modules again for every later
    // expression: the references it makes (a function it calls must get its
    // code) are kept over those checks, or taken back when it is refused.
    CLogicSemanticContext::ReferenceList used;
    semantic.RecordReferencesInto(&used);
    CTypeBase const* type = nullptr;
    ok = expr->SemanticCheck(semantic, expected, type);
    // Recording stops as soon as the check is done, since used is declared after semantic and is
    // destroyed before it.
    semantic.RecordReferencesInto(nullptr);
    // References are removed before the expression is deleted, so a refused expression does not
    // cause code to be generated for a function that only it calls.
    auto const refuse = [&] {
        for (auto const& [item, ref] : used)
            semantic.ScopeStack().RemoveReference(item, ref);
        delete expr;
    };
    if (uses != nullptr) {
        std::list<CLogicModule*> visiting;
        // The call stands left of "&&" so that the warnings are reported even when the check has
        // already failed.
        ok = uses->ReportUseModuleWarnings(visiting, semantic) && ok;
    }
    if (!ok) {
        log.PropagateErrorAndWarningCount(semantic);
        refuse();
        return nullptr;
    }
    // ET_UNDEFINED accepts an expression of any type.
    if (expected != ET_UNDEFINED && type != nullptr) {
        CTypeBase const* target = CBuiltInTypes::GetElementaryType(expected);
        // An expected type without an elementary type object counts as not assignable.
        int const compatibility = target != nullptr ? target->CanAssignFrom(type) : TypeNotAssignable;
        std::string const typeName = type->GetAbbreviatedTypeName();
        if (compatibility == TypeNotAssignable) {
            // Logged in the parse context, which is why both contexts are propagated from here on.
            context.LogError(expr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_FIELD_NOT_COMPATIBLE,
                             contextName.c_str(), typeName.c_str());
            log.PropagateErrorAndWarningCount(semantic);
            log.PropagateErrorAndWarningCount(context);
            refuse();
            return nullptr;
        }
        // Possible loss of data is only a warning, and the expression is still accepted.
        if (compatibility == TypeAssignableWithLoss)
            context.LogWarning(expr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_FIELD_LOSS_OF_DATA,
                               contextName.c_str(), typeName.c_str(), CValueType::GetTypeName(expected, false));
    }
    // Reached only on acceptance; every refusal returns earlier, so kept references always belong
    // to an expression handed out.
    for (auto const& [item, ref] : used)
        item->KeepReference(ref);
    log.PropagateErrorAndWarningCount(semantic);
    log.PropagateErrorAndWarningCount(context);
    return expr;
}

bool CLogicModuleMap::AddStandaloneExpression(std::string const& contextName, CExpr* expr, unsigned int id)
{
    // An id already in use is refused and its entry stays as it was. The new expression is not
    // stored, so it remains with the caller.
    if (m_Expressions.count(id) != 0)
        return false;
    StandaloneExpr& entry = m_Expressions[id];
    entry.m_ContextName = contextName;
    entry.m_pExpr = expr;
    return true;
}

// The pointer refers to the entry inside the map. Adding other ids leaves it valid; removing this
// id does not.
CLogicModuleMap::StandaloneExpr const* CLogicModuleMap::GetStandaloneExpression(unsigned int id) const
{
    auto found = m_Expressions.find(id);
    return found == m_Expressions.end() ? nullptr : &found->second;
}

bool CLogicModuleMap::AddStandaloneCodeBlock(std::string const& contextName, CVariablesAndCodeBlock* block,
                                             unsigned int id)
{
    // Blocks have an id space of their own: id 5 may name both an expression and a block, as the
    // image writes them in separate tables.
    if (m_CodeBlocks.count(id) != 0)
        return false;
    StandaloneCodeBlock& entry = m_CodeBlocks[id];
    entry.m_ContextName = contextName;
    entry.m_pCodeBlock = block;
    return true;
}
