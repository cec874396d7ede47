/*
 * Handles chains of *, / and MOD over power-level operands. The inherited part supplies the first
 * operand, and each list entry adds an owned operand with the operator that stands before it. The
 * three operators share one precedence, so they are applied strictly in source order: 20 / 4 * 2
 * is 5 * 2, not 20 / 8. The stored operator selects the type rule, the folding function and the
 * opcode argument.
 */
#include "ExprOpMultiply.h"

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

CExprOpMultiply::~CExprOpMultiply() { Clear(); }

// Used by the destructor and by SetPrimary, so the list must be empty afterwards to prevent a
// second delete.
void CExprOpMultiply::Clear()
{
    for (auto& e : m_Operands)
        delete e.m_pNode;
    m_Operands.clear();
}

bool CExprOpMultiply::Parse(CLogicParseContextEx& context)
{
    return ExprLevelSupport::ParseLevel<CExprOpPower>(
        context, *this, m_Location, [](int type) { return type == '*' || type == '/' || type == LogicKeyword_MOD; },
        [this](CExprOpPower* node, CLogicToken const& op) {
                                         // Anything other than * and / becomes OpMod, which holds
                                         // only because the filter above lets MOD through as the
                                         // sole other token.
                                         m_Operands.push_back({node, op.Type() == '*' ? OpMul : op.Type() == '/' ? OpDiv : OpMod});
                                     });
}

void CExprOpMultiply::SetPrimary(CExprPrimary* primary)
{
    Clear();
    CExprOpPower::SetPrimary(primary);
    m_Location = CExprOpPower::GetLocation();
}

void CExprOpMultiply::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    CExprOpPower::EnumerateDirectlyLocatedVariables(list);
    for (auto& e : m_Operands)
        e.m_pNode->EnumerateDirectlyLocatedVariables(list);
}

unsigned CExprOpMultiply::GetCodeGenerationCapabilities() const
{
    return m_Operands.empty() ? CExprOpPower::GetCodeGenerationCapabilities() : CapabilityGetValue;
}

bool CExprOpMultiply::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return m_Operands.empty() && CExprOpPower::GetReference(ref, notCount, isAddress);
}

unsigned CExprOpMultiply::GetComplexity() const
{
    return CExprOpPower::GetComplexity() + static_cast<unsigned>(m_Operands.size());
}

void CExprOpMultiply::GetDeclaration(CTextOutput& out, bool canonical) const
{
    CExprOpPower::GetDeclaration(out, canonical);
    for (auto const& e : m_Operands) {
        out.Print(" %s ", GetOperatorDeclaration(e.m_Operator));
        e.m_pNode->GetDeclaration(out, canonical);
    }
}

char const* CExprOpMultiply::GetOperatorDeclaration(MultOperator op)
{
    return op == OpMul ? "*" : op == OpDiv ? "/" : "MOD";
}

// MOD needs an integer, while * and / also take magnitudes that are not plain numbers: a TIME may
// be multiplied or divided by a number.
bool CExprOpMultiply::TypeIsValidAsLeftOperand(CTypeBase const* type, MultOperator op) const
{
    return op == OpMod ? type->IsTypeOf(ET_ANY_INT) : type->IsTypeOf(ET_ANY_MAGNITUDE);
}

// Narrower than the left rule for * and /, so TIME * INT passes but INT * TIME is rejected.
bool CExprOpMultiply::TypeIsValidAsRightOperand(CTypeBase const* type, MultOperator op) const
{
    return op == OpMod ? type->IsTypeOf(ET_ANY_INT) : type->IsTypeOf(ET_ANY_NUM);
}

bool CExprOpMultiply::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // A chain checks its operands without an expected type, because the target type need not be
    // that of an operand.
    bool ok = CExprOpPower::SemanticCheck(context, m_Operands.empty() ? expected : ET_UNDEFINED, type);
    if (m_Operands.empty())
        return ok;
    // The first operator decides what the first operand may be, so 7.5 * 2 passes here and 7.5 MOD
    // 2 is reported.
    if (ok && !TypeIsValidAsLeftOperand(type, m_Operands.front().m_Operator)) {
        context.LogError(CExprOpPower::GetLocation(), g_LogicCompilerModule, LC_MSG_LEFT_OPERAND_TYPE,
                         GetOperatorDeclaration(m_Operands.front().m_Operator), TypeName(type).c_str());
        ok = false;
    }
    if (!ok)
        return false;
    for (auto& e : m_Operands) {
        CTypeBase const* operand = nullptr;
        bool passed = e.m_pNode->SemanticCheck(context, ET_UNDEFINED, operand);
        if (passed && !TypeIsValidAsRightOperand(operand, e.m_Operator)) {
            context.LogError(e.m_pNode->GetLocation(), g_LogicCompilerModule, LC_MSG_RIGHT_OPERAND_TYPE,
                             GetOperatorDeclaration(e.m_Operator), TypeName(operand).c_str());
            // Recorded per operand so that the loop can go on and report further errors.
            passed = false;
        } else if (passed) {
            type = Widen(type, operand);
        }
        ok = ok && passed;
    }
    return ok;
}

bool CExprOpMultiply::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (!CExprOpPower::GetConstantValue(log, value))
        return false;
    for (auto const& e : m_Operands) {
        CValue right;
        if (!e.m_pNode->GetConstantValue(log, right))
            return false;
        // Here value is both left operand and result: for 17 MOD 5 * 3 it holds 17, then 2, then
        // 6.
        bool const done = e.m_Operator == OpMul   ? value.Mul(log, m_Location, right)
                          : e.m_Operator == OpDiv ? value.Div(log, m_Location, right)
                                                  : value.Mod(log, m_Location, right);
        if (!done)
            return false;
    }
    return true;
}

void CExprOpMultiply::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                      CVMInstructionList& list) const
{
    CExprOpPower::GenerateOpCodes(options, builtInArgument, list);
    for (auto const& e : m_Operands) {
        // Saves the left operand before the right one is computed; the order matters because / and
        // MOD are not commutative.
        list.AddPush();
        e.m_pNode->GenerateOpCodes(options, builtInArgument, list);
        list.AddOpCode(OP_BINARY, e.m_Operator == OpMul   ? CValue::BINARY_MUL
                                  : e.m_Operator == OpDiv ? CValue::BINARY_DIV
                                                          : CValue::BINARY_MOD);
    }
}
