/*
 * Implements the level for *, / and MOD, whose operands are nodes of the power level. Parse turns
 * each operator token into a MultOperator code stored beside its right operand, and the later
 * passes work from that code and not from the token. Folding, printing, type checking and code
 * generation are left to the shared level templates, with lambdas that choose by the code. Unlike
 * the logical levels, the type rule differs between left and right operands and between operators.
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

namespace L = ExprLevelSupport;

CExprOpMultiply::~CExprOpMultiply() { Clear(); }

void CExprOpMultiply::Clear() { L::ClearOperands(m_Operands); }

bool CExprOpMultiply::Parse(CLogicParseContextEx& context)
{
    // The final branch can stand for MOD because the predicate above lets in no fourth token; a
    // new operator needs a case here and in each later choice by code. For a * b MOD c the list is
    // b with OpMul, then c with OpMod.
    return L::ParseLevel<CExprOpPower>(
        context, *this, m_Operands, [](int type) { return type == '*' || type == '/' || type == LogicKeyword_MOD; },
        [this](CExprOpPower* node, CLogicToken const& op) { m_Operands.push_back({node, op.Type() == '*' ? OpMul : op.Type() == '/' ? OpDiv : OpMod}); });
}

void CExprOpMultiply::SetPrimary(CExprPrimary* primary)
{
    L::SetPrimary<CExprOpPower>(*this, m_Operands, primary);
}

void CExprOpMultiply::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    L::EnumerateDirectlyLocatedVariables<CExprOpPower>(*this, m_Operands, list);
}

unsigned CExprOpMultiply::GetCodeGenerationCapabilities() const
{
    return L::GetCodeGenerationCapabilities<CExprOpPower>(*this, m_Operands);
}

bool CExprOpMultiply::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return L::GetReference<CExprOpPower>(*this, m_Operands, ref, notCount, isAddress);
}

unsigned CExprOpMultiply::GetComplexity() const { return L::GetComplexity<CExprOpPower>(*this, m_Operands); }

void CExprOpMultiply::GetDeclaration(CTextOutput& out, bool canonical) const
{
    L::GetDeclaration<CExprOpPower>(*this, m_Operands, out, canonical,
                               [](auto const& e) { return GetOperatorDeclaration(e.m_Operator); });
}

bool CExprOpMultiply::GetConstantValue(CErrorLog& log, CValue& value) const
{
    auto const combine = [](PowerExpr const& e, CValue& left, CErrorLog& errors, CErrorLocationTextRange const& where,
                            CValue& right) {
        switch (e.m_Operator) {
        case OpMul: return left.Mul(errors, where, right);
        case OpDiv: return left.Div(errors, where, right);
        // OpMod lands here, and the default also gives the lambda a return on every path.
        default: return left.Mod(errors, where, right);
        }
    };
    return L::GetConstantValue<CExprOpPower>(*this, m_Operands, log, value, combine);
}

void CExprOpMultiply::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                     CVMInstructionList& list) const
{
    L::GenerateOpCodes<CExprOpPower>(*this, m_Operands, options, builtInArgument, list,
                                [](PowerExpr const& e) -> unsigned char {
                                         return e.m_Operator == OpMul   ? CValue::BINARY_MUL
                                                : e.m_Operator == OpDiv ? CValue::BINARY_DIV
                                                                        : CValue::BINARY_MOD;
                                     });
}

char const* CExprOpMultiply::GetOperatorDeclaration(MultOperator op)
{
    return op == OpMul ? "*" : op == OpDiv ? "/" : "MOD";
}

// The left side may be any magnitude for * and /, which in IEC 61131-3 takes in durations as well
// as numbers. The type must not be null, as it is dereferenced at once.
bool CExprOpMultiply::TypeIsValidAsLeftOperand(CTypeBase const* type, MultOperator op) const
{
    return op == OpMod ? type->IsTypeOf(ET_ANY_INT) : type->IsTypeOf(ET_ANY_MAGNITUDE);
}

// Narrower than the left rule for * and /: the right operand must be a plain number. So TIME * INT
// passes, while INT * TIME fails on its right operand. MOD wants integers on both sides.
bool CExprOpMultiply::TypeIsValidAsRightOperand(CTypeBase const* type, MultOperator op) const
{
    return op == OpMod ? type->IsTypeOf(ET_ANY_INT) : type->IsTypeOf(ET_ANY_NUM);
}

bool CExprOpMultiply::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // Both predicates get the entry of the right operand, as that is where the operator between
    // the two sides is stored.
    return L::CheckStrictLevel<CExprOpPower>(
        *this, m_Operands, context, expected, type,
        [this](CTypeBase const* left, PowerExpr const& e) { return TypeIsValidAsLeftOperand(left, e.m_Operator); },
        [this](CTypeBase const* right, PowerExpr const& e) { return TypeIsValidAsRightOperand(right, e.m_Operator); },
        [](PowerExpr const& e) { return GetOperatorDeclaration(e.m_Operator); });
}
