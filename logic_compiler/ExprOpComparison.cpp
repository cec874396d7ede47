/*
 * Handles <, >, <= and >=, with chains read pairwise: `a < b < c` means `a < b AND b < c`. The
 * first operand is the CExprOpAdd base part and the rest sit in m_Operands with their operator
 * tokens. Folding and code generation both keep track of the previous operand beside the combined
 * truth value, and the two must agree on this meaning. Without operators the base's type and value
 * pass through unchanged; with them the result is BOOL.
 */
#include "ExprOpComparison.h"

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

CExprOpComparison::~CExprOpComparison() { Clear(); }

void CExprOpComparison::Clear()
{
    for (auto& e : m_Operands)
        delete e.m_pNode;
    m_Operands.clear();
}

bool CExprOpComparison::Parse(CLogicParseContextEx& context)
{
    // The token type is kept as the operator, and its range is stored so that a type error can
    // point at the operator itself.
    return ExprLevelSupport::ParseLevel<CExprOpAdd>(
        context, *this, m_Location, [](int type) { return type == '>' || type == '<' || type == ParseTokenGreaterEqual || type == ParseTokenLessEqual; },
        [this](CExprOpAdd* node, CLogicToken const& op) { m_Operands.push_back({node, op.Type(), op.Location()}); });
}

void CExprOpComparison::SetPrimary(CExprPrimary* primary)
{
    Clear();
    CExprOpAdd::SetPrimary(primary);
    m_Location = CExprOpAdd::GetLocation();
}

void CExprOpComparison::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    CExprOpAdd::EnumerateDirectlyLocatedVariables(list);
    for (auto& e : m_Operands)
        e.m_pNode->EnumerateDirectlyLocatedVariables(list);
}

unsigned CExprOpComparison::GetCodeGenerationCapabilities() const
{
    return m_Operands.empty() ? CExprOpAdd::GetCodeGenerationCapabilities() : CapabilityGetValue;
}

bool CExprOpComparison::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    // A comparison result is not a variable, so a reference exists only when there is no operator
    // here.
    return m_Operands.empty() && CExprOpAdd::GetReference(ref, notCount, isAddress);
}

unsigned CExprOpComparison::GetComplexity() const
{
    unsigned const count = static_cast<unsigned>(m_Operands.size());
    // A chain of n operators costs n comparisons and n - 1 ANDs to join them, so 3 operators add 3
    // + 2 = 5.
    return CExprOpAdd::GetComplexity() + (count == 0 ? 0 : count == 1 ? 1 : 2 * count - 1);
}

void CExprOpComparison::GetDeclaration(CTextOutput& out, bool canonical) const
{
    CExprOpAdd::GetDeclaration(out, canonical);
    for (auto const& e : m_Operands) {
        out.Print(" %s ", GetOperatorDeclaration(e.m_Operator));
        e.m_pNode->GetDeclaration(out, canonical);
    }
}
char const* CExprOpComparison::GetOperatorDeclaration(int tokenType)
{
    switch (tokenType) {
    case '>': return ">";
    case '<': return "<";
    case ParseTokenGreaterEqual: return ">=";
    // Parse stores just four token types, so only <= can arrive here.
    default: return "<=";
    }
}

unsigned char CExprOpComparison::GetOperatorCode(int tokenType)
{
    switch (tokenType) {
    case '>': return CValue::BINARY_GT;
    case '<': return CValue::BINARY_LT;
    case ParseTokenGreaterEqual: return CValue::BINARY_GE;
    default: return CValue::BINARY_LE;
    }
}

// Numbers and bit strings compare with each other in any mix, for example INT with WORD. Other
// types must match exactly, so TIME against INT is refused.
bool CExprOpComparison::AreTypesCompatible(CTypeBase const* left, CTypeBase const* right)
{
    bool const leftNumeric = left->IsTypeOf(ET_ANY_NUM) || left->IsTypeOf(ET_ANY_BIT);
    bool const rightNumeric = right->IsTypeOf(ET_ANY_NUM) || right->IsTypeOf(ET_ANY_BIT);
    if (leftNumeric && rightNumeric)
        return true;
    // Composite types share one elementary code whatever their structure, so equal codes prove
    // nothing and they are excluded.
    return left->GetElementaryType() == right->GetElementaryType() && left->GetElementaryType() != ET_COMPOSITE;
}

bool CExprOpComparison::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    bool ok = CExprOpAdd::SemanticCheck(context, m_Operands.empty() ? expected : ET_UNDEFINED, type);
    if (m_Operands.empty())
        return ok;
    for (auto& e : m_Operands) {
        CTypeBase const* operand = nullptr;
        // The operand is checked before ok is consulted, so its own errors are logged even after
        // an earlier mismatch.
        ok = e.m_pNode->SemanticCheck(context, ET_UNDEFINED, operand) && ok;
        if (!ok)
            continue;
        if (!AreTypesCompatible(type, operand)) {
            context.LogError(e.m_OperatorLocation, g_LogicCompilerModule, LC_MSG_CANNOT_COMPARE,
                             GetOperatorDeclaration(e.m_Operator), TypeName(type).c_str(), TypeName(operand).c_str());
            ok = false;
        } else {
            // The widened type is only used to check the next operand in the chain; it is not the
            // type of the result.
            type = Widen(type, operand);
        }
    }
    // Set even on failure, so a caller gets BOOL whenever a comparison operator is present.
    type = CBuiltInTypes::GetElementaryType(ET_BOOL);
    return ok;
}

bool CExprOpComparison::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (!CExprOpAdd::GetConstantValue(log, value))
        return false;
    if (m_Operands.empty())
        return true;
    CValue previous(value);
    // TRUE is the neutral start for the ANDs below, while previous takes over the value of the
    // first operand.
    value = CValue(true);
    for (auto const& e : m_Operands) {
        CValue right;
        if (!e.m_pNode->GetConstantValue(log, right))
            return false;
        // The comparison writes its result into previous, so the right operand is copied first to
        // serve as the left side of the next pair.
        CValue next(right);
        bool done;
        switch (e.m_Operator) {
        case '>': done = previous.GT(log, m_Location, right); break;
        case '<': done = previous.LT(log, m_Location, right); break;
        case ParseTokenGreaterEqual: done = previous.GE(log, m_Location, right); break;
        default: done = previous.LE(log, m_Location, right); break;
        }
        // With `1 < 5 < 3`, 1 < 5 gives TRUE, previous then becomes 5, and 5 < 3 turns value to
        // FALSE. Comparing TRUE with 3 instead would be a different language rule.
        if (!done || !value.LogicalAnd(log, m_Location, previous))
            return false;
        previous = next;
    }
    return true;
}

void CExprOpComparison::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const
{
    CExprOpAdd::GenerateOpCodes(options, builtInArgument, list);
    // Read only from the second round on, when it already points to the right operand of the round
    // before.
    CExprOpAdd const* previous = this;
    bool first = true;
    for (auto const& e : m_Operands) {
        // From the second pair on, the result so far is pushed and the shared operand is generated
        // again as the left side. For `a < b < c` the order is a, push, b, LT, push, b, push, c,
        // LT, AND, so the code for b appears twice.
        if (!first) {
            list.AddPush();
            previous->CExprOpAdd::GenerateOpCodes(options, builtInArgument, list);
        }
        list.AddPush();
        e.m_pNode->GenerateOpCodes(options, builtInArgument, list);
        list.AddOpCode(OP_BINARY, GetOperatorCode(e.m_Operator));
        // Joins this pair with the result pushed at the start of the round; the first pair has
        // nothing to join.
        if (!first)
            list.AddOpCode(OP_BINARY, CValue::BINARY_AND);
        first = false;
        previous = e.m_pNode;
    }
}
