// Running a checked SELECT: one cursor over its table, WHERE in three-valued
// logic through the logic values' own comparisons, the select list and
// order keys per row, then the order and the row limits.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "DataTable.h"
#include "ParseToken.h"
#include "SqlAccessModule.h"
#include "SqlColumnRange.h"
#include "SqlDataSource.h"
#include "SqlExecuteContext.h"
#include "SqlExactValue.h"
#include "SqlIntegerArithmetic.h"
#include "SqlMatchPattern.h"
#include "SqlStatement.h"
#include "VMFunctionMetadata.h"
#include "ZVTimestamp.h"

namespace {

CSqlValue Unknown() { return CSqlValue(); }

// Truth of a condition's value: 1 TRUE, 0 FALSE, -1 UNKNOWN (NULL).
int Truth(CSqlValue const& value)
{
    if (value.IsNull())
        return -1;
    return value.GetBool() ? 1 : 0;
}

CSqlValue FromTruth(int truth) { return truth < 0 ? Unknown() : CSqlValue(truth == 1); }

unsigned char CompareCode(int op)
{
    switch (op) {
    case '=': return CValue::BINARY_EQ;
    case '<': return CValue::BINARY_LT;
    case '>': return CValue::BINARY_GT;
    case ParseTokenLessEqual: return CValue::BINARY_LE;
    case ParseTokenGreaterEqual: return CValue::BINARY_GE;
    default: return CValue::BINARY_NE;
    }
}

// Evaluates expressions over the current row of one cursor. Recursion
// follows the expression tree, whose depth the parser bounded.
class RowEvaluator {
public:
    // Without a table (null) only row-independent expressions evaluate.
    RowEvaluator(DataTable* table, CSqlExecuteContext& context)
        : m_pTable(table), m_Context(context),
          m_FunctionContext(context.GetDataFormatSettings(), nullptr, m_Functions)
    {
    }

    bool Evaluate(SqlExpression const& expression, CSqlValue& out)
    {
        auto const& arguments = expression.m_Arguments;
        switch (expression.m_Kind) {
        case SqlExpressionKind::Literal:
            out = expression.m_Literal;
            return true;
        case SqlExpressionKind::Column:
            out.SetNull();
            return m_pTable != nullptr &&
                   m_pTable->GetValue(m_Context.GetDataFormatSettings(), 0, expression.m_Column, out);
        case SqlExpressionKind::Arithmetic: {
            // NULL in, NULL out; so is a division by zero, as sqlite has it.
            if (!Evaluate(*arguments[0], out))
                return false;
            // Whole numbers combine exactly in 64 bits (SqlIntegerArithmetic),
            // the other types by the logic values' operators.
            CValue& value = out;
            if (expression.m_Operators[0] == '-' && !out.IsNull()) {
                CValue const zero(0LL, ET_LINT);
                bool const negated =
                    SqlIntegerArithmetic::IsWhole(value.GetType())
                        ? SqlIntegerArithmetic::Negate(value, m_Context, expression.m_Location)
                        : SqlExactValue::CheckTimeArithmetic(zero, '-', value, m_Context, expression.m_Location) &&
                              value.Negate(m_Context, expression.m_Location);
                if (!negated)
                    return false;
            }
            for (size_t i = 1; i < arguments.size(); ++i) {
                CSqlValue operand;
                if (!Evaluate(*arguments[i], operand))
                    return false;
                int const op = expression.m_Operators[i];
                if (out.IsNull() || operand.IsNull() || (op == '/' && operand.IsZero())) {
                    out.SetNull();
                    continue;
                }
                auto const& location = arguments[i]->m_Location;
                if (SqlIntegerArithmetic::IsWhole(value.GetType()) && SqlIntegerArithmetic::IsWhole(operand.GetType())) {
                    if (!SqlIntegerArithmetic::Combine(value, op, operand, m_Context, location))
                        return false;
                    continue;
                }
                // The others by the logic values' operators; a result that
                // overflows to an infinity is no value (SqlExactValue).
                bool const finite = !SqlExactValue::IsNonFinite(value) && !SqlExactValue::IsNonFinite(operand);
                if (!SqlExactValue::CheckTimeArithmetic(value, op, operand, m_Context, location))
                    return false;
                bool const combined = op == '+'   ? value.Add(m_Context, location, operand)
                                      : op == '-' ? value.Sub(m_Context, location, operand)
                                      : op == '*' ? value.Mul(m_Context, location, operand)
                                                  : value.Div(m_Context, location, operand);
                char const sign[2] = {char(op), '\0'};
                if (!combined || !SqlExactValue::CheckFinite(value, finite, sign, m_Context, location))
                    return false;
            }
            return true;
        }
        case SqlExpressionKind::Parameter: {
            CSqlValue const* value = m_Context.GetParameterValue(expression.m_Column);
            if (value != nullptr)
                out = *value;
            else
                out.SetNull();
            return true;
        }
        case SqlExpressionKind::Cast: {
            if (!Evaluate(*arguments[0], out))
                return false;
            if (out.IsNull())
                return true;
            // The length of a VarChar target only types the column; the
            // text is not cut. A text cast to a number is read whole ('1e1'
            // is 10, '2abc' fails the execution) and then cast as that
            // number would be: to a value the target holds, or not at all.
            ElementaryType const target = expression.m_Type.GetType();
            bool const toNumber = (target >= ET_SINT && target <= ET_LWORD) || target == ET_REAL || target == ET_LREAL;
            if (toNumber && !out.ChangeTextToNumber(m_Context, expression.m_Location))
                return false;
            return SqlExactValue::Cast(out, target, m_Context, expression.m_Location);
        }
        case SqlExpressionKind::CurrentTimestamp:
            out = CSqlValue(int64_t(CZVTimestamp::UTCNow().GetVMTimeMS()), ET_DATE_AND_TIME);
            return true;
        case SqlExpressionKind::Concatenate: {
            bool cut = false;
            return Join(expression, out, cut);
        }
        case SqlExpressionKind::Function:
            return CallFunction(expression, out);
        case SqlExpressionKind::Compare: {
            CSqlValue left, right;
            int truth = -1;
            if (!Evaluate(*arguments[0], left) || !Evaluate(*arguments[1], right) ||
                !Compare(expression, left, CompareCode(expression.m_Operator), right, truth))
                return false;
            out = FromTruth(truth);
            return true;
        }
        case SqlExpressionKind::And:
        case SqlExpressionKind::Or: {
            // FALSE decides AND and TRUE decides OR, whatever the others are.
            int const decisive = expression.m_Kind == SqlExpressionKind::And ? 0 : 1;
            int result = 1 - decisive;
            for (auto const& argument : arguments) {
                CSqlValue value;
                if (!Evaluate(*argument, value))
                    return false;
                int const truth = Truth(value);
                if (truth == decisive) {
                    result = decisive;
                    break;
                }
                if (truth < 0)
                    result = -1;
            }
            out = FromTruth(result);
            return true;
        }
        case SqlExpressionKind::Not: {
            if (!Evaluate(*arguments[0], out))
                return false;
            int const truth = Truth(out);
            out = FromTruth(truth < 0 ? -1 : 1 - truth);
            return true;
        }
        case SqlExpressionKind::IsNull: {
            CSqlValue value;
            if (!Evaluate(*arguments[0], value))
                return false;
            out = CSqlValue(value.IsNull() != expression.m_bNegated);
            return true;
        }
        case SqlExpressionKind::Between: {
            CSqlValue value, low, high;
            int atLeast = -1, atMost = -1;
            if (!Evaluate(*arguments[0], value) || !Evaluate(*arguments[1], low) ||
                !Evaluate(*arguments[2], high) || !Compare(expression, value, CValue::BINARY_GE, low, atLeast) ||
                !Compare(expression, value, CValue::BINARY_LE, high, atMost))
                return false;
            int const truth = atLeast == 0 || atMost == 0 ? 0 : (atLeast < 0 || atMost < 0 ? -1 : 1);
            out = FromTruth(Negate(expression, truth));
            return true;
        }
        case SqlExpressionKind::In: {
            CSqlValue value;
            if (!Evaluate(*arguments[0], value))
                return false;
            int result = 0;
            for (size_t i = 1; i < arguments.size() && result != 1; ++i) {
                CSqlValue item;
                int truth = -1;
                if (!Evaluate(*arguments[i], item) || !Compare(expression, value, CValue::BINARY_EQ, item, truth))
                    return false;
                if (truth != 0)
                    result = truth;
            }
            out = FromTruth(Negate(expression, result));
            return true;
        }
        case SqlExpressionKind::Like:
            return Like(expression, out);
        }
        return false;
    }

private:
    static int Negate(SqlExpression const& expression, int truth)
    {
        return expression.m_bNegated && truth >= 0 ? 1 - truth : truth;
    }

    // truth: -1 when either side is NULL, else the comparison by the logic
    // values' rule (a NaN makes only <> hold).
    bool Compare(SqlExpression const& expression, CSqlValue const& left, unsigned char code, CSqlValue const& right,
                 int& truth)
    {
        if (left.IsNull() || right.IsNull()) {
            truth = -1;
            return true;
        }
        CValue a(left);
        CValue b(right);
        int const order = a.CompareValue(m_Context, expression.m_Location, b);
        if (order == CValue::COMPARE_FAILED)
            return false;
        truth = CValue::ComparisonHolds(code, order) ? 1 : 0;
        return true;
    }

    // a || b || c, its text cut once at its last whole character, a chain
    // that begins with a chain in parentheses, (a || b) || c, included.
    bool Join(SqlExpression const& chain, CSqlValue& out, bool& cut)
    {
        auto const& arguments = chain.m_Arguments;
        bool const first = arguments[0]->m_Kind == SqlExpressionKind::Concatenate ? Join(*arguments[0], out, cut)
                                                                                   : Evaluate(*arguments[0], out);
        if (!first)
            return false;
        for (size_t i = 1; i < arguments.size(); ++i) {
            CSqlValue right;
            if (!Evaluate(*arguments[i], right) || !out.Concatenate(m_Context, arguments[i]->m_Location, right, cut))
                return false;
        }
        return true;
    }

    bool Like(SqlExpression const& expression, CSqlValue& out)
    {
        auto const& arguments = expression.m_Arguments;
        CSqlValue text, pattern, escape;
        if (!Evaluate(*arguments[0], text) || !Evaluate(*arguments[1], pattern))
            return false;
        if (arguments.size() > 2 && !Evaluate(*arguments[2], escape))
            return false;
        if (text.IsNull() || pattern.IsNull() || (arguments.size() > 2 && escape.IsNull())) {
            out = Unknown();
            return true;
        }
        std::string textBytes, patternBytes, escapeBytes;
        text.GetStringValue(textBytes);
        pattern.GetStringValue(patternBytes);
        char escapeByte = '\0';   // never in a NUL-terminated pattern: no escape
        if (arguments.size() > 2) {
            escape.GetStringValue(escapeBytes);
            if (escapeBytes.size() != 1) {
                m_Context.LogError(arguments[2]->m_Location, g_SqlAccessModule, SQL_MSG_BAD_ESCAPE);
                return false;
            }
            escapeByte = escapeBytes[0];
        }
        // The matcher reads NUL-terminated texts: a NUL inside either ends it.
        bool const match = SqlMatchPattern::WildcardMatch(textBytes.c_str(), patternBytes.c_str(), escapeByte);
        out = CSqlValue(match != expression.m_bNegated);
        return true;
    }

    // Standard functions run through the logic library's built-ins with the
    // statement's data-format settings; a NULL argument gives NULL.
    bool CallFunction(SqlExpression const& expression, CSqlValue& out)
    {
        auto const& arguments = expression.m_Arguments;
        std::vector<CValue> values(arguments.size());
        for (size_t i = 0; i < arguments.size(); ++i) {
            CSqlValue value;
            if (!Evaluate(*arguments[i], value))
                return false;
            if (value.IsNull()) {
                out = Unknown();
                return true;
            }
            values[i] = value;
        }
        VMFunctionDefinition const& function = *expression.m_pFunction;
        // The function's rule keeps its result exact (SqlExactValue): the
        // arithmetic family computes whole numbers itself, in 64 bits.
        SqlExactValue::FunctionRuleEntry const& rule = *expression.m_pFunctionRule;
        auto const& location = expression.m_Location;
        if (!SqlExactValue::CheckArguments(rule, function, values.data(), values.size(), m_Context, location))
            return false;
        if (rule.m_Rule == SqlExactValue::FunctionRule::WholeArithmetic) {
            bool isNull = false, handled = false;
            CValue result;
            if (!SqlExactValue::WholeArithmetic(rule.m_Operator, function.m_Name, values.data(), values.size(),
                                                expression.m_Type.GetType(), result, isNull, handled, m_Context,
                                                location))
                return false;
            if (isNull) {
                out = Unknown();
                return true;
            }
            if (handled) {
                static_cast<CValue&>(out) = result;
                return true;
            }
        }
        bool finite = true;
        for (CValue const& value : values)
            finite = finite && !SqlExactValue::IsNonFinite(value);
        m_FunctionContext.SetCurrentFunction(0, false, function.m_Group, function.m_Id);
        CValue result;
        unsigned const status =
            m_Functions.Execute(m_Context, m_FunctionContext, static_cast<unsigned char>(values.size()),
                                values.empty() ? nullptr : values.data(), result);
        if (status != 0) {
            m_Context.LogError(location, g_SqlAccessModule, SQL_MSG_FUNCTION_FAILED, function.m_Name);
            return false;
        }
        if (!SqlExactValue::CheckFinite(result, finite, function.m_Name, m_Context, location))
            return false;
        static_cast<CValue&>(out) = result;
        return true;
    }

    DataTable* m_pTable;
    CSqlExecuteContext& m_Context;
    CBuiltInFunctions m_Functions;
    CBuiltInFunctionContext m_FunctionContext;
};

// A table's lock, held while its cursor is used and released on every path.
class TableLock {
public:
    explicit TableLock(DataTable& table) : m_Table(table), m_bLocked(table.RequiresLock())
    {
        if (m_bLocked)
            m_Table.LockDataTable();
    }
    TableLock(TableLock const&) = delete;
    TableLock& operator=(TableLock const&) = delete;
    ~TableLock()
    {
        if (m_bLocked)
            m_Table.UnlockDataTable();
    }

private:
    DataTable& m_Table;
    bool m_bLocked;
};

// The locks of every cursor a statement reads, held from before its first
// row to after its last, so that no change lands between two reads of the
// statement (the branches of a UNION ALL). They are taken in one fixed
// order, by table and then by source, whatever the statement's order, so
// that two statements taking the same locks cannot wait for each other;
// a cursor of a table already locked takes its lock again, which every
// table lock allows its holder. Given back in the reverse order.
class StatementLocks {
public:
    struct Entry {
        DataTable* m_pTable;
        CSqlDataSource const* m_pSource;
        std::string m_Key;   // schema and table in lower case
    };

    explicit StatementLocks(std::vector<Entry> entries) : m_Entries(std::move(entries))
    {
        std::stable_sort(m_Entries.begin(), m_Entries.end(), [](Entry const& a, Entry const& b) {
            if (a.m_Key != b.m_Key)
                return a.m_Key < b.m_Key;
            return std::less<CSqlDataSource const*>()(a.m_pSource, b.m_pSource);
        });
        for (Entry const& entry : m_Entries)
            m_Locks.push_back(std::make_unique<TableLock>(*entry.m_pTable));
    }
    StatementLocks(StatementLocks const&) = delete;
    StatementLocks& operator=(StatementLocks const&) = delete;
    ~StatementLocks()
    {
        while (!m_Locks.empty())
            m_Locks.pop_back();
    }

private:
    std::vector<Entry> m_Entries;
    std::vector<std::unique_ptr<TableLock>> m_Locks;
};

std::string LowerCase(std::string text)
{
    for (char& c : text)
        c = char(tolower(static_cast<unsigned char>(c)));
    return text;
}

// True when the expression reads no column, so one evaluation serves every
// row. Recursion follows the bounded tree.
bool IsRowIndependent(SqlExpression const& expression)
{
    if (expression.m_Kind == SqlExpressionKind::Column)
        return false;
    for (auto const& argument : expression.m_Arguments)
        if (!IsRowIndependent(*argument))
            return false;
    return true;
}

// One AND term of WHERE that compares a column with a row-independent
// value: column op value (operator turned round when written value op
// column).
struct ColumnTerm {
    uint32_t m_Column;
    int m_Operator;            // '=', '<', '>', ParseTokenLessEqual, ParseTokenGreaterEqual, or 'B' for BETWEEN
    SqlExpression const* m_pValue;
    SqlExpression const* m_pHigh;   // BETWEEN's upper bound
};

int TurnRound(int op)
{
    switch (op) {
    case '<': return '>';
    case '>': return '<';
    case ParseTokenLessEqual: return ParseTokenGreaterEqual;
    case ParseTokenGreaterEqual: return ParseTokenLessEqual;
    default: return op;
    }
}

std::vector<ColumnTerm> FindColumnTerms(SqlExpression const* where)
{
    std::vector<ColumnTerm> terms;
    if (where == nullptr)
        return terms;
    std::vector<SqlExpression const*> conjuncts;
    if (where->m_Kind == SqlExpressionKind::And)
        for (auto const& argument : where->m_Arguments)
            conjuncts.push_back(argument.get());
    else
        conjuncts.push_back(where);
    for (SqlExpression const* term : conjuncts) {
        auto const& arguments = term->m_Arguments;
        if (term->m_Kind == SqlExpressionKind::Compare && term->m_Operator != ParseTokenNotEqual) {
            if (arguments[0]->m_Kind == SqlExpressionKind::Column && IsRowIndependent(*arguments[1]))
                terms.push_back({arguments[0]->m_Column, term->m_Operator, arguments[1].get(), nullptr});
            else if (arguments[1]->m_Kind == SqlExpressionKind::Column && IsRowIndependent(*arguments[0]))
                terms.push_back({arguments[1]->m_Column, TurnRound(term->m_Operator), arguments[0].get(), nullptr});
        } else if (term->m_Kind == SqlExpressionKind::Between && !term->m_bNegated &&
                   arguments[0]->m_Kind == SqlExpressionKind::Column && IsRowIndependent(*arguments[1]) &&
                   IsRowIndependent(*arguments[2])) {
            terms.push_back({arguments[0]->m_Column, 'B', arguments[1].get(), arguments[2].get()});
        }
    }
    return terms;
}

// Bits of an integer type's range and whether it is signed; 0 for the
// other types.
unsigned IntegerBits(ElementaryType type, bool& isSigned)
{
    isSigned = type == ET_SINT || type == ET_INT || type == ET_DINT || type == ET_LINT;
    switch (type) {
    case ET_SINT: case ET_USINT: case ET_BYTE: return 8;
    case ET_INT: case ET_UINT: case ET_WORD: return 16;
    case ET_DINT: case ET_UDINT: case ET_DWORD: return 32;
    case ET_LINT: case ET_ULINT: case ET_LWORD: return 64;
    default: return 0;
    }
}

// True when every value of type from converts to type to exactly and in
// order, so that comparing two values in type to, as the values' operators
// do after promotion, gives what comparing them in type from gives: a
// narrower integer to a wider one that holds its whole range, an integer of
// at most 16 bits to REAL, of at most 32 bits to LREAL, REAL to LREAL. Not
// so for DINT to REAL or LINT to LREAL (several integers round to one
// float) nor for a signed type to an unsigned one.
bool WidensExactly(ElementaryType from, ElementaryType to)
{
    if (from == to)
        return true;
    bool fromSigned = false, toSigned = false;
    unsigned const fromBits = IntegerBits(from, fromSigned);
    unsigned const toBits = IntegerBits(to, toSigned);
    if (fromBits != 0 && toBits != 0)
        return fromSigned ? toSigned && toBits > fromBits : toBits > fromBits || (!toSigned && toBits == fromBits);
    if (fromBits != 0)
        return (to == ET_REAL && fromBits <= 16) || (to == ET_LREAL && fromBits <= 32);
    return from == ET_REAL && to == ET_LREAL;
}

// A WHERE term compares the column with the value in the type promotion
// gives the pair. The key or bound may stand for the value in the column's
// type only when that comparison and one in the column's type agree for
// every column value: either promotion converts the value to the column's
// type anyway, or it converts the column to the value's type exactly and in
// order (WidensExactly) and the value converts to the column's type and
// back unchanged (DINT 2 to LREAL 2.0, LREAL 3.0 to DINT 3; not LREAL 2.5
// to DINT, nor a NaN). Gives value the column's type and answers true then;
// false when the value is not to be offered to the table. NULL stays NULL.
// Whether a value of type own may ever stand for itself in the column's
// type (the type part of ToColumnType's rule).
bool MayConvertToColumnType(ElementaryType own, ElementaryType type)
{
    if (own == ET_UNDEFINED || own == type)
        return true;
    if (own >= 27 || type >= 27)
        return false;
    return CValueType::TypePrecedence[type] > CValueType::TypePrecedence[own] || WidensExactly(type, own);
}

bool ToColumnType(CSqlValue& value, ElementaryType type)
{
    if (value.IsNull() || value.GetType() == type)
        return true;
    ElementaryType const own = value.GetType();
    if (!MayConvertToColumnType(own, type))
        return false;
    CErrorLogToNull quiet;
    CSqlValue converted(value);
    CValue back(value);
    CValue original(value);
    if (!converted.ChangeType(quiet, ErrorLocationNull(), type))
        return false;
    back = converted;
    if (!back.ChangeType(quiet, ErrorLocationNull(), own) ||
        back.CompareValue(quiet, ErrorLocationNull(), original) != CValue::COMPARE_EQUAL)
        return false;
    value = converted;
    return true;
}

// -1 when x sorts before y, 1 after, 0 alike. Values of different types
// (one NULL aside) order by type.
int OrderOf(CSqlValue::CompareValue const& less, CSqlValue const& x, CSqlValue const& y)
{
    bool const sameKind = x.IsNull() || y.IsNull() || x.GetType() == y.GetType();
    bool const xFirst = sameKind ? less(x, y) : x.GetType() < y.GetType();
    bool const yFirst = sameKind ? less(y, x) : y.GetType() < x.GetType();
    return xFirst == yFirst ? 0 : xFirst ? -1 : 1;
}

enum RowVisit { Failed, GoOn, Stop };

// Reaches the rows as the plan says and calls visit for each row WHERE is
// TRUE for (every row without WHERE); visit answers a RowVisit. False when
// WHERE or a visit failed.
template <typename Visit>
bool ForEachMatchingRow(DataTable& table, SqlAccessPlan& plan, RowEvaluator& evaluator,
                        SqlExpression const* where, Visit&& visit)
{
    bool more = plan.m_bLookup ? table.LookupFirstRecord(plan.m_Index, uint32_t(plan.m_Keys.size()), plan.m_Keys.data())
                               : table.FirstRecord();
    for (; more; more = plan.m_bLookup ? table.LookupNextRecord(plan.m_Index) : table.NextRecord()) {
        if (where != nullptr) {
            CSqlValue condition;
            if (!evaluator.Evaluate(*where, condition))
                return false;
            if (Truth(condition) != 1)
                continue;
        }
        RowVisit const next = visit();
        if (next != GoOn)
            return next == Stop;
    }
    return true;
}

} // namespace

bool SqlSelectStatement::EvaluateValueExpression(SqlExpression const& expression, CSqlExecuteContext& context,
                                                 CSqlValue& value)
{
    return RowEvaluator(nullptr, context).Evaluate(expression, value);
}

// How the rows are reached (design of the push-down): equality on a prefix
// of an index looks the rows up (longest prefix, a unique index first on a
// tie, then the earlier index); else bounds on the time column (flag 2) are
// offered to the table; else a full scan. WHERE is applied to every row in
// any case, so a table may answer more rows than asked.
bool SqlSelectStatement::PlanAccess(CSqlExecuteContext& context, DataTable& table, SqlAccessPlan& plan) const
{
    std::vector<ColumnTerm> const terms = FindColumnTerms(m_pWhere.get());
    if (terms.empty())
        return true;
    RowEvaluator constants(&table, context);
    std::vector<CSqlValue> values(terms.size()), highs(terms.size());
    std::vector<bool> exact(terms.size());   // the values in the column's type
    for (size_t i = 0; i < terms.size(); ++i) {
        if (!constants.Evaluate(*terms[i].m_pValue, values[i]))
            return false;
        if (terms[i].m_pHigh != nullptr && !constants.Evaluate(*terms[i].m_pHigh, highs[i]))
            return false;
        ElementaryType const type = m_TableColumns.GetColumn(terms[i].m_Column)->GetType();
        exact[i] = ToColumnType(values[i], type) && ToColumnType(highs[i], type);
    }
    auto const equalityFor = [&](uint32_t column) -> CSqlValue const* {
        for (size_t i = 0; i < terms.size(); ++i)
            if (terms[i].m_Column == column && terms[i].m_Operator == '=' && exact[i] && !values[i].IsNull())
                return &values[i];
        return nullptr;
    };
    unsigned bestLength = 0;
    bool bestUnique = false;
    for (unsigned i = 0; i < m_TableIndexes.GetIndexCount(); ++i) {
        SqlIndex const& index = *m_TableIndexes.GetIndex(i);
        std::vector<CSqlValue> keys;
        for (unsigned k = 0; k < index.m_ColumnCount && k < SqlIndex::MaxColumns; ++k) {
            CSqlValue const* value = equalityFor(index.m_Columns[k]);
            if (value == nullptr)
                break;
            keys.push_back(*value);
        }
        if (keys.empty())
            continue;
        if (keys.size() > bestLength || (keys.size() == bestLength && index.m_bUnique && !bestUnique)) {
            bestLength = unsigned(keys.size());
            bestUnique = index.m_bUnique;
            plan.m_bLookup = true;
            plan.m_Index = i;
            plan.m_Keys = std::move(keys);
        }
    }
    if (plan.m_bLookup)
        return true;

    for (uint32_t column = 0; column < m_TableColumns.GetColumnCount(); ++column) {
        if ((m_TableColumns.GetColumn(column)->m_Flags & 2) == 0)
            continue;
        CSqlColumnRange range;
        bool lower = false, upper = false, any = false;
        for (size_t i = 0; i < terms.size(); ++i) {
            ColumnTerm const& term = terms[i];
            if (term.m_Column != column || !exact[i] || values[i].IsNull() ||
                (term.m_pHigh != nullptr && highs[i].IsNull()))
                continue;
            int const op = term.m_Operator;
            bool const setsLower = op == '>' || op == ParseTokenGreaterEqual || op == '=' || op == 'B';
            bool const setsUpper = op == '<' || op == ParseTokenLessEqual || op == '=' || op == 'B';
            if (setsLower && !lower) {
                range.SetMinimum(values[i], op == '>');
                lower = any = true;
            }
            if (setsUpper && !upper) {
                range.SetMaximum(op == 'B' ? highs[i] : values[i], op == '<');
                upper = any = true;
            }
        }
        if (any)
            table.SetDirectColumnRangeFilter(context, &range);
        break;
    }
    return true;
}

// A new cursor over the table for this execution; null (logged) when the
// source no longer has it.
std::unique_ptr<DataTable> SqlSelectStatement::OpenTable(CSqlExecuteContextEx& context) const
{
    std::unique_ptr<DataTable> table(
        m_pSource == nullptr ? nullptr
                             : m_pSource->CreateDataTable(context, 0, m_Table.m_Schema, m_Table.m_TableName));
    if (!table)
        context.LogError(m_TableLocation, g_SqlAccessModule, SQL_MSG_TABLE_GONE, m_Table.m_TableName.c_str());
    return table;
}

// UPDATE evaluates SET for each row WHERE holds and changes the current row;
// DELETE deletes it, the cursor then standing on the following row, which
// its next NextRecord answers; INSERT adds one row. All under the table's
// lock, as one change of the table: a statement that fails on any row (a
// value a column cannot hold, an expression that fails) ends the table's
// changes unkept, so that a table that can take them back changes no row.
bool SqlSelectStatement::ExecuteChange(CSqlExecuteContextEx& context, uint32_t& modified) const
{
    modified = 0;
    std::unique_ptr<DataTable> table = OpenTable(context);
    if (!table)
        return false;
    TableLock lock(*table);
    table->BeginChanges();
    bool const done = ApplyChange(context, *table, modified);
    table->EndChanges(done);
    return done;
}

bool SqlSelectStatement::ApplyChange(CSqlExecuteContextEx& context, DataTable& table, uint32_t& modified) const
{
    RowEvaluator evaluator(&table, context);
    if (m_Kind == Insert) {
        std::vector<uint32_t> columns;
        std::vector<CSqlValue> values(m_Assignments.size());
        for (size_t i = 0; i < m_Assignments.size(); ++i) {
            columns.push_back(m_Assignments[i].m_Column);
            if (!evaluator.Evaluate(*m_Assignments[i].m_pValue, values[i]))
                return false;
        }
        if (!table.InsertRecord(context, uint32_t(columns.size()), columns.data(), values.data()))
            return false;
        modified = 1;
        return true;
    }
    SqlAccessPlan plan;
    if (!PlanAccess(context, table, plan))
        return false;
    return ForEachMatchingRow(table, plan, evaluator, m_pWhere.get(), [&] {
        if (m_Kind == Delete) {
            if (!table.DeleteRecord(context))
                return Failed;
            ++modified;
            return GoOn;
        }
        std::vector<SqlColumnValue> values;
        for (SqlAssignment const& assignment : m_Assignments) {
            values.push_back({assignment.m_Column, CSqlValue()});
            if (!evaluator.Evaluate(*assignment.m_pValue, values.back().m_Value))
                return Failed;
        }
        if (!table.UpdateValues(context.GetDataFormatSettings(), values, context))
            return Failed;
        ++modified;
        return GoOn;
    });
}

bool SqlSelectStatement::Execute(CSqlExecuteContextEx& context, int64_t rowLimit, std::vector<SqlResultRow>& rows,
                                 uint64_t maxRows) const
{
    rows.clear();
    uint64_t const limit = rowLimit < 0 ? 0 : uint64_t(rowLimit);
    uint64_t const fetch = std::min(m_FetchFirst, maxRows);
    bool tooMany = false;
    bool done = true;
    // Every SELECT's cursor is opened and locked before the first row is
    // read, and stays locked until the last one is: the statement is one
    // read of its tables.
    std::vector<SqlSelectStatement const*> selects = {this};
    for (auto const& branch : m_UnionBranches)
        selects.push_back(branch.get());
    std::vector<std::unique_ptr<DataTable>> tables;
    std::vector<StatementLocks::Entry> entries;
    for (SqlSelectStatement const* select : selects) {
        tables.push_back(select->OpenTable(context));
        if (!tables.back())
            return false;
        entries.push_back({tables.back().get(), select->m_pSource,
                           LowerCase(select->m_Table.m_Schema) + "." + LowerCase(select->m_Table.m_TableName)});
    }
    StatementLocks const locks(std::move(entries));
    if (m_UnionBranches.empty()) {
        done = ExecuteOne(context, *tables[0], fetch, !m_OrderKeys.empty(), limit, rows, tooMany);
    } else {
        // Unordered, each branch stops once the union has its FETCH FIRST
        // rows; ordered, every row is read, then sorted and cut.
        uint64_t const branchFetch = m_OrderKeys.empty() ? fetch : NoFetchLimit;
        done = ExecuteOne(context, *tables[0], branchFetch, false, limit, rows, tooMany, &m_ResultColumns);
        for (size_t i = 0; done && !tooMany && i < m_UnionBranches.size(); ++i)
            done = m_UnionBranches[i]->ExecuteOne(context, *tables[i + 1], branchFetch, false, limit, rows, tooMany,
                                                  &m_ResultColumns);
        if (done && !tooMany && !m_OrderKeys.empty()) {
            CSqlValue::CompareValue const less;
            std::stable_sort(rows.begin(), rows.end(), [&](SqlResultRow const& a, SqlResultRow const& b) {
                for (SqlOrderKey const& key : m_OrderKeys) {
                    uint32_t const c = key.m_pExpression->m_Column;
                    int const order = OrderOf(less, a[c], b[c]);
                    if (order != 0)
                        return key.m_bDescending ? order > 0 : order < 0;
                }
                return false;
            });
            if (fetch < rows.size())
                rows.resize(size_t(fetch));
        }
    }
    if (!done && !tooMany)
        return false;
    if (tooMany || rows.size() > limit) {
        context.LogError(g_SqlAccessModule, SQL_MSG_TOO_MANY_ROWS, static_cast<long long>(rowLimit));
        rows.clear();
        return false;
    }
    return true;
}

// Appends this SELECT's rows: in ORDER BY order when ordered (then rows
// holds only this SELECT's), at most fetch of them in all. tooMany when
// rows grew past limit. With columnTypes (a UNION ALL's result columns)
// each value is brought to its column's type.
bool SqlSelectStatement::ExecuteOne(CSqlExecuteContextEx& context, DataTable& cursor, uint64_t fetch, bool ordered,
                                    uint64_t limit, std::vector<SqlResultRow>& rows, bool& tooMany,
                                    CSqlColumnList const* columnTypes) const
{
    DataTable* const table = &cursor;

    // Each kept row carries its order keys after the result columns.
    size_t const width = m_ResultColumns.GetColumnCount();
    CSqlValue::CompareValue const less;
    auto const before = [&](SqlResultRow const& a, SqlResultRow const& b) {
        for (size_t k = 0; k < m_OrderKeys.size(); ++k) {
            int const order = OrderOf(less, a[width + k], b[width + k]);
            if (order != 0)
                return m_OrderKeys[k].m_bDescending ? order > 0 : order < 0;
        }
        return false;
    };
    // With ORDER BY and FETCH FIRST n only the n best rows are kept: the
    // list is cut back to them whenever it doubles.
    auto const trim = [&] {
        if (fetch < rows.size()) {
            std::stable_sort(rows.begin(), rows.end(), before);
            rows.resize(size_t(fetch));
        }
    };

    SqlAccessPlan plan;
    if (!PlanAccess(context, *table, plan))
        return false;
    RowEvaluator evaluator(table, context);
    bool const done = ForEachMatchingRow(*table, plan, evaluator, m_pWhere.get(), [&] {
        if (!ordered && rows.size() >= fetch)
            return Stop;
        SqlResultRow row;
        row.reserve(width + (ordered ? m_OrderKeys.size() : 0));
        for (SqlSelectItem const& item : m_Items) {
            if (item.m_bAllColumns) {
                for (uint32_t column = 0; column < m_TableColumns.GetColumnCount(); ++column) {
                    row.emplace_back();
                    if (!table->GetValue(context.GetDataFormatSettings(), 0, column, row.back()))
                        return Failed;
                }
                continue;
            }
            row.emplace_back();
            if (!evaluator.Evaluate(*item.m_pExpression, row.back()))
                return Failed;
        }
        if (columnTypes != nullptr)
            for (size_t c = 0; c < width; ++c) {
                ElementaryType const type = columnTypes->GetColumn(unsigned(c))->GetType();
                if (!row[c].IsNull() && row[c].GetType() != type &&
                    !row[c].ChangeType(context, m_TableLocation, type))
                    return Failed;
            }
        if (ordered)
            for (SqlOrderKey const& key : m_OrderKeys) {
                if (key.m_ResultColumn >= 0) {
                    CSqlValue copy = row[size_t(key.m_ResultColumn)];
                    row.push_back(std::move(copy));
                    continue;
                }
                row.emplace_back();
                if (!evaluator.Evaluate(*key.m_pExpression, row.back()))
                    return Failed;
            }
        rows.push_back(std::move(row));
        if (ordered && fetch != NoFetchLimit && rows.size() >= 2 * fetch + 16)
            trim();
        tooMany = rows.size() > limit && (!ordered || fetch > limit);
        return tooMany ? Failed : GoOn;
    });
    if (!done && !tooMany)
        return false;
    if (ordered) {
        std::stable_sort(rows.begin(), rows.end(), before);
        if (fetch < rows.size())
            rows.resize(size_t(fetch));
        for (SqlResultRow& row : rows)
            row.resize(width);
    }
    return true;
}

// A static description: equality with row-independent values on a prefix
// of an index is a look-up, bounds on the time column a range, else a scan.
void SqlSelectStatement::DescribeOne(std::vector<std::string>& lines) const
{
    std::string const table = m_Table.m_Schema + "." + m_Table.m_TableName;
    std::vector<ColumnTerm> const terms = FindColumnTerms(m_pWhere.get());
    auto const hasTerm = [&](uint32_t column, bool equality) {
        ElementaryType const type = m_TableColumns.GetColumn(column)->GetType();
        for (ColumnTerm const& term : terms)
            if (term.m_Column == column && (!equality || term.m_Operator == '=') &&
                MayConvertToColumnType(term.m_pValue->m_Type.GetType(), type) &&
                (term.m_pHigh == nullptr || MayConvertToColumnType(term.m_pHigh->m_Type.GetType(), type)))
                return true;
        return false;
    };
    unsigned bestLength = 0;
    bool bestUnique = false;
    SqlIndex const* best = nullptr;
    for (unsigned i = 0; i < m_TableIndexes.GetIndexCount(); ++i) {
        SqlIndex const& index = *m_TableIndexes.GetIndex(i);
        unsigned length = 0;
        while (length < index.m_ColumnCount && length < SqlIndex::MaxColumns &&
               hasTerm(index.m_Columns[length], true))
            ++length;
        if (length > bestLength || (length > 0 && length == bestLength && index.m_bUnique && !bestUnique)) {
            bestLength = length;
            bestUnique = index.m_bUnique;
            best = &index;
        }
    }
    if (best != nullptr) {
        std::string line = "Lookup " + table + " by index " + best->m_Name + " (";
        for (unsigned k = 0; k < bestLength; ++k)
            line += (k == 0 ? "" : ", ") + m_TableColumns.GetColumn(best->m_Columns[k])->m_Name;
        lines.push_back(line + ")");
        return;
    }
    for (uint32_t column = 0; column < m_TableColumns.GetColumnCount(); ++column) {
        if ((m_TableColumns.GetColumn(column)->m_Flags & 2) != 0 && hasTerm(column, false)) {
            lines.push_back("Range " + table + " on " + m_TableColumns.GetColumn(column)->m_Name);
            return;
        }
    }
    lines.push_back("Scan " + table);
}

void SqlSelectStatement::DescribePlan(std::vector<std::string>& lines) const
{
    DescribeOne(lines);
    for (auto const& branch : m_UnionBranches)
        branch->DescribeOne(lines);
}
