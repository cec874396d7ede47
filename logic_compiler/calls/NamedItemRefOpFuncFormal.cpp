/*
 * Handles calls whose arguments are written with parameter names, in any order and with some left
 * out. Parsing stores name, operator and expression; the semantic check looks each name up in the
 * callee's signature and binds the record to that parameter. From then on the signature's order
 * rules: one routine lists parameters beside their arguments, and the checks for omitted inputs,
 * constant evaluation, counting and code generation all build on that list. The function type must
 * be set before the semantic check, and the check must run before values are counted or pushed.
 */
#include "NamedItemRefOpFuncFormal.h"

#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItemRef.h"
#include "TextOutput.h"
#include "Value.h"
#include "VMInstructionList.h"

CNamedItemRefOpFuncFormal::CNamedItemRefOpFuncFormal(CLogicToken const& open) : CNamedItemRefOpFuncArguments(open) {}

bool CNamedItemRefOpFuncFormal::ParseArgument(CLogicParseContextEx& context)
{
    CLogicToken name;
    context.GetToken(name);
    if (!name.IsAnyIdentifier()) {
        context.LogError(name.Location(), g_LogicCompilerModule, LC_MSG_FORMAL_ARGUMENT_EXPECTED, name.Text().c_str());
        // The unexpected token goes back so that the skip to the next "," or ")" can see it. In "(
        // A, B := 1 )" the "," after A is read as the operator; if it were lost, the skip would
        // run past B as well.
        context.ReplaceToken(std::move(name));
        return false;
    }
    CLogicToken op;
    context.GetToken(op);
    if (op.Type() != LogicTokenAssign && op.Type() != LogicTokenOutputAssign) {
        context.LogUnexpectedTokenError(op, ":=", "=>");
        context.ReplaceToken(std::move(op));
        return false;
    }
    // A record is added only once its expression exists, so the other methods use m_pExpr without
    // a null test.
    CExpr* expr = CExpr::ParseNewExpr(context);
    if (expr == nullptr)
        return false;
    FormalArgument& argument = m_Arguments.emplace_back();
    argument.m_pExpr = expr;
    argument.m_NameText = name.Text();
    argument.m_NameLocation = name.Location();
    argument.m_bOutputAssign = op.Type() == LogicTokenOutputAssign;
    return true;
}

void CNamedItemRefOpFuncFormal::GetDeclaration(CTextOutput& out, bool useItemName) const
{
    out.Print("( ");
    bool first = true;
    for (FormalArgument const& argument : m_Arguments) {
        if (!first)
            out.Print(", ");
        first = false;
        out.Print("%s%s", argument.m_NameText.c_str(), argument.m_bOutputAssign ? "=>" : ":=");
        argument.m_pExpr->GetDeclaration(out, useItemName);
    }
    out.Print(" )");
}

bool CNamedItemRefOpFuncFormal::SemanticCheckArguments(CLogicSemanticContext& context)
{
    bool ok = true;
    for (FormalArgument& argument : m_Arguments) {
        // Results of an earlier check are cleared first, so an argument that fails now keeps no
        // stale type or reference.
        argument.m_pType = nullptr;
        argument.m_pReference = nullptr;
        argument.m_pDefinition = m_pFunctionType->FindArgument(argument.m_NameText);
        if (argument.m_pDefinition == nullptr) {
            context.LogError(argument.m_NameLocation, g_LogicCompilerModule, LC_MSG_ARGUMENT_NOT_FOUND,
                             argument.m_NameText.c_str(), m_pFunctionType->GetFunctionName().c_str());
            ok = false;
            // The loop goes on after an error so that one pass reports the faults of all
            // arguments.
            continue;
        }
        if (SemanticCheckArgument(context, argument.m_pDefinition, &argument))
            ResolveGenericType(argument);
        else
            ok = false;
    }
    // An omitted input is pushed as its default; one without a default (a
    // generic parameter with no resolved type) would push whatever the
    // accumulator held, so the call is refused.
    std::vector<ArgumentDefinitioAndInstance> entries;
    // This needs a second loop: the default of a generic parameter depends on m_ResolvedType,
    // which is settled only when every written argument has taken part.
    GetArgumentsInDefinitionOrder(entries);
    for (ArgumentDefinitioAndInstance const& entry : entries) {
        CTypeFunction::FunctionArgument const* parameter = entry.m_pDefinition;
        if (entry.m_pArgument != nullptr || !parameter->IsPassByValue() || parameter->m_Name == "EN")
            continue;
        CValue value;
        if (!parameter->GetDefaultValue(m_ResolvedType, value)) {
            context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_NOT_ENOUGH_ARGUMENTS,
                             m_pFunctionType->GetFunctionName().c_str());
            ok = false;
            // The message names only the function, so a second missing input would just repeat it.
            break;
        }
    }
    // Counted with the same entry list that code generation uses, so the limit is tested against
    // the values really pushed.
    if (!CheckPushedCount(context, CountPushedValues(GetCalleeLayout())))
        ok = false;
    return ok;
}

CExpr* CNamedItemRefOpFuncFormal::GetEN() const
{
    // Parameters are matched by definition, so this yields null until the semantic check has bound
    // the records. The expression stays owned by its record.
    for (FormalArgument const& argument : m_Arguments)
        if (argument.m_pDefinition != nullptr && argument.m_pDefinition->IsPassByValue() &&
            argument.m_pDefinition->m_Name == "EN")
            return argument.m_pExpr;
    return nullptr;
}

CNamedItemRef const* CNamedItemRefOpFuncFormal::GetENO(bool& invert) const
{
    // Set up front so that a call without a bound ENO reports no inversion along with the null
    // result.
    invert = false;
    for (FormalArgument const& argument : m_Arguments)
        if (argument.m_pDefinition != nullptr && argument.m_pDefinition->m_Direction == CTypeFunction::DirectionOutput &&
            argument.m_pDefinition->m_Name == "ENO" && argument.m_pReference != nullptr) {
            invert = argument.m_bInvert;
            return argument.m_pReference;
        }
    return nullptr;
}

CExpr* CNamedItemRefOpFuncFormal::GetFirstInputArgumentThatIsNotEN() const
{
    // Goes by the parameter's index, not by the place in the call: an argument written last is
    // still found if its parameter has index 1. Null when that input is omitted.
    for (FormalArgument const& argument : m_Arguments)
        if (argument.m_pDefinition != nullptr && argument.m_pDefinition->IsPassByValue() &&
            argument.m_pDefinition->m_Index == 1)
            return argument.m_pExpr;
    return nullptr;
}

// Yields one entry per declared parameter, with a null argument where the call omits it, followed
// by the arguments of a variable input list. The entries borrow pointers into the signature and
// into m_Arguments, so they must not outlive either.
void CNamedItemRefOpFuncFormal::GetArgumentsInDefinitionOrder(std::vector<ArgumentDefinitioAndInstance>& entries) const
{
    entries.clear();
    if (m_pFunctionType == nullptr)
        return;
    for (CTypeFunction::FunctionArgument const& parameter : m_pFunctionType->GetArguments()) {
        ArgumentDefinitioAndInstance entry;
        entry.m_pDefinition = &parameter;
        for (FormalArgument const& argument : m_Arguments)
            if (argument.m_pDefinition == &parameter) {
                entry.m_pArgument = &argument;
                break;
            }
        entries.push_back(entry);
    }
    // Inputs beyond the fixed ones are added here and marked as variable. With a fixed input count
    // of 3, an argument of index 2 is left to the loop above, while those of index 3 and 4 are
    // appended.
    for (FormalArgument const& argument : m_Arguments) {
        CTypeFunction::FunctionArgument const* parameter = argument.m_pDefinition;
        if (parameter != nullptr && parameter->IsPassByValue() && parameter->m_Index >= m_pFunctionType->GetFixedInputCount())
            entries.push_back({parameter, &argument, true});
    }
}

// Collects the input values in signature order without EN, taking the default for an omitted
// input. It stops at the first value that is not constant; values then holds only those before it
// and must not be used.
bool CNamedItemRefOpFuncFormal::GetConstantInputArguments(CErrorLog& log, std::vector<CValue>& values) const
{
    values.clear();
    std::vector<ArgumentDefinitioAndInstance> entries;
    GetArgumentsInDefinitionOrder(entries);
    for (ArgumentDefinitioAndInstance const& entry : entries) {
        CTypeFunction::FunctionArgument const* parameter = entry.m_pDefinition;
        if (parameter->m_Direction != CTypeFunction::DirectionInput || parameter->m_Name == "EN")
            continue;
        CValue value;
        bool const known = entry.m_pArgument != nullptr ? entry.m_pArgument->m_pExpr->GetConstantValue(log, value)
                                                        : parameter->GetDefaultValue(m_ResolvedType, value);
        if (!known)
            return false;
        values.push_back(std::move(value));
    }
    return true;
}

void CNamedItemRefOpFuncFormal::GetPushedEntries(FunctionArgumentLayout layout,
                                                 std::vector<ArgumentDefinitioAndInstance>& entries) const
{
    GetArgumentsInDefinitionOrder(entries);
    // A built-in function's EN and ENO are left to the call, so positions 0 and 1 are dropped for
    // that layout; with 0 as the bound nothing is dropped by position.
    unsigned const first = layout == LayoutBuiltInFunction ? 2 : 0;
    std::erase_if(entries, [first](ArgumentDefinitioAndInstance const& entry) {
        CTypeFunction::FunctionArgument const* parameter = entry.m_pDefinition;
        // The return value is a result, not an argument, so no layout pushes it. Variable entries
        // are kept whatever their position.
        return parameter->m_Direction == CTypeFunction::DirectionReturn ||
               (!entry.m_bVariable && parameter->m_Position < first);
    });
}

// Must agree with what GeneratePushArgumentOpCodes returns. A built-in takes a descriptor and an
// address for each parameter passed by reference: two inputs and one output make 1 + 1 + 2 = 4. A
// user function with the same parameters plus EN and ENO gets one value for each, 5 in all.
unsigned CNamedItemRefOpFuncFormal::CountPushedValues(FunctionArgumentLayout layout) const
{
    std::vector<ArgumentDefinitioAndInstance> entries;
    GetPushedEntries(layout, entries);
    unsigned count = 0;
    for (ArgumentDefinitioAndInstance const& entry : entries) {
        ++count;
        if (layout == LayoutBuiltInFunction && entry.m_pDefinition->IsPassByReference())
            ++count;
    }
    return count;
}

unsigned CNamedItemRefOpFuncFormal::GeneratePushArgumentOpCodes(CCodeGenerateOptions const& options,
                                                                CVMInstructionList& list,
                                                                FunctionArgumentLayout layout) const
{
    std::vector<ArgumentDefinitioAndInstance> entries;
    GetPushedEntries(layout, entries);
    unsigned count = 0;
    for (ArgumentDefinitioAndInstance const& entry : entries) {
        // The count is 0 only at the first entry, so a function block with three entries gets two
        // PUSH instructions here and the other layouts three.
        if (count != 0 || layout != LayoutFunctionBlock)
            list.AddPush();
        // Counts the entry's own value; the helpers add only the extra ones, so an output of a
        // built-in function ends up as 2.
        ++count;
        if (entry.m_pArgument == nullptr)
            GenerateOmittedArgumentOpCodes(list, layout, *entry.m_pDefinition, count);
        else
            GenerateArgumentOpCodes(options, list, layout, *entry.m_pArgument, count);
    }
    return count;
}
