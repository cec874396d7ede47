/*
 * Implements the AND level of the expression tree, whose operands are nodes of the equality level.
 * Parse accepts two spellings of the one operator and stores which was used; printing and type
 * errors use the spelling, while folding and code generation ignore it. The work itself is done by
 * the shared level templates, which get this node, its operand list and small lambdas for the
 * parts that are particular to AND.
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

namespace L = ExprLevelSupport;

CExprOpLogicalAnd::~CExprOpLogicalAnd() { Clear(); }

void CExprOpLogicalAnd::Clear() { L::ClearOperands(m_Operands); }

bool CExprOpLogicalAnd::Parse(CLogicParseContextEx& context)
{
    // The token type is kept although both spellings mean the same, so that a & b is printed with
    // & and a AND b with AND.
    return L::ParseLevel<CExprOpEquality>(
        context, *this, m_Operands, [](int type) { return type == '&' || type == LogicKeyword_AND; },
        [this](CExprOpEquality* node, CLogicToken const& op) { m_Operands.push_back({node, op.Type(), op.Location()}); });
}

void CExprOpLogicalAnd::SetPrimary(CExprPrimary* primary)
{
    L::SetPrimary<CExprOpEquality>(*this, m_Operands, primary);
}

void CExprOpLogicalAnd::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    L::EnumerateDirectlyLocatedVariables<CExprOpEquality>(*this, m_Operands, list);
}

unsigned CExprOpLogicalAnd::GetCodeGenerationCapabilities() const
{
    return L::GetCodeGenerationCapabilities<CExprOpEquality>(*this, m_Operands);
}

bool CExprOpLogicalAnd::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return L::GetReference<CExprOpEquality>(*this, m_Operands, ref, notCount, isAddress);
}

unsigned CExprOpLogicalAnd::GetComplexity() const { return L::GetComplexity<CExprOpEquality>(*this, m_Operands); }

void CExprOpLogicalAnd::GetDeclaration(CTextOutput& out, bool canonical) const
{
    L::GetDeclaration<CExprOpEquality>(*this, m_Operands, out, canonical,
                               [](auto const& e) { return GetOperatorDeclaration(e.m_Operator); });
}

bool CExprOpLogicalAnd::GetConstantValue(CErrorLog& log, CValue& value) const
{
    // The operand entry is left unnamed because LogicalAnd applies whichever spelling was parsed.
    return L::GetConstantValue<CExprOpEquality>(*this, m_Operands, log, value,
                               [](auto const&, CValue& left, CErrorLog& errors, CErrorLocationTextRange const& where,
                                   CValue& right) -> bool { return left.LogicalAnd(errors, where, right); });
}

void CExprOpLogicalAnd::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                       CVMInstructionList& list) const
{
    // The opcode is named directly. This class has no GetOperatorCode of its own, so that name
    // would resolve to the inherited equality version, which returns BINARY_NE for both & and AND.
    L::GenerateOpCodes<CExprOpEquality>(*this, m_Operands, options, builtInArgument, list,
                                [](auto const&) -> unsigned char { return CValue::BINARY_AND; });
}

bool CExprOpLogicalAnd::TypeIsValidAsOperand(CTypeBase const* type) const { return L::IsIntOrBit(type); }

bool CExprOpLogicalAnd::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // One predicate serves both sides, since an operand's validity depends neither on its position
    // nor on the spelling. It is passed twice below, first for left operands and then for right
    // ones.
    auto const valid = [this](CTypeBase const* operand, auto const&) { return TypeIsValidAsOperand(operand); };
    return L::CheckStrictLevel<CExprOpEquality>(*this, m_Operands, context, expected, type, valid, valid,
                                                [](auto const& e) { return GetOperatorDeclaration(e.m_Operator); });
}

// Hides the equality level's function of the same name, which would give <> for either token. Any
// type other than '&' yields AND, which is right for the tokens Parse lets in.
char const* CExprOpLogicalAnd::GetOperatorDeclaration(int tokenType) { return tokenType == '&' ? "&" : "AND"; }
