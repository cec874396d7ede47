/*
 * Reads one token and chooses the kind of leaf node from it, then lets that node parse whatever
 * follows. Names are tried as a conversion, then as a truncation, and only then become a named
 * item reference. A node whose own parsing fails is deleted and null is returned, so callers see
 * either a complete primary or none. The remaining methods are defaults for leaves with nothing
 * special to add.
 */
#include "ExprPrimary.h"

#include <strings.h>

#include "ExprPrimaryConvert.h"
#include "ExprPrimaryDirectlyLocated.h"
#include "ExprPrimaryLiteral.h"
#include "ExprPrimaryNamedItemRef.h"
#include "ExprPrimarySizeof.h"
#include "ExprPrimarySubExpression.h"
#include "LogicParseContextEx.h"
#include "ValueType.h"
#include "VMInstructionSet.h"

bool CExprPrimary::PropagateUnaryOperator(CLogicToken const&) { return false; }
void CExprPrimary::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList&) {}
unsigned CExprPrimary::GetComplexity() const { return 1; }
bool CExprPrimary::GetReference(CNamedItemRef const*&, int&, bool&) const { return false; }

CExprPrimary* CExprPrimary::Parse(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() == LogicTokenTagReference)
        return new CExprPrimaryDirectlyLocated(token);
    if (token.IsLiteral())
        return new CExprPrimaryLiteral(std::move(token));
    if (token.Type() == '(') {
        if (!context.EnterParenthesis(token))
            return nullptr;
        auto* sub = new CExprPrimarySubExpression(token.Location());
        bool const parsed = sub->ParseSubExpr(context);
        // Runs whether or not the inner parse succeeded, so that each successful EnterParenthesis
        // is matched before any return.
        context.LeaveParenthesis();
        if (!parsed) {
            delete sub;
            return nullptr;
        }
        return sub;
    }
    int const type = token.Type();
    if (type == LogicKeyword_SIZEOF) {
        auto* size = new CExprPrimarySizeof(token.Location());
        if (!size->ParseSizeof(context)) {
            delete size;
            return nullptr;
        }
        return size;
    }
    // Where an operand is expected, these operator keywords can only be names, as in AND(a, b), so
    // they take the same path as an identifier.
    bool const callableKeyword =
        type == LogicKeyword_MOD || type == LogicKeyword_AND || type == LogicKeyword_OR || type == LogicKeyword_XOR;
    if (type == ParseTokenIdentifier || callableKeyword) {
        ElementaryType from = ET_UNDEFINED, to = ET_UNDEFINED;
        CExprPrimary* primary = nullptr;
        bool parsed = false;
        // The order matters: a name of conversion form is taken as a conversion before any item of
        // that name is considered. If the type part is unknown, both tests fail and the name is
        // parsed as an ordinary reference.
        if (IsCast(context, token.Text(), from, to)) {
            auto* convert = new CExprPrimaryConvert(token, OP_CONVERT, from, to);
            parsed = convert->ParseCast(context);
            primary = convert;
        } else if (IsTruncate(context, token.Text(), from, to)) {
            auto* convert = new CExprPrimaryConvert(token, OP_TRUNCATE, from, to);
            parsed = convert->ParseCast(context);
            primary = convert;
        } else {
            // The token is moved from here, so its text must not be read after this point.
            auto* ref = new CExprPrimaryNamedItemRef(std::move(token));
            parsed = ref->ParseVarRef(context);
            primary = ref;
        }
        if (!parsed) {
            delete primary;
            return nullptr;
        }
        return primary;
    }
    context.LogUnexpectedTokenError(token, "Expression");
    // The token goes back so that the caller meets it again after the error.
    context.ReplaceToken(std::move(token));
    return nullptr;
}

namespace {

// Splits a name into source and target type, ignoring case for the fixed parts. TO_REAL matches
// the prefix of length 3 and leaves "REAL" as the target, with ET_ANY as the source. INT_TO_REAL
// has its first underscore at 3; the infix of length 4 puts the target at 7.
bool IsConversionName(std::string const& name, char const* prefix, char const* infix, ElementaryType& from,
                      ElementaryType& to)
{
    from = ET_ANY;
    to = ET_UNDEFINED;
    std::size_t const prefixLength = strlen(prefix);
    if (name.size() >= prefixLength && strncasecmp(name.c_str(), prefix, prefixLength) == 0) {
        to = CValueType::FindType(name.substr(prefixLength));
        // Once the prefix matches, its result is final and the infix form is not tried.
        return to != ET_UNDEFINED;
    }
    // Only the first underscore is considered, so MY_INT_TO_REAL is no conversion: "_INT" stands
    // where "_TO_" would have to be.
    std::size_t const underscore = name.find('_');
    std::size_t const infixLength = strlen(infix);
    if (underscore == std::string::npos || name.size() < underscore + infixLength ||
        strncasecmp(name.c_str() + underscore, infix, infixLength) != 0)
        return false;
    std::string const source = name.substr(0, underscore);
    // ANY keeps the ET_ANY set at the start; an unknown source name makes from ET_UNDEFINED and
    // the match fails.
    if (strcasecmp(source.c_str(), "ANY") != 0)
        from = CValueType::FindType(source);
    to = CValueType::FindType(name.substr(underscore + infixLength));
    return from != ET_UNDEFINED && to != ET_UNDEFINED;
}

} // namespace

bool CExprPrimary::IsCast(CLogicParseContextEx&, std::string const& name, ElementaryType& from, ElementaryType& to)
{
    return IsConversionName(name, "TO_", "_TO_", from, to);
}

bool CExprPrimary::IsTruncate(CLogicParseContextEx&, std::string const& name, ElementaryType& from,
                              ElementaryType& to)
{
    return IsConversionName(name, "TRUNC_", "_TRUNC_", from, to);
}
