/*
 * Handles chains of + and -, including date and time arithmetic. The first operand is the
 * CExprOpMultiply base part, and m_Operands holds the others, each with the operator in front of
 * it. Type checking, folding and code generation carry a running result from left to right through
 * that list. With no operators the node is transparent and its base answers, which lets a plain
 * variable pass through this level as a reference.
 */
#include "ExprOpAdd.h"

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

CExprOpAdd::~CExprOpAdd() { Clear(); }

void CExprOpAdd::Clear()
{
    for (auto& e : m_Operands)
        delete e.m_pNode;
    m_Operands.clear();
}

bool CExprOpAdd::Parse(CLogicParseContextEx& context)
{
    // The first lambda lets only '+' and '-' through, so a token other than '+' can safely be
    // stored as OpSub.
    return ExprLevelSupport::ParseLevel<CExprOpMultiply>(
        context, *this, m_Location, [](int type) { return type == '+' || type == '-'; },
        [this](CExprOpMultiply* node, CLogicToken const& op) { m_Operands.push_back({node, op.Type() == '+' ? OpAdd : OpSub}); });
}

void CExprOpAdd::SetPrimary(CExprPrimary* primary)
{
    // Operands left from an earlier parse would otherwise still be added to the new primary.
    Clear();
    CExprOpMultiply::SetPrimary(primary);
    m_Location = CExprOpMultiply::GetLocation();
}

void CExprOpAdd::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    CExprOpMultiply::EnumerateDirectlyLocatedVariables(list);
    for (auto& e : m_Operands)
        e.m_pNode->EnumerateDirectlyLocatedVariables(list);
}

unsigned CExprOpAdd::GetCodeGenerationCapabilities() const
{
    return m_Operands.empty() ? CExprOpMultiply::GetCodeGenerationCapabilities() : CapabilityGetValue;
}

bool CExprOpAdd::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    // A sum has no variable behind it. With operators present the base is not asked, and the
    // output arguments stay untouched.
    return m_Operands.empty() && CExprOpMultiply::GetReference(ref, notCount, isAddress);
}

unsigned CExprOpAdd::GetComplexity() const
{
    return CExprOpMultiply::GetComplexity() + static_cast<unsigned>(m_Operands.size());
}

void CExprOpAdd::GetDeclaration(CTextOutput& out, bool canonical) const
{
    CExprOpMultiply::GetDeclaration(out, canonical);
    for (auto const& e : m_Operands) {
        out.Print(" %s ", GetOperatorDeclaration(e.m_Operator));
        e.m_pNode->GetDeclaration(out, canonical);
    }
}

char const* CExprOpAdd::GetOperatorDeclaration(AddOperator op) { return op == OpAdd ? "+" : "-"; }

bool CExprOpAdd::TypeIsValidAsLeftOperand(CTypeBase const* type, AddOperator) const
{
    return type->IsTypeOf(ET_ANY_MAGNITUDE) || type->IsTypeOf(ET_ANY_BIT) || type->IsTypeOf(ET_ANY_DATE);
}

// Decides by the running type on the left. Numbers, durations and bit strings mix freely with each
// other, while a date type accepts only the partners listed below.
bool CExprOpAdd::TypeIsValidAsRightOperand(CTypeBase const* left, CTypeBase const* right, AddOperator op) const
{
    if (left->IsTypeOf(ET_ANY_MAGNITUDE) || left->IsTypeOf(ET_ANY_BIT))
        return right->IsTypeOf(ET_ANY_MAGNITUDE) || right->IsTypeOf(ET_ANY_BIT);
    ElementaryType const r = right->GetElementaryType();
    // Adding two dates has no meaning, so a date type on the left of + takes a TIME only.
    if (op == OpAdd)
        return r == ET_TIME;
    // Subtraction accepts the same date type, which gives a duration, and for the two types with a
    // time part also a TIME.
    switch (left->GetElementaryType()) {
    case ET_DATE: return r == ET_DATE;
    case ET_DATE_AND_TIME: return r == ET_TIME || r == ET_DATE_AND_TIME;
    case ET_TIME_OF_DAY: return r == ET_TIME || r == ET_TIME_OF_DAY;
    default: return false;
    }
}

bool CExprOpAdd::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // An expected type applies to the whole sum, so it reaches the first operand only when that
    // operand is the whole expression.
    bool ok = CExprOpMultiply::SemanticCheck(context, m_Operands.empty() ? expected : ET_UNDEFINED, type);
    if (m_Operands.empty())
        return ok;
    // The left side is tested once, before the loop; after that the running type is judged
    // together with each right operand.
    if (ok && !TypeIsValidAsLeftOperand(type, m_Operands.front().m_Operator)) {
        context.LogError(CExprOpMultiply::GetLocation(), g_LogicCompilerModule, LC_MSG_LEFT_OPERAND_TYPE,
                         GetOperatorDeclaration(m_Operands.front().m_Operator), TypeName(type).c_str());
        ok = false;
    }
    for (auto& e : m_Operands) {
        CTypeBase const* operand = nullptr;
        // The call stands before `&& ok` so that it runs even after an earlier failure. Later
        // operands still report their own errors, but are no longer matched against a running type
        // that may be wrong.
        ok = e.m_pNode->SemanticCheck(context, ET_UNDEFINED, operand) && ok;
        if (!ok)
            continue;
        if (!TypeIsValidAsRightOperand(type, operand, e.m_Operator)) {
            if (type->IsTypeOf(ET_ANY_DATE))
                context.LogError(e.m_pNode->GetLocation(), g_LogicCompilerModule, LC_MSG_RIGHT_OPERAND_WITH_LEFT,
                                 GetOperatorDeclaration(e.m_Operator), TypeName(operand).c_str(), TypeName(type).c_str());
            else
                context.LogError(e.m_pNode->GetLocation(), g_LogicCompilerModule, LC_MSG_RIGHT_OPERAND_TYPE,
                                 GetOperatorDeclaration(e.m_Operator), TypeName(operand).c_str());
            ok = false;
        } else if (e.m_Operator == OpSub && type->IsTypeOf(ET_ANY_DATE) && operand->IsTypeOf(ET_ANY_DATE)) {
            // The difference of two dates is a duration. In `dt1 - dt2 + t` the running type
            // becomes TIME after the first step, so the + is checked as TIME plus t.
            type = CBuiltInTypes::GetElementaryType(ET_TIME);
        } else {
            type = Widen(type, operand);
        }
    }
    return ok;
}

bool CExprOpAdd::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (!CExprOpMultiply::GetConstantValue(log, value))
        return false;
    for (auto const& e : m_Operands) {
        CValue right;
        if (!e.m_pNode->GetConstantValue(log, right))
            return false;
        // The result replaces value, which makes the chain left-associative: `10 - 4 - 3` goes 10,
        // 6, 3. Grouping from the right would give 9.
        bool const done = e.m_Operator == OpAdd ? value.Add(log, m_Location, right) : value.Sub(log, m_Location, right);
        if (!done)
            return false;
    }
    return true;
}

void CExprOpAdd::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const
{
    // For `a - b + c` the order is a, push, b, SUB, push, c, ADD. The left value must be pushed
    // before the right one is evaluated, since SUB depends on the order of its operands.
    CExprOpMultiply::GenerateOpCodes(options, builtInArgument, list);
    for (auto const& e : m_Operands) {
        list.AddPush();
        e.m_pNode->GenerateOpCodes(options, builtInArgument, list);
        list.AddOpCode(OP_BINARY, e.m_Operator == OpAdd ? CValue::BINARY_ADD : CValue::BINARY_SUB);
    }
}
