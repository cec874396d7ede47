/*
 * Handles one optional prefix operator in front of an operand and passes the rest of the work to
 * m_Operand. Parse decides whether the operator stays here or moves into the operand. After that,
 * m_UnaryOperator steers type checking, constant folding, code generation and printing, and 0
 * makes the node a plain pass-through. The kept source range exists to let GetLocation cover the
 * operator as well as the operand.
 */
#include "ExprOpUnary.h"

#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeBase.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"

bool CExprOpUnary::Parse(CLogicParseContextEx& context)
{
    m_UnaryOperator = 0;
    int const type = context.PeekTokenType();
    // Without a prefix the token is only peeked at, so the operand still finds it as its first
    // token.
    if (type != '-' && type != '+' && type != LogicKeyword_NOT) {
        m_pOperatorRange.reset();
        return m_Operand.Parse(context);
    }
    CLogicToken op;
    context.GetToken(op);
    m_UnaryOperator = type;
    m_pOperatorRange = std::make_unique<OperatorRange>(op.Location());
    if (!m_Operand.Parse(context))
        return false;
    // An operand that takes the sign into itself must not have it applied again. For -5 the
    // literal's text becomes "-5" and the operator here is cleared, so GetConstantValue does not
    // negate a second time.
    if (m_Operand.PropagateUnaryOperator(op))
        m_UnaryOperator = 0;
    // The range began as the operator's alone and can be extended only now that the operand's end
    // is known.
    if (m_UnaryOperator != 0)
        m_pOperatorRange->m_Range.SetEnd(m_Operand.GetLocation().GetEnd());
    else
        m_pOperatorRange.reset();
    return true;
}

void CExprOpUnary::SetPrimary(CExprPrimary* primary)
{
    m_Operand.SetPrimary(primary);
    m_pOperatorRange.reset();
}

void CExprOpUnary::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_Operand.EnumerateDirectlyLocatedVariables(list);
}

bool CExprOpUnary::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    if (!m_Operand.SemanticCheck(context, expected, type))
        return false;
    if (m_UnaryOperator == 0)
        return true;
    bool const isNot = m_UnaryOperator == LogicKeyword_NOT;
    // The operand's type is also the result type, so type is left as the operand set it. NOT needs
    // a bit type, the signs a magnitude type; a null type is refused too.
    if (type == nullptr || !type->IsTypeOf(isNot ? ET_ANY_BIT : ET_ANY_MAGNITUDE)) {
        char const* text = isNot ? "NOT" : m_UnaryOperator == '-' ? "-" : "+";
        context.LogError(m_Operand.GetLocation(), g_LogicCompilerModule, LC_MSG_UNARY_OPERATOR_TYPE, text,
                         type != nullptr ? type->GetAbbreviatedTypeName().c_str() : "");
        return false;
    }
    return true;
}

bool CExprOpUnary::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (!m_Operand.GetConstantValue(log, value))
        return false;
    if (m_UnaryOperator == '-')
        return value.Negate(log, GetLocation());
    if (m_UnaryOperator == LogicKeyword_NOT)
        return value.Not(log, GetLocation());
    return true;
}

void CExprOpUnary::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                  CVMInstructionList& list) const
{
    // The operand's code comes first because the unary instruction works on the value it leaves. A
    // prefix + adds no instruction, which is why GetComplexity does not count it either.
    m_Operand.GenerateOpCodes(options, builtInArgument, list);
    if (m_UnaryOperator == '-')
        list.AddOpCode(OP_UNARY, CValue::UNARY_NEGATE);
    else if (m_UnaryOperator == LogicKeyword_NOT)
        list.AddOpCode(OP_UNARY, CValue::UNARY_NOT);
}

unsigned CExprOpUnary::GetComplexity() const
{
    return m_Operand.GetComplexity() + (m_UnaryOperator == '-' || m_UnaryOperator == LogicKeyword_NOT ? 1 : 0);
}

unsigned CExprOpUnary::GetCodeGenerationCapabilities() const
{
    // The result of an operator is a computed value, so it can only be loaded, even where the
    // operand alone could do more.
    return m_UnaryOperator != 0 ? static_cast<unsigned>(CapabilityGetValue) : m_Operand.GetCodeGenerationCapabilities();
}

void CExprOpUnary::GetDeclaration(CTextOutput& out, bool canonical) const
{
    if (m_UnaryOperator == '-')
        out.Print("-");
    else if (m_UnaryOperator == LogicKeyword_NOT)
        out.Print("NOT ");
    else if (m_UnaryOperator == '+' && !canonical)
        out.Print("+");
    m_Operand.GetDeclaration(out, canonical);
}

bool CExprOpUnary::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    // A signed operand is no longer a bare reference, while NOT is only counted, so the caller
    // must apply notCount itself.
    if (m_UnaryOperator == '+' || m_UnaryOperator == '-')
        return false;
    if (m_UnaryOperator == LogicKeyword_NOT)
        ++notCount;
    return m_Operand.GetReference(ref, notCount, isAddress);
}
