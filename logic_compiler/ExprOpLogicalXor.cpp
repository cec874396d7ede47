/*
 * Handles XOR chains one level above & and AND, so a AND b XOR c groups as (a AND b) XOR c. The
 * node's inherited part is the first operand, and the list holds complete AND-level nodes that
 * this node deletes. Parsing fills the list; type checking, constant folding and code generation
 * visit the inherited part before the list, in source order. Class-qualified calls reach that
 * inherited part, as an unqualified call would enter this level again.
 */
#include "ExprOpLogicalXor.h"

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

CExprOpLogicalXor::~CExprOpLogicalXor() { Clear(); }

void CExprOpLogicalXor::Clear()
{
    for (auto& e : m_Operands)
        delete e;
    m_Operands.clear();
}

bool CExprOpLogicalXor::Parse(CLogicParseContextEx& context)
{
    // The operator token is dropped because XOR has a single spelling here, which also lets the
    // error texts and GetDeclaration use a fixed string.
    return ExprLevelSupport::ParseLevel<CExprOpLogicalAnd>(
        context, *this, m_Location, [](int type) { return type == LogicKeyword_XOR; },
        [this](CExprOpLogicalAnd* node, CLogicToken const&) { m_Operands.push_back(node); });
}

void CExprOpLogicalXor::SetPrimary(CExprPrimary* primary)
{
    Clear();
    CExprOpLogicalAnd::SetPrimary(primary);
    // Read after the base has been set, since this level keeps a range of its own.
    m_Location = CExprOpLogicalAnd::GetLocation();
}

void CExprOpLogicalXor::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    CExprOpLogicalAnd::EnumerateDirectlyLocatedVariables(list);
    for (auto& e : m_Operands)
        e->EnumerateDirectlyLocatedVariables(list);
}

unsigned CExprOpLogicalXor::GetCodeGenerationCapabilities() const
{
    // An XOR result exists only as a computed value, so whatever else a lone operand offers is
    // withdrawn.
    return m_Operands.empty() ? CExprOpLogicalAnd::GetCodeGenerationCapabilities() : CapabilityGetValue;
}

bool CExprOpLogicalXor::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return m_Operands.empty() && CExprOpLogicalAnd::GetReference(ref, notCount, isAddress);
}

unsigned CExprOpLogicalXor::GetComplexity() const
{
    return CExprOpLogicalAnd::GetComplexity() + static_cast<unsigned>(m_Operands.size());
}

void CExprOpLogicalXor::GetDeclaration(CTextOutput& out, bool canonical) const
{
    CExprOpLogicalAnd::GetDeclaration(out, canonical);
    for (auto const& e : m_Operands) {
        out.Print(" XOR ");
        e->GetDeclaration(out, canonical);
    }
}

bool CExprOpLogicalXor::TypeIsValidAsOperand(CTypeBase const* type) const { return ExprLevelSupport::IsIntOrBit(type); }

bool CExprOpLogicalXor::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    bool ok = CExprOpLogicalAnd::SemanticCheck(context, m_Operands.empty() ? expected : ET_UNDEFINED, type);
    if (m_Operands.empty())
        return ok;
    // The base range belongs to the first operand, which is the part a left operand error
    // concerns.
    CErrorLocationTextRange const firstRange = CExprOpLogicalAnd::GetLocation();
    if (ok && !TypeIsValidAsOperand(type)) {
        context.LogError(firstRange, g_LogicCompilerModule, LC_MSG_LEFT_OPERAND_TYPE, "XOR",
                         TypeName(type).c_str());
        ok = false;
    }
    if (!ok)
        return false;
    for (auto& e : m_Operands) {
        CTypeBase const* operand = nullptr;
        bool passed = e->SemanticCheck(context, ET_UNDEFINED, operand);
        if (passed && !TypeIsValidAsOperand(operand)) {
            context.LogError(e->GetLocation(), g_LogicCompilerModule, LC_MSG_RIGHT_OPERAND_TYPE, "XOR",
                             TypeName(operand).c_str());
            passed = false;
        } else if (passed) {
            // The type reached so far is combined with each valid operand, so after success the
            // caller has the type of the whole chain.
            type = Widen(type, operand);
        }
        ok = ok && passed;
    }
    return ok;
}

bool CExprOpLogicalXor::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (!CExprOpLogicalAnd::GetConstantValue(log, value))
        return false;
    for (auto const& e : m_Operands) {
        CValue right;
        // The first failure ends the folding, and value may then hold a partial result. TRUE XOR
        // TRUE XOR TRUE goes through FALSE to TRUE.
        if (!e->GetConstantValue(log, right) || !value.LogicalXor(log, m_Location, right))
            return false;
    }
    return true;
}

void CExprOpLogicalXor::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const
{
    CExprOpLogicalAnd::GenerateOpCodes(options, builtInArgument, list);
    for (auto const& e : m_Operands) {
        // Saves the left value before the code of the next operand runs.
        list.AddPush();
        e->GenerateOpCodes(options, builtInArgument, list);
        list.AddOpCode(OP_BINARY, CValue::BINARY_XOR);
    }
}
