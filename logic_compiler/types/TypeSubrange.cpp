/*
 * Parses, checks and prints an integer subrange such as INT(0..100), a type that keeps its base
 * type's storage and adds two constant bounds. Parse builds the object from two bound expressions,
 * and SemanticCheckType later evaluates them into m_Lower and m_Upper and sets m_bValid. Both
 * bounds are zero until then, so IsSameType and the range test of an initial value need that check
 * to have run first.
 */
#include "TypeSubrange.h"

#include <utility>

#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeSubrangeInitialValue.h"
#include "ValueType.h"

CTypeSubrange::CTypeSubrange(CTypeBase const* base, CErrorLocationTextRange const& where, CExpr* lower, CExpr* upper)
    : m_pBase(base), m_Location(where), m_pLowerExpr(lower), m_pUpperExpr(upper)
{
}

CTypeSubrange::~CTypeSubrange()
{
    // The bound expressions are owned here; the base type is not and must outlive the subrange.
    delete m_pLowerExpr;
    delete m_pUpperExpr;
}

CTypeSubrange* CTypeSubrange::Parse(CLogicParseContextEx& context, CLogicToken const& openParenthesis,
                                    CTypeBase const* base)
{
    CExpr* lower = CExpr::ParseNewExpr(context);
    CExpr* upper = nullptr;
    CLogicToken token;
    bool ok = lower != nullptr;
    if (ok) {
        context.GetToken(token);
        if (token.Type() != ParseTokenRange) {
            context.LogUnexpectedTokenError(token, "..");
            ok = false;
        }
    }
    if (ok) {
        upper = CExpr::ParseNewExpr(context);
        ok = upper != nullptr;
        if (ok) {
            context.GetToken(token);
            if (token.Type() == ';') {
                context.LogMissingTokenBeforeError(token, ")");
                ok = false;
            } else if (token.Type() != ')') {
                context.LogUnexpectedTokenError(token, ")");
                ok = false;
            }
        }
    }
    if (ok)
        return new CTypeSubrange(base, CErrorLocationTextRange(openParenthesis.Location().GetStart(),
                                                               token.Location().GetEnd()),
                                 lower, upper);
    delete lower;
    delete upper;
    // Recovery: up to and including the next ")" or ";" (the token that failed
    // counts); after ")" on to just before the next ";", a ";" stays unread.
    if (token.Type() != ')' && token.Type() != ';' && token.Type() != ParseTokenEOF)
        token = context.SkipToToken(2, ')', ';');
    // For INT(1 x 5); the failing x leads to a skip to ")" and from there to just before ";", so
    // the caller still finds the end of the declaration to read.
    if (token.Type() == ')')
        context.SkipToBeforeLogicToken(';');
    else
        context.ReplaceToken(std::move(token));
    return nullptr;
}

bool CTypeSubrange::SemanticCheckType(CLogicSemanticContext& context)
{
    // Cleared first so that each early return below leaves the subrange marked as having no usable
    // bounds, even if an earlier check succeeded.
    m_bValid = false;
    if (!m_pBase->IsTypeOf(ET_ANY_INT)) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_SUBRANGE_NOT_INTEGER);
        return false;
    }
    CTypeBase const* type = nullptr;
    if (!m_pLowerExpr->SemanticCheck(context, ET_UNDEFINED, type))
        return false;
    if (!m_pUpperExpr->SemanticCheck(context, ET_UNDEFINED, type))
        return false;
    long long lower = 0, upper = 0;
    if (!m_pLowerExpr->GetConstantIntegerValue(context, LC_MSG_CONTEXT_RANGE_LOWER_BOUND, lower))
        return false;
    if (!m_pUpperExpr->GetConstantIntegerValue(context, LC_MSG_CONTEXT_RANGE_UPPER_BOUND, upper))
        return false;
    // The bounds may be written in either order: INT(100..0) is stored as 0 and 100, so later
    // range tests can count on m_Lower <= m_Upper.
    if (upper < lower)
        std::swap(lower, upper);
    m_Lower = lower;
    m_Upper = upper;
    CValueType const base(m_pBase->GetElementaryType());
    bool ok = true;
    if (!base.ValueInRange(lower)) {
        context.LogError(m_pLowerExpr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_SUBRANGE_LOWER_RANGE,
                         base.GetTypeName(false));
        ok = false;
    }
    if (!base.ValueInRange(upper)) {
        context.LogError(m_pUpperExpr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_SUBRANGE_UPPER_RANGE,
                         base.GetTypeName(false));
        ok = false;
    }
    m_bValid = ok;
    return ok;
}

void CTypeSubrange::GetDeclaration(CTextOutput& out, bool expand) const
{
    m_pBase->GetDeclaration(out, expand);
    out.Print("(");
    m_pLowerExpr->GetDeclaration(out, false);
    out.Print("..");
    m_pUpperExpr->GetDeclaration(out, false);
    out.Print(")");
}

// Returns null when the expression fails to parse, with the input moved to just before ";". The
// subrange passes itself along because its bounds are looked up only when the value is checked.
CTypeInitialValueBase* CTypeSubrange::ParseInitialValue(CLogicParseContextEx& context) const
{
    CExpr* expr = CExpr::ParseNewExpr(context);
    if (expr == nullptr) {
        context.SkipToBeforeLogicToken(';');
        return nullptr;
    }
    return new CTypeSubrangeInitialValue(GetElementaryType(), expr, this);
}

int CTypeSubrange::CanAssignFrom(CTypeBase const* source) const
{
    // Equal subranges are assignable outright; otherwise the base type decides about the source,
    // and the bounds of this type play no part.
    return IsSameType(source) ? TypeAssignable : m_pBase->CanAssignFrom(source);
}

bool CTypeSubrange::IsSameType(CTypeBase const* other) const
{
    auto const* target = other != nullptr ? dynamic_cast<CTypeSubrange const*>(other->GetTargetType()) : nullptr;
    // After their checks INT(0..10) and INT(10..0) match, while INT(0..10) and INT(0..11) do not.
    // Null or a type that is no subrange never matches.
    return target != nullptr && target->GetElementaryType() == GetElementaryType() && target->m_Lower == m_Lower &&
           target->m_Upper == m_Upper;
}
