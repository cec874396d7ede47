#pragma once

// SQL's arithmetic on whole numbers: '+', '-', '*', '/' and the sign on two
// values of the integer and bit-string types (SINT to LWORD) are exact in
// 64 bits, as an SQL user expects, whatever the operands' own widths:
// DINT 2147483647 + 1 is LINT 2147483648, never DINT -2147483648. A result
// beyond 64 bits is an error, never wrapped; the column a result is stored
// in then checks that it can hold it. The logic language keeps its own
// operators (IEC arithmetic within the operands' type): only the SQL
// evaluator and its type check come here.
#include "ElementaryType.h"

class CErrorLog;
class CValue;
class ErrorLocation;

namespace SqlIntegerArithmetic {

// SINT to LWORD.
bool IsWhole(ElementaryType type);
// The type of a whole-number result: ULINT when an operand is ULINT or
// LWORD (whose values reach 2^64 - 1), else LINT.
ElementaryType ResultType(ElementaryType left, ElementaryType right);
// left = left op right ('+', '-', '*', '/' truncating toward zero, or '%'
// the remainder of that division, with the dividend's sign; the caller
// gives '/' and '%' a divisor that is not zero), of type ResultType. False
// after logging at location when the exact result does not fit that type.
bool Combine(CValue& left, int op, CValue const& right, CErrorLog& log, ErrorLocation const& location);
// value = -value as a LINT; false after logging when it does not fit
// (-(-9223372036854775808), or a ULINT above 2^63).
bool Negate(CValue& value, CErrorLog& log, ErrorLocation const& location);

} // namespace SqlIntegerArithmetic
