/*
 * Parses an enable expression by recursive descent into a tree and evaluates that tree against a
 * property collection. The levels build on each other by inheritance: a comparison is a term plus
 * a chain of further terms, and an expression is a comparison plus a chain of further comparisons.
 * ParseChain serves both chains and hands back the token that ends one, so the level above can
 * read it. Parentheses lead from a term back to a whole expression. Evaluation and the search for
 * property names walk the finished tree without changing it, so parsing has to succeed first.
 */
#include "PropertyEnableExpr.h"

#include "ErrorLog.h"
#include "LogicParseContext.h"
#include "LogicToken.h"
#include "OutputLog.h"
#include "PropertyCollection.h"
#include "PropertyModelModule.h"
#include "TextInputZVString.h"

namespace {

// Token codes of the expression's operators (the lexer's codes).
constexpr int TokenEndOfText = ParseTokenEOF;
constexpr int TokenOpenParenthesis = '(';
constexpr int TokenCloseParenthesis = ')';
constexpr int TokenPlus = '+';
constexpr int TokenMinus = '-';
constexpr int TokenEqual = '=';
constexpr int TokenLess = '<';
constexpr int TokenGreater = '>';

// The value operator's comparison code of a comparison token, 0 for any other
// token.
unsigned char ComparisonCode(int token)
{
    switch (token) {
    case TokenEqual:
        return CValue::BINARY_EQ;
    case ParseTokenNotEqual:
        return CValue::BINARY_NE;
    case TokenGreater:
        return CValue::BINARY_GT;
    case ParseTokenGreaterEqual:
        return CValue::BINARY_GE;
    case TokenLess:
        return CValue::BINARY_LT;
    case ParseTokenLessEqual:
        return CValue::BINARY_LE;
    default:
        return 0;
    }
}

bool IsComparison(int token)
{
    // Relies on no BINARY_ code being 0, the value that stands for "not a comparison".
    return ComparisonCode(token) != 0;
}

bool IsAndOrOr(int token)
{
    return token == LogicKeyword_AND || token == LogicKeyword_OR;
}

// Reads (operator, part) pairs while the next token is one of the chain's
// operators and leaves the token that ends the chain.
template <typename Part>
bool ParseChain(CLogicParseContext& context, std::list<EnableExprOperatorAnd<Part>>& chain,
                bool (*isOperator)(int), bool (Part::*parsePart)(CLogicParseContext&))
{
    for (;;) {
        CLogicToken token;
        context.GetNextLogicTokenAfterWhitespace(token);
        if (!isOperator(token.Type())) {
            // The token belongs to a level further up. In "(a = 1)" the ")" ends the chain of
            // terms, is read again and ends the chain of comparisons, and is then consumed by
            // ParseTerm.
            context.ReplaceToken(std::move(token));
            return true;
        }
        // The pair is built in place because EnableExprCompare can be neither copied nor moved; a
        // vector would not compile here. It joins the chain before its part is parsed, so a failed
        // parse leaves an incomplete last pair and the expression must not be used.
        EnableExprOperatorAnd<Part>& next = chain.emplace_back();
        next.m_Operator = token.Type();
        next.m_Location = token.Location();
        if (!(next.m_Part.*parsePart)(context))
            return false;
    }
}

template <typename Part>
bool ChainReferencesProperty(std::list<EnableExprOperatorAnd<Part>> const& chain, std::string const& name)
{
    for (EnableExprOperatorAnd<Part> const& next : chain)
        if (next.m_Part.ReferencesProperty(name))
            return true;
    return false;
}

} // namespace

// --- Primaries --------------------------------------------------------------

EnableExprPrimary::~EnableExprPrimary() = default;

bool EnableExprPrimary::ReferencesProperty(std::string const&) const
{
    // The answer for primaries that name nothing, such as literals; the field and the nested
    // expression override it.
    return false;
}

bool EnableExprPrimaryLiteral::Evaluate(CPropertyCollection const&, CValue& value, CErrorLog&) const
{
    value = m_Value;
    return true;
}

bool EnableExprPrimaryField::ReferencesProperty(std::string const& name) const
{
    return m_Name == name;
}

bool EnableExprPrimaryField::Evaluate(CPropertyCollection const& properties, CValue& value, CErrorLog& log) const
{
    if (properties.LookupPropertyValue(m_Name, value))
        return true;
    // The field keeps just its name, so this message can't point to a place in the text.
    log.LogError(g_PropertyModelModule, PM_MSG_PROPERTY_NOT_FOUND, m_Name.c_str());
    return false;
}

EnableExprPrimaryExpr::EnableExprPrimaryExpr(std::unique_ptr<CPropertyEnableExpr> expression)
    : m_pExpression(std::move(expression))
{
}

// Defined here because CPropertyEnableExpr is still incomplete where the header declares this
// class, and unique_ptr needs the full type to delete it.
EnableExprPrimaryExpr::~EnableExprPrimaryExpr() = default;

bool EnableExprPrimaryExpr::ReferencesProperty(std::string const& name) const
{
    // The pointer is not checked, so the constructor must be given an expression; ParseTerm does
    // so after a successful nested parse.
    return m_pExpression->ReferencesProperty(name);
}

bool EnableExprPrimaryExpr::Evaluate(CPropertyCollection const& properties, CValue& value, CErrorLog& log) const
{
    return m_pExpression->EvaluateEnableExpr(properties, value, log);
}

// --- Terms ------------------------------------------------------------------

EnableExprTerm::EnableExprTerm() : m_UnaryOperator(0) {}
// The source of a move loses its primary and then fails to evaluate, like a term that was never
// parsed.
EnableExprTerm::EnableExprTerm(EnableExprTerm&&) noexcept = default;
EnableExprTerm& EnableExprTerm::operator=(EnableExprTerm&&) noexcept = default;
EnableExprTerm::~EnableExprTerm() = default;

bool EnableExprTerm::ParseTerm(CLogicParseContext& context)
{
    // Clears what an earlier parse left, so that a failure below can't leave the old primary in
    // place.
    m_UnaryOperator = 0;
    m_OperatorLocation = CErrorLocationTextRange();
    m_pPrimary.reset();

    CLogicToken token;
    context.GetNextLogicTokenAfterWhitespace(token);
    // Takes at most one operator, which binds to the primary alone: "NOT a = b" compares NOT a
    // with b, while "NOT (a = b)" inverts the comparison.
    if (token.Type() == TokenMinus || token.Type() == TokenPlus || token.Type() == LogicKeyword_NOT) {
        m_UnaryOperator = token.Type();
        m_OperatorLocation = token.Location();
        context.GetNextLogicTokenAfterWhitespace(token);
    }

    // Literals first: TRUE, FALSE and NULL are keywords, which also count
    // as identifiers.
    if (token.IsLiteral()) {
        CValue literal;
        if (!literal.InitialiseFromToken(context, token, ET_UNDEFINED))
            return false;
        m_pPrimary = std::make_unique<EnableExprPrimaryLiteral>(literal);
        return true;
    }
    if (token.Type() == TokenOpenParenthesis) {
        // The nested parse accepts a full expression with AND and OR and leaves the token after
        // it, which has to be the closing parenthesis.
        auto nested = std::make_unique<CPropertyEnableExpr>();
        if (!nested->ParseEnableExpr(context))
            return false;
        CLogicToken close;
        context.GetNextLogicTokenAfterWhitespace(close);
        if (close.Type() != TokenCloseParenthesis) {
            context.LogUnexpectedTokenError(close, ")");
            return false;
        }
        m_pPrimary = std::make_unique<EnableExprPrimaryExpr>(std::move(nested));
        return true;
    }
    if (token.IsAnyIdentifier()) {
        // The name is not looked up here: a misspelt property parses well and fails only on
        // evaluation.
        m_pPrimary = std::make_unique<EnableExprPrimaryField>(token.Text());
        return true;
    }
    context.LogUnexpectedTokenError(token, "Primary");
    return false;
}

bool EnableExprTerm::ReferencesProperty(std::string const& name) const
{
    return m_pPrimary != nullptr && m_pPrimary->ReferencesProperty(name);
}

bool EnableExprTerm::EvaluateTerm(CPropertyCollection const& properties, CValue& value, CErrorLog& log) const
{
    // A missing primary fails without a message from here; a failing primary has had its chance to
    // log.
    if (m_pPrimary == nullptr || !m_pPrimary->Evaluate(properties, value, log))
        return false;
    switch (m_UnaryOperator) {
    case TokenMinus:
        return value.Negate(log, m_OperatorLocation);
    case LogicKeyword_NOT:
        return value.Not(log, m_OperatorLocation);
    // Covers both no operator and unary plus, which leaves a value of any type as it is.
    default:
        return true;
    }
}

// --- Comparisons ------------------------------------------------------------

EnableExprCompare::EnableExprCompare() = default;
EnableExprCompare::~EnableExprCompare() = default;

bool EnableExprCompare::ParseComparison(CLogicParseContext& context)
{
    m_Terms.clear();
    // The first term is stored in the base class and the rest in m_Terms: for "a > 1" the base
    // holds a and the list holds the pair of ">" and 1.
    return ParseTerm(context) && ParseChain(context, m_Terms, IsComparison, &EnableExprTerm::ParseTerm);
}

bool EnableExprCompare::ReferencesProperty(std::string const& name) const
{
    // These functions are not virtual but hide one another, so the base must be called by name. A
    // call through an EnableExprTerm reference would search the first term alone.
    return EnableExprTerm::ReferencesProperty(name) || ChainReferencesProperty(m_Terms, name);
}

bool EnableExprCompare::EvaluateComparison(CPropertyCollection const& properties, CValue& value,
                                           CErrorLog& log) const
{
    if (!EvaluateTerm(properties, value, log))
        return false;
    // With no pairs the value keeps the type of its term, so "Port" alone yields the property's
    // own value and not a BOOL.
    for (TermAndOperator const& next : m_Terms) {
        CValue right;
        if (!next.m_Part.EvaluateTerm(properties, right, log))
            return false;
        int const compared = value.CompareValue(log, next.m_Location, right);
        // Must be tested before ComparisonHolds, because a failed comparison has no outcome to
        // match against the operator.
        if (compared == CValue::COMPARE_FAILED)
            return false;
        // The outcome replaces the left value for the next round: "3 > 2 = TRUE" first gives TRUE,
        // which is then compared with TRUE. The code can't be 0, as ParseChain admits only tokens
        // that pass IsComparison.
        value.SetBool(CValue::ComparisonHolds(ComparisonCode(next.m_Operator), compared));
    }
    return true;
}

// --- Expressions ------------------------------------------------------------

CPropertyEnableExpr::CPropertyEnableExpr() = default;
CPropertyEnableExpr::~CPropertyEnableExpr() = default;

bool CPropertyEnableExpr::ParseEnableExpr(std::string const& text, COutputLog* log)
{
    // Declared before the context, which is given its address, so that it is destroyed after it.
    COutputLogNull discard;
    TextInputZVString input(text, "Expr");
    CLogicParseContext context(&input, log != nullptr ? log : &discard);
    if (!ParseEnableExpr(context))
        return false;
    CLogicToken token;
    // Reads the token that the chains handed back: in "a = 1 b" the b ends both of them and is
    // reported here. A nested expression skips this test, since more text may follow it.
    context.GetNextLogicTokenAfterWhitespace(token);
    if (token.Type() != TokenEndOfText) {
        context.LogUnexpectedTokenError(token, "End of expression");
        return false;
    }
    return true;
}

bool CPropertyEnableExpr::ParseEnableExpr(CLogicParseContext& context)
{
    m_Comparisons.clear();
    // Clearing the list and reparsing the base comparison replaces the whole tree, so one object
    // can parse several texts in turn.
    return ParseComparison(context) &&
           ParseChain(context, m_Comparisons, IsAndOrOr, &EnableExprCompare::ParseComparison);
}

bool CPropertyEnableExpr::ReferencesProperty(std::string const& name) const
{
    return EnableExprCompare::ReferencesProperty(name) || ChainReferencesProperty(m_Comparisons, name);
}

bool CPropertyEnableExpr::EvaluateEnableExpr(CPropertyCollection const& properties, CValue& result,
                                             CErrorLog& log) const
{
    if (!EvaluateComparison(properties, result, log))
        return false;
    for (ExprCompareAndOperator const& next : m_Comparisons) {
        CValue right;
        // The right side is evaluated even when the left side already decides the result: "FALSE
        // AND Missing" fails if the collection has no property Missing.
        if (!next.m_Part.EvaluateComparison(properties, right, log))
            return false;
        // Anything but AND is OR here, because IsAndOrOr lets no other token into the chain. A
        // further operator would need its own case.
        bool const combined = next.m_Operator == LogicKeyword_AND ? result.LogicalAnd(log, next.m_Location, right)
                                                                  : result.LogicalOr(log, next.m_Location, right);
        if (!combined)
            return false;
    }
    return true;
}
