/*
 * Parses JSONata expressions into a tree, evaluates the tree against a JSON input value and prints
 * it back as text. An expression is a first operand followed by a flat list of operator and
 * operand pairs; operands are primaries, some of which hold nested expressions, so parsing,
 * formatting and evaluation all recurse through JSONataExpr. Grouping by precedence happens at
 * evaluation time, on a ValueStack. Evaluation passes the same input and error log down the tree
 * and returns referenced values, with null meaning no value. An expression has to be parsed
 * successfully before it is formatted or evaluated.
 */
#include "JSONataExpr.h"

#include "ErrorLog.h"
#include "JSONValue.h"
#include "UtilityModule.h"

#include "TextOutput.h"
#include "TextOutputString.h"
#include "detail/ParseTokenDetail.h"

#include <cstdlib>
#include <strings.h>

namespace {

// Sorted by name (ignoring case) for the binary search of FindFunction.
constexpr JSONataExpr::FunctionMetadata g_JsonataFunctions[] = {
    {"$boolean", 0, 1},
    {"$exists", 2, 1},
    {"$not", 1, 1},
};

// These ids are stored in the second column of g_JsonataFunctions and select the case in
// PrimaryFunction::Evaluate. They are independent of the table's order, which follows the names,
// so a new function needs a fresh id here, a row at its sorted place and a case there.
enum FunctionId : int {
    FunctionBoolean = 0,
    FunctionNot = 1,
    FunctionExists = 2,
};

// Takes a reference for the caller and hands the value back. For a new value, whose count starts
// at 0, this is the creator's first reference; for an existing one it is an additional share. The
// value must not be null.
JSONValue* JsonataReferenced(JSONValue* value)
{
    value->AddRef();
    return value;
}

JSONValue* NewBoolean(bool value)
{
    return JsonataReferenced(new JSONValueBoolean(value));
}

using ParseTokenDetail::FoundText;

// Parses a sub-expression (in parentheses, a function argument or an index)
// one nesting level deeper. At the depth limit the next token is refused with
// error 101 expecting the closer of the construct. Null after an error.
JSONataExpr* ParseNestedExpr(JSONParseContext& context, char const* closer)
{
    // A refused EnterNesting is not paired with LeaveNesting; a successful one is, and the call
    // stands before the test of ok so that the depth is restored on failure too.
    if (!context.EnterNesting()) {
        CParseToken token;
        context.GetNextJSONToken(token);
        context.LogUnexpectedTokenError(token, closer);
        return nullptr;
    }
    auto* expression = new JSONataExpr;
    bool const ok = expression->ParseJSONataExpr(context);
    context.LeaveNesting();
    if (!ok) {
        delete expression;
        return nullptr;
    }
    return expression;
}

// Reads the closing token of a construct; false after error 101.
bool ExpectToken(JSONParseContext& context, int type, char const* text)
{
    CParseToken token;
    if (context.GetNextJSONToken(token) == type)
        return true;
    context.LogUnexpectedTokenError(token, text);
    return false;
}

// Equal values of one kind; arrays and objects are never equal.
bool AreEqual(JSONValue const& left, JSONValue const& right)
{
    // JSON null equals JSON null here. An operand without a value is a null pointer instead, which
    // Apply filters out before calling.
    if (left.IsNull() && right.IsNull())
        return true;
    if (left.IsBoolean() && right.IsBoolean())
        return left.CastToBoolean() == right.CastToBoolean();
    if (left.IsNumeric() && right.IsNumeric()) {
        double l = 0.0;
        double r = 0.0;
        left.GetNumericValue(l);
        right.GetNumericValue(r);
        return l == r;
    }
    // Both casts must succeed, so mixed kinds end up unequal: the number 1 and the string "1" give
    // false, and "!=" gives true for them.
    auto const* l = dynamic_cast<JSONValueString const*>(&left);
    auto const* r = dynamic_cast<JSONValueString const*>(&right);
    return l != nullptr && r != nullptr && l->GetValue() == r->GetValue();
}

// The text of a value as the "&" operator joins it: a string's raw value,
// anything else its compact JSON.
void AppendText(JSONValue const* value, std::string& text)
{
    // No value adds no text, so joining a missing field with "a" gives "a".
    if (value == nullptr)
        return;
    if (auto const* string = dynamic_cast<JSONValueString const*>(value)) {
        text += string->GetValue();
        return;
    }
    CTextOutputString out;
    value->Evaluate(out);
    text += out.GetString();
}

// An ordering operator; null (evaluation fails) after error 904 or 905.
JSONValue* CompareOperands(JSONataExpr::OperatorAndPrimary const& op, JSONValue const* left, JSONValue const* right,
                   CErrorLog& log)
{
    // A missing operand makes the comparison false without a message. This test has to come first
    // because the kind checks below dereference both operands.
    if (left == nullptr || right == nullptr)
        return NewBoolean(false);
    char const* const text = JSONataExpr::GetOperatorText(op.m_Operator);
    if (!left->IsNumericOrString() || !right->IsNumericOrString()) {
        log.LogError(op.m_Location, GetUtilityModule(), ZVLIB_MSG_JSON_NOT_NUMERIC_OR_STRING, text);
        return nullptr;
    }
    // Both operands are known to be a number or a string at this point, so a difference means one
    // of each. Past this test, checking the left operand is enough to know the kind of both.
    if (left->IsNumeric() != right->IsNumeric()) {
        log.LogError(op.m_Location, GetUtilityModule(), ZVLIB_MSG_JSON_NOT_SAME_TYPE, text);
        return nullptr;
    }
    int order;
    if (left->IsNumeric()) {
        double l = 0.0;
        double r = 0.0;
        left->GetNumericValue(l);
        right->GetNumericValue(r);
        order = l < r ? -1 : l > r ? 1 : 0; // NaN compares as equal
    } else {
        // Strings are ordered by character code, not by numeric content: "10" sorts before "9".
        int const c = static_cast<JSONValueString const*>(left)->GetValue().compare(
            static_cast<JSONValueString const*>(right)->GetValue());
        order = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    switch (op.m_Operator) {
    case '<':
        return NewBoolean(order < 0);
    case ParseTokenLessEqual:
        return NewBoolean(order <= 0);
    case '>':
        return NewBoolean(order > 0);
    // Apply sends just the four ordering operators here, so the default is ">=".
    default:
        return NewBoolean(order >= 0);
    }
}

// One binary operator on its two operands (either may be null for no value).
// The result with one reference, or null when the operator gives no value.
JSONValue* Apply(JSONataExpr::OperatorAndPrimary const& op, JSONValue* left, JSONValue* right, CErrorLog& log)
{
    // The operands are borrowed: Reduce releases them after the call, so a result must carry its
    // own reference. A null result makes Reduce stop and the whole expression give no value.
    switch (op.m_Operator) {
    case '=':
        return NewBoolean(left != nullptr && right != nullptr && AreEqual(*left, *right));
    case ParseTokenNotEqual:
        return NewBoolean(left != nullptr && right != nullptr && !AreEqual(*left, *right));
    case '<':
    case ParseTokenLessEqual:
    case '>':
    case ParseTokenGreaterEqual:
        return CompareOperands(op, left, right, log);
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
        // Arithmetic on a missing operand gives no value and logs nothing; the Do methods are
        // called with two real values.
        if (left == nullptr || right == nullptr)
            return nullptr;
        switch (op.m_Operator) {
        case '+':
            return left->DoAdd(right, op.m_Location, log);
        case '-':
            return left->DoSub(right, op.m_Location, log);
        case '*':
            return left->DoMul(right, op.m_Location, log);
        case '/':
            return left->DoDiv(right, op.m_Location, log);
        default:
            return left->DoMod(right, op.m_Location, log);
        }
    case '&': {
        std::string text;
        AppendText(left, text);
        AppendText(right, text);
        return JsonataReferenced(new JSONValueString(std::move(text)));
    }
    case JSONataTokenAnd:
        // The left operand decides first. With left false the result is false even if right has no
        // value, but a left without a value gives no value whatever right is. "or" mirrors this
        // with true.
        if (left == nullptr)
            return nullptr;
        if (!left->CastToBoolean())
            return NewBoolean(false);
        return right != nullptr ? NewBoolean(right->CastToBoolean()) : nullptr;
    case JSONataTokenOr:
        if (left == nullptr)
            return nullptr;
        if (left->CastToBoolean())
            return NewBoolean(true);
        return right != nullptr ? NewBoolean(right->CastToBoolean()) : nullptr;
    default: // "in" is parsed but not evaluated
        return nullptr;
    }
}

} // namespace

// ------------------------------------------------------------------ Primary

JSONataExpr::Primary::~Primary() = default;

// Reads the first token of a primary and completes names made of several tokens. "$" followed by
// an identifier becomes one function name token such as "$not", with the "$" kept because the
// function table includes it. Otherwise the token after "$" is put back, so in "$.a" the "." is
// still there for ParseFieldRef.
bool JSONataExpr::Primary::ReadPrimaryToken(JSONParseContext& context, CParseToken& token)
{
    int const type = context.GetNextJSONToken(token);
    if (type == '$') {
        CParseToken next;
        if (context.GetNextToken(next) == ParseTokenIdentifier) {
            token.Append(next);
            token.SetType(JSONataTokenFunctionName);
        } else {
            context.ReplaceToken(std::move(next));
        }
        return true;
    }
    if (type == '`')
        return ReadEscapedIdentifier(context, token);
    return true;
}

// Builds the node for one operand and returns it owned by the caller, or null after logging an
// error. Whatever was built before a failure is freed here, so callers have nothing to clean up.
JSONataExpr::Primary* JSONataExpr::Primary::ParsePrimary(JSONParseContext& context)
{
    CParseToken token;
    if (!ReadPrimaryToken(context, token))
        return nullptr;
    switch (token.Type()) {
    case JSONTokenString: {
        auto* value = new JSONValueString;
        // The reference must be taken before the token is decoded: on failure Release drops the
        // count from 1 to 0 and deletes the value. On success this same reference passes to the
        // PrimaryLiteral.
        value->AddRef();
        if (!value->SetFromToken(context, token)) {
            value->Release();
            return nullptr;
        }
        return new PrimaryLiteral(value);
    }
    case JSONTokenNumber:
        return new PrimaryLiteral(JsonataReferenced(new JSONValueNumeric(std::strtod(token.Text().c_str(), nullptr))));
    case JSONTokenTrue:
    case JSONTokenFalse:
        return new PrimaryLiteral(NewBoolean(token.Type() == JSONTokenTrue));
    case JSONTokenNull:
        return new PrimaryLiteral(JsonataReferenced(new JSONValueNull));
    case '(': {
        JSONataExpr* expression = ParseNestedExpr(context, ")");
        if (expression == nullptr)
            return nullptr;
        // The nested expression stops at the first token that is no operator, so the closing
        // parenthesis is checked here. Until PrimaryExpr takes it over, the expression has to be
        // deleted by hand.
        if (!ExpectToken(context, ')', ")")) {
            delete expression;
            return nullptr;
        }
        return new PrimaryExpr(expression);
    }
    case JSONataTokenFunctionName: {
        // Names are resolved while parsing, so an unknown function fails the parse rather than a
        // later evaluation.
        FunctionMetadata const* function = FindFunction(token.Text().c_str());
        if (function == nullptr) {
            context.LogError(token.Location(), GetUtilityModule(), ZVLIB_MSG_JSON_UNKNOWN_FUNCTION,
                             token.Text().c_str());
            return nullptr;
        }
        auto* primary = new PrimaryFunction(function);
        if (!primary->ParseFunction(context)) {
            delete primary;
            return nullptr;
        }
        return primary;
    }
    // A plain name, a backquoted name and a bare "$" all start a path. Deleting the primary on
    // failure also frees the steps it has collected.
    case ParseTokenIdentifier:
    case '$':
    case JSONataTokenEscapedName: {
        auto* primary = new PrimaryFieldRef(token);
        if (!primary->ParseFieldRef(context)) {
            delete primary;
            return nullptr;
        }
        return primary;
    }
    default:
        context.LogError(token.Location(), GetUtilityModule(), ZVLIB_MSG_JSON_EXPECTING_PRIMARY, FoundText(token));
        return nullptr;
    }
}

// ----------------------------------------------------------- PrimaryLiteral

JSONataExpr::PrimaryLiteral::PrimaryLiteral(JSONValue* value) : m_pValue(value)
{
}

JSONataExpr::PrimaryLiteral::~PrimaryLiteral()
{
    if (m_pValue != nullptr)
        m_pValue->Release();
}

void JSONataExpr::PrimaryLiteral::FormatPrimary(CTextOutput& out) const
{
    m_pValue->Format(false, out);
}

// Returns the literal itself with one more reference, not a copy. Changing the result in place
// would therefore change the expression for later evaluations.
JSONValue* JSONataExpr::PrimaryLiteral::Evaluate(JSONValue*, CErrorLog&) const
{
    return JsonataReferenced(m_pValue);
}

// ---------------------------------------------------------- PrimaryFunction

JSONataExpr::PrimaryFunction::PrimaryFunction(FunctionMetadata const* function)
    : m_pFunction(function), m_ArgumentCount(0), m_pArguments{}
{
}

JSONataExpr::PrimaryFunction::~PrimaryFunction()
{
    for (unsigned int i = 0; i < m_ArgumentCount; ++i)
        delete m_pArguments[i];
}

// Accepts exactly one argument. "$not()" fails because an expression needs an operand, and
// "$not(a, b)" fails at the comma, which is no operator and not the expected ")".
bool JSONataExpr::PrimaryFunction::ParseFunction(JSONParseContext& context)
{
    if (!ExpectToken(context, '(', "("))
        return false;
    JSONataExpr* argument = ParseNestedExpr(context, ")");
    if (argument == nullptr)
        return false;
    // Stored before the ")" is checked, so that the destructor frees the argument if that check
    // fails.
    m_pArguments[m_ArgumentCount++] = argument;
    return ExpectToken(context, ')', ")");
}

// Prints the name from the function table rather than the parsed spelling: "$NOT(a)" comes back as
// "$not( a )".
void JSONataExpr::PrimaryFunction::FormatPrimary(CTextOutput& out) const
{
    out.Print("%s( ", m_pFunction->m_pName);
    for (unsigned int i = 0; i < m_ArgumentCount; ++i) {
        if (i > 0)
            out.Print(", ");
        m_pArguments[i]->FormatJSONataExpr(out);
    }
    out.Print(" )");
}

// Evaluates the argument, then applies the function. An argument without a value is not an error:
// $boolean gives no value, $not gives true and $exists gives false. The results never refer to the
// argument, so it can be released before returning.
JSONValue* JSONataExpr::PrimaryFunction::Evaluate(JSONValue* input, CErrorLog& log) const
{
    JSONValue* argument = m_ArgumentCount > 0 ? m_pArguments[0]->Evaluate(input, log) : nullptr;
    JSONValue* result = nullptr;
    switch (m_pFunction->m_FunctionId) {
    case FunctionBoolean:
        result = argument != nullptr ? NewBoolean(argument->CastToBoolean()) : nullptr;
        break;
    case FunctionNot:
        result = NewBoolean(argument == nullptr || !argument->CastToBoolean());
        break;
    case FunctionExists:
        result = NewBoolean(argument != nullptr);
        break;
    default:
        break;
    }
    if (argument != nullptr)
        argument->Release();
    return result;
}

// ---------------------------------------------------------- PrimaryFieldRef

JSONataExpr::PrimaryFieldRef::PrimaryFieldRef(CParseToken const& nameToken) : m_NameToken(nameToken)
{
    // Two forms of the name are kept: the token as written, for formatting and for recognising
    // "$", and the name without backquotes, for the member lookup.
    GetFieldNameFromIdentifierToken(nameToken, m_FieldName);
}

JSONataExpr::PrimaryFieldRef::~PrimaryFieldRef()
{
    for (PostFixOp* step : m_Steps)
        delete step;
}

// Collects "." and "[" steps until another token appears, which is put back for the operator
// reader or the enclosing construct. "a.b[0]" becomes the name a with a member step and an index
// step.
bool JSONataExpr::PrimaryFieldRef::ParseFieldRef(JSONParseContext& context)
{
    for (;;) {
        CParseToken token;
        int const type = context.GetNextJSONToken(token);
        PostFixOp* step;
        if (type == '.') {
            step = new PostFixOpStruct(token.Location());
        } else if (type == '[') {
            step = new PostFixOpArray(token.Location());
        } else {
            context.ReplaceToken(std::move(token));
            return true;
        }
        // The step joins the list before it is parsed, so the destructor frees it when parsing
        // fails.
        m_Steps.push_back(step);
        if (!step->ParsePostFixOP(context))
            return false;
    }
}

void JSONataExpr::PrimaryFieldRef::FormatPrimary(CTextOutput& out) const
{
    out.Print("%s", m_NameToken.Text().c_str());
    for (PostFixOp const* step : m_Steps)
        step->FormatPostFixOp(out);
}

// Walks the path from the input, holding one reference to the current value. For "a.b[0]" it finds
// a, then b in a, then element 0 of b. A missing member, a wrong kind or an index outside the
// array ends the walk with no value and no message.
JSONValue* JSONataExpr::PrimaryFieldRef::Evaluate(JSONValue* input, CErrorLog& log) const
{
    JSONValue* current;
    if (m_NameToken.Type() == '$') {
        if (input == nullptr)
            return nullptr;
        current = JsonataReferenced(input);
    } else {
        // The cast gives null for a null input as well as for a value that is not an object, so a
        // single test covers both.
        auto const* object = dynamic_cast<JSONValueObject const*>(input);
        if (object == nullptr)
            return nullptr;
        current = object->FindMember(m_FieldName);
    }
    for (PostFixOp const* step : m_Steps) {
        if (current == nullptr)
            break;
        // The step returns its own reference, so the found member or element stays alive when the
        // container it came from is released next.
        JSONValue* next = step->Evaluate(input, current, log);
        current->Release();
        current = next;
    }
    return current;
}

// -------------------------------------------------------------- PrimaryExpr

JSONataExpr::PrimaryExpr::PrimaryExpr(JSONataExpr* expression) : m_pExpression(expression)
{
}

JSONataExpr::PrimaryExpr::~PrimaryExpr()
{
    delete m_pExpression;
}

// Writes the parentheses back, which keeps the grouping of "(a + b) * c" when the printed text is
// parsed again.
void JSONataExpr::PrimaryExpr::FormatPrimary(CTextOutput& out) const
{
    out.Print("(");
    m_pExpression->FormatJSONataExpr(out);
    out.Print(")");
}

JSONValue* JSONataExpr::PrimaryExpr::Evaluate(JSONValue* input, CErrorLog& log) const
{
    return m_pExpression->Evaluate(input, log);
}

// ---------------------------------------------------------------- PostFixOp

JSONataExpr::PostFixOp::~PostFixOp() = default;

JSONataExpr::PostFixOpStruct::PostFixOpStruct(CErrorLocationTextRange const& location) : PostFixOp(location)
{
}

// Reads the member name after the "." and extends the step's location from the dot to the end of
// the name.
bool JSONataExpr::PostFixOpStruct::ParsePostFixOP(JSONParseContext& context)
{
    CParseToken token;
    int const type = context.GetNextJSONToken(token);
    if (type == '`') {
        if (!ReadEscapedIdentifier(context, token))
            return false;
    } else if (type != ParseTokenIdentifier) {
        context.LogUnexpectedTokenError(token, "Struct member name");
        return false;
    }
    // The name and the end position are taken from the token before it is moved into m_MemberToken
    // below; afterwards its content can no longer be relied on.
    GetFieldNameFromIdentifierToken(token, m_MemberName);
    m_Location.SetEnd(token.Location().GetEnd());
    m_MemberToken = std::move(token);
    return true;
}

void JSONataExpr::PostFixOpStruct::FormatPostFixOp(CTextOutput& out) const
{
    out.Print(".%s", m_MemberToken.Text().c_str());
}

JSONValue* JSONataExpr::PostFixOpStruct::Evaluate(JSONValue*, JSONValue* value, CErrorLog&) const
{
    auto const* object = dynamic_cast<JSONValueObject const*>(value);
    return object != nullptr ? object->FindMember(m_MemberName) : nullptr;
}

JSONataExpr::PostFixOpArray::PostFixOpArray(CErrorLocationTextRange const& location)
    : PostFixOp(location), m_pIndex(nullptr)
{
}

JSONataExpr::PostFixOpArray::~PostFixOpArray()
{
    delete m_pIndex;
}

// Parses the index expression and the closing "]". On failure the step may be left without an
// index, which the destructor accepts but FormatPostFixOp and Evaluate do not.
bool JSONataExpr::PostFixOpArray::ParsePostFixOP(JSONParseContext& context)
{
    m_pIndex = ParseNestedExpr(context, "]");
    if (m_pIndex == nullptr)
        return false;
    CParseToken token;
    if (context.GetNextJSONToken(token) != ']') {
        context.LogUnexpectedTokenError(token, "]");
        return false;
    }
    m_Location.SetEnd(token.Location().GetEnd());
    return true;
}

void JSONataExpr::PostFixOpArray::FormatPostFixOp(CTextOutput& out) const
{
    out.Print("[");
    m_pIndex->FormatJSONataExpr(out);
    out.Print("]");
}

JSONValue* JSONataExpr::PostFixOpArray::Evaluate(JSONValue* input, JSONValue* value, CErrorLog& log) const
{
    auto const* array = dynamic_cast<JSONValueArray const*>(value);
    if (array == nullptr)
        return nullptr;
    // The index is evaluated against the input of the whole field reference.
    JSONValue* index = m_pIndex->Evaluate(input, log);
    if (index == nullptr)
        return nullptr;
    // The number is copied out so that the index value can be released before the range test and
    // its early return.
    double number = 0.0;
    bool const numeric = index->GetNumericValue(number);
    index->Release();
    // Truncated toward zero; a number no int can hold (or NaN) is outside
    // any array.
    if (!numeric || !(number > -2147483649.0 && number < 2147483648.0))
        return nullptr;
    // An index of 1.9 selects element 1 and -0.5 selects element 0, while -1 reaches LookupValue
    // unchanged and selects the last element.
    return array->LookupValue(static_cast<int>(number));
}

// ---------------------------------------------------------------- UnaryExpr

JSONataExpr::UnaryExpr::UnaryExpr() : m_UnaryOperator(0), m_pPrimary(nullptr)
{
}

JSONataExpr::UnaryExpr::~UnaryExpr()
{
    delete m_pPrimary;
}

// Takes over the primary and clears the source, so that one object alone deletes it.
JSONataExpr::UnaryExpr::UnaryExpr(UnaryExpr&& other) noexcept
    : m_SignLocation(std::move(other.m_SignLocation)),
      m_UnaryOperator(other.m_UnaryOperator),
      m_pPrimary(other.m_pPrimary)
{
    other.m_UnaryOperator = 0;
    other.m_pPrimary = nullptr;
}

JSONataExpr::UnaryExpr& JSONataExpr::UnaryExpr::operator=(UnaryExpr&& other) noexcept
{
    // Without this test, self-assignment would delete the primary and then keep the dangling
    // pointer.
    if (this != &other) {
        delete m_pPrimary;
        m_SignLocation = std::move(other.m_SignLocation);
        m_UnaryOperator = other.m_UnaryOperator;
        m_pPrimary = other.m_pPrimary;
        other.m_UnaryOperator = 0;
        other.m_pPrimary = nullptr;
    }
    return *this;
}

// Reads at most one minus sign, then the primary with its whole path: "-a.b" negates the value of
// a.b, and in "-a * b" the sign applies to a alone.
bool JSONataExpr::UnaryExpr::ParseUnaryExpr(JSONParseContext& context)
{
    CParseToken token;
    if (context.GetNextJSONToken(token) == '-') {
        m_UnaryOperator = '-';
        m_SignLocation = token.Location();
    } else {
        context.ReplaceToken(std::move(token));
    }
    m_pPrimary = Primary::ParsePrimary(context);
    return m_pPrimary != nullptr;
}

void JSONataExpr::UnaryExpr::FormatUnaryExpr(CTextOutput& out) const
{
    if (m_UnaryOperator == '-')
        out.Print("-");
    if (m_pPrimary != nullptr)
        m_pPrimary->FormatPrimary(out);
}

JSONValue* JSONataExpr::UnaryExpr::Evaluate(JSONValue* input, CErrorLog& log) const
{
    if (m_pPrimary == nullptr)
        return nullptr;
    JSONValue* value = m_pPrimary->Evaluate(input, log);
    if (m_UnaryOperator != '-' || value == nullptr)
        return value; // the negation of no value is no value
    JSONValue* negated = value->DoNegate(m_SignLocation, log);
    value->Release();
    return negated;
}

// --------------------------------------------------------------- ValueStack

JSONataExpr::ValueStack::~ValueStack()
{
    // Frees what is left when evaluation stops early, as well as the final result's own reference.
    // Operands without a value are stored as null. The operators are borrowed from the expression
    // and are not freed.
    for (JSONValue* value : m_Values)
        if (value != nullptr)
            value->Release();
}

// Applies stacked operators that bind at least as tightly as the given precedence. In "1 + 2 * 3"
// the "+" (50) waits when "*" (60) arrives, and the final call computes 2 * 3 = 6, then 1 + 6 = 7.
// In "5 - 2 - 1" the equal precedence applies 5 - 2 first, giving 3 - 1 = 2, so operators group
// from the left.
bool JSONataExpr::ValueStack::Reduce(int precedence, CErrorLog& log)
{
    while (!m_Operators.empty() && m_Operators.back()->m_Precedence >= precedence && m_Values.size() >= 2) {
        OperatorAndPrimary const* op = m_Operators.back();
        m_Operators.pop_back();
        // The right operand was pushed last and so comes off first; swapping the two would reverse
        // "-", "/", "%" and the ordering operators.
        JSONValue* right = m_Values.back();
        m_Values.pop_back();
        JSONValue* left = m_Values.back();
        m_Values.pop_back();
        JSONValue* result = Apply(*op, left, right, log);
        if (left != nullptr)
            left->Release();
        if (right != nullptr)
            right->Release();
        // Both operands are released by now and the result is not pushed; the remaining values are
        // left to the destructor.
        if (result == nullptr)
            return false;
        m_Values.push_back(result);
    }
    return true;
}

// Adds a reference for the caller, because the stack drops its own when it is destroyed.
JSONValue* JSONataExpr::ValueStack::TopValue() const
{
    if (m_Values.empty() || m_Values.back() == nullptr)
        return nullptr;
    return JsonataReferenced(m_Values.back());
}

// -------------------------------------------------------------- JSONataExpr

JSONataExpr::JSONataExpr() = default;

JSONataExpr::~JSONataExpr() = default;

void JSONataExpr::Clear()
{
    // Move assignment from an empty operand deletes the old primary and resets the sign.
    m_FirstOperand = UnaryExpr();
    m_Operators.clear();
}

// Replaces the previous content and leaves the expression empty on failure. Success does not mean
// the input is used up: in "a b" the expression is a, and b stays unread for the caller to accept
// or refuse.
bool JSONataExpr::ParseJSONataExpr(JSONParseContext& context)
{
    Clear();
    if (!m_FirstOperand.ParseUnaryExpr(context)) {
        Clear();
        return false;
    }
    for (;;) {
        CParseToken token;
        int const precedence = ReadOperatorToken(context, token);
        if (precedence == 0) {
            context.ReplaceToken(std::move(token));
            return true;
        }
        // The operand is parsed in place. Nested expressions fill their own operator lists, so
        // this reference stays valid during the call.
        OperatorAndPrimary& entry = m_Operators.emplace_back();
        entry.m_Operator = token.Type();
        entry.m_Precedence = precedence;
        entry.m_Location = token.Location();
        if (!entry.m_Operand.ParseUnaryExpr(context)) {
            Clear();
            return false;
        }
    }
}

// Returns the result with one reference, or null. In "$exists(1 < true)" the comparison logs an
// error and gives no value, $exists turns that into false, and the changed error count discards
// this false.
JSONValue* JSONataExpr::Evaluate(JSONValue* input, CErrorLog& log) const
{
    // An operand that failed with an error gives no value, which operators
    // such as "=" or $exists would otherwise turn into a result; a logged
    // error therefore makes the whole evaluation give no value.
    unsigned int const errors = log.GetErrorCount();
    JSONValue* result = EvaluateOperators(input, log);
    if (result != nullptr && log.GetErrorCount() != errors) {
        result->Release();
        return nullptr;
    }
    return result;
}

// Evaluates from left to right, applying waiting operators before the next operand is computed. If
// one of them gives no value, the remaining operands are not evaluated.
JSONValue* JSONataExpr::EvaluateOperators(JSONValue* input, CErrorLog& log) const
{
    ValueStack stack;
    stack.PushValue(m_FirstOperand.Evaluate(input, log));
    for (OperatorAndPrimary const& op : m_Operators) {
        if (!stack.Reduce(op.m_Precedence, log))
            return nullptr;
        // The right operand is evaluated before its operator is applied, so "and" and "or" do not
        // skip it: an error logged there voids the result even when the left side has already
        // decided it.
        stack.PushValue(op.m_Operand.Evaluate(input, log));
        // Stores a pointer into m_Operators, which stays valid because evaluation does not change
        // the expression and the stack ends with this call.
        stack.PushOperator(&op);
    }
    // Operator precedences run from 20 to 60, so 0 applies everything still waiting.
    if (!stack.Reduce(0, log))
        return nullptr;
    return stack.TopValue();
}

void JSONataExpr::FormatJSONataExpr(CTextOutput& out) const
{
    m_FirstOperand.FormatUnaryExpr(out);
    for (OperatorAndPrimary const& op : m_Operators) {
        out.Print(" %s ", GetOperatorText(op.m_Operator));
        op.m_Operand.FormatUnaryExpr(out);
    }
}

// Returns the path when the expression is nothing but a path such as "a.b[0]" or "$". An operator,
// a minus sign or enclosing parentheses give null. The pointer belongs to the expression and lasts
// until it is cleared, parsed again or destroyed.
JSONataExpr::PrimaryFieldRef const* JSONataExpr::GetSinglePrimaryFieldRef() const
{
    if (!m_Operators.empty() || m_FirstOperand.IsNegated())
        return nullptr;
    return dynamic_cast<PrimaryFieldRef const*>(m_FirstOperand.GetPrimary());
}

// Returns the precedence of the operator read, or 0 when the token is none; a higher number binds
// tighter. The token is consumed in both cases, so the caller must put it back on 0.
int JSONataExpr::ReadOperatorToken(JSONParseContext& context, CParseToken& token)
{
    switch (context.GetNextJSONToken(token)) {
    case ParseTokenIdentifier:
        // The word operators arrive as identifiers and get their own token type here, for Apply
        // and GetOperatorText to switch on. They are special in operator position alone: where an
        // operand is expected, "and" is an ordinary field name.
        if (token.EqualIdentifier("or")) {
            token.SetType(JSONataTokenOr);
            return 20;
        }
        if (token.EqualIdentifier("and")) {
            token.SetType(JSONataTokenAnd);
            return 30;
        }
        if (token.EqualIdentifier("in")) {
            token.SetType(JSONataTokenIn);
            return 40;
        }
        return 0;
    case '=':
    case ParseTokenNotEqual:
    case '<':
    case ParseTokenLessEqual:
    case '>':
    case ParseTokenGreaterEqual:
        return 40;
    case '+':
    case '-':
    case '&':
        return 50;
    case '*':
    case '/':
    case '%':
        return 60;
    default:
        return 0;
    }
}

// Appends tokens to the opening backquote until the closing one, so the name may contain
// characters that are operators elsewhere. The text keeps both backquotes;
// GetFieldNameFromIdentifierToken strips them for lookups. End of input before the closing
// backquote is an error.
bool JSONataExpr::ReadEscapedIdentifier(JSONParseContext& context, CParseToken& token)
{
    token.SetType(JSONataTokenEscapedName);
    CParseToken next;
    for (;;) {
        if (context.GetNextToken(next) == ParseTokenEOF) {
            context.LogError(token.Location(), GetUtilityModule(), ZVLIB_MSG_JSON_UNTERMINATED_ESCAPED_NAME);
            return false;
        }
        token.Append(next);
        if (next.Type() == '`')
            return true;
    }
}

void JSONataExpr::GetFieldNameFromIdentifierToken(CParseToken const& token, std::string& name)
{
    std::string const& text = token.Text();
    // The size test matters for a lone backquote, which is both front and back: size() - 2 would
    // wrap around. A quoted name of five characters yields the three in the middle, and two
    // adjacent backquotes yield an empty name.
    if (token.Type() == JSONataTokenEscapedName && text.size() >= 2 && text.front() == '`' && text.back() == '`')
        name.assign(text, 1, text.size() - 2);
    else
        name = text;
}

// Supplies the spelling for formatting and for error messages. It covers the operators that
// ReadOperatorToken accepts, so a new operator needs an entry here as well as in Apply.
char const* JSONataExpr::GetOperatorText(int type)
{
    switch (type) {
    case ParseTokenGreaterEqual:
        return ">=";
    case ParseTokenLessEqual:
        return "<=";
    case ParseTokenNotEqual:
        return "!=";
    case '%':
        return "%";
    case '&':
        return "&";
    case '*':
        return "*";
    case '+':
        return "+";
    case '-':
        return "-";
    case '/':
        return "/";
    case '<':
        return "<";
    case '=':
        return "=";
    case '>':
        return ">";
    case JSONataTokenAnd:
        return "and";
    case JSONataTokenOr:
        return "or";
    case JSONataTokenIn:
        return "in";
    default:
        return "** Unkown **";
    }
}

// Binary search over the sorted table, ignoring case. "$not" is compared with entry 1, "$exists",
// sorts after it and is found at entry 2. A row out of order could become unreachable. The result
// points into the static table, so PrimaryFunction can keep it without owning it.
JSONataExpr::FunctionMetadata const* JSONataExpr::FindFunction(char const* name)
{
    int low = 0;
    int high = static_cast<int>(sizeof(g_JsonataFunctions) / sizeof(g_JsonataFunctions[0])) - 1;
    while (low <= high) {
        int const middle = (low + high) / 2;
        int const order = strcasecmp(name, g_JsonataFunctions[middle].m_pName);
        if (order < 0)
            high = middle - 1;
        else if (order > 0)
            low = middle + 1;
        else
            return &g_JsonataFunctions[middle];
    }
    return nullptr;
}
