/*
 * Handles = and <>, one level looser than the ordering operators, so `a < b = c < d` compares two
 * BOOL results. The first operand is the CExprOpComparison base part and the others are in
 * m_Operands. A chain is tested pair by pair and the results are ANDed, both when folding and in
 * generated code. Without operators the calls fall through to the base.
 */
#include "ExprOpEquality.h"

#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"
#include "detail/ExprLevelSupport.h"

using ExprLevelSupport::TypeName;
using ExprLevelSupport::Widen;

CExprOpEquality::~CExprOpEquality() { Clear(); }

// Frees the right operands of this level only; operands of the ordering level are held separately
// in the base part.
void CExprOpEquality::Clear()
{
    for (auto& e : m_Operands)
        delete e.m_pNode;
    m_Operands.clear();
}

bool CExprOpEquality::Parse(CLogicParseContextEx& context)
{
    // Only '=' and the not-equal token continue this level, which is why the helpers below can
    // treat all but '=' as <>.
    return ExprLevelSupport::ParseLevel<CExprOpComparison>(
        context, *this, m_Location, [](int type) { return type == '=' || type == ParseTokenNotEqual; },
        [this](CExprOpComparison* node, CLogicToken const& op) { m_Operands.push_back({node, op.Type(), op.Location()}); });
}

void CExprOpEquality::SetPrimary(CExprPrimary* primary)
{
    Clear();
    CExprOpComparison::SetPrimary(primary);
    m_Location = CExprOpComparison::GetLocation();
}

void CExprOpEquality::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    CExprOpComparison::EnumerateDirectlyLocatedVariables(list);
    for (auto& e : m_Operands)
        e.m_pNode->EnumerateDirectlyLocatedVariables(list);
}

unsigned CExprOpEquality::GetCodeGenerationCapabilities() const
{
    // Once there is an operator the result exists only as a computed value, whatever the first
    // operand could do.
    return m_Operands.empty() ? CExprOpComparison::GetCodeGenerationCapabilities() : CapabilityGetValue;
}

bool CExprOpEquality::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return m_Operands.empty() && CExprOpComparison::GetReference(ref, notCount, isAddress);
}

unsigned CExprOpEquality::GetComplexity() const
{
    unsigned const count = static_cast<unsigned>(m_Operands.size());
    // Counts n tests plus the n - 1 ANDs between them: 2 operators add 3.
    return CExprOpComparison::GetComplexity() + (count == 0 ? 0 : count == 1 ? 1 : 2 * count - 1);
}

void CExprOpEquality::GetDeclaration(CTextOutput& out, bool canonical) const
{
    CExprOpComparison::GetDeclaration(out, canonical);
    for (auto const& e : m_Operands) {
        out.Print(" %s ", GetOperatorDeclaration(e.m_Operator));
        e.m_pNode->GetDeclaration(out, canonical);
    }
}
char const* CExprOpEquality::GetOperatorDeclaration(int tokenType) { return tokenType == '=' ? "=" : "<>"; }

unsigned char CExprOpEquality::GetOperatorCode(int tokenType)
{
    return tokenType == '=' ? CValue::BINARY_EQ : CValue::BINARY_NE;
}

// Any mix of numbers and bit strings is accepted; otherwise both sides need the same elementary
// type. Composites are refused even against each other, as their common code does not show whether
// they have the same structure.
bool CExprOpEquality::AreTypesCompatible(CTypeBase const* left, CTypeBase const* right)
{
    bool const leftNumeric = left->IsTypeOf(ET_ANY_NUM) || left->IsTypeOf(ET_ANY_BIT);
    bool const rightNumeric = right->IsTypeOf(ET_ANY_NUM) || right->IsTypeOf(ET_ANY_BIT);
    if (leftNumeric && rightNumeric)
        return true;
    return left->GetElementaryType() == right->GetElementaryType() && left->GetElementaryType() != ET_COMPOSITE;
}

bool CExprOpEquality::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // The expected type concerns the result, so operands of an actual comparison are checked
    // without it.
    bool ok = CExprOpComparison::SemanticCheck(context, m_Operands.empty() ? expected : ET_UNDEFINED, type);
    if (m_Operands.empty())
        return ok;
    for (auto& e : m_Operands) {
        CTypeBase const* operand = nullptr;
        ok = e.m_pNode->SemanticCheck(context, ET_UNDEFINED, operand) && ok;
        // After a failure the remaining operands are still checked on their own, but no further
        // mismatch is reported against the running type.
        if (!ok)
            continue;
        if (!AreTypesCompatible(type, operand)) {
            context.LogError(e.m_OperatorLocation, g_LogicCompilerModule, LC_MSG_CANNOT_COMPARE,
                             GetOperatorDeclaration(e.m_Operator), TypeName(type).c_str(), TypeName(operand).c_str());
            ok = false;
        } else {
            type = Widen(type, operand);
        }
    }
    // Replaces the widened operand type, which served only to check the chain.
    type = CBuiltInTypes::GetElementaryType(ET_BOOL);
    return ok;
}

bool CExprOpEquality::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (!CExprOpComparison::GetConstantValue(log, value))
        return false;
    if (m_Operands.empty())
        return true;
    CValue previous(value);
    // Starts as TRUE so that the first AND yields just the result of the first pair.
    value = CValue(true);
    for (auto const& e : m_Operands) {
        CValue right;
        if (!e.m_pNode->GetConstantValue(log, right))
            return false;
        // previous is about to be overwritten with a truth value, so the operand is saved for the
        // next pair.
        CValue next(right);
        bool const done = e.m_Operator == '=' ? previous.EQ(log, m_Location, right) : previous.NE(log, m_Location, right);
        // `1 <> 2 <> 1` gives TRUE for 1 <> 2 and TRUE for 2 <> 1, so the whole is TRUE although
        // the first and last operands are equal. If a step fails, value may hold a partial result.
        if (!done || !value.LogicalAnd(log, m_Location, previous))
            return false;
        previous = next;
    }
    return true;
}

void CExprOpEquality::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const
{
    CExprOpComparison::GenerateOpCodes(options, builtInArgument, list);
    CExprOpComparison const* previous = this;
    bool first = true;
    for (auto const& e : m_Operands) {
        // Later pairs push the result so far and generate the middle operand anew, because the
        // comparison before has used up its value. `a = b = c` becomes a, push, b, EQ, push, b,
        // push, c, EQ, AND.
        if (!first) {
            list.AddPush();
            previous->CExprOpComparison::GenerateOpCodes(options, builtInArgument, list);
        }
        list.AddPush();
        e.m_pNode->GenerateOpCodes(options, builtInArgument, list);
        list.AddOpCode(OP_BINARY, GetOperatorCode(e.m_Operator));
        if (!first)
            list.AddOpCode(OP_BINARY, CValue::BINARY_AND);
        first = false;
        // The right operand of this pair is the left one of the next, in line with
        // GetConstantValue.
        previous = e.m_pNode;
    }
}
