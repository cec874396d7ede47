/*
 * Decides whether values computed by SQL may stand, and logs a message when one would be
 * falsified. A constant table maps a function's name to its rule; CheckArguments acts on that
 * rule, and WholeArithmetic on the operator stored beside it. WholeArithmetic computes calls on
 * whole numbers itself, while for other operands it runs CheckTimeArithmetic on each step and
 * leaves the call to its caller. Cast and both argument checks rest on SqlValueFitsType for
 * ranges. No state is kept between calls, so outcomes travel through return values, reference
 * parameters and the caller's log.
 */
#include "SqlExactValue.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "ErrorLog.h"
#include "SqlAccessModule.h"
#include "SqlCommandOnServer.h"
#include "SqlIntegerArithmetic.h"
#include "TextOutputString.h"
#include "VMFunctionMetadata.h"
#include "Value.h"

namespace {

using SqlExactValue::FunctionRule;
using SqlExactValue::FunctionRuleEntry;

// Every standard function SQL may call, by name, with its rule. A function
// added to the logic library's table is callable from SQL only once it has
// a row here (the test walks both tables).
FunctionRuleEntry const g_FunctionRules[] = {
    {"ABS", FunctionRule::WholeArithmetic, 'A'},
    {"ACOS", FunctionRule::Real, 0},
    {"ADD", FunctionRule::WholeArithmetic, '+'},
    {"ASIN", FunctionRule::Real, 0},
    {"ATAN", FunctionRule::Real, 0},
    {"ATAN2", FunctionRule::Real, 0},
    {"BYTE_BCD_TO_SINT", FunctionRule::BcdToWhole, 0},
    {"CEILING", FunctionRule::Real, 0},
    {"COS", FunctionRule::Real, 0},
    {"DINT_TO_BCD_DWORD", FunctionRule::WholeToBcd, 0},
    {"DIV", FunctionRule::WholeArithmetic, '/'},
    {"DWORD_BCD_TO_DINT", FunctionRule::BcdToWhole, 0},
    {"EXP", FunctionRule::Real, 0},
    {"EXPT", FunctionRule::Real, 0},
    {"FLOOR", FunctionRule::Real, 0},
    {"INT_TO_BCD_WORD", FunctionRule::WholeToBcd, 0},
    {"LINT_TO_BCD_LWORD", FunctionRule::WholeToBcd, 0},
    {"LN", FunctionRule::Real, 0},
    {"LOG", FunctionRule::Real, 0},
    {"LOWER", FunctionRule::AsGiven, 0},
    {"LWORD_BCD_TO_LINT", FunctionRule::BcdToWhole, 0},
    {"MOD", FunctionRule::WholeArithmetic, '%'},
    {"MOVE", FunctionRule::AsGiven, 0},
    {"MUL", FunctionRule::WholeArithmetic, '*'},
    {"POW", FunctionRule::Real, 0},
    {"POWER", FunctionRule::Real, 0},
    {"QUALITY_TO_STRING", FunctionRule::AsGiven, 0},
    {"LOG_REASON_TO_STRING", FunctionRule::AsGiven, 0},
    {"TO_SQL_LITERAL", FunctionRule::AsGiven, 0},
    {"FORMAT_DATE_TIME", FunctionRule::AsGiven, 0},
    {"FORMAT_NUMBER", FunctionRule::AsGiven, 0},
    {"ROUND", FunctionRule::RealWithDigits, 0},
    {"ROUNDSD", FunctionRule::RealWithDigits, 0},
    {"SIGN", FunctionRule::AsGiven, 0},
    {"SIN", FunctionRule::Real, 0},
    {"SINT_TO_BCD_BYTE", FunctionRule::WholeToBcd, 0},
    {"SQRT", FunctionRule::Real, 0},
    {"SUB", FunctionRule::WholeArithmetic, '-'},
    {"TAN", FunctionRule::Real, 0},
    {"UPPER", FunctionRule::AsGiven, 0},
    {"WORD_BCD_TO_INT", FunctionRule::BcdToWhole, 0},
};

// Returns its own string, so a c_str() pointer taken inside a LogError call stays valid until that
// call ends.
std::string ValueText(CValue const& value)
{
    CTextOutputString text;
    value.GetAsText(nullptr, text);
    return text.GetString();
}

char const* TypeName(ElementaryType type) { return CValueType::GetTypeName(type, false); }

// Depends on the order of ElementaryType: whatever is numbered from ET_SINT to ET_LWORD counts as
// whole, so a type inserted between them would too.
bool IsWholeType(ElementaryType type) { return type >= ET_SINT && type <= ET_LWORD; }

bool IsRealType(ElementaryType type) { return type == ET_REAL || type == ET_LREAL; }

// The payload of a whole number as its bits, zero-extended.
uint64_t WholeBits(CValue const& value)
{
    // Chosen by width and not by sign: a SINT of -1 reads as 255. A caller for whom the sign
    // matters has to test it first.
    switch (CValueType::GetSize(value.GetType())) {
    case 1: return value.GetUSINT();
    case 2: return value.GetUINT();
    case 4: return value.GetUDINT();
    default: return value.GetULINT();
    }
}

} // namespace

namespace SqlExactValue {

// Compares case-sensitively, so "abs" does not find "ABS". The name must not be null; the entry
// returned is static and never freed.
FunctionRuleEntry const* FindFunctionRule(char const* name)
{
    for (FunctionRuleEntry const& entry : g_FunctionRules)
        if (std::strcmp(entry.m_Name, name) == 0)
            return &entry;
    return nullptr;
}

FunctionRuleEntry const* GetFunctionRules(size_t& count)
{
    count = sizeof g_FunctionRules / sizeof g_FunctionRules[0];
    return g_FunctionRules;
}

bool IsNonFinite(CValue const& value)
{
    switch (value.GetType()) {
    case ET_REAL: return !std::isfinite(value.GetREAL());
    case ET_LREAL: return !std::isfinite(value.GetLREAL());
    default: return false;
    }
}

bool Cast(CValue& value, ElementaryType target, CErrorLog& log, ErrorLocation const& location)
{
    // Kept because the rounding below changes value: the message must show the number the
    // statement gave. After a failure value may already be rounded.
    CValue const given = value;
    // A cast to a whole number drops a fraction: the number is rounded as
    // the logic language's conversion rounds it (half to even), and the
    // rounded number must then fit.
    if ((IsWholeType(target) || target == ET_TIME) && IsRealType(value.GetType()) && !IsNonFinite(value)) {
        // Ties go to the even neighbour in the default rounding mode: 2.5 becomes 2 and 3.5
        // becomes 4. A NaN or infinity skips this step and goes to the fit check as it is.
        if (value.GetType() == ET_REAL)
            value.SetFloat(std::nearbyint(value.GetREAL()));
        else
            value.SetDouble(std::nearbyint(value.GetLREAL()));
    }
    // To REAL or LREAL a cast rounds to the target's precision (CAST(16777217
    // AS Real) is 16777216), but a number beyond the target's range fails.
    bool const fits = IsRealType(target) ? !(target == ET_REAL && value.GetType() == ET_LREAL &&
                                             std::isfinite(value.GetLREAL()) && !std::isfinite(float(value.GetLREAL())))
                                         : SqlValueFitsType(value, target);
    // For a REAL or LREAL target the one refusal is a finite LREAL that turns infinite as a float,
    // such as 1e39 to REAL. An LREAL that was already infinite or NaN passes.
    if (!fits) {
        log.LogError(location, g_SqlAccessModule, SQL_MSG_CAST_OUT_OF_RANGE, ValueText(given).c_str(),
                     TypeName(target));
        return false;
    }
    return value.ChangeType(log, location, target);
}

bool CheckTimeArithmetic(CValue const& left, int op, CValue const& right, CErrorLog& log,
                         ErrorLocation const& location)
{
    using Wide = __int128;
    // The result is worked out here in 128 bits just to test its range and is then dropped; the
    // caller still performs the operation. The branches below are told apart by the operand types,
    // and a pair matching none leaves fits true.
    ElementaryType const lt = left.GetType();
    ElementaryType const rt = right.GetType();
    // A duration or whole number as a wide integer (TIME in milliseconds).
    auto const wide = [&location](CValue const& value, Wide& out) {
        ElementaryType const type = value.GetType();
        if (type == ET_TIME) {
            out = value.GetLINT();
            return true;
        }
        if (!IsWholeType(type))
            return false;
        // The operand is const, so a copy is converted, and with a separate log, so that a failed
        // conversion leaves no message in the caller's log.
        CValue copy(value);
        CErrorLogToNull quiet;
        // Read unsigned, because values above INT64_MAX would not survive the conversion to LINT
        // used for the other whole types.
        if (type == ET_ULINT || type == ET_LWORD)
            out = static_cast<Wide>(value.GetULINT());
        else if (copy.ChangeType(quiet, location, ET_LINT))
            out = copy.GetLINT();
        else
            return false;
        return true;
    };
    bool fits = true;
    char const* type = "TIME";
    Wide a = 0, b = 0;
    // When the other operand is neither TIME nor whole, wide returns false and the pair moves on
    // to the branches below, as TIME * REAL does.
    if ((lt == ET_TIME || rt == ET_TIME) && wide(left, a) && wide(right, b)) {
        Wide r = 0;
        switch (op) {
        case '+': r = a + b; break;
        case '-': r = a - b; break;
        case '*': fits = !__builtin_mul_overflow(a, b, &r); break;
        // A zero divisor counts as 0 here, which avoids a division by zero. INT64_MIN / -1 gives
        // 2^63 in 128 bits and is caught by the range test.
        default: r = b == 0 ? 0 : a / b; break;
        }
        // The earlier fits comes first, since an overflowed product leaves a wrapped r. A TIME of
        // INT64_MAX plus 1 gives 2^63, one too many, and fails.
        fits = fits && r >= INT64_MIN && r <= INT64_MAX;
    } else if (lt == ET_TIME && IsRealType(rt) && (op == '*' || op == '/')) {
        double const x = rt == ET_REAL ? double(right.GetREAL()) : right.GetLREAL();
        long double const r = op == '*' ? static_cast<long double>(left.GetLINT()) * x
                                        : static_cast<long double>(left.GetLINT()) / x;
        // Both bounds are exclusive, so exactly -2^63 is refused too, and a NaN fails the
        // comparisons. An infinite x is refused even in a division, where r would be 0.
        fits = std::isfinite(x) && r > -9223372036854775808.0L && r < 9223372036854775808.0L;
    } else if (lt == ET_DATE_AND_TIME && (rt == ET_TIME || rt == ET_DATE_AND_TIME) && (op == '+' || op == '-')) {
        Wide const dt = static_cast<Wide>(left.GetULINT());
        if (rt == ET_TIME) {
            Wide const r = op == '+' ? dt + right.GetLINT() : dt - right.GetLINT();
            // The payload is unsigned: 1000 less a TIME of 2000 gives -1000 and fails.
            fits = r >= 0 && r <= static_cast<Wide>(UINT64_MAX);
            type = "DATE_AND_TIME";
        } else if (op == '-') {
            // The difference of two points in time is a duration, so it may be negative (1000 -
            // 3000 is -2000) and is held to the signed range; type stays "TIME".
            Wide const r = dt - static_cast<Wide>(right.GetULINT());
            fits = r >= INT64_MIN && r <= INT64_MAX;
        }
    } else if (lt == ET_DATE && rt == ET_TIME && (op == '+' || op == '-')) {
        // Whole days, truncated toward zero: a TIME of 36 hours is 129600000 ms and counts as 1
        // day, -36 hours as -1.
        Wide const days = right.GetLINT() / 86400000;
        Wide const r = op == '+' ? Wide(left.GetUDINT()) + days : Wide(left.GetUDINT()) - days;
        fits = r >= 0 && r <= UINT32_MAX;
        type = "DATE";
    }
    if (!fits) {
        log.LogError(location, g_SqlAccessModule, SQL_MSG_TIME_OVERFLOW, ValueText(left).c_str(), op,
                     ValueText(right).c_str(), type);
        return false;
    }
    return true;
}

bool CheckFinite(CValue const& result, bool operandsFinite, char const* what, CErrorLog& log,
                 ErrorLocation const& location)
{
    // The flag tells an overflow from an infinity that was there before: 1e308 * 10 fails,
    // infinity + 1 passes.
    if (!operandsFinite || !IsNonFinite(result))
        return true;
    log.LogError(location, g_SqlAccessModule, SQL_MSG_NOT_FINITE, what);
    return false;
}

// On a true return, read handled first, then isNull, and result last: result is written just on
// the final path and is otherwise left untouched.
bool WholeArithmetic(int op, char const* name, CValue const* arguments, size_t count, ElementaryType resultType,
                     CValue& result, bool& isNull, bool& handled, CErrorLog& log, ErrorLocation const& location)
{
    isNull = false;
    handled = false;
    // A zero divisor gives NULL whatever the types, as '/' does.
    if ((op == '/' || op == '%') && count > 1 && arguments[1].IsZero()) {
        isNull = true;
        handled = true;
        return true;
    }
    if (count == 0)
        return true;
    bool whole = true;
    for (size_t i = 0; i < count; ++i)
        whole = whole && SqlIntegerArithmetic::IsWhole(arguments[i].GetType());
    if (!whole) {
        // The function folds by the logic values' operators, as the
        // operators do: the same range checks first, step by step.
        if (op == 'A') {
            // ABS of a negative value is checked as 0 - value: a TIME of INT64_MIN would become
            // 2^63 and fails.
            CValue const zero(0LL, ET_LINT);
            return !arguments[0].IsNegative() || CheckTimeArithmetic(zero, '-', arguments[0], log, location);
        }
        // Holds the running result, so each check sees the left operand that step really has. It
        // is discarded at the end, as handled stays false.
        CValue step = arguments[0];
        for (size_t i = 1; i < count && op != '%'; ++i) {
            CValue operand = arguments[i];
            if (!CheckTimeArithmetic(step, op, operand, log, location))
                return false;
            bool const done = op == '+'   ? step.Add(log, location, operand)
                              : op == '-' ? step.Sub(log, location, operand)
                              : op == '*' ? step.Mul(log, location, operand)
                                          : step.Div(log, location, operand);
            if (!done)
                return false;
        }
        return true;
    }
    // From here the outcome is final, failures included; the caller has nothing left to run.
    handled = true;
    CValue value = arguments[0];
    if (op == 'A') {
        if (value.IsNegative() && !SqlIntegerArithmetic::Negate(value, log, location))
            return false;
    } else {
        // Folds from the left: SUB(10, 3, 2) goes 10, 7, 5. A step that fails ends the call, even
        // if later arguments would bring the value back into range.
        for (size_t i = 1; i < count; ++i)
            if (!SqlIntegerArithmetic::Combine(value, op, arguments[i], log, location))
                return false;
    }
    // Tested before ChangeType so that the exact value is judged and reported: 30000 + 10000 for
    // an INT result is refused as 40000, above 32767.
    if (!SqlValueFitsType(value, resultType)) {
        log.LogError(location, g_SqlAccessModule, SQL_MSG_RESULT_OUT_OF_RANGE, ValueText(value).c_str(), name,
                     TypeName(resultType));
        return false;
    }
    if (!value.ChangeType(log, location, resultType))
        return false;
    result = value;
    return true;
}

bool CheckArguments(FunctionRuleEntry const& rule, VMFunctionDefinition const& function, CValue const* arguments,
                    size_t count, CErrorLog& log, ErrorLocation const& location)
{
    if (count == 0)
        return true;
    CValue const& argument = arguments[0];
    switch (rule.m_Rule) {
    case FunctionRule::RealWithDigits:
        // The number of digits is taken as a DINT.
        if (count > 1 && !SqlValueFitsType(arguments[1], ET_DINT)) {
            // 2u is the position of the refused argument counted from 1; the BCD rules pass 1u.
            log.LogError(location, g_SqlAccessModule, SQL_MSG_BAD_ARGUMENT, ValueText(arguments[1]).c_str(), 2u,
                         function.m_Name);
            return false;
        }
        return true;
    case FunctionRule::BcdToWhole: {
        // Each digit of the source type's width a nibble of 0 to 9.
        ElementaryType const source = function.m_Arguments[0].m_Type;
        // The fit check comes first, so no set bit lies above the nibbles the loop reads.
        bool ok = IsWholeType(argument.GetType()) && SqlValueFitsType(argument, source);
        if (ok) {
            uint64_t bits = WholeBits(argument);
            // Two nibbles per byte, lowest first: for a WORD, 16#1234 gives 4, 3, 2, 1 and passes,
            // while 16#12A4 fails at A, which is 10.
            for (unsigned digit = 0; digit < 2 * CValueType::GetSize(source); ++digit, bits >>= 4)
                ok = ok && (bits & 0xF) <= 9;
        }
        if (!ok)
            log.LogError(location, g_SqlAccessModule, SQL_MSG_BAD_ARGUMENT, ValueText(argument).c_str(), 1u,
                         function.m_Name);
        return ok;
    }
    case FunctionRule::WholeToBcd: {
        // 0 up to the largest number the result's digits write.
        unsigned const digits = 2 * CValueType::GetSize(function.m_ReturnType);
        // Grows by one 9 per digit: a BYTE has 2 digits, so 0, 9, 99. The 16 nines of an LWORD
        // still fit 64 bits.
        uint64_t largest = 0;
        for (unsigned i = 0; i < digits; ++i)
            largest = largest * 10 + 9;
        // The sign is tested before the bits are compared: a SINT of -1 reads as 255 and would
        // pass for a four-digit result, whose limit is 9999.
        bool const ok = IsWholeType(argument.GetType()) && SqlValueFitsType(argument, function.m_Arguments[0].m_Type) &&
                        !argument.IsNegative() && WholeBits(argument) <= largest;
        if (!ok)
            log.LogError(location, g_SqlAccessModule, SQL_MSG_BAD_ARGUMENT, ValueText(argument).c_str(), 1u,
                         function.m_Name);
        return ok;
    }
    default: return true;
    }
}

} // namespace SqlExactValue
