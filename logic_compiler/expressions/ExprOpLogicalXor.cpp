/*
 * Implements the XOR level of the expression tree, whose operands are nodes of the AND level. With
 * a single operator in a single spelling there is nothing to record per operand, so the list holds
 * bare node pointers and the operator is a constant in each method. Parsing, folding, type
 * checking, printing and code generation run through the same shared templates as the AND level.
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

namespace L = ExprLevelSupport;

CExprOpLogicalXor::~CExprOpLogicalXor() { Clear(); }

void CExprOpLogicalXor::Clear() { L::ClearOperands(m_Operands); }

bool CExprOpLogicalXor::Parse(CLogicParseContextEx& context)
{
    // The operator token is dropped here, so neither its type nor its location can be had from the
    // list later. For a XOR b XOR c the list is just b, c.
    return L::ParseLevel<CExprOpLogicalAnd>(
        context, *this, m_Operands, [](int type) { return type == LogicKeyword_XOR; },
        [this](CExprOpLogicalAnd* node, CLogicToken const&) { m_Operands.push_back(node); });
}

void CExprOpLogicalXor::SetPrimary(CExprPrimary* primary)
{
    L::SetPrimary<CExprOpLogicalAnd>(*this, m_Operands, primary);
}

void CExprOpLogicalXor::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    L::EnumerateDirectlyLocatedVariables<CExprOpLogicalAnd>(*this, m_Operands, list);
}

unsigned CExprOpLogicalXor::GetCodeGenerationCapabilities() const
{
    return L::GetCodeGenerationCapabilities<CExprOpLogicalAnd>(*this, m_Operands);
}

bool CExprOpLogicalXor::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return L::GetReference<CExprOpLogicalAnd>(*this, m_Operands, ref, notCount, isAddress);
}

unsigned CExprOpLogicalXor::GetComplexity() const { return L::GetComplexity<CExprOpLogicalAnd>(*this, m_Operands); }

void CExprOpLogicalXor::GetDeclaration(CTextOutput& out, bool canonical) const
{
    // The text must be a literal: GetOperatorDeclaration is not redefined in this class, so a call
    // to it would reach the AND level's version and print AND.
    L::GetDeclaration<CExprOpLogicalAnd>(*this, m_Operands, out, canonical,
                               [](auto const& e) { return "XOR"; });
}

bool CExprOpLogicalXor::GetConstantValue(CErrorLog& log, CValue& value) const
{
    return L::GetConstantValue<CExprOpLogicalAnd>(*this, m_Operands, log, value,
                               [](auto const&, CValue& left, CErrorLog& errors, CErrorLocationTextRange const& where,
                                   CValue& right) -> bool { return left.LogicalXor(errors, where, right); });
}

void CExprOpLogicalXor::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                       CVMInstructionList& list) const
{
    // BINARY_XOR is fixed for the same reason; the inherited GetOperatorCode knows only = and <>.
    L::GenerateOpCodes<CExprOpLogicalAnd>(*this, m_Operands, options, builtInArgument, list,
                                [](auto const&) -> unsigned char { return CValue::BINARY_XOR; });
}

// Redeclared although the test equals that of the AND level, so the operand rule of XOR can be
// changed without touching AND.
bool CExprOpLogicalXor::TypeIsValidAsOperand(CTypeBase const* type) const { return L::IsIntOrBit(type); }

bool CExprOpLogicalXor::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // The second parameter, the list entry, goes unused because there is no operator to tell
    // apart; left and right operands share the predicate.
    auto const valid = [this](CTypeBase const* operand, auto const&) { return TypeIsValidAsOperand(operand); };
    return L::CheckStrictLevel<CExprOpLogicalAnd>(*this, m_Operands, context, expected, type, valid, valid,
                                                  [](auto const&) { return "XOR"; });
}
