/*
 * Implements the ** level of the expression tree, whose operands are nodes of the unary level.
 * Most methods pass the node and its operand list to the shared level templates with ** fixed as
 * the operator. SemanticCheck is the exception: it walks the operands itself, because the result
 * type of a power follows a rule of its own.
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

namespace L = ExprLevelSupport;

CExprOpPower::~CExprOpPower() { Clear(); }

void CExprOpPower::Clear() { L::ClearOperands(m_Operands); }

bool CExprOpPower::Parse(CLogicParseContextEx& context)
{
    return L::ParseLevel<CExprOpUnary>(
        context, *this, m_Operands, [](int type) { return type == LogicTokenPower; },
        [this](CExprOpUnary* node, CLogicToken const&) { m_Operands.push_back(node); });
}

void CExprOpPower::SetPrimary(CExprPrimary* primary)
{
    L::SetPrimary<CExprOpUnary>(*this, m_Operands, primary);
}

void CExprOpPower::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    L::EnumerateDirectlyLocatedVariables<CExprOpUnary>(*this, m_Operands, list);
}

unsigned CExprOpPower::GetCodeGenerationCapabilities() const
{
    return L::GetCodeGenerationCapabilities<CExprOpUnary>(*this, m_Operands);
}

bool CExprOpPower::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return L::GetReference<CExprOpUnary>(*this, m_Operands, ref, notCount, isAddress);
}

unsigned CExprOpPower::GetComplexity() const { return L::GetComplexity<CExprOpUnary>(*this, m_Operands); }

void CExprOpPower::GetDeclaration(CTextOutput& out, bool canonical) const
{
    L::GetDeclaration<CExprOpUnary>(*this, m_Operands, out, canonical,
                               [](auto const& e) { return "**"; });
}

bool CExprOpPower::GetConstantValue(CErrorLog& log, CValue& value) const
{
    return L::GetConstantValue<CExprOpUnary>(*this, m_Operands, log, value,
                               [](auto const&, CValue& left, CErrorLog& errors, CErrorLocationTextRange const& where,
                                   CValue& right) -> bool { return left.Pow(errors, where, right); });
}

void CExprOpPower::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                  CVMInstructionList& list) const
{
    L::GenerateOpCodes<CExprOpUnary>(*this, m_Operands, options, builtInArgument, list,
                                [](auto const&) -> unsigned char { return CValue::BINARY_POW; });
}
bool CExprOpPower::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // Without a ** the node adds nothing, and the result and type of the first operand pass
    // through unchanged. The expected type is given to this operand only.
    bool ok = L::CheckFirst<CExprOpUnary>(*this, m_Operands, context, expected, type);
    if (m_Operands.empty())
        return ok;
    // The test of ok must come first, since type is only relied on after a successful check.
    if (ok && !type->IsTypeOf(ET_ANY_NUM)) {
        // The qualified call gives the range of the first operand alone; this class's own
        // GetLocation would cover the whole chain.
        context.LogError(CExprOpUnary::GetLocation(), g_LogicCompilerModule, LC_MSG_LEFT_OPERAND_TYPE, "**",
                         L::TypeName(type).c_str());
        ok = false;
    }
    // The loop runs even after a failure, so errors in later operands are still reported.
    for (auto& e : m_Operands) {
        // REAL stays REAL and any other left type becomes LREAL, whatever the right operand is:
        // INT ** INT gives LREAL, REAL ** LREAL gives REAL. After one step the type is settled for
        // the rest of the chain. A null type left by a failed check stays null.
        if (type != nullptr && type->GetElementaryType() != ET_REAL)
            type = CBuiltInTypes::GetElementaryType(ET_LREAL);
        CTypeBase const* operand = nullptr;
        // The exponent is checked on its own, with neither the caller's expected type nor the left
        // type passed in.
        bool passed = e->SemanticCheck(context, ET_UNDEFINED, operand);
        if (passed && !operand->IsTypeOf(ET_ANY_NUM)) {
            context.LogError(e->GetLocation(), g_LogicCompilerModule, LC_MSG_RIGHT_OPERAND_TYPE, "**",
                             L::TypeName(operand).c_str());
            passed = false;
        }
        ok = ok && passed;
    }
    return ok;
}

