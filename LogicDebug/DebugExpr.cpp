// The expression with its sign or NOT: parsing, text, comparison, record
// and evaluation.
#include "DebugExpr.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DebugEvaluationContext.h"
#include "DebugExprPrimaryLiteral.h"
#include "DebugExprPrimaryVariableRef.h"
#include "DebugMemoryRef.h"
#include "DebugType.h"
#include "DebugTypeEnumerated.h"
#include "ErrorLog.h"
#include "LogicParseContext.h"
#include "TextOutput.h"
#include "VMErrorLocation.h"
#include "Value.h"
#include "detail/DebugExprTokens.h"
#include "detail/DebugNesting.h"

namespace {

// Filters the operator code a record supplies, so a loaded expression holds one of the four codes
// that Format and GetValue distinguish.
bool IsUnaryOperator(int code)
{
    return code == CDebugExprOpUnary::OpNone || code == CDebugExprOpUnary::OpPlus ||
           code == CDebugExprOpUnary::OpMinus || code == CDebugExprOpUnary::OpNot;
}

// A literal or a variable reference with its operators; null after logging.
CDebugExprPrimary* ParsePrimary(CLogicParseContext& context)
{
    CLogicToken token;
    NextExpressionToken(context, token);
    if (token.IsLiteral()) {
        auto* literal = new CDebugExprPrimaryLiteral;
        if (literal->ParseLiteralToken(context, token))
            return literal;
        delete literal;
        return nullptr;
    }
    if (token.IsAnyIdentifier()) {
        auto* variable = new CDebugExprPrimaryVariableRef(token);
        // ParseVarRef reads the operators that follow the name. If one fails, deleting the
        // variable discards the whole reference, so no partial primary reaches the caller.
        if (variable->ParseVarRef(context))
            return variable;
        delete variable;
        return nullptr;
    }
    context.LogUnexpectedTokenError(token, "Expression");
    context.ReplaceToken(std::move(token));
    return nullptr;
}

} // namespace

CDebugExprOpUnary::~CDebugExprOpUnary() { delete m_pPrimary; }

// Reads one token ahead. An operator is consumed and stored, and any other token goes back for
// ParsePrimary. In -Motor.Speed the minus (45) becomes m_Operator and Motor starts the primary. At
// most one operator is taken here.
CDebugExpr* CDebugExpr::ParseNewExpr(CLogicParseContext& context)
{
    // Lives for the whole call because an index is itself an expression: A[B[1]] enters this
    // function for A, for B and for 1, each inside the one before.
    DebugNesting const nesting;
    CLogicToken token;
    int const type = NextExpressionToken(context, token);
    if (nesting.TooDeep()) {
        context.LogSyntaxError(token);
        context.ReplaceToken(std::move(token));
        return nullptr;
    }
    auto* expr = new CDebugExpr;
    if (type == CDebugExprOpUnary::OpMinus || type == CDebugExprOpUnary::OpPlus || type == CDebugExprOpUnary::OpNot)
        expr->m_Unary.m_Operator = type;
    else
        context.ReplaceToken(std::move(token));
    expr->m_Unary.m_pPrimary = ParsePrimary(context);
    if (expr->m_Unary.m_pPrimary == nullptr) {
        // Gives up the only reference, which deletes the expression. Its destructor copes with the
        // null primary.
        expr->Release();
        return nullptr;
    }
    return expr;
}

// Reads what SaveDebugExpr writes: the operator, the kind of the primary, then the primary's own
// body. The kind has to come first because it selects the object that reads the body.
CDebugExpr* CDebugExpr::LoadNewExpr(unsigned short version, CBinaryInput& in)
{
    DebugNesting const nesting;
    if (nesting.TooDeep())
        return nullptr;
    int code = 0;
    unsigned char kind = 0;
    in >> code >> kind;
    if (!IsUnaryOperator(code))
        return nullptr;
    auto* expr = new CDebugExpr;
    expr->m_Unary.m_Operator = code;
    expr->m_Unary.m_pPrimary = CDebugExprPrimary::CreatePrimaryFromType(kind);
    try {
        if (expr->m_Unary.m_pPrimary != nullptr && expr->m_Unary.m_pPrimary->LoadDebugExpr(version, in))
            return expr;
    } catch (...) {
        // A short stream throws out of the load, so the reference is released before the exception
        // passes on. Otherwise the expression and its primary would leak.
        expr->Release();
        throw;
    }
    expr->Release();
    return nullptr;
}

// The count starts at 1 for the creator, so a Release without any AddRef deletes the expression
// and, through m_Unary, its primary. The pointer must not be used afterwards.
void CDebugExpr::Release()
{
    if (--m_RefCount == 0)
        delete this;
}

void CDebugExpr::Format(CTextOutput& out) const
{
    switch (m_Unary.m_Operator) {
    case CDebugExprOpUnary::OpMinus:
        out.Print("-");
        break;
    case CDebugExprOpUnary::OpPlus:
        out.Print("+");
        break;
    case CDebugExprOpUnary::OpNot:
        out.Print("NOT ");
        break;
    default:
        break;
    }
    // The primary needs no null check, since ParseNewExpr and LoadNewExpr return an expression
    // only once it has one.
    m_Unary.m_pPrimary->Format(out);
}

// Compares structure, not meaning: +X and X differ here although GetValue gives the same result
// for both.
bool CDebugExpr::Compare(CDebugExpr const* other) const
{
    return other != nullptr && m_Unary.m_Operator == other->m_Unary.m_Operator &&
           m_Unary.m_pPrimary->Compare(other->m_Unary.m_pPrimary);
}

void CDebugExpr::SaveDebugExpr(unsigned short version, CBinaryOutput& out) const
{
    out << m_Unary.m_Operator << m_Unary.m_pPrimary->GetType();
    m_Unary.m_pPrimary->SaveDebugExpr(version, out);
}

bool CDebugExpr::IsPlainVariable() const
{
    // Plus leaves the value as it is, so the variable behind it can still be typed, located and
    // written. Minus and NOT produce a new value that has no place in memory.
    return m_Unary.m_Operator == CDebugExprOpUnary::OpNone || m_Unary.m_Operator == CDebugExprOpUnary::OpPlus;
}

bool CDebugExpr::GetValue(CDebugEvaluationContext& context, CValue& value, CErrorLog& log) const
{
    if (!m_Unary.m_pPrimary->GetValue(context, value, log))
        return false;
    // The operator is applied to the fetched copy, not to the variable: with Count at 5, -Count
    // yields -5 and Count stays 5.
    VMErrorLocation const where;
    if (m_Unary.m_Operator == CDebugExprOpUnary::OpMinus)
        return value.Negate(log, where);
    if (m_Unary.m_Operator == CDebugExprOpUnary::OpNot)
        return value.Not(log, where);
    return true;
}

bool CDebugExpr::SetValue(CDebugEvaluationContext& context, CValue const& value, CErrorLog& log) const
{
    return IsPlainVariable() && m_Unary.m_pPrimary->SetValue(context, value, log);
}

CDebugType const* CDebugExpr::GetVariableType(CDebugEvaluationContext& context, CErrorLog& log) const
{
    return IsPlainVariable() ? m_Unary.m_pPrimary->GetVariableType(context, log) : nullptr;
}

bool CDebugExpr::GetVariableAddress(CDebugEvaluationContext& context, CDebugMemoryRef& reference,
                                    CErrorLog& log) const
{
    return IsPlainVariable() && m_Unary.m_pPrimary->GetVariableAddress(context, reference, log);
}

bool CDebugExpr::GetValueAsDisplayString(CDebugEvaluationContext& context, CTextOutput& out,
                                         CDebugType const*& type, bool& expandable, CErrorLog& log) const
{
    CValue value;
    if (!GetValue(context, value, log))
        return false;
    // The type is null for a literal and under minus or NOT. Those are therefore never expandable
    // and print from the value alone.
    type = GetVariableType(context, log);
    expandable = type != nullptr && type->IsExpandable();
    // The value alone does not select the name, so an enumeration is printed by its type from the
    // variable's memory. GetTargetType is used so that the test applies to the underlying type.
    if (type != nullptr && dynamic_cast<CDebugTypeEnumerated const*>(type->GetTargetType()) != nullptr) {
        CDebugMemoryRef reference;
        if (GetVariableAddress(context, reference, log))
            type->PrintValue(context.GetTimeZone(), context.GetPrintCompositeMembersAsDeclaration(), reference, out);
    } else if (context.GetPrintCompositeMembersAsDeclaration()) {
        value.GetDeclaration(out);
    } else {
        value.GetAsLiteral(out);
    }
    return true;
}
