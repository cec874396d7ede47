#pragma once

// Property enable expressions: a small boolean formula over the values of the
// other properties of the same object that tells whether a property is
// enabled, for example
//     Protocol = 1 AND (Port > 0 OR NOT UseDefault)
//
// Grammar, over the tokens of the logic lexer:
//     expression: comparison { (AND | OR) comparison }
//     comparison: term { ("=" | "<>" | ">" | ">=" | "<" | "<=") term }
//     term:       [ "-" | "+" | NOT ] primary
//     primary:    literal | property name | "(" expression ")"
// Evaluation goes strictly left to right with no precedence between AND and
// OR: "A OR B AND C" is "(A OR B) AND C", and "a = b = c" compares the BOOL
// outcome of "a = b" with c. Comparisons follow the value operators (a NaN is
// unordered: only "<>" holds).
//
// The server only parses these expressions (a property type checks its own
// when it is validated); programs that edit configurations evaluate them
// against the values they hold. A parsed expression is read only and may be
// evaluated from any thread.
#include "PropertyModelExport.h"

#include "ErrorLocation.h"
#include "Value.h"

#include <list>
#include <memory>
#include <string>

class CErrorLog;
class CLogicParseContext;
class COutputLog;
class CPropertyCollection;
class CPropertyEnableExpr;

// A primary: a literal, a property name or a parenthesised expression.
class PROPERTY_MODEL_API EnableExprPrimary {
public:
    EnableExprPrimary() = default;
    EnableExprPrimary(EnableExprPrimary const&) = delete;
    EnableExprPrimary& operator=(EnableExprPrimary const&) = delete;
    virtual ~EnableExprPrimary();

    // True when the primary names the property (case matters).
    virtual bool ReferencesProperty(std::string const& name) const;
    // The primary's value; false after logging to log.
    virtual bool Evaluate(CPropertyCollection const& properties, CValue& value, CErrorLog& log) const = 0;
};

class PROPERTY_MODEL_API EnableExprPrimaryLiteral : public EnableExprPrimary {
public:
    explicit EnableExprPrimaryLiteral(CValue const& value) : m_Value(value) {}
    bool Evaluate(CPropertyCollection const& properties, CValue& value, CErrorLog& log) const override;

private:
    CValue m_Value;
};

class PROPERTY_MODEL_API EnableExprPrimaryField : public EnableExprPrimary {
public:
    explicit EnableExprPrimaryField(std::string const& name) : m_Name(name) {}
    bool ReferencesProperty(std::string const& name) const override;
    // The collection's value of the property; a name it does not hold logs
    // message 803 with the name and fails.
    bool Evaluate(CPropertyCollection const& properties, CValue& value, CErrorLog& log) const override;

private:
    std::string m_Name;
};

class PROPERTY_MODEL_API EnableExprPrimaryExpr : public EnableExprPrimary {
public:
    // Takes ownership of the nested expression.
    explicit EnableExprPrimaryExpr(std::unique_ptr<CPropertyEnableExpr> expression);
    ~EnableExprPrimaryExpr() override;
    bool ReferencesProperty(std::string const& name) const override;
    bool Evaluate(CPropertyCollection const& properties, CValue& value, CErrorLog& log) const override;

private:
    std::unique_ptr<CPropertyEnableExpr> m_pExpression;
};

// An operator of a chain (its token code and location) and the part after it.
template <typename Part> struct EnableExprOperatorAnd {
    int m_Operator = 0;
    CErrorLocationTextRange m_Location;
    Part m_Part;
};

// An optional unary operator (token code 0 none, 45 "-", 43 "+", 225 NOT)
// and a primary.
class PROPERTY_MODEL_API EnableExprTerm {
public:
    EnableExprTerm();
    EnableExprTerm(EnableExprTerm&&) noexcept;
    EnableExprTerm& operator=(EnableExprTerm&&) noexcept;
    ~EnableExprTerm();

    // Reads a term; false after logging to the context when there is no
    // valid primary.
    bool ParseTerm(CLogicParseContext& context);
    bool ReferencesProperty(std::string const& name) const;
    // The primary's value with the operator applied (errors logged at the
    // operator); false after logging. An unparsed term fails.
    bool EvaluateTerm(CPropertyCollection const& properties, CValue& value, CErrorLog& log) const;

private:
    int m_UnaryOperator;
    CErrorLocationTextRange m_OperatorLocation;
    std::unique_ptr<EnableExprPrimary> m_pPrimary;
};

// A term followed by any number of (comparison operator, term) pairs.
class PROPERTY_MODEL_API EnableExprCompare : public EnableExprTerm {
public:
    // Operator token code: 61 "=", 10 "<>", 62 ">", 8 ">=", 60 "<", 9 "<=".
    using TermAndOperator = EnableExprOperatorAnd<EnableExprTerm>;

    EnableExprCompare();
    ~EnableExprCompare();

    // Reads a comparison and leaves the token after it.
    bool ParseComparison(CLogicParseContext& context);
    bool ReferencesProperty(std::string const& name) const;
    // The first term's value, then for each pair the BOOL outcome of
    // comparing the value so far with the next term.
    bool EvaluateComparison(CPropertyCollection const& properties, CValue& value, CErrorLog& log) const;

private:
    std::list<TermAndOperator> m_Terms;
};

class PROPERTY_MODEL_API CPropertyEnableExpr : public EnableExprCompare {
public:
    // Operator token code: 227 AND, 228 OR.
    using ExprCompareAndOperator = EnableExprOperatorAnd<EnableExprCompare>;

    CPropertyEnableExpr();
    CPropertyEnableExpr(CPropertyEnableExpr const&) = delete;
    CPropertyEnableExpr& operator=(CPropertyEnableExpr const&) = delete;
    ~CPropertyEnableExpr();

    // Parses the whole text (source name "Expr"), logging syntax errors with
    // their location to log (may be null: messages discarded). Anything left
    // after a complete expression is an error where "End of expression" was
    // expected.
    bool ParseEnableExpr(std::string const& text, COutputLog* log);
    // Parses one expression and leaves the token that follows it.
    bool ParseEnableExpr(CLogicParseContext& context);

    // True when any property name in the expression equals name exactly.
    bool ReferencesProperty(std::string const& name) const;

    // Evaluates the expression against the property values; errors go to log
    // and give false (result is then not meaningful).
    bool EvaluateEnableExpr(CPropertyCollection const& properties, CValue& result, CErrorLog& log) const;

private:
    std::list<ExprCompareAndOperator> m_Comparisons;
};
