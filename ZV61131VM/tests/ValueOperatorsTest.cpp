// Operators of logic values: wrapping arithmetic, division and MOD by zero,
// time and date arithmetic, comparisons (NaN unordered), logical operations,
// shifts and rotations, promotion, and the messages of refused operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ErrorLog.h"
#include "TextOutputString.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Time payloads in this file are plain millisecond counts, so these units let a case read like its
// literal: 47 * H is 169200000 ms. TIME OF DAY values count from midnight, DATE_AND_TIME values
// from 1601-01-01.
constexpr long long Ms = 1;
constexpr long long S = 1000 * Ms;
constexpr long long Min = 60 * S;
constexpr long long H = 60 * Min;
constexpr long long Day = 24 * H;

// Besides being the ends of LINT, LintMin doubles as the pattern with only the top bit set. For
// ULINT, LWORD and DATE_AND_TIME cases it therefore stands for 2^63, which is how signed and
// unsigned handling are told apart.
constexpr long long LintMin = std::numeric_limits<long long>::min();
constexpr long long LintMax = std::numeric_limits<long long>::max();
// One NaN per width, because the C++ type of the constructor argument picks the logic type: a
// float gives a REAL and a double an LREAL. Using the wrong one would change the promotion that a
// case exercises.
float const FNaN = std::numeric_limits<float>::quiet_NaN();
double const DNaN = std::numeric_limits<double>::quiet_NaN();

// Builds any value whose payload is an integer, including CHAR, TIME and the date types, not just
// the integer types. The argument is signed 64-bit, so the largest ULINT or LWORD has to be
// written as -1, which has all 64 bits set.
CValue Int(long long v, ElementaryType t)
{
    CValue x;
    x.SetInteger(v, t);
    return x;
}

CValue Time(long long ms) { return Int(ms, ET_TIME); }
CValue Tod(long long ms) { return Int(ms, ET_TIME_OF_DAY); }

// Days since 1601-01-01 of a civil date.
long long DaysOf(int y, unsigned m, unsigned d)
{
    // January and February belong to the previous March-based year. 2024-02-28 is therefore
    // counted in year 2023, while 2024-03-01 is day 0 of year 2024.
    y -= m <= 2;
    // The shift by 399 turns C++ division, which truncates toward zero, into rounding down for
    // negative years. That keeps yoe below in the range 0 to 399.
    long long const era = (y >= 0 ? y : y - 399) / 400;
    unsigned const yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0. For m > 2 the -3 is converted to unsigned and the sum
    // wraps back to the right month index, so March gives 0 and February gives 11. The factor 153
    // / 5 spreads the 30 and 31 day months: 28 February gives (153 * 11 + 2) / 5 + 27 = 364.
    unsigned const doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has exactly 146097 days. Subtracting 719468 moves the origin from
    // 0000-03-01 to 1970-01-01, and the return line then moves it on to 1601-01-01.
    long long const daysSince1970 = era * 146097 + static_cast<long long>(doe) - 719468;
    return daysSince1970 + 134774;
}

// A DATE payload is a number of days, whereas the payload of Dt is in milliseconds. That is why Dt
// multiplies by Day before it adds the time within the day.
CValue Date(int y, unsigned m, unsigned d) { return Int(DaysOf(y, m, d), ET_DATE); }
CValue Dt(int y, unsigned m, unsigned d, long long ms) { return Int(DaysOf(y, m, d) * Day + ms, ET_DATE_AND_TIME); }
CValue Str(char const* s) { return CValue(s, ET_STRING); }
// The text is given as narrow characters for both string types; the type argument alone makes it a
// WSTRING. The comparison cases rely on this to set the same text against itself in both types.
CValue WStr(char const* s) { return CValue(s, ET_WSTRING); }

// Takes raw numbers for the area, so cases may pass either a PointerValue constant or a plain
// number such as 1. Frame and offset are kept apart because pointer addition changes one or the
// other depending on the area.
CValue Pointer(unsigned short area, unsigned short frame, unsigned offset)
{
    CValue v;
    v.SetAddress(area, frame, offset);
    return v;
}

// Used only to word failure messages. The type name is put in front because the literals alone may
// not show which of two types a value has.
std::string Literal(CValue const& v)
{
    CTextOutputString out;
    v.GetAsLiteral(out);
    return std::string(CValueType::GetTypeName(v.GetType(), false)) + " " + out.GetString();
}

// Same type and same value (numerically for REAL and LREAL).
void ExpectSame(CValue const& actual, CValue const& expected)
{
    EXPECT_EQ(actual.GetType(), expected.GetType()) << Literal(actual);
    if (expected.GetType() == ET_POINTER) {   // pointers are never IsEqual
        EXPECT_TRUE(actual.GetPointer() == expected.GetPointer()) << Literal(actual);
        // Returning here keeps the IsEqual check below from failing for two identical pointers.
        return;
    }
    EXPECT_TRUE(actual.IsEqual(expected)) << "got " << Literal(actual) << ", expected " << Literal(expected);
}

// One row of an operator table, with its fields in the order of the written expression: left,
// operator, right, result. The code is one of the CValue::BINARY_ constants.
struct BinaryCase {
    char const* name;
    CValue left;
    unsigned char code;
    CValue right;
    CValue expected;
};

// Runs cases that must succeed: the operation returns true, logs nothing and leaves the expected
// type and value in the left operand. Operations that must fail go through the RefusalCase table
// instead.
void RunBinaryCases(std::vector<BinaryCase> const& cases)
{
    for (BinaryCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // BinaryOperation writes its result into the left operand and may convert the right one in
        // place, so both are copied out of the constant table first.
        CValue left = c.left;
        CValue right = c.right;
        // A new log for each row keeps a message from one case from failing the rows after it.
        CErrorLogToString log;
        EXPECT_TRUE(left.BinaryOperation(log, ErrorLocationNull(), c.code, right)) << log.GetErrorLog();
        EXPECT_EQ(log.GetErrorLog(), "");
        ExpectSame(left, c.expected);
    }
}

// Results are cut to the width of the type and no error is raised. SINT 100 * 3 is 300, and 300 -
// 256 leaves 44; UDINT max squared is 1 modulo 2^32. TIME behaves as a 64-bit integer here, so a
// product of two TIME values multiplies the raw counts: 3000 ms times 2 ms gives 6000 ms.
TEST(ValueOperatorsTest, IntegerArithmeticWrapsAtTheTypesWidth)
{
    RunBinaryCases({
        {"INT max + 1", Int(32767, ET_INT), CValue::BINARY_ADD, Int(1, ET_INT), Int(-32768, ET_INT)},
        {"USINT 0 - 1", Int(0, ET_USINT), CValue::BINARY_SUB, Int(1, ET_USINT), Int(255, ET_USINT)},
        {"SINT -128 * -1", Int(-128, ET_SINT), CValue::BINARY_MUL, Int(-1, ET_SINT), Int(-128, ET_SINT)},
        {"SINT 100 * 3", Int(100, ET_SINT), CValue::BINARY_MUL, Int(3, ET_SINT), Int(44, ET_SINT)},
        {"DINT max + 1", Int(2147483647, ET_DINT), CValue::BINARY_ADD, Int(1, ET_DINT), Int(-2147483648LL, ET_DINT)},
        {"UDINT max * max", Int(0xFFFFFFFF, ET_UDINT), CValue::BINARY_MUL, Int(0xFFFFFFFF, ET_UDINT), Int(1, ET_UDINT)},
        {"LINT max + 1", Int(LintMax, ET_LINT), CValue::BINARY_ADD, Int(1, ET_LINT), Int(LintMin, ET_LINT)},
        {"LINT min - 1", Int(LintMin, ET_LINT), CValue::BINARY_SUB, Int(1, ET_LINT), Int(LintMax, ET_LINT)},
        {"LINT min * -1", Int(LintMin, ET_LINT), CValue::BINARY_MUL, Int(-1, ET_LINT), Int(LintMin, ET_LINT)},
        {"ULINT max + 1", Int(-1, ET_ULINT), CValue::BINARY_ADD, Int(1, ET_ULINT), Int(0, ET_ULINT)},
        {"LWORD 0 - 1", Int(0, ET_LWORD), CValue::BINARY_SUB, Int(1, ET_LWORD), Int(-1, ET_LWORD)},
        {"WORD max + 2", Int(0xFFFF, ET_WORD), CValue::BINARY_ADD, Int(2, ET_WORD), Int(1, ET_WORD)},
        {"TIME max + 1 ms", Time(LintMax), CValue::BINARY_ADD, Time(1), Time(LintMin)},
        {"TIME * TIME", Time(3 * S), CValue::BINARY_MUL, Time(2), Time(6 * S)},
    });
}

// Quotients round toward zero, so -7 / 2 is -3 with remainder -1. The minimum divided by -1 needs
// its own rows because the true quotient does not fit, and in C++ the plain 64-bit division would
// be undefined. LWORD with the top bit set, divided by 2, must give 2^62; a signed division would
// give a negative result.
TEST(ValueOperatorsTest, DivisionTruncatesAndModKeepsTheDividendsSign)
{
    // The zero-divisor rows hold for MOD only; the same divisors with BINARY_DIV are refused with
    // error 226 in RefusedOperationsLogTheirMessage. REAL and TIME accept MOD just for a zero
    // divisor, and with a divisor of 2 that test expects error 206. The result keeps the promoted
    // type, so DINT 5 MOD FALSE is a DINT 0.
    RunBinaryCases({
        {"DINT 7 / -2", Int(7, ET_DINT), CValue::BINARY_DIV, Int(-2, ET_DINT), Int(-3, ET_DINT)},
        {"DINT -7 / 2", Int(-7, ET_DINT), CValue::BINARY_DIV, Int(2, ET_DINT), Int(-3, ET_DINT)},
        {"DINT -7 MOD 2", Int(-7, ET_DINT), CValue::BINARY_MOD, Int(2, ET_DINT), Int(-1, ET_DINT)},
        {"DINT 7 MOD -2", Int(7, ET_DINT), CValue::BINARY_MOD, Int(-2, ET_DINT), Int(1, ET_DINT)},
        {"SINT -7 MOD 3", Int(-7, ET_SINT), CValue::BINARY_MOD, Int(3, ET_SINT), Int(-1, ET_SINT)},
        // The most negative value divided by -1 wraps to itself; its remainder is 0.
        {"SINT min / -1", Int(-128, ET_SINT), CValue::BINARY_DIV, Int(-1, ET_SINT), Int(-128, ET_SINT)},
        {"INT min / -1", Int(-32768, ET_INT), CValue::BINARY_DIV, Int(-1, ET_INT), Int(-32768, ET_INT)},
        {"DINT min / -1", Int(-2147483648LL, ET_DINT), CValue::BINARY_DIV, Int(-1, ET_DINT), Int(-2147483648LL, ET_DINT)},
        {"LINT min / -1", Int(LintMin, ET_LINT), CValue::BINARY_DIV, Int(-1, ET_LINT), Int(LintMin, ET_LINT)},
        {"TIME min / -1", Time(LintMin), CValue::BINARY_DIV, Time(-1), Time(LintMin)},
        {"LINT min MOD -1", Int(LintMin, ET_LINT), CValue::BINARY_MOD, Int(-1, ET_LINT), Int(0, ET_LINT)},
        {"DINT 5 MOD -1", Int(5, ET_DINT), CValue::BINARY_MOD, Int(-1, ET_DINT), Int(0, ET_DINT)},
        {"LINT 7 / -1", Int(7, ET_LINT), CValue::BINARY_DIV, Int(-1, ET_LINT), Int(-7, ET_LINT)},
        // Unsigned and bit-string types divide unsigned, even with the top bit set.
        {"UDINT max / 2", Int(0xFFFFFFFF, ET_UDINT), CValue::BINARY_DIV, Int(2, ET_UDINT), Int(0x7FFFFFFF, ET_UDINT)},
        {"BYTE FF / FF", Int(0xFF, ET_BYTE), CValue::BINARY_DIV, Int(0xFF, ET_BYTE), Int(1, ET_BYTE)},
        {"LWORD top / 2", Int(LintMin, ET_LWORD), CValue::BINARY_DIV, Int(2, ET_LWORD), Int(1LL << 62, ET_LWORD)},
        {"ULINT max MOD 10", Int(-1, ET_ULINT), CValue::BINARY_MOD, Int(10, ET_ULINT), Int(5, ET_ULINT)},
        {"TIME -7 ms / 2", Time(-7), CValue::BINARY_DIV, Time(2), Time(-3)},
        // A zero divisor gives MOD its zero, also for the types MOD otherwise refuses.
        {"DINT 5 MOD 0", Int(5, ET_DINT), CValue::BINARY_MOD, Int(0, ET_DINT), Int(0, ET_DINT)},
        {"BYTE 5 MOD 0", Int(5, ET_BYTE), CValue::BINARY_MOD, Int(0, ET_BYTE), Int(0, ET_BYTE)},
        {"LINT min MOD 0", Int(LintMin, ET_LINT), CValue::BINARY_MOD, Int(0, ET_LINT), Int(0, ET_LINT)},
        {"REAL MOD 0.0", CValue(5.5f), CValue::BINARY_MOD, CValue(0.0f), CValue(0.0f)},
        {"TIME MOD 0", Time(5), CValue::BINARY_MOD, Time(0), Time(0)},
        {"DINT 5 MOD BOOL FALSE", Int(5, ET_DINT), CValue::BINARY_MOD, CValue(false), Int(0, ET_DINT)},
        {"BOOL TRUE MOD BOOL FALSE", CValue(true), CValue::BINARY_MOD, CValue(false), CValue(false)},
    });
}

// Values are compared exactly, without a tolerance. That works because sums such as 1.5 + 2.25 are
// exact in binary, and the thirds are computed with the same precision on both sides. An overflow
// such as 3e38 * 10 in REAL gives infinity and counts as success with an empty log.
TEST(ValueOperatorsTest, RealArithmetic)
{
    RunBinaryCases({
        {"REAL 1.5 + 2.25", CValue(1.5f), CValue::BINARY_ADD, CValue(2.25f), CValue(3.75f)},
        {"REAL 1 / 3 in single precision", CValue(1.0f), CValue::BINARY_DIV, CValue(3.0f), CValue(1.0f / 3.0f)},
        {"LREAL 1 / 3", CValue(1.0), CValue::BINARY_DIV, CValue(3.0), CValue(1.0 / 3.0)},
        {"REAL overflow", CValue(3e38f), CValue::BINARY_MUL, CValue(10.0f),
         CValue(std::numeric_limits<float>::infinity())},
        {"LREAL - LREAL", CValue(0.5), CValue::BINARY_SUB, CValue(2.0), CValue(-1.5)},
    });
}

// Both operands are brought to one common type before the operator runs, whichever side the lower
// type is on. SINT -1 with USINT 1 becomes 255 + 1, which wraps to 0 in USINT. A DINT added to a
// TIME counts as milliseconds, so 5 s plus -1 is 4999 ms.
TEST(ValueOperatorsTest, PromotionConvertsTheLowerType)
{
    // The power operator chooses its result type differently from the others: REAL with REAL stays
    // REAL, but INT with INT and REAL with INT both give an LREAL. The expected 8.0 and 1024.0 are
    // therefore doubles, while the REAL row expects 8.0f, and ExpectSame would reject a mix-up.
    RunBinaryCases({
        {"INT 3 + REAL 0.5", Int(3, ET_INT), CValue::BINARY_ADD, CValue(0.5f), CValue(3.5f)},
        {"REAL 0.5 + INT 3", CValue(0.5f), CValue::BINARY_ADD, Int(3, ET_INT), CValue(3.5f)},
        {"DINT + LINT", Int(-1, ET_DINT), CValue::BINARY_ADD, Int(1LL << 40, ET_LINT), Int((1LL << 40) - 1, ET_LINT)},
        {"SINT -1 + USINT 1", Int(-1, ET_SINT), CValue::BINARY_ADD, Int(1, ET_USINT), Int(0, ET_USINT)},
        {"BOOL TRUE + INT 1", CValue(true), CValue::BINARY_ADD, Int(1, ET_INT), Int(2, ET_INT)},
        {"REAL + LREAL", CValue(0.5f), CValue::BINARY_MUL, CValue(3.0), CValue(1.5)},
        {"TIME + DINT", Time(5 * S), CValue::BINARY_ADD, Int(-1, ET_DINT), Time(5 * S - 1)},
        {"INT 2 ** INT 3", Int(2, ET_INT), CValue::BINARY_POW, Int(3, ET_INT), CValue(8.0)},
        {"REAL 2 ** REAL 3 stays REAL", CValue(2.0f), CValue::BINARY_POW, CValue(3.0f), CValue(8.0f)},
        {"REAL 2 ** INT 10", CValue(2.0f), CValue::BINARY_POW, Int(10, ET_INT), CValue(1024.0)},
        {"LREAL -2 ** 3", CValue(-2.0), CValue::BINARY_POW, CValue(3.0), CValue(-8.0)},
    });
}

// The result type depends on the pair of operands: DATE minus DATE is a signed TIME, DATE plus
// TIME OF DAY is a DATE_AND_TIME, DATE plus TIME stays a DATE. The dates around the end of
// February 2024 cross a leap day, so 28 February plus two days is 1 March.
TEST(ValueOperatorsTest, TimeAndDateArithmetic)
{
    // A TIME OF DAY result stays within one day: 23 h + 2 h is 1 h, and 1 h - 2 h is 23 h. A DATE
    // moves by whole days cut toward zero, so -25 h moves back one day, not two. A TIME scaled by
    // a REAL or LREAL truncates to milliseconds, saturates at the LINT limits and gives 0 for NaN,
    // unlike the integer TIME operations, which wrap.
    RunBinaryCases({
        {"TOD 23:00 + T#2h", Tod(23 * H), CValue::BINARY_ADD, Time(2 * H), Tod(1 * H)},
        {"TOD 01:00 + T#-2h", Tod(1 * H), CValue::BINARY_ADD, Time(-2 * H), Tod(23 * H)},
        {"TOD 01:00 + T#49h", Tod(1 * H), CValue::BINARY_ADD, Time(49 * H), Tod(2 * H)},
        {"TOD 01:00 - T#2h", Tod(1 * H), CValue::BINARY_SUB, Time(2 * H), Tod(23 * H)},
        {"TOD 00:00 - T#1d", Tod(0), CValue::BINARY_SUB, Time(Day), Tod(0)},
        {"TOD 00:00 - T#1ms", Tod(0), CValue::BINARY_SUB, Time(1), Tod(Day - 1)},
        {"TOD - TIME min", Tod(0), CValue::BINARY_SUB, Time(LintMin), Tod(-(LintMin % Day))},
        {"TOD 01:00 - TOD 02:00", Tod(1 * H), CValue::BINARY_SUB, Tod(2 * H), Time(-1 * H)},
        {"DATE - DATE", Date(2024, 3, 1), CValue::BINARY_SUB, Date(2024, 2, 28), Time(2 * Day)},
        {"DATE - later DATE", Date(2024, 2, 28), CValue::BINARY_SUB, Date(2024, 3, 1), Time(-2 * Day)},
        {"DATE + TOD", Date(2024, 1, 1), CValue::BINARY_ADD, Tod(12 * H), Dt(2024, 1, 1, 12 * H)},
        {"DATE + T#2d", Date(2024, 2, 28), CValue::BINARY_ADD, Time(2 * Day), Date(2024, 3, 1)},
        {"DATE + T#47h (whole days)", Date(2024, 1, 1), CValue::BINARY_ADD, Time(47 * H), Date(2024, 1, 2)},
        {"DATE + T#-25h (toward zero)", Date(2024, 1, 2), CValue::BINARY_ADD, Time(-25 * H), Date(2024, 1, 1)},
        {"DATE - T#25h", Date(2024, 1, 2), CValue::BINARY_SUB, Time(25 * H), Date(2024, 1, 1)},
        {"DT + TIME", Dt(2024, 1, 1, 23 * H), CValue::BINARY_ADD, Time(2 * H), Dt(2024, 1, 2, 1 * H)},
        {"DT - TIME", Dt(2024, 1, 2, 1 * H), CValue::BINARY_SUB, Time(2 * H), Dt(2024, 1, 1, 23 * H)},
        {"DT - DT", Dt(2024, 1, 1, 0), CValue::BINARY_SUB, Dt(2024, 1, 2, 30 * S), Time(-(Day + 30 * S))},
        {"T#10s * REAL 1.5", Time(10 * S), CValue::BINARY_MUL, CValue(1.5f), Time(15 * S)},
        {"T#10s * LREAL -0.25", Time(10 * S), CValue::BINARY_MUL, CValue(-0.25), Time(-2500)},
        {"T#1ms * LREAL 0.9 truncates", Time(1), CValue::BINARY_MUL, CValue(0.9), Time(0)},
        {"T#1ms * LREAL 1e300 saturates", Time(1), CValue::BINARY_MUL, CValue(1e300), Time(LintMax)},
        {"T#-1ms * LREAL 1e300 saturates", Time(-1), CValue::BINARY_MUL, CValue(1e300), Time(LintMin)},
        {"T#1ms * LREAL NaN", Time(1), CValue::BINARY_MUL, CValue(DNaN), Time(0)},
        {"T#10s / REAL 4.0", Time(10 * S), CValue::BINARY_DIV, CValue(4.0f), Time(2500)},
        {"T#10s / LREAL 3.0", Time(10 * S), CValue::BINARY_DIV, CValue(3.0), Time(3333)},
        {"T#-10s / LREAL 3.0", Time(-10 * S), CValue::BINARY_DIV, CValue(3.0), Time(-3333)},
        {"T#10s / REAL tiny saturates", Time(10 * S), CValue::BINARY_DIV, CValue(1e-30f), Time(LintMax)},
        {"T#10s / T#3s", Time(10 * S), CValue::BINARY_DIV, Time(3 * S), Time(3)},
        {"T#1s - T#2s", Time(1 * S), CValue::BINARY_SUB, Time(2 * S), Time(-1 * S)},
    });
}

// Which part of the address moves depends on the area. For Global and Local the offset grows, so
// 100 + 28 is 128 in the same frame; for Tag the frame number grows and the offset stays, so (2,
// 7) plus 3 is (5, 7). Negative steps are allowed, as Global 10 plus -1 shows.
TEST(ValueOperatorsTest, PointerPlusOffset)
{
    RunBinaryCases({
        {"Global + INT", Pointer(PointerValue::Global, 0, 10), CValue::BINARY_ADD, Int(6, ET_INT),
         Pointer(PointerValue::Global, 0, 16)},
        {"Tag + DINT", Pointer(PointerValue::Tag, 2, 7), CValue::BINARY_ADD, Int(3, ET_DINT),
         Pointer(PointerValue::Tag, 5, 7)},
        {"Global + DINT -1", Pointer(PointerValue::Global, 0, 10), CValue::BINARY_ADD, Int(-1, ET_DINT),
         Pointer(PointerValue::Global, 0, 9)},
    });
    // Pointers are never IsEqual: check the payload itself.
    CValue p = Pointer(PointerValue::Local, 3, 100);
    // A UINT is chosen so that the conversion of the right operand becomes visible: Add leaves
    // this variable as a UDINT, which the last check of the test confirms.
    CValue offset = Int(28, ET_UINT);
    CErrorLogToString log;
    // The ASSERT forms end the test here, since reading the pointer payload makes sense only if
    // the addition worked and left a POINTER.
    ASSERT_TRUE(p.Add(log, ErrorLocationNull(), offset)) << log.GetErrorLog();
    ASSERT_EQ(p.GetType(), ET_POINTER);
    EXPECT_TRUE((p.GetPointer() == PointerValue{PointerValue::Local, 3, 128}));
    EXPECT_EQ(offset.GetType(), ET_UDINT);
}

// An undefined operand on either side passes through arithmetic and comparisons without an error,
// so even EQ yields an undefined value and not a BOOL. AND, OR and XOR are left out of the list:
// the refusal table expects errors for AND with an undefined left operand.
TEST(ValueOperatorsTest, UndefinedOperandsGiveUndefined)
{
    unsigned char const codes[] = {CValue::BINARY_ADD, CValue::BINARY_SUB, CValue::BINARY_MUL, CValue::BINARY_DIV,
                                   CValue::BINARY_MOD, CValue::BINARY_POW, CValue::BINARY_EQ, CValue::BINARY_NE,
                                   CValue::BINARY_GT, CValue::BINARY_GE, CValue::BINARY_LT, CValue::BINARY_LE};
    for (unsigned char code : codes) {
        SCOPED_TRACE(static_cast<int>(code));
        for (bool undefinedLeft : {true, false}) {
            CValue left = undefinedLeft ? CValue() : Int(5, ET_INT);
            // With an undefined left operand the right one is 0 on purpose. DIV must then still
            // succeed with an empty log, which shows that the undefined operand takes precedence
            // over the division by zero.
            CValue right = undefinedLeft ? Int(0, ET_INT) : CValue();
            CErrorLogToString log;
            EXPECT_TRUE(left.BinaryOperation(log, ErrorLocationNull(), code, right)) << log.GetErrorLog();
            EXPECT_EQ(log.GetErrorLog(), "");
            EXPECT_TRUE(left.IsUndefined());
        }
    }
}

// A refused operation: the full log must be this one line.
struct RefusalCase {
    char const* name;
    std::function<bool(CValue&, CErrorLog&)> op;
    CValue left;
    char const* message;
};

// Binds the operator and its right operand, leaving the left operand and the log to be passed by
// the loop.
std::function<bool(CValue&, CErrorLog&)> Binary(unsigned char code, CValue right)
{
    // The lambda must be mutable because BinaryOperation takes the right operand by non-constant
    // reference and may convert it. That changes the captured copy, so a second call of the same
    // callable could start from an already converted operand; the test calls each one once.
    return [code, right](CValue& left, CErrorLog& log) mutable {
        return left.BinaryOperation(log, ErrorLocationNull(), code, right);
    };
}

// The code is passed on unchecked, so the table can also feed in codes that CValue does not know,
// such as 3.
std::function<bool(CValue&, CErrorLog&)> Unary(unsigned char code)
{
    return [code](CValue& left, CErrorLog& log) { return left.UnaryOperation(log, ErrorLocationNull(), code); };
}

// Like the unary helper, it lets invalid codes through. The count is bound as well, so a row can
// combine an invalid code with a count of 0.
std::function<bool(CValue&, CErrorLog&)> Shift(unsigned char code, int count)
{
    return [code, count](CValue& left, CErrorLog& log) {
        return left.ShiftOperation(log, ErrorLocationNull(), code, count);
    };
}

// The rows also fix the order of the checks. BOOL / FALSE reports division by zero while BOOL /
// TRUE reports the unsupported type, so the zero test comes first. An invalid shift code is
// reported even with count 0, so the code is checked before a zero count is accepted as doing
// nothing.
TEST(ValueOperatorsTest, RefusedOperationsLogTheirMessage)
{
    // Where the operand types differ, a 206 message names the promoted type: DINT minus STRING is
    // reported for STRING. TIME plus TIME OF DAY is refused although the swapped order works, so
    // operand order matters there. A divisor of -0.0 counts as zero, just like 0.0.
    std::vector<RefusalCase> const cases = {
        {"BYTE 5 / 0", Binary(CValue::BINARY_DIV, Int(0, ET_BYTE)), Int(5, ET_BYTE), "Error 226: Division by zero."},
        {"LINT / 0", Binary(CValue::BINARY_DIV, Int(0, ET_LINT)), Int(LintMin, ET_LINT), "Error 226: Division by zero."},
        {"DINT / BOOL FALSE", Binary(CValue::BINARY_DIV, CValue(false)), Int(5, ET_DINT), "Error 226: Division by zero."},
        {"INT / REAL 0.0", Binary(CValue::BINARY_DIV, CValue(0.0f)), Int(5, ET_INT), "Error 226: Division by zero."},
        {"LREAL / -0.0", Binary(CValue::BINARY_DIV, CValue(-0.0)), CValue(1.0), "Error 226: Division by zero."},
        {"TIME / T#0", Binary(CValue::BINARY_DIV, Time(0)), Time(S), "Error 226: Division by zero."},
        {"TIME / REAL 0.0", Binary(CValue::BINARY_DIV, CValue(0.0f)), Time(S), "Error 226: Division by zero."},
        {"STRING + STRING", Binary(CValue::BINARY_ADD, Str("b")), Str("a"),
         "Error 206: Operator '+' is not supported with type 'STRING'."},
        {"DINT + STRING promotes to STRING", Binary(CValue::BINARY_SUB, Str("1")), Int(2, ET_DINT),
         "Error 206: Operator '-' is not supported with type 'STRING'."},
        {"WSTRING * WSTRING", Binary(CValue::BINARY_MUL, WStr("b")), WStr("a"),
         "Error 206: Operator '*' is not supported with type 'WSTRING'."},
        {"STRING / STRING", Binary(CValue::BINARY_DIV, Str("2")), Str("4"),
         "Error 206: Operator '/' is not supported with type 'STRING'."},
        {"TOD + TOD", Binary(CValue::BINARY_ADD, Tod(H)), Tod(H),
         "Error 206: Operator '+' is not supported with type 'TIME_OF_DAY'."},
        {"TIME + TOD is not mirrored", Binary(CValue::BINARY_ADD, Tod(H)), Time(H),
         "Error 206: Operator '+' is not supported with type 'TIME_OF_DAY'."},
        {"DT + DT", Binary(CValue::BINARY_ADD, Dt(2024, 1, 1, 0)), Dt(2024, 1, 1, 0),
         "Error 206: Operator '+' is not supported with type 'DATE_AND_TIME'."},
        {"BOOL + BOOL", Binary(CValue::BINARY_ADD, CValue(true)), CValue(true),
         "Error 206: Operator '+' is not supported with type 'BOOL'."},
        {"BOOL / BOOL FALSE", Binary(CValue::BINARY_DIV, CValue(false)), CValue(true), "Error 226: Division by zero."},
        {"BOOL / BOOL TRUE", Binary(CValue::BINARY_DIV, CValue(true)), CValue(true),
         "Error 206: Operator '/' is not supported with type 'BOOL'."},
        {"CHAR + CHAR", Binary(CValue::BINARY_ADD, Int('b', ET_CHAR)), Int('a', ET_CHAR),
         "Error 206: Operator '+' is not supported with type 'CHAR'."},
        {"REAL MOD REAL", Binary(CValue::BINARY_MOD, CValue(2.0f)), CValue(5.0f),
         "Error 206: Operator 'MOD' is not supported with type 'REAL'."},
        {"TIME MOD TIME", Binary(CValue::BINARY_MOD, Time(2)), Time(5),
         "Error 206: Operator 'MOD' is not supported with type 'TIME'."},
        {"STRING MOD empty STRING", Binary(CValue::BINARY_MOD, Str("")), Str("a"),
         "Error 206: Operator 'MOD' is not supported with type 'STRING'."},
        {"POINTER - POINTER", Binary(CValue::BINARY_SUB, Pointer(1, 0, 1)), Pointer(1, 0, 4),
         "Error 206: Operator '-' is not supported with type 'POINTER'."},
        {"CHAR AND CHAR", Binary(CValue::BINARY_AND, Int('b', ET_CHAR)), Int('a', ET_CHAR),
         "Error 206: Operator 'AND' is not supported with type 'CHAR'."},
        {"REAL OR REAL", Binary(CValue::BINARY_OR, CValue(1.0f)), CValue(1.0f),
         "Error 206: Operator 'OR' is not supported with type 'REAL'."},
        {"TIME XOR TIME", Binary(CValue::BINARY_XOR, Time(1)), Time(1),
         "Error 206: Operator 'XOR' is not supported with type 'TIME'."},
        {"Undefined AND Undefined", Binary(CValue::BINARY_AND, CValue()), CValue(),
         "Error 206: Operator 'AND' is not supported with type 'Undefined'."},
        {"Undefined AND BOOL", Binary(CValue::BINARY_AND, CValue(true)), CValue(),
         "Error 214: Conversion from type 'Undefined' to 'BOOL' is not supported."},
        {"COMPOSITE_STRING EQ", Binary(CValue::BINARY_EQ, CValue("a", ET_COMPOSITE_STRING)),
         CValue("a", ET_COMPOSITE_STRING), "Error 245: Comparison of types 'COMPOSITE_STRING' is not supported."},
        {"TYPE + INT", Binary(CValue::BINARY_ADD, Int(1, ET_INT)), CValue(ET_TYPE),
         "Error 259: Type 'TYPE' not supported."},
        {"INT LT unknown code", Binary(CValue::BINARY_LT, CValue(ET_ANY_INT)), Int(1, ET_INT),
         "Error 259: Type 'ANY_INT' not supported."},
        {"binary code 0", Binary(0, Int(1, ET_INT)), Int(1, ET_INT), "Error 241: Invalid binary operation '0'."},
        {"binary code 16", Binary(16, Int(1, ET_INT)), Int(1, ET_INT), "Error 241: Invalid binary operation '16'."},
        {"unary code 3", Unary(3), Int(1, ET_INT), "Error 240: Invalid unary operation '3'."},
        {"NOT REAL", Unary(CValue::UNARY_NOT), CValue(1.0f),
         "Error 205: Unary operator 'NOT' is not supported on type 'REAL'."},
        {"NOT Undefined", Unary(CValue::UNARY_NOT), CValue(),
         "Error 205: Unary operator 'NOT' is not supported on type 'Undefined'."},
        {"- STRING", Unary(CValue::UNARY_NEGATE), Str("a"),
         "Error 205: Unary operator '-' is not supported on type 'STRING'."},
        {"- BOOL", Unary(CValue::UNARY_NEGATE), CValue(true),
         "Error 205: Unary operator '-' is not supported on type 'BOOL'."},
        {"- TOD", Unary(CValue::UNARY_NEGATE), Tod(H),
         "Error 205: Unary operator '-' is not supported on type 'TIME_OF_DAY'."},
        {"shift code 5", Shift(5, 1), Int(1, ET_BYTE), "Error 243: Invalid Bitstring function code '5'."},
        {"shift code 0 count 0", Shift(0, 0), Int(1, ET_BYTE), "Error 243: Invalid Bitstring function code '0'."},
        {"SHL REAL", Shift(CValue::SHIFT_LEFT, 1), CValue(1.0f),
         "Error 206: Operator 'SHL' is not supported with type 'REAL'."},
        {"SHR BOOL", Shift(CValue::SHIFT_RIGHT, 1), CValue(true),
         "Error 206: Operator 'SHR' is not supported with type 'BOOL'."},
        {"ROR TIME", Shift(CValue::ROTATE_RIGHT, 1), Time(1),
         "Error 206: Operator 'ROR' is not supported with type 'TIME'."},
        {"ROL CHAR", Shift(CValue::ROTATE_LEFT, 1), Int('a', ET_CHAR),
         "Error 206: Operator 'ROL' is not supported with type 'CHAR'."},
    };
    for (RefusalCase const& c : cases) {
        SCOPED_TRACE(c.name);
        CValue left = c.left;
        CErrorLogToString log;
        EXPECT_FALSE(c.op(left, log));
        // Comparing the entire log, and not searching in it, also catches a second message, for
        // instance one from the promotion followed by one from the operator.
        EXPECT_EQ(log.GetErrorLog(), std::string(c.message) + "\n");
        EXPECT_EQ(log.GetErrorCount(), 1u);
    }
}

// Expected BOOL of EQ, NE, GT, GE, LT, LE.
struct CompareCase {
    char const* name;
    CValue left;
    CValue right;
    int result;
    bool eq, ne, gt, ge, lt, le;
};

// Each row is checked three ways that have to agree: CompareValue directly, BinaryOperation with
// each comparison code, and ComparisonHolds, which turns a result code into a truth value.
TEST(ValueOperatorsTest, ComparisonsByCommonType)
{
    using C = CValue;
    // Promotion decides the order as much as the numbers do. DINT -1 against UDINT 1 is greater,
    // since it becomes 4294967295, and INT 10 against STRING 9 is less, since the texts are
    // compared and '1' sorts before '9'. For unequal pointers GE holds while both GT and EQ are
    // false, so GE cannot be worked out as GT or EQ.
    std::vector<CompareCase> const cases = {
        {"INT 1 vs 2", Int(1, ET_INT), Int(2, ET_INT), C::COMPARE_LESS, false, true, false, false, true, true},
        {"INT 2 vs 2", Int(2, ET_INT), Int(2, ET_INT), C::COMPARE_EQUAL, true, false, false, true, false, true},
        {"SINT -1 vs 1 is signed", Int(-1, ET_SINT), Int(1, ET_SINT), C::COMPARE_LESS, false, true, false, false, true, true},
        {"BYTE FF vs 1 is unsigned", Int(0xFF, ET_BYTE), Int(1, ET_BYTE), C::COMPARE_GREATER, false, true, true, true, false, false},
        {"DINT -1 vs UDINT 1 promotes to UDINT", Int(-1, ET_DINT), Int(1, ET_UDINT), C::COMPARE_GREATER, false, true, true, true, false, false},
        {"LINT min vs max", Int(LintMin, ET_LINT), Int(LintMax, ET_LINT), C::COMPARE_LESS, false, true, false, false, true, true},
        {"ULINT top bit vs 1", Int(LintMin, ET_ULINT), Int(1, ET_ULINT), C::COMPARE_GREATER, false, true, true, true, false, false},
        {"TIME -1 vs 1", Time(-1), Time(1), C::COMPARE_LESS, false, true, false, false, true, true},
        {"DT late vs early", Int(LintMin, ET_DATE_AND_TIME), Int(1, ET_DATE_AND_TIME), C::COMPARE_GREATER, false, true, true, true, false, false},
        {"TOD vs TOD", Tod(H), Tod(2 * H), C::COMPARE_LESS, false, true, false, false, true, true},
        {"BOOL FALSE vs TRUE", CValue(false), CValue(true), C::COMPARE_LESS, false, true, false, false, true, true},
        {"CHAR a vs b", Int('a', ET_CHAR), Int('b', ET_CHAR), C::COMPARE_LESS, false, true, false, false, true, true},
        {"REAL 1 vs LREAL 1", CValue(1.0f), CValue(1.0), C::COMPARE_EQUAL, true, false, false, true, false, true},
        {"REAL -0.0 vs 0.0", CValue(-0.0f), CValue(0.0f), C::COMPARE_EQUAL, true, false, false, true, false, true},
        {"LREAL 2 vs INT 1", CValue(2.0), Int(1, ET_INT), C::COMPARE_GREATER, false, true, true, true, false, false},
        // A NaN is unordered: only NE holds, on either side and against itself.
        {"REAL NaN vs NaN", CValue(FNaN), CValue(FNaN), C::COMPARE_UNORDERED, false, true, false, false, false, false},
        {"REAL NaN vs 1.0", CValue(FNaN), CValue(1.0f), C::COMPARE_UNORDERED, false, true, false, false, false, false},
        {"REAL 1.0 vs NaN", CValue(1.0f), CValue(FNaN), C::COMPARE_UNORDERED, false, true, false, false, false, false},
        {"LREAL NaN vs INT 1", CValue(DNaN), Int(1, ET_INT), C::COMPARE_UNORDERED, false, true, false, false, false, false},
        {"INT 1 vs LREAL NaN", Int(1, ET_INT), CValue(DNaN), C::COMPARE_UNORDERED, false, true, false, false, false, false},
        {"STRING a vs b", Str("a"), Str("b"), C::COMPARE_LESS, false, true, false, false, true, true},
        {"STRING ab vs a", Str("ab"), Str("a"), C::COMPARE_GREATER, false, true, true, true, false, false},
        {"STRING vs WSTRING", Str("x"), WStr("x"), C::COMPARE_EQUAL, true, false, false, true, false, true},
        {"INT 10 vs STRING 9 compares text", Int(10, ET_INT), Str("9"), C::COMPARE_LESS, false, true, false, false, true, true},
        {"POINTER equal", Pointer(1, 2, 3), Pointer(1, 2, 3), C::COMPARE_EQUAL, true, false, false, true, false, true},
        // Different pointers are unequal without order: GE and LE hold.
        {"POINTER different", Pointer(1, 2, 3), Pointer(1, 2, 4), C::COMPARE_UNEQUAL, false, true, false, true, false, true},
    };
    // Pairs an operator code with the member of CompareCase holding its expected outcome. The
    // member pointer lets one loop cover all six operators; c.*op.expected reads the matching
    // flag.
    struct Op {
        unsigned char code;
        bool CompareCase::*expected;
    };
    Op const ops[] = {{C::BINARY_EQ, &CompareCase::eq}, {C::BINARY_NE, &CompareCase::ne}, {C::BINARY_GT, &CompareCase::gt},
                      {C::BINARY_GE, &CompareCase::ge}, {C::BINARY_LT, &CompareCase::lt}, {C::BINARY_LE, &CompareCase::le}};
    for (CompareCase const& c : cases) {
        SCOPED_TRACE(c.name);
        CErrorLogToString log;
        CValue left = c.left;
        CValue right = c.right;
        EXPECT_EQ(left.CompareValue(log, ErrorLocationNull(), right), c.result) << log.GetErrorLog();
        for (Op const& op : ops) {
            SCOPED_TRACE(static_cast<int>(op.code));
            // Both operands are restored for every operator, because the previous round replaced
            // left with a BOOL and either call may have converted right. Without this, the second
            // operator would compare a truth value.
            left = c.left;
            right = c.right;
            ASSERT_TRUE(left.BinaryOperation(log, ErrorLocationNull(), op.code, right)) << log.GetErrorLog();
            ASSERT_EQ(left.GetType(), ET_BOOL);
            EXPECT_EQ(left.GetBool(), c.*op.expected);
            // The expected result code from the table is used here, not the value returned above,
            // so a wrong CompareValue and a wrong ComparisonHolds show up as separate failures.
            EXPECT_EQ(CValue::ComparisonHolds(op.code, c.result), c.*op.expected);
        }
        // The log is shared by the direct comparison and the six operator calls, so one check at
        // the end covers them all.
        EXPECT_EQ(log.GetErrorLog(), "");
    }
}

// A failed comparison must make every operator false, including NE, which does hold for unordered
// values. Treating a failure as merely not equal would therefore break this test.
TEST(ValueOperatorsTest, ComparisonHoldsIsFalseForFailuresAndOtherCodes)
{
    // The loop visits the operators by counting, which requires the comparison codes to be
    // consecutive, with EQ as the lowest and LE as the highest. The values 6 and -1 stand outside
    // the valid result codes on both sides.
    for (unsigned char code = CValue::BINARY_EQ; code <= CValue::BINARY_LE; ++code)
        for (int bad : {int(CValue::COMPARE_FAILED), 6, -1})
            EXPECT_FALSE(CValue::ComparisonHolds(code, bad)) << int(code) << " " << bad;
    // An operator that is not a comparison gives false even when the result code would satisfy EQ
    // or NE, so the operator code is checked as well as the result.
    EXPECT_FALSE(CValue::ComparisonHolds(CValue::BINARY_ADD, CValue::COMPARE_EQUAL));
    EXPECT_FALSE(CValue::ComparisonHolds(CValue::BINARY_AND, CValue::COMPARE_UNORDERED));
}

// The left operand must survive a comparison unchanged, whereas the right one may come back
// converted. Callers that still need the original right value have to keep a copy.
TEST(ValueOperatorsTest, CompareValueKeepsTheLeftType)
{
    CErrorLogToString log;
    // Left is the lower type: a copy of it is promoted; the right stays.
    CValue left = Int(3, ET_INT);
    CValue right(3.5f);
    EXPECT_EQ(left.CompareValue(log, ErrorLocationNull(), right), CValue::COMPARE_LESS);
    ExpectSame(left, Int(3, ET_INT));
    ExpectSame(right, CValue(3.5f));
    // Left is the higher type: the right operand is converted in place.
    CValue real(3.5f);
    CValue integer = Int(4, ET_INT);
    // The INT 4 is raised to REAL for the comparison, 3.5 against 4.0, and afterwards the variable
    // itself holds a REAL 4.0, as the last check of this part shows.
    EXPECT_EQ(real.CompareValue(log, ErrorLocationNull(), integer), CValue::COMPARE_LESS);
    ExpectSame(real, CValue(3.5f));
    ExpectSame(integer, CValue(4.0f));
    // A failed comparison logs 245 and gives 0.
    CValue a;
    CValue b;
    // Called directly, a comparison of two undefined values fails, while BinaryOperation with a
    // comparison code succeeds and yields an undefined value. The exact log check that follows
    // also shows that the two earlier comparisons logged nothing.
    EXPECT_EQ(a.CompareValue(log, ErrorLocationNull(), b), CValue::COMPARE_FAILED);
    EXPECT_EQ(log.GetErrorLog(), "Error 245: Comparison of types 'Undefined' is not supported.\n");
}

// Bit strings and integers combine bit by bit, signed types included: SINT -128 OR 1 is the
// pattern 81 hex, which reads as -127. Promotion extends the sign, so SINT -1 becomes FFFF as a
// WORD and leaves 1234 hex untouched under AND. A TRUE becomes 1, not all ones, so TRUE AND BYTE
// FF is 1.
TEST(ValueOperatorsTest, LogicalOperations)
{
    RunBinaryCases({
        {"TRUE AND TRUE", CValue(true), CValue::BINARY_AND, CValue(true), CValue(true)},
        {"TRUE AND FALSE", CValue(true), CValue::BINARY_AND, CValue(false), CValue(false)},
        {"FALSE OR TRUE", CValue(false), CValue::BINARY_OR, CValue(true), CValue(true)},
        {"FALSE OR FALSE", CValue(false), CValue::BINARY_OR, CValue(false), CValue(false)},
        {"TRUE XOR TRUE", CValue(true), CValue::BINARY_XOR, CValue(true), CValue(false)},
        {"TRUE XOR FALSE", CValue(true), CValue::BINARY_XOR, CValue(false), CValue(true)},
        {"BYTE AND", Int(0xF0, ET_BYTE), CValue::BINARY_AND, Int(0x3C, ET_BYTE), Int(0x30, ET_BYTE)},
        {"SINT OR", Int(-128, ET_SINT), CValue::BINARY_OR, Int(1, ET_SINT), Int(-127, ET_SINT)},
        {"WORD XOR", Int(0xFFFF, ET_WORD), CValue::BINARY_XOR, Int(0x00FF, ET_WORD), Int(0xFF00, ET_WORD)},
        {"LWORD AND top bits", Int(-1, ET_LWORD), CValue::BINARY_AND, Int(LintMin, ET_LWORD), Int(LintMin, ET_LWORD)},
        {"SINT -1 AND WORD promotes", Int(-1, ET_SINT), CValue::BINARY_AND, Int(0x1234, ET_WORD), Int(0x1234, ET_WORD)},
        {"BOOL TRUE AND BYTE promotes", CValue(true), CValue::BINARY_AND, Int(0xFF, ET_BYTE), Int(1, ET_BYTE)},
    });
}

// There is a single operand, and the result replaces it, so the expected value describes the same
// variable after the call.
struct UnaryCase {
    char const* name;
    CValue value;
    unsigned char code;
    CValue expected;
};

// NOT on a BOOL swaps the truth value, while on integers and bit strings it inverts every bit
// within the type's width: BYTE 0F gives F0, SINT 0 gives -1. Negation wraps like the other
// integer arithmetic, so SINT -128 stays -128 and USINT 1 becomes 255.
TEST(ValueOperatorsTest, NotAndNegate)
{
    std::vector<UnaryCase> const cases = {
        {"NOT TRUE", CValue(true), CValue::UNARY_NOT, CValue(false)},
        {"NOT FALSE", CValue(false), CValue::UNARY_NOT, CValue(true)},
        {"NOT BYTE", Int(0x0F, ET_BYTE), CValue::UNARY_NOT, Int(0xF0, ET_BYTE)},
        {"NOT SINT 0", Int(0, ET_SINT), CValue::UNARY_NOT, Int(-1, ET_SINT)},
        {"NOT UDINT", Int(0, ET_UDINT), CValue::UNARY_NOT, Int(0xFFFFFFFF, ET_UDINT)},
        {"NOT LWORD", Int(LintMax, ET_LWORD), CValue::UNARY_NOT, Int(LintMin, ET_LWORD)},
        {"- SINT min", Int(-128, ET_SINT), CValue::UNARY_NEGATE, Int(-128, ET_SINT)},
        {"- INT 5", Int(5, ET_INT), CValue::UNARY_NEGATE, Int(-5, ET_INT)},
        {"- USINT 1", Int(1, ET_USINT), CValue::UNARY_NEGATE, Int(255, ET_USINT)},
        {"- LINT min", Int(LintMin, ET_LINT), CValue::UNARY_NEGATE, Int(LintMin, ET_LINT)},
        {"- TIME", Time(2 * S), CValue::UNARY_NEGATE, Time(-2 * S)},
        {"- REAL", CValue(1.5f), CValue::UNARY_NEGATE, CValue(-1.5f)},
        {"- LREAL", CValue(-2.5), CValue::UNARY_NEGATE, CValue(2.5)},
    };
    for (UnaryCase const& c : cases) {
        SCOPED_TRACE(c.name);
        CValue v = c.value;
        CErrorLogToString log;
        EXPECT_TRUE(v.UnaryOperation(log, ErrorLocationNull(), c.code)) << log.GetErrorLog();
        ExpectSame(v, c.expected);
    }
    // Negating zero flips the sign bit of a float.
    CValue zero(0.0);
    CErrorLogToString log;
    ASSERT_TRUE(zero.Negate(log, ErrorLocationNull()));
    // The sign bit has to be read directly, since -0.0 equals 0.0 and ExpectSame would accept
    // both. An implementation that subtracted the value from zero would give +0.0 and fail here.
    EXPECT_TRUE(std::signbit(zero.GetLREAL()));
}

// The count is a signed int, as in ShiftOperation, so that rows can hold negative counts and both
// limits of int.
struct ShiftCase {
    char const* name;
    CValue value;
    unsigned char code;
    int count;
    CValue expected;
};

// Shifts by the full width or more give 0, while rotations take the count modulo the width: UDINT
// ROL 36 turns by 4, so 80000001 hex becomes 18 hex. Shifting right is logical even for signed
// types, so SINT -128, the pattern 80 hex, gives 40 hex, which is 64.
TEST(ValueOperatorsTest, ShiftsAndRotations)
{
    // The most negative int is a special case because its opposite does not fit in an int, so
    // reversing the direction by a plain negation would overflow. As a shift it clears the BYTE;
    // as a rotation it changes nothing, since 2^31 is a multiple of 8. REAL accepts only a count
    // of 0; SHL by 1 on a REAL is refused.
    std::vector<ShiftCase> const cases = {
        {"BYTE 81 ROL 1", Int(0x81, ET_BYTE), CValue::ROTATE_LEFT, 1, Int(0x03, ET_BYTE)},
        {"BYTE 81 ROR 1", Int(0x81, ET_BYTE), CValue::ROTATE_RIGHT, 1, Int(0xC0, ET_BYTE)},
        {"SINT -128 SHR 1 is logical", Int(-128, ET_SINT), CValue::SHIFT_RIGHT, 1, Int(64, ET_SINT)},
        {"INT -1 SHR 15", Int(-1, ET_INT), CValue::SHIFT_RIGHT, 15, Int(1, ET_INT)},
        {"WORD 1 SHL 15", Int(1, ET_WORD), CValue::SHIFT_LEFT, 15, Int(0x8000, ET_WORD)},
        {"WORD 1 SHL 16", Int(1, ET_WORD), CValue::SHIFT_LEFT, 16, Int(0, ET_WORD)},
        {"DWORD SHR 32", Int(0xFFFFFFFF, ET_DWORD), CValue::SHIFT_RIGHT, 32, Int(0, ET_DWORD)},
        {"DWORD SHL 31", Int(3, ET_DWORD), CValue::SHIFT_LEFT, 31, Int(0x80000000, ET_DWORD)},
        {"LWORD 1 SHL 63", Int(1, ET_LWORD), CValue::SHIFT_LEFT, 63, Int(LintMin, ET_LWORD)},
        {"LWORD SHL 64", Int(-1, ET_LWORD), CValue::SHIFT_LEFT, 64, Int(0, ET_LWORD)},
        {"LWORD SHR 1000", Int(-1, ET_LWORD), CValue::SHIFT_RIGHT, 1000, Int(0, ET_LWORD)},
        {"LINT min SHR 63", Int(LintMin, ET_LINT), CValue::SHIFT_RIGHT, 63, Int(1, ET_LINT)},
        {"LWORD ROR 65", Int(1, ET_LWORD), CValue::ROTATE_RIGHT, 65, Int(LintMin, ET_LWORD)},
        {"LWORD ROL 64", Int(0x1234, ET_LWORD), CValue::ROTATE_LEFT, 64, Int(0x1234, ET_LWORD)},
        {"INT 1 ROR 1", Int(1, ET_INT), CValue::ROTATE_RIGHT, 1, Int(-32768, ET_INT)},
        {"UDINT ROL 36", Int(0x80000001, ET_UDINT), CValue::ROTATE_LEFT, 36, Int(0x18, ET_UDINT)},
        {"SHL count INT max", Int(1, ET_BYTE), CValue::SHIFT_LEFT, 2147483647, Int(0, ET_BYTE)},
        // A negative count works the other way.
        {"BYTE F0 SHL -2", Int(0xF0, ET_BYTE), CValue::SHIFT_LEFT, -2, Int(0x3C, ET_BYTE)},
        {"BYTE 0F SHR -2", Int(0x0F, ET_BYTE), CValue::SHIFT_RIGHT, -2, Int(0x3C, ET_BYTE)},
        {"BYTE 81 ROR -1", Int(0x81, ET_BYTE), CValue::ROTATE_RIGHT, -1, Int(0x03, ET_BYTE)},
        {"BYTE 81 ROL -1", Int(0x81, ET_BYTE), CValue::ROTATE_LEFT, -1, Int(0xC0, ET_BYTE)},
        {"SHL count INT min", Int(0xFF, ET_BYTE), CValue::SHIFT_LEFT, std::numeric_limits<int>::min(), Int(0, ET_BYTE)},
        {"ROL count INT min", Int(0x81, ET_BYTE), CValue::ROTATE_LEFT, std::numeric_limits<int>::min(), Int(0x81, ET_BYTE)},
        // A count of 0 changes nothing, whatever the type.
        {"BYTE SHL 0", Int(0x81, ET_BYTE), CValue::SHIFT_LEFT, 0, Int(0x81, ET_BYTE)},
        {"REAL ROR 0", CValue(1.5f), CValue::ROTATE_RIGHT, 0, CValue(1.5f)},
    };
    for (ShiftCase const& c : cases) {
        SCOPED_TRACE(c.name);
        CValue v = c.value;
        CErrorLogToString log;
        EXPECT_TRUE(v.ShiftOperation(log, ErrorLocationNull(), c.code, c.count)) << log.GetErrorLog();
        ExpectSame(v, c.expected);
    }
}

// Checks the conversion step on its own, without an operator. Either operand may be the one
// converted, in place, so both are compared with their expected state after the call.
TEST(ValueOperatorsTest, PromoteTypes)
{
    struct Case {
        char const* name;
        CValue left;
        CValue right;
        CValue expectedLeft;
        CValue expectedRight;
    };
    // Conversions carry the payload over: CHAR 'A' becomes INT 65, and DINT 12 becomes the text 12
    // because STRING ranks above the number types. TIME 5 becomes a DATE_AND_TIME with the same
    // count, 5 ms after the start of 1601. Operands of the same type are left as they are.
    std::vector<Case> const cases = {
        {"INT with REAL", Int(3, ET_INT), CValue(0.5f), CValue(3.0f), CValue(0.5f)},
        {"LREAL with DINT", CValue(0.5), Int(-2, ET_DINT), CValue(0.5), CValue(-2.0)},
        {"CHAR with INT", Int('A', ET_CHAR), Int(1, ET_INT), Int(65, ET_INT), Int(1, ET_INT)},
        {"DINT with STRING", Int(12, ET_DINT), Str("x"), Str("12"), Str("x")},
        {"same type", Int(1, ET_WORD), Int(2, ET_WORD), Int(1, ET_WORD), Int(2, ET_WORD)},
        {"TIME with DT", Time(5), Dt(2024, 1, 1, 0), Int(5, ET_DATE_AND_TIME), Dt(2024, 1, 1, 0)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CValue left = c.left;
        CValue right = c.right;
        CErrorLogToString log;
        EXPECT_TRUE(left.PromoteTypes(log, ErrorLocationNull(), right)) << log.GetErrorLog();
        ExpectSame(left, c.expectedLeft);
        ExpectSame(right, c.expectedRight);
    }
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
