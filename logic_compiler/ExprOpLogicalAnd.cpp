/*
 * Evaluates chains of & and AND, where the node itself is the first operand through its base class
 * and owns the further operands in a list. While that list is empty, the type check, capabilities
 * and generated code are those of the equality level alone. Otherwise each pass runs the base part
 * first and then folds the list from left to right, so a & b AND c means (a & b) AND c.
 */
#include "ExprOpLogicalAnd.h"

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

CExprOpLogicalAnd::~CExprOpLogicalAnd() { Clear(); }

// Deletes the further operands, which this node owns, and empties the list so the destructor
// cannot delete them again. Operands held by the base levels are not touched.
void CExprOpLogicalAnd::Clear()
{
    for (auto& e : m_Operands)
        delete e.m_pNode;
    m_Operands.clear();
}

bool CExprOpLogicalAnd::Parse(CLogicParseContextEx& context)
{
    return ExprLevelSupport::ParseLevel<CExprOpEquality>(
        context, *this, m_Location, [](int type) { return type == '&' || type == LogicKeyword_AND; },
        [this](CExprOpEquality* node, CLogicToken const& op) { m_Operands.push_back({node, op.Type(), op.Location()}); });
}

void CExprOpLogicalAnd::SetPrimary(CExprPrimary* primary)
{
    // Old operands must go first, because the node then stands for the primary alone and takes
    // over its range.
    Clear();
    CExprOpEquality::SetPrimary(primary);
    m_Location = CExprOpEquality::GetLocation();
}

void CExprOpLogicalAnd::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    CExprOpEquality::EnumerateDirectlyLocatedVariables(list);
    for (auto& e : m_Operands)
        e.m_pNode->EnumerateDirectlyLocatedVariables(list);
}

unsigned CExprOpLogicalAnd::GetCodeGenerationCapabilities() const
{
    return m_Operands.empty() ? CExprOpEquality::GetCodeGenerationCapabilities() : CapabilityGetValue;
}

bool CExprOpLogicalAnd::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    // Only a lone operand can name an item; with further operands the base is not asked and the
    // output arguments stay untouched.
    return m_Operands.empty() && CExprOpEquality::GetReference(ref, notCount, isAddress);
}

unsigned CExprOpLogicalAnd::GetComplexity() const
{
    return CExprOpEquality::GetComplexity() + static_cast<unsigned>(m_Operands.size());
}

void CExprOpLogicalAnd::GetDeclaration(CTextOutput& out, bool canonical) const
{
    CExprOpEquality::GetDeclaration(out, canonical);
    for (auto const& e : m_Operands) {
        out.Print(" %s ", GetOperatorDeclaration(e.m_Operator));
        e.m_pNode->GetDeclaration(out, canonical);
    }
}

bool CExprOpLogicalAnd::TypeIsValidAsOperand(CTypeBase const* type) const { return ExprLevelSupport::IsIntOrBit(type); }

bool CExprOpLogicalAnd::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // An expected type is handed down only to a lone operand; in a chain the operand types
    // determine the result.
    bool ok = CExprOpEquality::SemanticCheck(context, m_Operands.empty() ? expected : ET_UNDEFINED, type);
    if (m_Operands.empty())
        return ok;
    CErrorLocationTextRange const firstRange = CExprOpEquality::GetLocation();
    if (ok && !TypeIsValidAsOperand(type)) {
        context.LogError(firstRange, g_LogicCompilerModule, LC_MSG_LEFT_OPERAND_TYPE, GetOperatorDeclaration(m_Operands.front().m_Operator),
                         TypeName(type).c_str());
        ok = false;
    }
    // Without a valid first type there is nothing to widen, so the right operands are not checked.
    if (!ok)
        return false;
    for (auto& e : m_Operands) {
        CTypeBase const* operand = nullptr;
        bool passed = e.m_pNode->SemanticCheck(context, ET_UNDEFINED, operand);
        if (passed && !TypeIsValidAsOperand(operand)) {
            context.LogError(e.m_pNode->GetLocation(), g_LogicCompilerModule, LC_MSG_RIGHT_OPERAND_TYPE, GetOperatorDeclaration(e.m_Operator),
                             TypeName(operand).c_str());
            passed = false;
        } else if (passed) {
            type = Widen(type, operand);
        }
        // One bad operand does not end the loop, so errors in later operands are reported in the
        // same run.
        ok = ok && passed;
    }
    return ok;
}

bool CExprOpLogicalAnd::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (!CExprOpEquality::GetConstantValue(log, value))
        return false;
    for (auto const& e : m_Operands) {
        CValue right;
        if (!e.m_pNode->GetConstantValue(log, right) || !value.LogicalAnd(log, m_Location, right))
            return false;
    }
    return true;
}

void CExprOpLogicalAnd::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const
{
    CExprOpEquality::GenerateOpCodes(options, builtInArgument, list);
    for (auto const& e : m_Operands) {
        // The push keeps the result so far while the next operand is computed: a AND b AND c gives
        // a, push, b, AND, push, c, AND.
        list.AddPush();
        e.m_pNode->GenerateOpCodes(options, builtInArgument, list);
        list.AddOpCode(OP_BINARY, CValue::BINARY_AND);
    }
}

char const* CExprOpLogicalAnd::GetOperatorDeclaration(int tokenType) { return tokenType == '&' ? "&" : "AND"; }
