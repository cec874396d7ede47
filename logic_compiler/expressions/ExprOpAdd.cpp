/*
 * Implements the additive level, whose operands are multiplicative expressions joined by + or -.
 * Parsing turns each operator token into an AddOperator stored beside its right operand, and
 * folding, code generation and printing later choose by that code. Type checking is written out
 * here instead of using a shared level check, because what may stand on the right depends on the
 * operator and on the type reached so far, and because subtracting two date values changes the
 * result type.
 */
#include "ExprOpAdd.h"

#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"
#include "detail/ExprLevelSupport.h"

namespace L = ExprLevelSupport;

CExprOpAdd::~CExprOpAdd() { Clear(); }

void CExprOpAdd::Clear() { L::ClearOperands(m_Operands); }

bool CExprOpAdd::Parse(CLogicParseContextEx& context)
{
    // The conditional may treat everything but + as OpSub because the predicate lets only the two
    // tokens through. For 10 - 4 + 3 the base part is 10 and the entries are {4, OpSub} and {3,
    // OpAdd}.
    return L::ParseLevel<CExprOpMultiply>(
        context, *this, m_Operands, [](int type) { return type == '+' || type == '-'; },
        [this](CExprOpMultiply* node, CLogicToken const& op) { m_Operands.push_back({node, op.Type() == '+' ? OpAdd : OpSub}); });
}

void CExprOpAdd::SetPrimary(CExprPrimary* primary)
{
    L::SetPrimary<CExprOpMultiply>(*this, m_Operands, primary);
}

void CExprOpAdd::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    L::EnumerateDirectlyLocatedVariables<CExprOpMultiply>(*this, m_Operands, list);
}

unsigned CExprOpAdd::GetCodeGenerationCapabilities() const
{
    return L::GetCodeGenerationCapabilities<CExprOpMultiply>(*this, m_Operands);
}

bool CExprOpAdd::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    return L::GetReference<CExprOpMultiply>(*this, m_Operands, ref, notCount, isAddress);
}

unsigned CExprOpAdd::GetComplexity() const { return L::GetComplexity<CExprOpMultiply>(*this, m_Operands); }

void CExprOpAdd::GetDeclaration(CTextOutput& out, bool canonical) const
{
    L::GetDeclaration<CExprOpMultiply>(*this, m_Operands, out, canonical,
                               [](auto const& e) { return GetOperatorDeclaration(e.m_Operator); });
}

bool CExprOpAdd::GetConstantValue(CErrorLog& log, CValue& value) const
{
    auto const combine = [](MultiplyExpr const& e, CValue& left, CErrorLog& errors,
                            CErrorLocationTextRange const& where, CValue& right) {
        // left carries the result so far into the next entry, so order matters: 10 - 4 + 3 goes
        // through 6 to 9, not to 10 - 7 = 3.
        return e.m_Operator == OpAdd ? left.Add(errors, where, right) : left.Sub(errors, where, right);
    };
    return L::GetConstantValue<CExprOpMultiply>(*this, m_Operands, log, value, combine);
}

void CExprOpAdd::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                CVMInstructionList& list) const
{
    L::GenerateOpCodes<CExprOpMultiply>(*this, m_Operands, options, builtInArgument, list,
                                [](MultiplyExpr const& e) -> unsigned char {
                                         return e.m_Operator == OpAdd ? CValue::BINARY_ADD : CValue::BINARY_SUB;
                                     });
}
char const* CExprOpAdd::GetOperatorDeclaration(AddOperator op) { return op == OpAdd ? "+" : "-"; }

bool CExprOpAdd::TypeIsValidAsLeftOperand(CTypeBase const* type, AddOperator) const
{
    return type->IsTypeOf(ET_ANY_MAGNITUDE) || type->IsTypeOf(ET_ANY_BIT) || type->IsTypeOf(ET_ANY_DATE);
}

bool CExprOpAdd::TypeIsValidAsRightOperand(CTypeBase const* left, CTypeBase const* right, AddOperator op) const
{
    // Magnitudes and bit types mix freely on both sides, whatever the operator. What passes this
    // point is taken to have a date type on the left.
    if (left->IsTypeOf(ET_ANY_MAGNITUDE) || left->IsTypeOf(ET_ANY_BIT))
        return right->IsTypeOf(ET_ANY_MAGNITUDE) || right->IsTypeOf(ET_ANY_BIT);
    ElementaryType const r = right->GetElementaryType();
    // Only the right type is looked at for +, so the left must already have passed
    // TypeIsValidAsLeftOperand. TIME_OF_DAY + TIME is accepted, TIME_OF_DAY + TIME_OF_DAY is not.
    if (op == OpAdd)
        return r == ET_TIME;
    // Subtraction takes either a duration or a value of the left's own kind, except that DATE
    // takes only another DATE.
    switch (left->GetElementaryType()) {
    case ET_DATE: return r == ET_DATE;
    case ET_DATE_AND_TIME: return r == ET_TIME || r == ET_DATE_AND_TIME;
    case ET_TIME_OF_DAY: return r == ET_TIME || r == ET_TIME_OF_DAY;
    default: return false;
    }
}

// Walks the operands from left to right with type as the running result, which is the left operand
// of the next entry. Without further operands the level is transparent and the first operand's
// type stands.
bool CExprOpAdd::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    bool ok = L::CheckFirst<CExprOpMultiply>(*this, m_Operands, context, expected, type);
    if (m_Operands.empty())
        return ok;
    // Only the first operand needs this test, since every later left side is a result computed by
    // the loop. The qualified GetLocation limits the error to the base part; this level's own
    // would cover the whole sum.
    if (ok && !TypeIsValidAsLeftOperand(type, m_Operands.front().m_Operator)) {
        context.LogError(CExprOpMultiply::GetLocation(), g_LogicCompilerModule, LC_MSG_LEFT_OPERAND_TYPE,
                         GetOperatorDeclaration(m_Operands.front().m_Operator), L::TypeName(type).c_str());
        ok = false;
    }
    for (auto& e : m_Operands) {
        CTypeBase const* operand = nullptr;
        // The call stands left of && so that each operand is still checked, and can report its own
        // errors, after an earlier failure. Once ok is false, type is no longer reliable and the
        // combination tests are skipped.
        ok = e.m_pNode->SemanticCheck(context, ET_UNDEFINED, operand) && ok;
        if (!ok)
            continue;
        if (!TypeIsValidAsRightOperand(type, operand, e.m_Operator)) {
            // With a date on the left, the right type is wrong only in relation to it, so this
            // message names both types.
            if (type->IsTypeOf(ET_ANY_DATE))
                context.LogError(e.m_pNode->GetLocation(), g_LogicCompilerModule, LC_MSG_RIGHT_OPERAND_WITH_LEFT,
                                 GetOperatorDeclaration(e.m_Operator), L::TypeName(operand).c_str(), L::TypeName(type).c_str());
            else
                context.LogError(e.m_pNode->GetLocation(), g_LogicCompilerModule, LC_MSG_RIGHT_OPERAND_TYPE,
                                 GetOperatorDeclaration(e.m_Operator), L::TypeName(operand).c_str());
            ok = false;
        } else if (e.m_Operator == OpSub && type->IsTypeOf(ET_ANY_DATE) && operand->IsTypeOf(ET_ANY_DATE)) {
            // The difference of two date values is a duration, and the next operand is tested
            // against that. In dt1 - dt2 - dt3, with all three DATE_AND_TIME, the left side
            // becomes TIME after the first step, so dt3 is refused.
            type = CBuiltInTypes::GetElementaryType(ET_TIME);
        } else {
            type = L::Widen(type, operand);
        }
    }
    return ok;
}

