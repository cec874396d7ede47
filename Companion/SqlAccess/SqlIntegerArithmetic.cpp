/*
 * Computes in 128 bits and narrows last: both operands are widened, the exact result is checked
 * against the range of the 64-bit result type, and only then is it stored. A failed operation
 * therefore logs its operands and leaves the target value unchanged.
 */
#include "SqlIntegerArithmetic.h"

#include <cstdint>
#include <string>

#include "ErrorLog.h"
#include "SqlAccessModule.h"
#include "Value.h"

namespace {

// Wide enough for any 64-bit operand of either signedness and for the
// exact sum or difference of two; products are checked for overflow.
using s_SqlWideInteger = __int128;

// The value must satisfy IsWhole, because the default branch reads whatever is left as ULINT. Bit
// strings count as unsigned: BYTE 255 is 255, not -1.
s_SqlWideInteger SqlWholeValue(CValue const& value)
{
    switch (value.GetType()) {
    case ET_SINT: return value.GetSINT();
    case ET_INT: return value.GetINT();
    case ET_DINT: return value.GetDINT();
    case ET_LINT: return value.GetLINT();
    case ET_USINT:
    case ET_BYTE: return value.GetUSINT();
    case ET_UINT:
    case ET_WORD: return value.GetUINT();
    case ET_UDINT:
    case ET_DWORD: return value.GetUDINT();
    default: return value.GetULINT();   // ULINT, LWORD
    }
}

std::string SqlWholeText(s_SqlWideInteger number)
{
    bool const negative = number < 0;
    // Subtracting in unsigned arithmetic is defined even for the lowest 128-bit number, whose
    // signed negation would overflow.
    unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(number)
                 : static_cast<unsigned __int128>(number);
    std::string digits;
    // The body runs at least once, so 0 gives "0". For -42 it puts "2", then "4" in front, and the
    // sign is added last.
    do {
        digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? "-" + digits : digits;
}

bool SqlWholeFits(s_SqlWideInteger number, ElementaryType type)
{
    if (type == ET_ULINT)
        return number >= 0 && number <= static_cast<s_SqlWideInteger>(UINT64_MAX);
    return number >= INT64_MIN && number <= INT64_MAX;
}

// Call only after SqlWholeFits has accepted number for the same type; the casts would otherwise
// change the value.
void SqlWholeStore(CValue& value, s_SqlWideInteger number, ElementaryType type)
{
    if (type == ET_ULINT)
        value = CValue(static_cast<unsigned long long>(number), ET_ULINT);
    else
        value = CValue(static_cast<long long>(number), ET_LINT);
}

} // namespace

namespace SqlIntegerArithmetic {

bool IsWhole(ElementaryType type)
{
    // Relies on the enumeration keeping the integer and bit-string types together, from ET_SINT to
    // ET_LWORD.
    return type >= ET_SINT && type <= ET_LWORD;
}

ElementaryType ResultType(ElementaryType left, ElementaryType right)
{
    auto const wideUnsigned = [](ElementaryType type) { return type == ET_ULINT || type == ET_LWORD; };
    return wideUnsigned(left) || wideUnsigned(right) ? ET_ULINT : ET_LINT;
}

bool Combine(CValue& left, int op, CValue const& right, CErrorLog& log, ErrorLocation const& location)
{
    ElementaryType const type = ResultType(left.GetType(), right.GetType());
    // Both operands are copied before left is written, so right may be the same object as left.
    s_SqlWideInteger const a = SqlWholeValue(left);
    s_SqlWideInteger const b = SqlWholeValue(right);
    s_SqlWideInteger result = 0;
    bool overflow = false;
    switch (op) {
    case '+': result = a + b; break;
    case '-': result = a - b; break;
    // Two ULINT operands can give a product near 2^128, beyond the signed 128-bit range, so only
    // this operator needs the checked built-in.
    case '*': overflow = __builtin_mul_overflow(a, b, &result); break;
    default:
        if (b == 0)   // the caller answers NULL first; never divide by 0
            overflow = true;
        else
            result = op == '%' ? a % b : a / b;
        break;
    }
    // ULINT 5 - DINT 7 is -2, which ULINT cannot hold, so it is an error.
    if (overflow || !SqlWholeFits(result, type)) {
        log.LogError(location, g_SqlAccessModule, SQL_MSG_INTEGER_OVERFLOW, SqlWholeText(a).c_str(), op,
                     SqlWholeText(b).c_str(), CValueType::GetTypeName(type, false));
        return false;
    }
    SqlWholeStore(left, result, type);
    return true;
}

bool Negate(CValue& value, CErrorLog& log, ErrorLocation const& location)
{
    s_SqlWideInteger const a = SqlWholeValue(value);
    // ULINT 2^63 passes, since its negation is exactly the lowest LINT.
    if (!SqlWholeFits(-a, ET_LINT)) {
        log.LogError(location, g_SqlAccessModule, SQL_MSG_NEGATION_OVERFLOW, SqlWholeText(a).c_str());
        return false;
    }
    SqlWholeStore(value, -a, ET_LINT);
    return true;
}

} // namespace SqlIntegerArithmetic
