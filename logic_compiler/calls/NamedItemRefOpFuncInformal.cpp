/*
 * Handles a call whose arguments are matched to parameters by position alone. Parsing fills
 * m_Arguments with expressions, and SemanticCheckArguments then ties each one to a parameter of
 * m_pFunctionType. The constant query, the counting and the code generation all read that
 * m_pDefinition, so the semantic check has to come before them. Parameters the call leaves out at
 * its end are found by GetTrailingParameters, which the counting and the generating code share so
 * that their totals agree.
 */
#include "NamedItemRefOpFuncInformal.h"

#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItemRef.h"
#include "TextOutput.h"
#include "Value.h"
#include "VMInstructionList.h"

CNamedItemRefOpFuncInformal::CNamedItemRefOpFuncInformal(CLogicToken const& open)
    : CNamedItemRefOpFuncArguments(open)
{
}

// The base class parser is used only when at least one argument follows. For "()" the list stays
// empty and the location is extended to the closing parenthesis.
bool CNamedItemRefOpFuncInformal::ParseArguments(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() == ')') {
        m_Location.SetEnd(token.Location().GetEnd());
        return true;
    }
    // The token already read is the start of the first argument, so it must go back before the
    // base class parses.
    context.ReplaceToken(std::move(token));
    return CNamedItemRefOpFunc::ParseArguments(context);
}

bool CNamedItemRefOpFuncInformal::ParseArgument(CLogicParseContextEx& context)
{
    CExpr* expr = CExpr::ParseNewExpr(context);
    if (expr == nullptr)
        return false;
    // An entry is added only for a non-null expression; the other methods dereference m_pExpr
    // without testing it.
    m_Arguments.emplace_back().m_pExpr = expr;
    return true;
}

void CNamedItemRefOpFuncInformal::GetDeclaration(CTextOutput& out, bool useItemName) const
{
    if (m_Arguments.empty()) {
        out.Print("()");
        return;
    }
    out.Print("( ");
    bool first = true;
    for (Argument const& argument : m_Arguments) {
        if (!first)
            out.Print(", ");
        first = false;
        argument.m_pExpr->GetDeclaration(out, useItemName);
    }
    out.Print(" )");
}

bool CNamedItemRefOpFuncInformal::SemanticCheckArguments(CLogicSemanticContext& context)
{
    bool ok = true;
    int position = 0;
    for (Argument& argument : m_Arguments) {
        // Results of an earlier check are cleared first, so a repeated check does not see stale
        // types or references.
        argument.m_pType = nullptr;
        argument.m_pReference = nullptr;
        // FindArgument skips EN, ENO and the return value. With variable arguments it returns the
        // shared template for every position past the fixed ones, so the error below arises only
        // for signatures without them.
        argument.m_pDefinition = m_pFunctionType->FindArgument(position++);
        if (argument.m_pDefinition == nullptr) {
            context.LogError(argument.m_pExpr->GetLocation(), g_LogicCompilerModule, LC_MSG_TOO_MANY_ARGUMENTS,
                             m_pFunctionType->GetFunctionName().c_str());
            ok = false;
            break;
        }
        if (SemanticCheckArgument(context, argument.m_pDefinition, &argument))
            ResolveGenericType(argument);
        else
            ok = false;
    }
    unsigned const inputs = m_pFunctionType->GetFixedInputCount();
    // An EN parameter is included in the input count but cannot be filled by position, hence the
    // one subtracted. With 3 by-value parameters, 2 arguments are enough and 1 is an error.
    // Testing for zero first keeps the unsigned subtraction from wrapping.
    if (inputs > 0 && m_Arguments.size() < inputs - 1) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_NOT_ENOUGH_ARGUMENTS,
                         m_pFunctionType->GetFunctionName().c_str());
        ok = false;
    }
    // The count depends on the definitions set above, so it is checked only when every argument
    // was accepted.
    if (ok && !CheckPushedCount(context, CountPushedValues(GetCalleeLayout())))
        ok = false;
    return ok;
}

CExpr* CNamedItemRefOpFuncInformal::GetFirstInputArgumentThatIsNotEN() const
{
    return m_Arguments.empty() ? nullptr : m_Arguments.front().m_pExpr;
}

// True only when every argument is a constant passed by value; an empty list also succeeds. On
// false, values may hold the constants gathered so far and must not be used.
bool CNamedItemRefOpFuncInformal::GetConstantInputArguments(CErrorLog& log, std::vector<CValue>& values) const
{
    values.clear();
    for (Argument const& argument : m_Arguments) {
        if (argument.m_pDefinition == nullptr || !argument.m_pDefinition->IsPassByValue())
            return false;
        CValue value;
        if (!argument.m_pExpr->GetConstantValue(log, value))
            return false;
        values.push_back(std::move(value));
    }
    return true;
}

void CNamedItemRefOpFuncInformal::GetTrailingParameters(std::vector<CTypeFunction::FunctionArgument const*>& out) const
{
    out.clear();
    // User code and function blocks read their parameters from fixed argument
    // slots, and a built-in function reads its outputs as fixed pairs: a
    // positional call that stops early still gives every slot a value, so the
    // callee never reads or writes through a slot that belongs to its caller.
    if (m_pFunctionType == nullptr)
        return;
    bool const builtIn = GetCalleeLayout() == LayoutBuiltInFunction;
    int position = static_cast<int>(m_Arguments.size());
    for (;;) {
        CTypeFunction::FunctionArgument const* parameter = m_pFunctionType->FindArgument(position++);
        // Past the fixed parameters FindArgument keeps returning the variable-argument template,
        // so without this comparison the loop would not end.
        if (parameter == nullptr || parameter == &m_pFunctionType->GetVariableArgument())
            break;
        out.push_back(parameter);
    }
    if (builtIn) {
        // Only trailing outputs; an omitted trailing input stays omitted.
        while (!out.empty() && !out.back()->IsPassByReference())
            out.pop_back();
        bool anyOutput = false;
        for (CTypeFunction::FunctionArgument const* parameter : out)
            anyOutput = anyOutput || parameter->IsPassByReference();
        if (!anyOutput)
            out.clear();
    }
}

// Must give the same total as GeneratePushArgumentOpCodes. For two inputs and one output, a
// built-in function gets 1 + 1 + 2 = 4 values, since a reference takes two; other layouts get 2 +
// 3 = 5.
unsigned CNamedItemRefOpFuncInformal::CountPushedValues(FunctionArgumentLayout layout) const
{
    unsigned count = layout == LayoutBuiltInFunction ? 0 : 2;
    for (Argument const& argument : m_Arguments) {
        ++count;
        if (layout == LayoutBuiltInFunction && argument.m_pDefinition != nullptr &&
            argument.m_pDefinition->IsPassByReference())
            ++count;
    }
    std::vector<CTypeFunction::FunctionArgument const*> trailing;
    GetTrailingParameters(trailing);
    for (CTypeFunction::FunctionArgument const* parameter : trailing)
        count += layout == LayoutBuiltInFunction && parameter->IsPassByReference() ? 2 : 1;
    return count;
}

unsigned CNamedItemRefOpFuncInformal::GeneratePushArgumentOpCodes(CCodeGenerateOptions const& options,
                                                                  CVMInstructionList& list,
                                                                  FunctionArgumentLayout layout) const
{
    unsigned count = 0;
    // A positional call cannot supply EN or ENO, so true and an empty value fill the two leading
    // slots. The function block layout leaves out the first push, but both values are still
    // counted.
    if (layout != LayoutBuiltInFunction) {
        if (layout != LayoutFunctionBlock)
            list.AddPush();
        list.AddLoadImmediate(true);
        ++count;
        list.AddPush();
        CValue const empty;
        list.AddLoadImmediate(&empty);
        ++count;
    }
    for (Argument const& argument : m_Arguments) {
        list.AddPush();
        ++count;
        GenerateArgumentOpCodes(options, list, layout, argument, count);
    }
    std::vector<CTypeFunction::FunctionArgument const*> trailing;
    GetTrailingParameters(trailing);
    for (CTypeFunction::FunctionArgument const* parameter : trailing) {
        list.AddPush();
        ++count;
        GenerateOmittedArgumentOpCodes(list, layout, *parameter, count);
    }
    return count;
}
