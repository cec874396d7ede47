// The arithmetic, comparison, logical and shift operators of logic values and
// the type promotion they share. The interpreter, the built-in functions and
// the compiler's constant folding all compute through these, so one expression
// gives one result wherever it is evaluated.
//
// Integer arithmetic is done on the unsigned 64-bit form of the payload and cut
// to the type's width afterwards: wrapping is two's complement and never
// signed overflow. Float results that become integers go through a saturating
// conversion, never a C++ cast of a value out of range.
#include "Value.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "Utf8String.h"

namespace {

// Applies operators in place: the left value receives the result, and the right value may be
// converted on the way. BinaryOperation, UnaryOperation and ShiftOperation map operation codes to
// methods. The arithmetic methods settle Undefined operands and any special time, date or pointer
// pairs first, then use PromoteTypes to bring both sides to one type and a shared helper to
// compute on it. Comparisons go through CompareValue, whose result code ComparisonHolds turns into
// a BOOL. Failures return false, so a caller must test that before using the left value.
constexpr int64_t ValueOpMsPerDay = 86400000;

char const* LongName(ElementaryType t) { return CValueType::GetTypeName(t, false); }

// The error helpers return false so that a caller can log and fail in one return statement.
bool OperatorNotSupported(CErrorLog& log, ErrorLocation const& location, char const* op, ElementaryType t)
{
    log.LogError(location, g_61131VMModule, ZVVM_MSG_OPERATOR_NOT_SUPPORTED, op, LongName(t));
    return false;
}

bool UnaryNotSupported(CErrorLog& log, ErrorLocation const& location, char const* op, ElementaryType t)
{
    log.LogError(location, g_61131VMModule, ZVVM_MSG_UNARY_OPERATOR_NOT_SUPPORTED, op, LongName(t));
    return false;
}

bool DivisionByZero(CErrorLog& log, ErrorLocation const& location)
{
    log.LogError(location, g_61131VMModule, ZVVM_MSG_DIVISION_BY_ZERO);
    return false;
}

// SINT to LWORD: the integer and bit-string types.
bool IsBitInteger(ElementaryType t) { return t >= ET_SINT && t <= ET_LWORD; }

// TIME is not listed although it is computed as signed; ArithmeticOnCommonType adds it where it
// divides.
bool IsSignedInteger(ElementaryType t) { return t == ET_SINT || t == ET_INT || t == ET_DINT || t == ET_LINT; }

// The types whose zero divisor is a division by zero (and gives MOD its zero):
// the bit strings from BOOL, whose FALSE is zero, the numbers and TIME.
bool IsBitStringNumberOrTime(ElementaryType t) { return t >= ET_BOOL && t <= ET_TIME; }

unsigned WidthBits(ElementaryType t) { return CValueType::GetSize(t) * 8; }

// Width 64 is a case of its own because shifting a 64-bit value by 64 is undefined. Width 8 gives
// 255.
uint64_t Mask(unsigned width) { return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1; }

// The payload of a fixed-size integral type, zero-extended from its width.
uint64_t RawBits(CValue const& v)
{
    // A SINT of -1 comes back as 255, so code that cares about the sign must pass the result
    // through SignExtend.
    switch (v.GetSize()) {
    case 1: return v.GetUSINT();
    case 2: return v.GetUINT();
    case 4: return v.GetUDINT();
    default: return v.GetULINT();
    }
}

// bits of the given width read as a signed number.
int64_t SignExtend(uint64_t bits, unsigned width)
{
    if (width >= 64)
        return static_cast<int64_t>(bits);
    // Flipping the sign bit and subtracting it again copies it upwards. At width 8, 255 becomes
    // 127 and then -1, while 127 becomes 255 and then 127 again.
    uint64_t const sign = uint64_t(1) << (width - 1);
    return static_cast<int64_t>(((bits & Mask(width)) ^ sign) - sign);
}

// A double truncated toward zero to 64 bits; NaN gives 0, values beyond the
// range saturate.
int64_t TruncateToInt64(double d)
{
    // NaN is tested first because it fails both range tests below and would reach the cast.
    if (std::isnan(d))
        return 0;
    // The limit is 2^63, which a double holds exactly. The largest int64_t is one less and has no
    // exact double, hence >= here.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// Milliseconds brought into a day, 0 to 86,399,999.
uint32_t WrapTimeOfDay(int64_t ms)
{
    // The C++ remainder takes the sign of the dividend, so -1000 stays -1000 and needs a day
    // added: 86,399,000, or 23:59:59.
    int64_t r = ms % ValueOpMsPerDay;
    if (r < 0)
        r += ValueOpMsPerDay;
    return static_cast<uint32_t>(r);
}

void SetTime(CValue& v, int64_t ms) { v.SetInteger(ms, ET_TIME); }

// The operators' shared rule for Undefined operands: a left Undefined stays,
// a right Undefined makes the left Undefined. True when the operation is done.
bool TakesUndefinedOperand(CValue& left, CValue const& right)
{
    // On true the caller returns success at once: Undefined passes through an expression without
    // an error being logged.
    if (left.IsUndefined())
        return true;
    if (right.IsUndefined()) {
        left.SetUndefined();
        return true;
    }
    return false;
}

enum class Arith { Add, Sub, Mul, Div, Mod };

char const* ArithText(Arith op)
{
    switch (op) {
    case Arith::Add: return "+";
    case Arith::Sub: return "-";
    case Arith::Mul: return "*";
    case Arith::Div: return "/";
    default: return "MOD";
    }
}

// Computes in the operand type, so REAL operands give a float result. Mod must not be passed in,
// as the default branch would divide.
template <typename F> F ApplyReal(Arith op, F a, F b)
{
    switch (op) {
    case Arith::Add: return a + b;
    case Arith::Sub: return a - b;
    case Arith::Mul: return a * b;
    default: return a / b;   // divisor checked for zero before
    }
}

// Quotient or remainder of a and b (b not 0) at the width, signed or not.
uint64_t DivideBits(uint64_t a, uint64_t b, unsigned width, bool isSigned, bool remainder)
{
    // Both operands are cut to the width first, so stray upper bits cannot change the quotient.
    if (!isSigned)
        return remainder ? (a & Mask(width)) % (b & Mask(width)) : (a & Mask(width)) / (b & Mask(width));
    // At width 8, 249 is read as -7. Divided by 2 it gives -3 with remainder -1, as C++ truncates
    // toward zero.
    int64_t const sa = SignExtend(a, width);
    int64_t const sb = SignExtend(b, width);
    // The one quotient that does not fit: the most negative value by -1 wraps
    // to itself, and its remainder is 0. Narrower types cannot overflow here.
    if (sb == -1)
        return remainder ? 0 : static_cast<uint64_t>(0) - static_cast<uint64_t>(sa);
    return static_cast<uint64_t>(remainder ? sa % sb : sa / sb);
}

// Add, Sub, Mul, Div or Mod on the common type of promoted operands.
bool ArithmeticOnCommonType(CValue& left, CErrorLog& log, ErrorLocation const& location, Arith op,
                            CValue const& right)
{
    // Only the left type is read, so the operands must already be promoted. When this returns
    // false the left value is unchanged.
    ElementaryType const t = left.GetType();
    // This stands before the floating-point branch, so a REAL or LREAL zero divisor is logged as
    // an error and does not yield infinity.
    if (op == Arith::Div && IsBitStringNumberOrTime(t) && right.IsZero())
        return DivisionByZero(log, location);
    if (op == Arith::Mod && IsBitStringNumberOrTime(t) && right.IsZero()) {
        // MOD 0 gives 0 (the divisor itself) for every numeric type.
        left = right;
        return true;
    }
    // MOD with a nonzero REAL or LREAL divisor skips this block and ends in the
    // unsupported-operator error below.
    if (op != Arith::Mod) {
        if (t == ET_REAL) {
            left.SetFloat(ApplyReal(op, left.GetREAL(), right.GetREAL()));
            return true;
        }
        if (t == ET_LREAL) {
            left.SetDouble(ApplyReal(op, left.GetLREAL(), right.GetLREAL()));
            return true;
        }
    }
    // TIME can be added, subtracted, multiplied and divided like an integer, but a nonzero MOD on
    // it is refused.
    bool const isTime = t == ET_TIME && op != Arith::Mod;
    if (!IsBitInteger(t) && !isTime)
        return OperatorNotSupported(log, location, ArithText(op), t);

    unsigned const width = WidthBits(t);
    uint64_t const a = RawBits(left);
    uint64_t const b = RawBits(right);
    uint64_t result = 0;
    // The low bits of a sum, difference or product depend only on the low bits of the operands, so
    // zero-extended payloads serve signed types too. USINT 200 + 100 gives 300, which is 44 once
    // cut to 8 bits; SINT -1 + 1 is 255 + 1, which is cut to 0.
    switch (op) {
    case Arith::Add: result = a + b; break;
    case Arith::Sub: result = a - b; break;
    case Arith::Mul: result = a * b; break;
    case Arith::Div:
    case Arith::Mod:
        if ((b & Mask(width)) == 0)   // unreachable after the zero tests; never divide by 0
            return DivisionByZero(log, location);
        result = DivideBits(a, b, width, IsSignedInteger(t) || t == ET_TIME, op == Arith::Mod);
        break;
    }
    left.SetInteger(static_cast<long long>(result), t);
    return true;
}

// NaN fails all three tests and so falls through to COMPARE_UNORDERED.
int CompareReals(double a, double b)
{
    if (a > b)
        return CValue::COMPARE_GREATER;
    if (a < b)
        return CValue::COMPARE_LESS;
    if (a == b)
        return CValue::COMPARE_EQUAL;
    return CValue::COMPARE_UNORDERED;
}

template <typename T> int CompareOrdered(T a, T b)
{
    if (a > b)
        return CValue::COMPARE_GREATER;
    if (a < b)
        return CValue::COMPARE_LESS;
    return CValue::COMPARE_EQUAL;
}

// Only the sign of a string comparison counts, not its size.
int CompareSign(int difference)
{
    return difference > 0 ? CValue::COMPARE_GREATER : difference < 0 ? CValue::COMPARE_LESS : CValue::COMPARE_EQUAL;
}

// Two values of one type.
int CompareCommonType(CValue const& l, CValue const& r, CErrorLog& log, ErrorLocation const& location)
{
    ElementaryType const t = l.GetType();
    switch (t) {
    case ET_BOOL: return CompareOrdered(l.GetBool(), r.GetBool());
    case ET_SINT:
    case ET_INT:
    case ET_DINT:
    case ET_LINT:
    // Without sign extension a SINT of -1 would be compared as 255 and rank above 1.
    case ET_TIME: return CompareOrdered(SignExtend(RawBits(l), WidthBits(t)), SignExtend(RawBits(r), WidthBits(t)));
    case ET_USINT:
    case ET_BYTE:
    case ET_CHAR:
    case ET_UINT:
    case ET_WORD:
    case ET_WCHAR:
    case ET_UDINT:
    case ET_DWORD:
    case ET_TIME_OF_DAY:
    case ET_DATE:
    case ET_ULINT:
    case ET_LWORD:
    // These types are unsigned, so their zero-extended payloads already have the right order.
    case ET_DATE_AND_TIME: return CompareOrdered(RawBits(l), RawBits(r));
    // float to double is exact, so the order is that of the floats.
    case ET_REAL: return CompareReals(l.GetREAL(), r.GetREAL());
    case ET_LREAL: return CompareReals(l.GetLREAL(), r.GetLREAL());
    case ET_STRING: return CompareSign(Utf8StringCompare(l.GetUtf8String(), r.GetUtf8String()));
    case ET_WSTRING: return CompareSign(Utf16StringCompare(l.GetUtf16String(), r.GetUtf16String()));
    // Pointers get no order here, only equal or unequal.
    case ET_POINTER: return l.GetPointer() == r.GetPointer() ? CValue::COMPARE_EQUAL : CValue::COMPARE_UNEQUAL;
    default:
        log.LogError(location, g_61131VMModule, ZVVM_MSG_COMPARISON_NOT_SUPPORTED, LongName(t));
        // Kept apart from the other results so that Comparison can tell an error from an answer.
        return CValue::COMPARE_FAILED;
    }
}

bool Comparison(CValue& left, CErrorLog& log, ErrorLocation const& location, unsigned char code, CValue& right)
{
    // A comparison with an Undefined operand leaves Undefined in left, not a BOOL.
    if (TakesUndefinedOperand(left, right))
        return true;
    int const result = left.CompareValue(log, location, right);
    if (result == CValue::COMPARE_FAILED)
        return false;
    // The operand in left is overwritten only here, after the comparison has succeeded.
    left.SetBool(CValue::ComparisonHolds(code, result));
    return true;
}

enum class Logic { And, Or, Xor };

bool LogicalOperation(CValue& left, CErrorLog& log, ErrorLocation const& location, Logic op, CValue& right)
{
    // Promotion comes first so that both payloads share one width and the single type test below
    // speaks for both operands.
    if (!left.PromoteTypes(log, location, right))
        return false;
    ElementaryType const t = left.GetType();
    if (t == ET_BOOL) {
        bool const a = left.GetBool();
        bool const b = right.GetBool();
        // BOOL is combined as truth values, so XOR is simply inequality.
        left.SetBool(op == Logic::And ? a && b : op == Logic::Or ? a || b : a != b);
        return true;
    }
    if (!IsBitInteger(t))
        return OperatorNotSupported(log, location, op == Logic::And ? "AND" : op == Logic::Or ? "OR" : "XOR", t);
    uint64_t const a = RawBits(left);
    uint64_t const b = RawBits(right);
    // Payloads are zero-extended, so the result stays within the width: 16#F0 AND 16#3C gives
    // 16#30.
    left.SetInteger(static_cast<long long>(op == Logic::And ? a & b : op == Logic::Or ? a | b : a ^ b), t);
    return true;
}

char const* ShiftText(unsigned char code)
{
    switch (code) {
    case CValue::SHIFT_LEFT: return "SHL";
    case CValue::SHIFT_RIGHT: return "SHR";
    case CValue::ROTATE_RIGHT: return "ROR";
    default: return "ROL";
    }
}

// Shift or rotation by a count of 0 or more.
bool ShiftBits(CValue& v, CErrorLog& log, ErrorLocation const& location, unsigned char code, unsigned count)
{
    ElementaryType const t = v.GetType();
    if (!IsBitInteger(t))
        return OperatorNotSupported(log, location, ShiftText(code), t);
    unsigned const width = WidthBits(t);
    uint64_t const mask = Mask(width);
    uint64_t const bits = RawBits(v);
    uint64_t result = bits;
    switch (code) {
    // Counts at or above the width are answered with 0 because C++ leaves a shift by 64 or more
    // undefined. BYTE 16#81 shifted left by 1 gives 16#02.
    case CValue::SHIFT_LEFT: result = count >= width ? 0 : (bits << count) & mask; break;
    // Zeros are shifted in even for signed types, since the payload carries no sign extension:
    // SINT -128 shifted right by 1 gives 64.
    case CValue::SHIFT_RIGHT: result = count >= width ? 0 : bits >> count; break;
    case CValue::ROTATE_LEFT: {
        // Whole turns drop out: BYTE 16#81 rotated left by 1 or by 9 gives 16#03. A remainder of 0
        // keeps the bits, because width - n would then be a full 64-bit shift for the widest
        // types.
        unsigned const n = count % width;
        if (n != 0)
            result = ((bits << n) | (bits >> (width - n))) & mask;
        break;
    }
    case CValue::ROTATE_RIGHT: {
        // The mirror of the left rotation: BYTE 16#01 rotated right by 1 gives 16#80.
        unsigned const n = count % width;
        if (n != 0)
            result = ((bits >> n) | (bits << (width - n))) & mask;
        break;
    }
    default: break;
    }
    v.SetInteger(static_cast<long long>(result), t);
    return true;
}

// A signed count: a negative one works in the opposite direction.
bool ShiftSigned(CValue& v, CErrorLog& log, ErrorLocation const& location, unsigned char code,
                 unsigned char opposite, int count)
{
    if (count >= 0)
        return ShiftBits(v, log, location, code, static_cast<unsigned>(count));
    // Negating as unsigned gives the most negative int its magnitude of 2^31, where a signed
    // negation would overflow.
    unsigned const magnitude = 0u - static_cast<unsigned>(count);
    return ShiftBits(v, log, location, opposite, magnitude);
}

} // namespace

bool CValue::ComparisonHolds(unsigned char code, int compareResult)
{
    // A code outside the range makes every comparison false, NE included. The test relies on
    // COMPARE_GREATER being the lowest valid result and COMPARE_UNORDERED the highest.
    if (compareResult < COMPARE_GREATER || compareResult > COMPARE_UNORDERED)
        return false;
    // A NaN is neither greater, equal nor less than anything, itself included.
    if (compareResult == COMPARE_UNORDERED)
        return code == BINARY_NE;
    // GE and LE are tested by exclusion, so a NaN would satisfy both if it had not been answered
    // above.
    switch (code) {
    case BINARY_GT: return compareResult == COMPARE_GREATER;
    case BINARY_GE: return compareResult != COMPARE_LESS;
    case BINARY_EQ: return compareResult == COMPARE_EQUAL;
    case BINARY_LT: return compareResult == COMPARE_LESS;
    case BINARY_LE: return compareResult != COMPARE_GREATER;
    case BINARY_NE: return compareResult != COMPARE_EQUAL;
    default: return false;
    }
}

bool CValue::UnaryOperation(CErrorLog& log, ErrorLocation const& location, unsigned char code)
{
    switch (code) {
    case UNARY_NEGATE: return Negate(log, location);
    case UNARY_NOT: return Not(log, location);
    default:
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_UNARY_OPERATION, static_cast<int>(code));
        return false;
    }
}

// The right operand is not const because most operators may convert it to the common type. Callers
// that need it unchanged must pass a copy.
bool CValue::BinaryOperation(CErrorLog& log, ErrorLocation const& location, unsigned char code, CValue& right)
{
    switch (code) {
    case BINARY_ADD: return Add(log, location, right);
    case BINARY_SUB: return Sub(log, location, right);
    case BINARY_MUL: return Mul(log, location, right);
    case BINARY_DIV: return Div(log, location, right);
    case BINARY_MOD: return Mod(log, location, right);
    case BINARY_POW: return Pow(log, location, right);
    case BINARY_EQ: return EQ(log, location, right);
    case BINARY_NE: return NE(log, location, right);
    case BINARY_GT: return GT(log, location, right);
    case BINARY_GE: return GE(log, location, right);
    case BINARY_LT: return LT(log, location, right);
    case BINARY_LE: return LE(log, location, right);
    case BINARY_AND: return LogicalAnd(log, location, right);
    case BINARY_OR: return LogicalOr(log, location, right);
    case BINARY_XOR: return LogicalXor(log, location, right);
    default:
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_BINARY_OPERATION, static_cast<int>(code));
        return false;
    }
}

bool CValue::Negate(CErrorLog& log, ErrorLocation const& location)
{
    ElementaryType const t = GetType();
    // Subtracting from 0 wraps at the type's width: SINT -128 stays -128, and USINT 1 becomes 255.
    if (IsBitInteger(t) || t == ET_TIME)
        SetInteger(static_cast<long long>(uint64_t(0) - RawBits(*this)), t);
    else if (t == ET_REAL)
        SetFloat(-GetREAL());
    else if (t == ET_LREAL)
        SetDouble(-GetLREAL());
    else
        return UnaryNotSupported(log, location, "-", t);
    return true;
}

bool CValue::Not(CErrorLog& log, ErrorLocation const& location)
{
    ElementaryType const t = GetType();
    // BOOL is inverted as a truth value; the bitwise complement of a payload of 1 would not be 0.
    // For integers all bits flip, so BYTE 16#0F becomes 16#F0.
    if (t == ET_BOOL)
        SetBool(!GetBool());
    else if (IsBitInteger(t))
        SetInteger(static_cast<long long>(~RawBits(*this)), t);
    else
        return UnaryNotSupported(log, location, "NOT", t);
    return true;
}

bool CValue::Add(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    if (TakesUndefinedOperand(*this, right))
        return true;
    ElementaryType const rt = right.GetType();
    // Special pairs are matched with the date, time of day or pointer on the left. A pair without
    // its own rule breaks out to ordinary promotion.
    switch (GetType()) {
    case ET_TIME_OF_DAY:
        if (rt == ET_TIME) {
            // The TIME is first reduced to less than a day, so the sum cannot overflow. 23:59:59
            // plus 2 s is 86,401,000 ms and wraps to 00:00:01.
            SetInteger(WrapTimeOfDay(int64_t(GetUDINT()) + right.GetLINT() % ValueOpMsPerDay), ET_TIME_OF_DAY);
            return true;
        }
        break;
    case ET_DATE_AND_TIME:
        if (rt == ET_TIME) {
            // The TIME payload is added as unsigned; by two's complement a negative duration still
            // moves the moment back.
            SetInteger(static_cast<long long>(GetULINT() + right.GetULINT()), ET_DATE_AND_TIME);
            return true;
        }
        break;
    case ET_DATE:
        if (rt == ET_TIME) {
            // Only whole days count, truncated toward zero: 47 hours add 1 day and -1 hour adds
            // none. A negative day count wraps as unsigned and so subtracts.
            SetInteger(static_cast<long long>(GetUDINT() + static_cast<uint32_t>(right.GetLINT() / ValueOpMsPerDay)), ET_DATE);
            return true;
        }
        if (rt == ET_TIME_OF_DAY) {
            // Widened before the multiplication, since 50 days in milliseconds no longer fit 32
            // bits. Day 1 plus 01:00:00 gives 90,000,000 ms.
            SetInteger(static_cast<long long>(uint64_t(GetUDINT()) * ValueOpMsPerDay + right.GetUDINT()), ET_DATE_AND_TIME);
            return true;
        }
        break;
    case ET_POINTER: {
        // The offset must convert to UDINT; if that fails, the pointer is left as it was.
        if (!right.ChangeType(log, location, ET_UDINT))
            return false;
        PointerValue p = GetPointer();
        p.AddOffset(right.GetUDINT());
        SetAddress(p.m_Area, p.m_Frame, p.m_Offset);
        return true;
    }
    default: break;
    }
    if (!PromoteTypes(log, location, right))
        return false;
    return ArithmeticOnCommonType(*this, log, location, Arith::Add, right);
}

bool CValue::Sub(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    if (TakesUndefinedOperand(*this, right))
        return true;
    ElementaryType const rt = right.GetType();
    switch (GetType()) {
    case ET_DATE:
        if (rt == ET_TIME) {
            // Whole days only, as in Add: taking away 36 hours moves the date back by 1 day.
            SetInteger(static_cast<long long>(GetUDINT() - static_cast<uint32_t>(right.GetLINT() / ValueOpMsPerDay)), ET_DATE);
            return true;
        }
        if (rt == ET_DATE) {
            // Both dates are widened to signed before subtracting, so day 10 minus day 12 gives
            // -172,800,000 ms.
            SetTime(*this, (int64_t(GetUDINT()) - int64_t(right.GetUDINT())) * ValueOpMsPerDay);
            return true;
        }
        break;
    case ET_TIME_OF_DAY:
        if (rt == ET_TIME) {
            // 00:00:01 minus 2 s is -1000 ms, which wraps to 23:59:59.
            SetInteger(WrapTimeOfDay(int64_t(GetUDINT()) - right.GetLINT() % ValueOpMsPerDay), ET_TIME_OF_DAY);
            return true;
        }
        if (rt == ET_TIME_OF_DAY) {
            // The unsigned difference is read back as signed: 1000 minus 3000 gives -2000 ms. Two
            // times within a day differ by less than 86,400,000, which fits 32 bits.
            SetTime(*this, static_cast<int32_t>(GetUDINT() - right.GetUDINT()));
            return true;
        }
        break;
    case ET_DATE_AND_TIME:
        if (rt == ET_TIME) {
            SetInteger(static_cast<long long>(GetULINT() - right.GetULINT()), ET_DATE_AND_TIME);
            return true;
        }
        if (rt == ET_DATE_AND_TIME) {
            // Read as signed, so an earlier moment minus a later one gives a negative TIME.
            SetTime(*this, static_cast<int64_t>(GetULINT() - right.GetULINT()));
            return true;
        }
        break;
    default: break;
    }
    if (!PromoteTypes(log, location, right))
        return false;
    return ArithmeticOnCommonType(*this, log, location, Arith::Sub, right);
}

bool CValue::Mul(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    if (TakesUndefinedOperand(*this, right))
        return true;
    // Handled before promotion so that the product stays a TIME. This applies only with the TIME
    // on the left.
    if (GetType() == ET_TIME && (right.GetType() == ET_REAL || right.GetType() == ET_LREAL)) {
        double const factor = right.GetType() == ET_REAL ? double(right.GetREAL()) : right.GetLREAL();
        // Fractions of a millisecond are dropped: 1001 ms times 0.5 gives 500 ms. A product out of
        // range saturates.
        SetTime(*this, TruncateToInt64(double(GetLINT()) * factor));
        return true;
    }
    if (!PromoteTypes(log, location, right))
        return false;
    return ArithmeticOnCommonType(*this, log, location, Arith::Mul, right);
}

bool CValue::Div(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    if (TakesUndefinedOperand(*this, right))
        return true;
    if (GetType() == ET_TIME && (right.GetType() == ET_REAL || right.GetType() == ET_LREAL)) {
        // Tested before dividing, as the infinity would otherwise be saturated into a huge TIME
        // without an error.
        if (right.IsZero())
            return DivisionByZero(log, location);
        // A REAL divisor makes the division run in float, which holds whole numbers exactly only
        // up to 16,777,216; an LREAL divisor uses double. Changing either precision can change the
        // resulting milliseconds.
        double const quotient = right.GetType() == ET_REAL ? double(float(GetLINT()) / right.GetREAL())
                                                           : double(GetLINT()) / right.GetLREAL();
        SetTime(*this, TruncateToInt64(quotient));
        return true;
    }
    if (!PromoteTypes(log, location, right))
        return false;
    return ArithmeticOnCommonType(*this, log, location, Arith::Div, right);
}

// The remainder takes the sign of the left operand: INT -7 MOD 3 gives -1.
bool CValue::Mod(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    if (TakesUndefinedOperand(*this, right))
        return true;
    if (!PromoteTypes(log, location, right))
        return false;
    return ArithmeticOnCommonType(*this, log, location, Arith::Mod, right);
}

bool CValue::Pow(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    if (TakesUndefinedOperand(*this, right))
        return true;
    // Two REALs give a REAL. Other pairs are computed as LREAL, so INT 2 to the power INT 3 gives
    // LREAL 8.0.
    if (GetType() == ET_REAL && right.GetType() == ET_REAL) {
        SetFloat(::powf(GetREAL(), right.GetREAL()));
        return true;
    }
    // The left side is converted first, so it may already be an LREAL when the right conversion
    // fails.
    if (!ChangeTypeToLREAL(log, location) || !right.ChangeTypeToLREAL(log, location))
        return false;
    SetDouble(std::pow(GetLREAL(), right.GetLREAL()));
    return true;
}

// The six comparison methods differ only in the code they pass; the left operand becomes the BOOL
// result.
bool CValue::EQ(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    return Comparison(*this, log, location, BINARY_EQ, right);
}

bool CValue::NE(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    return Comparison(*this, log, location, BINARY_NE, right);
}

bool CValue::GT(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    return Comparison(*this, log, location, BINARY_GT, right);
}

bool CValue::GE(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    return Comparison(*this, log, location, BINARY_GE, right);
}

bool CValue::LT(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    return Comparison(*this, log, location, BINARY_LT, right);
}

bool CValue::LE(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    return Comparison(*this, log, location, BINARY_LE, right);
}

bool CValue::LogicalAnd(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    return LogicalOperation(*this, log, location, Logic::And, right);
}

bool CValue::LogicalOr(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    return LogicalOperation(*this, log, location, Logic::Or, right);
}

bool CValue::LogicalXor(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    return LogicalOperation(*this, log, location, Logic::Xor, right);
}

int CValue::CompareValue(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    ElementaryType const lt = GetType();
    ElementaryType const rt = right.GetType();
    // The left value keeps its type: when promotion would convert it, a copy
    // is converted instead.
    if (lt < 27 && rt < 27 && TypePrecedence[lt] < TypePrecedence[rt]) {
        // A copy is made only when left has the lower precedence. The right value gets no such
        // protection and may come back converted.
        CValue left(*this);
        if (!left.PromoteTypes(log, location, right))
            return COMPARE_FAILED;
        return CompareCommonType(left, right, log, location);
    }
    // Here left does not rank below right, so promotion can convert only right. Type codes from 27
    // up also arrive here and are rejected with a logged error.
    if (!PromoteTypes(log, location, right))
        return COMPARE_FAILED;
    return CompareCommonType(*this, right, log, location);
}

bool CValue::ShiftOperation(CErrorLog& log, ErrorLocation const& location, unsigned char code, int count)
{
    // The range test relies on SHIFT_LEFT being the lowest shift code and ROTATE_LEFT the highest.
    if (code < SHIFT_LEFT || code > ROTATE_LEFT) {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_FUNCTION_CODE, "Bitstring", static_cast<int>(code));
        return false;
    }
    // A count of 0 succeeds before any type check, whatever the value's type.
    if (count == 0)
        return true;
    switch (code) {
    case SHIFT_LEFT: return ShiftLeft(log, location, count);
    case SHIFT_RIGHT: return ShiftRight(log, location, count);
    case ROTATE_RIGHT: return RotateRight(log, location, count);
    default: return RotateLeft(log, location, count);
    }
}

// A negative count reverses the direction, so shifting left by -2 shifts right by 2. The other
// three methods pair their codes in the same way.
bool CValue::ShiftLeft(CErrorLog& log, ErrorLocation const& location, int count)
{
    return ShiftSigned(*this, log, location, SHIFT_LEFT, SHIFT_RIGHT, count);
}

bool CValue::ShiftRight(CErrorLog& log, ErrorLocation const& location, int count)
{
    return ShiftSigned(*this, log, location, SHIFT_RIGHT, SHIFT_LEFT, count);
}

bool CValue::RotateLeft(CErrorLog& log, ErrorLocation const& location, int count)
{
    return ShiftSigned(*this, log, location, ROTATE_LEFT, ROTATE_RIGHT, count);
}

bool CValue::RotateRight(CErrorLog& log, ErrorLocation const& location, int count)
{
    return ShiftSigned(*this, log, location, ROTATE_RIGHT, ROTATE_LEFT, count);
}

bool CValue::PromoteTypes(CErrorLog& log, ErrorLocation const& location, CValue& right)
{
    ElementaryType const lt = GetType();
    ElementaryType const rt = right.GetType();
    // Only the concrete codes 0 to 26 have a promotion order.
    for (ElementaryType t : {lt, rt}) {
        // Checked before the lookups below, because the type code is the index into
        // TypePrecedence.
        if (t >= 27) {
            log.LogError(location, g_61131VMModule, ZVVM_MSG_TYPE_NOT_SUPPORTED, LongName(t));
            return false;
        }
    }
    int const lp = TypePrecedence[lt];
    int const rp = TypePrecedence[rt];
    // The side with the lower precedence is converted in place to the other's type, and a failed
    // conversion is passed on as false. With equal precedence neither side changes.
    if (lp < rp)
        return ChangeType(log, location, rt);
    if (rp < lp)
        return right.ChangeType(log, location, lt);
    return true;
}
