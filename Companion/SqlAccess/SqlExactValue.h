#pragma once

// SQL's one rule for the values it computes: a value is exact or the
// statement fails. Literals and parameters are checked where they are read
// (SqlStatement.cpp, SqlCommandOnServer.cpp); this is the gate of what the
// evaluator makes of them: every CAST, every operator and every function
// result passes it.
//
// - A CAST converts a value the target type holds: to a whole-number type
//   (or a date or time) by the rule of a bound parameter
//   (ConvertSqlValueToFit), a REAL or LREAL first rounded to a whole number
//   (half to even); never wrapped into the target (CAST(70000 AS SmallInt)
//   fails) nor saturated (CAST(1e10 AS Integer) fails). To REAL or LREAL it
//   rounds to the target's precision, within the target's range.
// - A floating-point result that is not finite while its operands were
//   (an overflow to infinity, a NaN from a domain error) fails. A NaN or
//   infinity read from a table passes through as it is.
// - Whole-number arithmetic is exact (SqlIntegerArithmetic.h), the
//   function forms too (ABS, ADD, SUB, MUL, DIV, MOD); a function's result
//   must then fit the function's result type. DIV and MOD by zero give
//   NULL, as '/' by zero does. So is arithmetic on durations and dates:
//   a TIME, DATE_AND_TIME or DATE that would leave its range fails.
// - Every function SQL can call has a rule in one table (FindFunctionRule);
//   a function without one is not callable from SQL.
#include <cstddef>

#include "ElementaryType.h"

class CErrorLog;
class CValue;
class ErrorLocation;
struct VMFunctionDefinition;

namespace SqlExactValue {

enum class FunctionRule : unsigned char {
    AsGiven,          // texts, signs, MOVE: nothing to lose
    Real,             // a floating-point result: finite from finite arguments
    RealWithDigits,   // the same, the second argument a number of digits within DINT
    WholeArithmetic,  // exact on whole numbers; DIV and MOD by zero give NULL
    BcdToWhole,       // the argument holds BCD digits only (0 to 9 per nibble)
    WholeToBcd,       // the argument is 0 to the largest number of the result's digits
};

struct FunctionRuleEntry {
    char const* m_Name;
    FunctionRule m_Rule;
    int m_Operator;   // WholeArithmetic: '+', '-', '*', '/', '%' (MOD) or 'A' (ABS)
};

// The rule of the standard function of that name (as the function table
// spells it), or null when SQL has none for it.
FunctionRuleEntry const* FindFunctionRule(char const* name);
// The whole table, for a walk over it.
FunctionRuleEntry const* GetFunctionRules(size_t& count);

// Whether the value is a REAL or LREAL infinity or NaN.
bool IsNonFinite(CValue const& value);

// A CAST's conversion of value (not NULL; a text already read as a number
// when the target is one) to target; false after logging at location when
// the target cannot hold the value.
bool Cast(CValue& value, ElementaryType target, CErrorLog& log, ErrorLocation const& location);

// Before the logic values' operator op ('+', '-', '*' or '/', a divisor
// not zero) combines left and right: false after logging when a TIME,
// DATE_AND_TIME or DATE result would leave its type's range (those
// operators wrap or saturate there); true for every other pair. A
// TIME_OF_DAY result stays within its day by its own rule.
bool CheckTimeArithmetic(CValue const& left, int op, CValue const& right, CErrorLog& log,
                         ErrorLocation const& location);

// After an operator or function (what: its name or sign) gave result from
// operands that were all finite: false after logging when result is not
// finite.
bool CheckFinite(CValue const& result, bool operandsFinite, char const* what, CErrorLog& log,
                 ErrorLocation const& location);

// The whole-number form of a WholeArithmetic function: arguments (count of
// them, none NULL) folded left to right by op in 64 bits as the operators
// are, then converted to resultType, which must hold the exact value. isNull
// is set when a divisor is zero. False (after logging) when the result does
// not fit. With arguments that are not all whole numbers, handled stays
// false and the caller runs the function itself, after the checks of
// CheckTimeArithmetic on each step of its fold (false when one fails).
bool WholeArithmetic(int op, char const* name, CValue const* arguments, size_t count, ElementaryType resultType,
                     CValue& result, bool& isNull, bool& handled, CErrorLog& log, ErrorLocation const& location);

// The argument checks of the BCD rules and of RealWithDigits: false after
// logging when the function would have to drop part of an argument.
bool CheckArguments(FunctionRuleEntry const& rule, VMFunctionDefinition const& function, CValue const* arguments,
                    size_t count, CErrorLog& log, ErrorLocation const& location);

} // namespace SqlExactValue
