#pragma once

// Shared steps of the binary operator levels of the expression tree. Every
// binary level holds its first operand as its own base part ("first", seen
// through the lower level's type) and a list of further operands; the list
// entry is either a bare pointer to the lower-level node or a struct whose
// m_pNode is that pointer. The functions below are the one loop that each
// level runs for parse, check, fold, code, text and the small queries; a
// level supplies only its operators, texts and type rules.
#include <string>

#include "BuiltInTypes.h"
#include "ErrorLocation.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "LogicToken.h"
#include "NamedItem.h"
#include "TextOutput.h"
#include "TypeBase.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"

class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CExprPrimary;
class CNamedItemRef;

namespace ExprLevelSupport {

// The lower-level node of a list entry.
template <class Node>
Node* NodeOf(Node* node)
{
    return node;
}
template <class Entry>
auto NodeOf(Entry const& entry) -> decltype(entry.m_pNode)
{
    return entry.m_pNode;
}

// Parses first (the level's own base part) and then, while the next token is
// one of the level's operators, one more operand of the lower level each,
// handing it to append together with the operator token; the level's range
// then runs from first to that operand. The token that ends the level is
// given back.
template <class Lower, class Operands, class IsOperator, class Append>
bool ParseLevel(CLogicParseContextEx& context, Lower& first, Operands& operands, IsOperator isOperator, Append append)
{
    if (!first.Lower::Parse(context))
        return false;
    while (isOperator(context.PeekTokenType())) {
        CLogicToken token;
        context.GetToken(token);
        Lower* node = new Lower;
        if (!node->Parse(context)) {
            delete node;
            return false;
        }
        append(node, token);
        operands.ExtendRange(first.Lower::GetLocation(), node->GetLocation().GetEnd());
    }
    return true;
}

// Frees the further operands (the first operand belongs to the base part).
template <class List>
void ClearOperands(List& operands)
{
    for (auto& e : operands)
        delete NodeOf(e);
    operands.clear();
}

template <class Lower, class List>
void SetPrimary(Lower& first, List& operands, CExprPrimary* primary)
{
    ClearOperands(operands);
    first.SetPrimary(primary);
}

template <class Lower, class List>
void EnumerateDirectlyLocatedVariables(Lower& first, List& operands, CDirectlyLocatedReferenceList& list)
{
    first.EnumerateDirectlyLocatedVariables(list);
    for (auto& e : operands)
        NodeOf(e)->EnumerateDirectlyLocatedVariables(list);
}

// A level with further operands yields a value only.
template <class Lower, class List>
unsigned GetCodeGenerationCapabilities(Lower const& first, List const& operands)
{
    return operands.empty() ? first.GetCodeGenerationCapabilities() : CapabilityGetValue;
}

template <class Lower, class List>
bool GetReference(Lower const& first, List const& operands, CNamedItemRef const*& ref, int& notCount,
                  bool& isAddress)
{
    return operands.empty() && first.GetReference(ref, notCount, isAddress);
}

// One BINARY per further operand.
template <class Lower, class List>
unsigned GetComplexity(Lower const& first, List const& operands)
{
    return first.GetComplexity() + static_cast<unsigned>(operands.size());
}

// A comparison chain of n further operands emits 1 BINARY for n = 1, else
// n comparisons and n - 1 ANDs.
template <class Lower, class List>
unsigned GetChainComplexity(Lower const& first, List const& operands)
{
    unsigned const count = static_cast<unsigned>(operands.size());
    return first.GetComplexity() + (count == 0 ? 0 : count == 1 ? 1 : 2 * count - 1);
}

// First operand, then " <operator> " and the operand for each entry.
template <class Lower, class List, class OperatorText>
void GetDeclaration(Lower const& first, List const& operands, CTextOutput& out, bool canonical,
                    OperatorText operatorText)
{
    first.GetDeclaration(out, canonical);
    for (auto const& e : operands) {
        out.Print(" %s ", operatorText(e));
        NodeOf(e)->GetDeclaration(out, canonical);
    }
}

// Left to right: the running value combined with each folded operand. A
// failed combination is reported at the level's range (that of its
// operands), made only where there are operands.
template <class Lower, class List, class Combine>
bool GetConstantValue(Lower const& first, List const& operands, CErrorLog& log, CValue& value, Combine combine)
{
    if (!first.GetConstantValue(log, value))
        return false;
    if (operands.empty())
        return true;
    CErrorLocationTextRange const range = operands.Range();
    for (auto const& e : operands) {
        CValue right;
        if (!NodeOf(e)->GetConstantValue(log, right) || !combine(e, value, log, range, right))
            return false;
    }
    return true;
}

// A comparison chain folds to the AND of its pairwise comparisons; a lone
// operand keeps its own value.
template <class Lower, class List, class Compare>
bool GetChainConstantValue(Lower const& first, List const& operands, CErrorLog& log, CValue& value, Compare compare)
{
    if (!first.GetConstantValue(log, value))
        return false;
    if (operands.empty())
        return true;
    CErrorLocationTextRange const range = operands.Range();
    CValue previous(value);
    value = CValue(true);
    for (auto const& e : operands) {
        CValue right;
        if (!NodeOf(e)->GetConstantValue(log, right))
            return false;
        CValue next(right);
        if (!compare(e, previous, log, range, right) || !value.LogicalAnd(log, range, previous))
            return false;
        previous = next;
    }
    return true;
}

// First operand, then PUSH, operand, BINARY for each entry.
template <class Lower, class List, class OperatorCode>
void GenerateOpCodes(Lower const& first, List const& operands, CCodeGenerateOptions const& options,
                     bool builtInArgument, CVMInstructionList& list, OperatorCode operatorCode)
{
    first.GenerateOpCodes(options, builtInArgument, list);
    for (auto const& e : operands) {
        list.AddPush();
        NodeOf(e)->GenerateOpCodes(options, builtInArgument, list);
        list.AddOpCode(OP_BINARY, operatorCode(e));
    }
}

// o0 c1 o1, then for each later operand: PUSH, the previous operand again,
// PUSH, the operand, its comparison and an AND with the chain so far.
template <class Lower, class List, class OperatorCode>
void GenerateChainOpCodes(Lower const& first, List const& operands, CCodeGenerateOptions const& options,
                          bool builtInArgument, CVMInstructionList& list, OperatorCode operatorCode)
{
    first.GenerateOpCodes(options, builtInArgument, list);
    Lower const* previous = &first;
    bool firstEntry = true;
    for (auto const& e : operands) {
        if (!firstEntry) {
            list.AddPush();
            previous->GenerateOpCodes(options, builtInArgument, list);
        }
        list.AddPush();
        NodeOf(e)->GenerateOpCodes(options, builtInArgument, list);
        list.AddOpCode(OP_BINARY, operatorCode(e));
        if (!firstEntry)
            list.AddOpCode(OP_BINARY, CValue::BINARY_AND);
        firstEntry = false;
        previous = NodeOf(e);
    }
}

// The running type widened by an operand: the higher elementary code wins,
// ties keep the running type.
inline CTypeBase const* Widen(CTypeBase const* running, CTypeBase const* operand)
{
    if (running == nullptr)
        return operand;
    if (operand == nullptr)
        return running;
    return static_cast<int>(running->GetElementaryType()) < static_cast<int>(operand->GetElementaryType()) ? operand
                                                                                                          : running;
}

inline std::string TypeName(CTypeBase const* type) { return type != nullptr ? type->GetAbbreviatedTypeName() : ""; }

inline bool IsIntOrBit(CTypeBase const* type)
{
    return type != nullptr && (type->IsTypeOf(ET_ANY_INT) || type->IsTypeOf(ET_ANY_BIT));
}

// The first operand checked with the caller's expectation only when it is
// the level's single operand.
template <class Lower, class List>
bool CheckFirst(Lower& first, List const& operands, CLogicSemanticContext& context, ElementaryType expected,
                CTypeBase const*& type)
{
    return first.SemanticCheck(context, operands.empty() ? expected : ET_UNDEFINED, type);
}

// The check of the logical and multiplicative levels: the left rule once on
// the first operand (with the first entry's operator), no further operand
// checked after a failed first operand, then every further operand checked
// against the right rule and widened into the running type.
template <class Lower, class List, class LeftValid, class RightValid, class OperatorText>
bool CheckStrictLevel(Lower& first, List& operands, CLogicSemanticContext& context, ElementaryType expected,
                      CTypeBase const*& type, LeftValid leftValid, RightValid rightValid, OperatorText operatorText)
{
    bool ok = CheckFirst(first, operands, context, expected, type);
    if (operands.empty())
        return ok;
    if (ok && !leftValid(type, operands.front())) {
        context.LogError(first.GetLocation(), g_LogicCompilerModule, LC_MSG_LEFT_OPERAND_TYPE, operatorText(operands.front()),
                         TypeName(type).c_str());
        ok = false;
    }
    if (!ok)
        return false;
    for (auto& e : operands) {
        CTypeBase const* operand = nullptr;
        bool passed = NodeOf(e)->SemanticCheck(context, ET_UNDEFINED, operand);
        if (passed && !rightValid(operand, e)) {
            context.LogError(NodeOf(e)->GetLocation(), g_LogicCompilerModule, LC_MSG_RIGHT_OPERAND_TYPE,
                             operatorText(e), TypeName(operand).c_str());
            passed = false;
        } else if (passed) {
            type = Widen(type, operand);
        }
        ok = ok && passed;
    }
    return ok;
}

// The check of both comparison levels: operands compatible with the running
// type, widened while checking; the result is BOOL whatever happened.
template <class Lower, class List, class OperatorText>
bool CheckChainLevel(Lower& first, List& operands, CLogicSemanticContext& context, ElementaryType expected,
                     CTypeBase const*& type, bool (*compatible)(CTypeBase const*, CTypeBase const*),
                     OperatorText operatorText)
{
    bool ok = CheckFirst(first, operands, context, expected, type);
    if (operands.empty())
        return ok;
    for (auto& e : operands) {
        CTypeBase const* operand = nullptr;
        ok = NodeOf(e)->SemanticCheck(context, ET_UNDEFINED, operand) && ok;
        if (!ok)
            continue;
        if (!compatible(type, operand)) {
            context.LogError(e.m_OperatorLocation, g_LogicCompilerModule, LC_MSG_CANNOT_COMPARE, operatorText(e),
                             TypeName(type).c_str(), TypeName(operand).c_str());
            ok = false;
        } else {
            type = Widen(type, operand);
        }
    }
    type = CBuiltInTypes::GetElementaryType(ET_BOOL);
    return ok;
}

// Numbers and bit strings compare with each other; any other type only with
// its own elementary type, never two composites.
inline bool AreComparable(CTypeBase const* left, CTypeBase const* right)
{
    bool const leftNumeric = left->IsTypeOf(ET_ANY_NUM) || left->IsTypeOf(ET_ANY_BIT);
    bool const rightNumeric = right->IsTypeOf(ET_ANY_NUM) || right->IsTypeOf(ET_ANY_BIT);
    if (leftNumeric && rightNumeric)
        return true;
    return left->GetElementaryType() == right->GetElementaryType() && left->GetElementaryType() != ET_COMPOSITE;
}

} // namespace ExprLevelSupport
