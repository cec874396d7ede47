/*
 * Implements the ordering comparisons >, <, >= and <= over additive operands. An entry keeps the
 * operator as its raw token type, and folding, printing and code generation each switch on that
 * value. Complexity, folding, code generation and type checking go through the chain variants of
 * the shared helpers, while the remaining operations use the same plain helpers as the additive
 * level.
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

namespace L = ExprLevelSupport;

CExprOpComparison::~CExprOpComparison() { Clear(); }

void CExprOpComparison::Clear() { L::ClearOperands(m_Operands); }

bool CExprOpComparison::Parse(CLogicParseContextEx& context)
{
    // These four tokens are the only ones that reach an entry, and the switches below depend on
    // it: their default branch stands for <=. An operator added here needs a case in each of them,
    // or it would be folded, printed and compiled as <=. In a + 1 > b the additive base part takes
    // a + 1 whole, and the single entry is b with '>'.
    return L::ParseLevel<CExprOpAdd>(
        context, *this, m_Operands, [](int type) { return type == '>' || type == '<' || type == ParseTokenGreaterEqual || type == ParseTokenLessEqual; },
        [this](CExprOpAdd* node, CLogicToken const& op) { m_Operands.push_back({node, op.Type(), op.Location()}); });
}

void CExprOpComparison::SetPrimary(CExprPrimary* primary)
{
    L::SetPrimary<CExprOpAdd>(*this, m_Operands, primary);
}

void CExprOpComparison::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    L::EnumerateDirectlyLocatedVariables<CExprOpAdd>(*this, m_Operands, list);
}

unsigned CExprOpComparison::GetCodeGenerationCapabilities() const
{
    return L::GetCodeGenerationCapabilities<CExprOpAdd>(*this, m_Operands);
}

bool CExprOpComparison::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return L::GetReference<CExprOpAdd>(*this, m_Operands, ref, notCount, isAddress);
}

unsigned CExprOpComparison::GetComplexity() const { return L::GetChainComplexity<CExprOpAdd>(*this, m_Operands); }

void CExprOpComparison::GetDeclaration(CTextOutput& out, bool canonical) const
{
    L::GetDeclaration<CExprOpAdd>(*this, m_Operands, out, canonical,
                               [](auto const& e) { return GetOperatorDeclaration(e.m_Operator); });
}

bool CExprOpComparison::GetConstantValue(CErrorLog& log, CValue& value) const
{
    auto const compare = [](AddExpr const& e, CValue& left, CErrorLog& errors, CErrorLocationTextRange const& where,
                            CValue& right) {
        // The value so far is the left side and the entry's operand the right, so 3 >= 3 calls GE
        // on the left 3 and gives true, where GT would give false.
        switch (e.m_Operator) {
        case '>': return left.GT(errors, where, right);
        case '<': return left.LT(errors, where, right);
        case ParseTokenGreaterEqual: return left.GE(errors, where, right);
        default: return left.LE(errors, where, right);
        }
    };
    // The chain helper calls compare with each entry's own operator, so one level can hold
    // different comparisons.
    return L::GetChainConstantValue<CExprOpAdd>(*this, m_Operands, log, value, compare);
}

void CExprOpComparison::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                       CVMInstructionList& list) const
{
    L::GenerateChainOpCodes<CExprOpAdd>(*this, m_Operands, options, builtInArgument, list,
                                [](auto const& e) -> unsigned char { return GetOperatorCode(e.m_Operator); });
}

char const* CExprOpComparison::GetOperatorDeclaration(int tokenType)
{
    switch (tokenType) {
    case '>': return ">";
    case '<': return "<";
    case ParseTokenGreaterEqual: return ">=";
    default: return "<=";
    }
}

// Must agree with the folding switch above for each token; otherwise a comparison would give one
// result when folded and another when executed.
unsigned char CExprOpComparison::GetOperatorCode(int tokenType)
{
    switch (tokenType) {
    case '>': return CValue::BINARY_GT;
    case '<': return CValue::BINARY_LT;
    case ParseTokenGreaterEqual: return CValue::BINARY_GE;
    default: return CValue::BINARY_LE;
    }
}

// Takes no operator, so the four comparisons share one rule: a pair of types that can be compared
// with < can also be compared with >=.
bool CExprOpComparison::AreTypesCompatible(CTypeBase const* left, CTypeBase const* right)
{
    return L::AreComparable(left, right);
}

bool CExprOpComparison::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // AreTypesCompatible is passed as a plain function pointer, which works only while it stays
    // static. The second callback supplies the operator's text from the entry.
    return L::CheckChainLevel<CExprOpAdd>(*this, m_Operands, context, expected, type, &AreTypesCompatible,
                                          [](auto const& e) { return GetOperatorDeclaration(e.m_Operator); });
}
