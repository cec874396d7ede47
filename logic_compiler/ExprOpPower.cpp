/*
 * Handles ** chains over unary-level operands, the inherited part being the first operand and the
 * list owning the rest. Grouping runs from left to right, so 2 ** 3 ** 2 is 8 ** 2 = 64 and not 2
 * ** 9 = 512. The result type follows the first operand, not the widest one: REAL stays REAL, and
 * other types become LREAL once a ** is present.
 */
#include "ExprOpPower.h"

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

CExprOpPower::~CExprOpPower() { Clear(); }

void CExprOpPower::Clear()
{
    for (auto& e : m_Operands)
        delete e;
    m_Operands.clear();
}

bool CExprOpPower::Parse(CLogicParseContextEx& context)
{
    return ExprLevelSupport::ParseLevel<CExprOpUnary>(
        context, *this, m_Location, [](int type) { return type == LogicTokenPower; },
        [this](CExprOpUnary* node, CLogicToken const&) { m_Operands.push_back(node); });
}

void CExprOpPower::SetPrimary(CExprPrimary* primary)
{
    // Operands from earlier use must not survive, or the new primary would become the base of an
    // old chain.
    Clear();
    CExprOpUnary::SetPrimary(primary);
    m_Location = CExprOpUnary::GetLocation();
}

void CExprOpPower::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    CExprOpUnary::EnumerateDirectlyLocatedVariables(list);
    for (auto& e : m_Operands)
        e->EnumerateDirectlyLocatedVariables(list);
}

unsigned CExprOpPower::GetCodeGenerationCapabilities() const
{
    return m_Operands.empty() ? CExprOpUnary::GetCodeGenerationCapabilities() : CapabilityGetValue;
}

bool CExprOpPower::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return m_Operands.empty() && CExprOpUnary::GetReference(ref, notCount, isAddress);
}

unsigned CExprOpPower::GetComplexity() const
{
    return CExprOpUnary::GetComplexity() + static_cast<unsigned>(m_Operands.size());
}

void CExprOpPower::GetDeclaration(CTextOutput& out, bool canonical) const
{
    CExprOpUnary::GetDeclaration(out, canonical);
    for (auto const& e : m_Operands) {
        out.Print(" ** ");
        e->GetDeclaration(out, canonical);
    }
}

bool CExprOpPower::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    bool ok = CExprOpUnary::SemanticCheck(context, m_Operands.empty() ? expected : ET_UNDEFINED, type);
    if (m_Operands.empty())
        return ok;
    // A failure of the first operand does not return here, so the exponents are still checked and
    // their errors reported.
    if (ok && !type->IsTypeOf(ET_ANY_NUM)) {
        context.LogError(CExprOpUnary::GetLocation(), g_LogicCompilerModule, LC_MSG_LEFT_OPERAND_TYPE, "**",
                         TypeName(type).c_str());
        ok = false;
    }
    for (auto& e : m_Operands) {
        // The null test is needed because a failed first operand can reach this point without a
        // type. INT ** INT yields LREAL; after the first step the type is REAL or LREAL and stays
        // so.
        if (type != nullptr && type->GetElementaryType() != ET_REAL)
            type = CBuiltInTypes::GetElementaryType(ET_LREAL);
        CTypeBase const* operand = nullptr;
        bool passed = e->SemanticCheck(context, ET_UNDEFINED, operand);
        // The exponent must be a number, but its type does not enter the result.
        if (passed && !operand->IsTypeOf(ET_ANY_NUM)) {
            context.LogError(e->GetLocation(), g_LogicCompilerModule, LC_MSG_RIGHT_OPERAND_TYPE, "**",
                             TypeName(operand).c_str());
            passed = false;
        }
        ok = ok && passed;
    }
    return ok;
}

bool CExprOpPower::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (!CExprOpUnary::GetConstantValue(log, value))
        return false;
    for (auto const& e : m_Operands) {
        CValue right;
        // Folds into value step by step; for 2 ** 3 ** 2 it holds 2, 8 and 64.
        if (!e->GetConstantValue(log, right) || !value.Pow(log, m_Location, right))
            return false;
    }
    return true;
}

void CExprOpPower::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const
{
    CExprOpUnary::GenerateOpCodes(options, builtInArgument, list);
    for (auto const& e : m_Operands) {
        // For a ** b the order is a, push, b, BINARY_POW, with the base saved first.
        list.AddPush();
        e->GenerateOpCodes(options, builtInArgument, list);
        list.AddOpCode(OP_BINARY, CValue::BINARY_POW);
    }
}
