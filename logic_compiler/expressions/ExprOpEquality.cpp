/*
 * Implements the = and <> level of the expression tree by handing each task to shared level
 * templates, with the node itself as first operand and m_Operands as the further ones. The code
 * here supplies what differs at this level: which tokens continue it, how an operator prints,
 * folds and compiles, and which types may meet. Parse records each operator's token type, and
 * folding, printing, type checking and code generation all read it back. Folding, complexity, code
 * generation and the type check use the chain variants of the templates.
 */
#include "ExprOpEquality.h"

#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"
#include "detail/ExprLevelSupport.h"

namespace L = ExprLevelSupport;

// m_Operands here is this level's own list, which hides the base class's member of the same name;
// the base part is destroyed after this body by its own destructor.
CExprOpEquality::~CExprOpEquality() { Clear(); }

void CExprOpEquality::Clear() { L::ClearOperands(m_Operands); }

bool CExprOpEquality::Parse(CLogicParseContextEx& context)
{
    // Only these two token types get into the list, which lets the later tests take anything other
    // than '=' as <>. For a = b <> c the list holds b with '=' and c with ParseTokenNotEqual,
    // while a is the base part.
    return L::ParseLevel<CExprOpComparison>(
        context, *this, m_Operands, [](int type) { return type == '=' || type == ParseTokenNotEqual; },
        [this](CExprOpComparison* node, CLogicToken const& op) { m_Operands.push_back({node, op.Type(), op.Location()}); });
}

void CExprOpEquality::SetPrimary(CExprPrimary* primary)
{
    L::SetPrimary<CExprOpComparison>(*this, m_Operands, primary);
}

void CExprOpEquality::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    L::EnumerateDirectlyLocatedVariables<CExprOpComparison>(*this, m_Operands, list);
}

unsigned CExprOpEquality::GetCodeGenerationCapabilities() const
{
    return L::GetCodeGenerationCapabilities<CExprOpComparison>(*this, m_Operands);
}

bool CExprOpEquality::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return L::GetReference<CExprOpComparison>(*this, m_Operands, ref, notCount, isAddress);
}

unsigned CExprOpEquality::GetComplexity() const { return L::GetChainComplexity<CExprOpComparison>(*this, m_Operands); }

void CExprOpEquality::GetDeclaration(CTextOutput& out, bool canonical) const
{
    L::GetDeclaration<CExprOpComparison>(*this, m_Operands, out, canonical,
                               [](auto const& e) { return GetOperatorDeclaration(e.m_Operator); });
}

bool CExprOpEquality::GetConstantValue(CErrorLog& log, CValue& value) const
{
    // The operator comes from the right-hand entry, so in a = b <> c the second step uses NE
    // because c carries it.
    auto const compare = [](ComparisonExpr const& e, CValue& left, CErrorLog& errors,
                            CErrorLocationTextRange const& where, CValue& right) {
        return e.m_Operator == '=' ? left.EQ(errors, where, right) : left.NE(errors, where, right);
    };
    return L::GetChainConstantValue<CExprOpComparison>(*this, m_Operands, log, value, compare);
}

void CExprOpEquality::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                     CVMInstructionList& list) const
{
    L::GenerateChainOpCodes<CExprOpComparison>(*this, m_Operands, options, builtInArgument, list,
                                [](auto const& e) -> unsigned char { return GetOperatorCode(e.m_Operator); });
}

char const* CExprOpEquality::GetOperatorDeclaration(int tokenType) { return tokenType == '=' ? "=" : "<>"; }

// Splits on '=' just as GetOperatorDeclaration and the folding lambda do; the three must change
// together, or printed text, folded value and generated code would disagree.
unsigned char CExprOpEquality::GetOperatorCode(int tokenType)
{
    return tokenType == '=' ? CValue::BINARY_EQ : CValue::BINARY_NE;
}

bool CExprOpEquality::AreTypesCompatible(CTypeBase const* left, CTypeBase const* right)
{
    return L::AreComparable(left, right);
}

bool CExprOpEquality::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // The type rule looks at the pair of operand types, not at each operand alone as the AND and
    // XOR levels do.
    return L::CheckChainLevel<CExprOpComparison>(*this, m_Operands, context, expected, type, &AreTypesCompatible,
                                                 [](auto const& e) { return GetOperatorDeclaration(e.m_Operator); });
}
