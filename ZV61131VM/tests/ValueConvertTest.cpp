// Conversion of logic values between elementary types: the rule for every
// pair of source and target, rounding and saturation of REAL/LREAL, strings
// as sources and targets, characters, times and dates, BCD, the convert-and-
// give helpers and the display text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"
#include "DateTimeFormat.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "Utf8String.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

constexpr long long MsPerDay = 86400000LL;
// Days from 1601-01-01 to 2024-01-01.
constexpr long long Day2024 = 154497;
// Milliseconds since 1601-01-01: 154497 * 86400000 = 13348540800000. The type is unsigned, so the
// cases cast it to long long before they pass it to Int.
constexpr unsigned long long DT2024 = Day2024 * MsPerDay;
constexpr unsigned long long DT2024Noon = DT2024 + 12 * 3600000ULL;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Builds every integer, bit string, character, time and date value of these tests. An unsigned
// 64-bit value is given by its bit pattern, so Int(-1, ET_ULINT) stands for 2^64 - 1.
CValue Int(long long v, ElementaryType t)
{
    CValue value;
    value.SetInteger(v, t);
    return value;
}

CValue Bool(bool b) { return CValue(b); }
CValue Real(float v) { return CValue(v); }
CValue LReal(double v) { return CValue(v); }
// The length is passed explicitly and the bytes are kept as they are, so a STRING can hold UTF-8
// text. WStr below gives a WSTRING, whose UTF-8 input is stored as UTF-16 units.
CValue Str(std::string const& text) { return CValue(text.c_str(), static_cast<unsigned>(text.size()), ET_STRING); }
CValue WStr(std::string const& text) { return CValue(text); }
// Takes units directly, because a lone surrogate such as 0xD834 has no valid UTF-8 form and could
// not be made through WStr.
CValue WStrUnits(std::u16string const& units)
{
    CValue v;
    v.SetFromVMWString(reinterpret_cast<unsigned short const*>(units.data()), static_cast<unsigned>(units.size()));
    return v;
}

// This value and the three built below have no literal form. The tests use them as sources that
// convert to text or to their own type, but are refused for numbers.
CValue Pointer()
{
    CValue v;
    v.SetAddress(1, 0, 16);
    return v;
}

CValue Composite()
{
    unsigned char const bytes[] = {1, 2};
    CValue v;
    v.SetCompositeValue(new CCompositeValue(ET_BYTE, 2, bytes));
    return v;
}

CValue CompositeString()
{
    CValue v;
    v.SetCompositeString("x");
    return v;
}

CValue TypeValue()
{
    unsigned char const raw[] = {ET_STRING, 10, 0};
    CValue v;
    v.SetFromDataBytes(ET_TYPE, raw, sizeof raw);
    return v;
}

// The value's text for failure messages.
std::string Describe(CValue const& v)
{
    std::string text = v.GetTypeName(false);
    // ChangeTypeToSTRING converts in place, so it works on a copy and the value under test keeps
    // its type. Its messages go to a null log, where they cannot disturb the error counts the
    // tests check; if it fails, the type name alone is returned.
    CValue copy(v);
    CErrorLogToNull log;
    if (copy.ChangeTypeToSTRING(log, ErrorLocationNull())) {
        std::string s;
        copy.GetStringValue(s);
        text += " " + s;
    }
    return text;
}

std::string StringOf(CValue const& v)
{
    std::string s;
    v.GetStringValue(s);
    return s;
}

// A value without UTF-16 data gives an empty string, the same result as an empty WSTRING. A test
// that expects an empty text must therefore check the type as well.
std::u16string UnitsOf(CValue const& v)
{
    Utf16String const* s = v.GetUtf16String();
    if (s == nullptr)
        return {};
    return std::u16string(reinterpret_cast<char16_t const*>(s->m_Data), s->m_Length);
}

// Same type and same payload; REAL and LREAL bit for bit, so that -0.0 and
// NaN are told apart from 0.0.
bool SameValue(CValue const& a, CValue const& b)
{
    if (a.GetType() != b.GetType())
        return false;
    // With == a NaN would differ even from an identical NaN, and -0.0 would pass for 0.0, so the
    // payload bytes are compared instead.
    if (a.GetType() == ET_REAL)
        return std::memcmp(a.GetValue(), b.GetValue(), sizeof(float)) == 0;
    if (a.GetType() == ET_LREAL)
        return std::memcmp(a.GetValue(), b.GetValue(), sizeof(double)) == 0;
    return a.IsEqual(b);
}

// The type of expected counts as well as its number, since SameValue compares both.
struct ConvertCase {
    CValue from;
    ElementaryType to;
    CValue expected;
};

// Converts a copy of each source with ChangeType, or with Truncate if truncate is set. Success
// alone is not enough: the log must stay empty and the result must match in type and payload. The
// expectations are not fatal, so one run reports every failing row.
void ExpectConversions(std::vector<ConvertCase> const& cases, bool truncate = false)
{
    for (ConvertCase const& c : cases) {
        CValue v(c.from);
        CErrorLogToString log;
        bool const ok = truncate ? v.Truncate(log, ErrorLocationNull(), c.to) : v.ChangeType(log, ErrorLocationNull(), c.to);
        EXPECT_TRUE(ok) << Describe(c.from) << " to " << CValueType::GetTypeName(c.to, false) << ": " << log.GetErrorLog();
        EXPECT_EQ(log.GetErrorCount(), 0u);
        EXPECT_TRUE(SameValue(v, c.expected))
            << Describe(c.from) << " to " << CValueType::GetTypeName(c.to, false) << " gave " << Describe(v)
            << ", expected " << Describe(c.expected);
    }
}

// The one message a refused conversion logs.
std::string RefusedMessage(CValue v, ElementaryType to)
{
    // v is a by-value parameter, so the refused conversion cannot alter the caller's value. Both
    // checks below are non-fatal, and the log text is returned even when they fail, which lets the
    // caller's comparison show what was logged.
    CErrorLogToString log;
    EXPECT_FALSE(v.ChangeType(log, ErrorLocationNull(), to));
    EXPECT_EQ(log.GetErrorCount(), 1u);
    return log.GetErrorLog();
}

} // namespace

// Three steps in fixed order: round with ties to even, saturate, then keep the target's low bits.
// For targets up to 32 bits the saturation is at 32 bits and not at the target's own range: 300
// becomes 300 - 256 = 44 as SINT, and 5e9 becomes 0x7FFFFFFF, whose low 16 bits are -1 as INT.
// Unsigned targets such as UDINT and USINT have 0 as their lower bound.
TEST(ValueConvertTest, RealToIntegerRoundsHalfToEvenThenSaturatesAndCuts)
{
    // The 64-bit targets saturate at 64 bits, so 5e9 reaches LINT unchanged. The limits are tested
    // at the exact powers of two: 2^63 is one more than LINT can hold and gives its maximum, while
    // ULINT holds it, written here as the bit pattern of the LINT minimum. 2^64 is too large for
    // ULINT too and gives all bits set, written as -1.
    ExpectConversions({
        {Real(2.5f), ET_INT, Int(2, ET_INT)},
        {Real(3.5f), ET_INT, Int(4, ET_INT)},
        {Real(-2.5f), ET_INT, Int(-2, ET_INT)},
        {Real(0.5f), ET_DINT, Int(0, ET_DINT)},
        {Real(-1.5f), ET_SINT, Int(-2, ET_SINT)},
        {Real(2.4999f), ET_DINT, Int(2, ET_DINT)},
        {LReal(-3.5), ET_LINT, Int(-4, ET_LINT)},
        {LReal(2.5), ET_ULINT, Int(2, ET_ULINT)},
        {Real(65.4f), ET_CHAR, Int('A', ET_CHAR)},
        // 32-bit saturation first, then the target's low bits.
        {Real(300.0f), ET_SINT, Int(44, ET_SINT)},
        {LReal(70000.0), ET_UINT, Int(4464, ET_UINT)},
        {LReal(5e9), ET_DINT, Int(2147483647, ET_DINT)},
        {LReal(-5e9), ET_DINT, Int(-2147483647LL - 1, ET_DINT)},
        {LReal(5e9), ET_INT, Int(-1, ET_INT)},
        {LReal(5e9), ET_UDINT, Int(0xFFFFFFFF, ET_UDINT)},
        {LReal(5e9), ET_WORD, Int(0xFFFF, ET_WORD)},
        {Real(-1.0f), ET_UDINT, Int(0, ET_UDINT)},
        {LReal(-5e9), ET_USINT, Int(0, ET_USINT)},
        {LReal(5e9), ET_LINT, Int(5000000000LL, ET_LINT)},
        // NaN gives 0; infinities and values beyond 64 bits saturate.
        {LReal(NaN), ET_DINT, Int(0, ET_DINT)},
        {LReal(NaN), ET_BYTE, Int(0, ET_BYTE)},
        {LReal(NaN), ET_LINT, Int(0, ET_LINT)},
        {LReal(NaN), ET_LWORD, Int(0, ET_LWORD)},
        {LReal(Inf), ET_DINT, Int(2147483647, ET_DINT)},
        {LReal(-Inf), ET_INT, Int(0, ET_INT)},   // INT32_MIN's low 16 bits
        {LReal(Inf), ET_UDINT, Int(0xFFFFFFFF, ET_UDINT)},
        {LReal(Inf), ET_LINT, Int(std::numeric_limits<long long>::max(), ET_LINT)},
        {LReal(-Inf), ET_LINT, Int(std::numeric_limits<long long>::min(), ET_LINT)},
        {LReal(1e300), ET_LWORD, Int(-1, ET_LWORD)},
        {LReal(-1e300), ET_ULINT, Int(0, ET_ULINT)},
        {LReal(9223372036854775808.0), ET_LINT, Int(std::numeric_limits<long long>::max(), ET_LINT)},
        {LReal(-9223372036854775808.0), ET_LINT, Int(std::numeric_limits<long long>::min(), ET_LINT)},
        {LReal(9223372036854775808.0), ET_ULINT, Int(std::numeric_limits<long long>::min(), ET_ULINT)},
        {LReal(18446744073709551616.0), ET_ULINT, Int(-1, ET_ULINT)},
    });
}

// The rows are chosen so that rounding would give another result: 2.9 would become 3 and 3.5 would
// become 4. The cut is made even when the target is a REAL, so 1.9 gives 1.0.
TEST(ValueConvertTest, TruncateCutsTowardZeroBeforeConverting)
{
    ExpectConversions(
        {
            {Real(2.9f), ET_INT, Int(2, ET_INT)},
            {Real(-2.9f), ET_INT, Int(-2, ET_INT)},
            {Real(3.5f), ET_INT, Int(3, ET_INT)},
            {LReal(-2.5), ET_LINT, Int(-2, ET_LINT)},
            {LReal(1.9), ET_REAL, Real(1.0f)},
            {LReal(NaN), ET_DINT, Int(0, ET_DINT)},
            {Int(7, ET_INT), ET_DINT, Int(7, ET_DINT)},   // not a REAL: a plain conversion
        },
        true);
}

// The source type decides how a value is widened: -1 as INT fills the upper bits of a UDINT, while
// 0xFFFF as UINT stays 65535. A narrower target just drops the upper bits, without saturation or a
// message: 70000 - 65536 = 4464 as INT. The CHAR 0xE9 is 233, which as SINT reads 233 - 256 = -23.
// The day number 154497 has the low byte 129, which as SINT is -127.
TEST(ValueConvertTest, IntegersSignOrZeroExtendAndKeepLowBits)
{
    ExpectConversions({
        {Int(-1, ET_INT), ET_UDINT, Int(0xFFFFFFFF, ET_UDINT)},
        {Int(-1, ET_SINT), ET_LWORD, Int(-1, ET_LWORD)},
        {Int(255, ET_BYTE), ET_SINT, Int(-1, ET_SINT)},
        {Int(200, ET_USINT), ET_INT, Int(200, ET_INT)},
        {Int(0xFFFF, ET_UINT), ET_DINT, Int(65535, ET_DINT)},
        {Int(0xFFFF, ET_WORD), ET_LINT, Int(65535, ET_LINT)},
        {Int(0xFFFFFFFF, ET_DWORD), ET_LINT, Int(0xFFFFFFFF, ET_LINT)},
        {Int(70000, ET_DINT), ET_INT, Int(4464, ET_INT)},
        {Int(-2, ET_DINT), ET_ULINT, Int(-2, ET_ULINT)},
        {Int(0x100000001LL, ET_LINT), ET_DINT, Int(1, ET_DINT)},
        {Int(-1, ET_LWORD), ET_USINT, Int(255, ET_USINT)},
        {Bool(true), ET_DINT, Int(1, ET_DINT)},
        {Bool(false), ET_LWORD, Int(0, ET_LWORD)},
        {Int('A', ET_CHAR), ET_INT, Int(65, ET_INT)},
        {Int(0xFFFF, ET_WCHAR), ET_DINT, Int(65535, ET_DINT)},
        {Int(0xE9, ET_CHAR), ET_SINT, Int(-23, ET_SINT)},
        // Times and dates: their stored number, low bits.
        {Int(-90000, ET_TIME), ET_DINT, Int(-90000, ET_DINT)},
        {Int(0x100000005LL, ET_TIME), ET_UDINT, Int(5, ET_UDINT)},
        {Int(43200000, ET_TIME_OF_DAY), ET_LINT, Int(43200000, ET_LINT)},
        {Int(0xFFFFFFFF, ET_DATE), ET_LINT, Int(0xFFFFFFFF, ET_LINT)},
        {Int(Day2024, ET_DATE), ET_SINT, Int(static_cast<int8_t>(Day2024 & 0xFF), ET_SINT)},
        {Int(static_cast<long long>(DT2024Noon), ET_DATE_AND_TIME), ET_LWORD, Int(static_cast<long long>(DT2024Noon), ET_LWORD)},
        // Characters through the unsigned routes.
        {Int(321, ET_DINT), ET_CHAR, Int('A', ET_CHAR)},
        {Int(0x12345, ET_DINT), ET_WCHAR, Int(0x2345, ET_WCHAR)},
        {Int(-1, ET_TIME), ET_CHAR, Int(0xFF, ET_CHAR)},
    });
}

// The signedness of the source type decides the number: all bits set is -1.0 from a LINT but 2^64
// - 1 from an LWORD. That value, like 0xFFFFFFFF as a REAL, has no exact floating-point form and
// rounds up to the next power of two. Times and dates give their stored count, which is
// milliseconds, or days for a DATE. An LREAL too large for REAL becomes infinity, not the largest
// REAL.
TEST(ValueConvertTest, RealTargetsTakeSignedAndUnsignedSourcesRaw)
{
    ExpectConversions({
        {Bool(true), ET_REAL, Real(1.0f)},
        {Bool(false), ET_LREAL, LReal(0.0)},
        {Int(-5, ET_INT), ET_REAL, Real(-5.0f)},
        {Int(-1, ET_LINT), ET_LREAL, LReal(-1.0)},
        {Int(-1500, ET_TIME), ET_LREAL, LReal(-1500.0)},
        {Int(-1, ET_LWORD), ET_LREAL, LReal(18446744073709551615.0)},
        {Int(0xFFFFFFFF, ET_DWORD), ET_REAL, Real(4294967296.0f)},
        {Int(0xFFFFFFFF, ET_DATE), ET_LREAL, LReal(4294967295.0)},
        {Int(static_cast<long long>(DT2024), ET_DATE_AND_TIME), ET_LREAL, LReal(static_cast<double>(DT2024))},
        {Int(43200000, ET_TIME_OF_DAY), ET_REAL, Real(43200000.0f)},
        {LReal(0.1), ET_REAL, Real(0.1f)},
        {Real(0.1f), ET_LREAL, LReal(static_cast<double>(0.1f))},
        {LReal(1e300), ET_REAL, Real(std::numeric_limits<float>::infinity())},
        {LReal(-0.0), ET_REAL, Real(-0.0f)},
    });
}

// A test of the low bits alone would miss 256, whose low byte is 0, and 0x100000000, whose low 32
// bits are 0. Reals are compared with zero and not rounded first, so 0.1 is TRUE and -0.0 is
// FALSE. Characters follow their own rule, by which '0' is FALSE although its code is not zero.
// TRUE and FALSE are written as T and F, and the T reads back as TRUE.
TEST(ValueConvertTest, BoolTargetTestsTheWholeValue)
{
    ExpectConversions({
        {Int(0, ET_DINT), ET_BOOL, Bool(false)},
        {Int(0x100000000LL, ET_LWORD), ET_BOOL, Bool(true)},
        {Int(256, ET_INT), ET_BOOL, Bool(true)},
        {Int(-1, ET_TIME), ET_BOOL, Bool(true)},
        {Int(0, ET_DATE_AND_TIME), ET_BOOL, Bool(false)},
        {Int(1, ET_TIME_OF_DAY), ET_BOOL, Bool(true)},
        {Real(0.0f), ET_BOOL, Bool(false)},
        {LReal(-0.0), ET_BOOL, Bool(false)},
        {LReal(0.1), ET_BOOL, Bool(true)},
        // Characters: TRUE exactly for T, 1, Y and y.
        {Int('T', ET_CHAR), ET_BOOL, Bool(true)},
        {Int('1', ET_CHAR), ET_BOOL, Bool(true)},
        {Int('Y', ET_CHAR), ET_BOOL, Bool(true)},
        {Int('y', ET_CHAR), ET_BOOL, Bool(true)},
        {Int('t', ET_CHAR), ET_BOOL, Bool(false)},
        {Int('N', ET_CHAR), ET_BOOL, Bool(false)},
        {Int('0', ET_CHAR), ET_BOOL, Bool(false)},
        {Int('Y', ET_WCHAR), ET_BOOL, Bool(true)},
        {Int(0x159, ET_WCHAR), ET_BOOL, Bool(false)},   // 'Y' only in its low byte
        // and back.
        {Bool(true), ET_CHAR, Int('T', ET_CHAR)},
        {Bool(false), ET_CHAR, Int('F', ET_CHAR)},
        {Bool(true), ET_WCHAR, Int('T', ET_WCHAR)},
    });
}

// Integers keep their sign or zero extension: 0xFFFFFFFF from a UDINT is 4294967295 ms, while -1
// from a SINT stays -1 ms. Reals are cut toward zero even through ChangeType, so 1.9 gives 1 here
// but would round to 2 for an integer target. Out-of-range reals saturate at the signed 64-bit
// limits, and NaN gives 0.
TEST(ValueConvertTest, TimeTargetTakesMillisecondsRawAndTruncatesReals)
{
    ExpectConversions({
        {Bool(true), ET_TIME, Int(1, ET_TIME)},
        {Int(-1, ET_SINT), ET_TIME, Int(-1, ET_TIME)},
        {Int(-5, ET_DINT), ET_TIME, Int(-5, ET_TIME)},
        {Int(255, ET_BYTE), ET_TIME, Int(255, ET_TIME)},
        {Int(0xFFFFFFFF, ET_UDINT), ET_TIME, Int(0xFFFFFFFF, ET_TIME)},
        {Int(-1, ET_LWORD), ET_TIME, Int(-1, ET_TIME)},
        {Int(43200000, ET_TIME_OF_DAY), ET_TIME, Int(43200000, ET_TIME)},   // TOD#12:00 is T#12h
        {Int(static_cast<long long>(DT2024), ET_DATE_AND_TIME), ET_TIME, Int(static_cast<long long>(DT2024), ET_TIME)},
        {Int(5, ET_DATE), ET_TIME, Int(5, ET_TIME)},   // the day count, not days in ms
        {Real(1.9f), ET_TIME, Int(1, ET_TIME)},
        {Real(-1.9f), ET_TIME, Int(-1, ET_TIME)},
        {LReal(NaN), ET_TIME, Int(0, ET_TIME)},
        {LReal(1e30), ET_TIME, Int(std::numeric_limits<long long>::max(), ET_TIME)},
        {LReal(-1e30), ET_TIME, Int(std::numeric_limits<long long>::min(), ET_TIME)},
    });
}

// The result is always the remainder of one day, 0 to 86399999. A DINT is read as unsigned 32 bits
// first: -1 is 4294967295, and less 49 * 86400000 that leaves 61367295. SINT, INT, LINT and TIME
// wrap as signed counts instead, so -3600000 ms gives 82800000, which is 23:00. Negative reals do
// not wrap but give 0, as NaN and infinity do.
TEST(ValueConvertTest, TimeOfDayTargetReducesToTheDay)
{
    ExpectConversions({
        {Bool(true), ET_TIME_OF_DAY, Int(1, ET_TIME_OF_DAY)},
        {Int(30000, ET_INT), ET_TIME_OF_DAY, Int(30000, ET_TIME_OF_DAY)},
        {Int(0xFFFF, ET_WORD), ET_TIME_OF_DAY, Int(0xFFFF, ET_TIME_OF_DAY)},
        {Int(MsPerDay + 1, ET_DINT), ET_TIME_OF_DAY, Int(1, ET_TIME_OF_DAY)},
        {Int(-1, ET_DINT), ET_TIME_OF_DAY, Int(61367295, ET_TIME_OF_DAY)},   // 0xFFFFFFFF mod one day
        {Int(MsPerDay + 5, ET_DATE), ET_TIME_OF_DAY, Int(5, ET_TIME_OF_DAY)},
        {Int(3 * MsPerDay + 7, ET_LINT), ET_TIME_OF_DAY, Int(7, ET_TIME_OF_DAY)},
        {Int(25 * 3600000LL, ET_TIME), ET_TIME_OF_DAY, Int(3600000, ET_TIME_OF_DAY)},   // T#25h is 01:00
        {Int(-1, ET_ULINT), ET_TIME_OF_DAY, Int(51951615, ET_TIME_OF_DAY)},           // 2^64 - 1 mod one day
        {Int(static_cast<long long>(DT2024Noon), ET_DATE_AND_TIME), ET_TIME_OF_DAY, Int(43200000, ET_TIME_OF_DAY)},
        // Negative signed counts wrap into the day.
        {Int(-3600000, ET_TIME), ET_TIME_OF_DAY, Int(23 * 3600000LL, ET_TIME_OF_DAY)},
        {Int(-1, ET_LINT), ET_TIME_OF_DAY, Int(MsPerDay - 1, ET_TIME_OF_DAY)},
        {Int(-1, ET_SINT), ET_TIME_OF_DAY, Int(MsPerDay - 1, ET_TIME_OF_DAY)},
        {Int(-1000, ET_INT), ET_TIME_OF_DAY, Int(MsPerDay - 1000, ET_TIME_OF_DAY)},
        // Reals: the fraction of the day, truncated; exact for whole hours.
        {Real(3600000.0f), ET_TIME_OF_DAY, Int(3600000, ET_TIME_OF_DAY)},
        {LReal(2.0 * MsPerDay + 1.5), ET_TIME_OF_DAY, Int(1, ET_TIME_OF_DAY)},
        {LReal(-5.0), ET_TIME_OF_DAY, Int(0, ET_TIME_OF_DAY)},
        {LReal(NaN), ET_TIME_OF_DAY, Int(0, ET_TIME_OF_DAY)},
        {LReal(Inf), ET_TIME_OF_DAY, Int(0, ET_TIME_OF_DAY)},
    });
}

// A DATE is an unsigned 32-bit day count. Only a DATE_AND_TIME is divided by the length of a day:
// noon of day 154497 loses its half day. Other sources, even TIME and TIME_OF_DAY, hand over their
// number unscaled, cut to 32 bits, so 0x100000003 gives 3. Reals are cut toward zero and then
// limited to 0 and 0xFFFFFFFF.
TEST(ValueConvertTest, DateTargetTakesDaysAndTheDateOfADateAndTime)
{
    ExpectConversions({
        {Int(-1, ET_SINT), ET_DATE, Int(0xFFFFFFFF, ET_DATE)},
        {Int(100, ET_INT), ET_DATE, Int(100, ET_DATE)},
        {Int(Day2024, ET_DINT), ET_DATE, Int(Day2024, ET_DATE)},
        {Int(5, ET_TIME_OF_DAY), ET_DATE, Int(5, ET_DATE)},
        {Int(0x100000003LL, ET_LINT), ET_DATE, Int(3, ET_DATE)},
        {Int(0x100000003LL, ET_TIME), ET_DATE, Int(3, ET_DATE)},
        {Int(static_cast<long long>(DT2024Noon), ET_DATE_AND_TIME), ET_DATE, Int(Day2024, ET_DATE)},
        {Real(1.9f), ET_DATE, Int(1, ET_DATE)},
        {Real(-3.0f), ET_DATE, Int(0, ET_DATE)},
        {LReal(1e12), ET_DATE, Int(0xFFFFFFFF, ET_DATE)},
        {LReal(NaN), ET_DATE, Int(0, ET_DATE)},
    });
}

// Only a DATE is scaled, to midnight of its day: 154497 * 86400000 = 13348540800000. The largest
// day count shows that the product is formed in 64 bits. Negative integers keep their bit pattern,
// so -1 gives all bits set, whereas the real -1.0 is limited to 0 and infinity to the largest
// unsigned value.
TEST(ValueConvertTest, DateAndTimeTargetTakesMillisecondsAndMidnightOfADate)
{
    ExpectConversions({
        {Int(-1, ET_SINT), ET_DATE_AND_TIME, Int(-1, ET_DATE_AND_TIME)},
        {Int(-1, ET_DINT), ET_DATE_AND_TIME, Int(-1, ET_DATE_AND_TIME)},
        {Int(0xFFFFFFFF, ET_UDINT), ET_DATE_AND_TIME, Int(0xFFFFFFFF, ET_DATE_AND_TIME)},
        {Int(43200000, ET_TIME_OF_DAY), ET_DATE_AND_TIME, Int(43200000, ET_DATE_AND_TIME)},
        {Int(-5, ET_TIME), ET_DATE_AND_TIME, Int(-5, ET_DATE_AND_TIME)},
        {Int(Day2024, ET_DATE), ET_DATE_AND_TIME, Int(static_cast<long long>(DT2024), ET_DATE_AND_TIME)},
        {Int(0xFFFFFFFF, ET_DATE), ET_DATE_AND_TIME, Int(static_cast<long long>(0xFFFFFFFFULL * MsPerDay), ET_DATE_AND_TIME)},
        {LReal(1.9), ET_DATE_AND_TIME, Int(1, ET_DATE_AND_TIME)},
        {LReal(-1.0), ET_DATE_AND_TIME, Int(0, ET_DATE_AND_TIME)},
        {LReal(NaN), ET_DATE_AND_TIME, Int(0, ET_DATE_AND_TIME)},
        {LReal(Inf), ET_DATE_AND_TIME, Int(-1, ET_DATE_AND_TIME)},
    });
}

// The text is read by the rules of the target type, so '1.7' as INT stops at the point and gives 1
// instead of being rounded to 2. The row with 63 zeros and a 7 gives 0 because the 7 is byte 64
// and is cut off before parsing. With a type prefix the number takes that type first: DINT#70000
// is valid and only then loses its upper bits, 70000 - 65536 = 4464.
TEST(ValueConvertTest, StringSourcesAreParsedAsTheTarget)
{
    ExpectConversions({
        {Str("1.7"), ET_INT, Int(1, ET_INT)},   // text after the number is ignored
        {Str(std::string(63, '0') + "7"), ET_INT, Int(0, ET_INT)},
        {WStr("42"), ET_DINT, Int(42, ET_DINT)},
        {Str("16#FF"), ET_BYTE, Int(255, ET_BYTE)},
        {Str("DINT#70000"), ET_INT, Int(4464, ET_INT)},   // the prefix's type, then the target
        {Str("TRUE"), ET_BOOL, Bool(true)},
        {WStr("0"), ET_BOOL, Bool(false)},
        {Str("2.5"), ET_REAL, Real(2.5f)},
        {WStr("-0.25"), ET_LREAL, LReal(-0.25)},
        {Str("T#1h"), ET_TIME, Int(3600000, ET_TIME)},
        {WStr("1m30s"), ET_TIME, Int(90000, ET_TIME)},
        {Str("12:00"), ET_TIME_OF_DAY, Int(43200000, ET_TIME_OF_DAY)},
        {Str("2024-01-01"), ET_DATE, Int(Day2024, ET_DATE)},
        {Str("2024-01-01-12:00"), ET_DATE_AND_TIME, Int(static_cast<long long>(DT2024Noon), ET_DATE_AND_TIME)},
    });
}

// The pair itself is supported here and only the text is bad, so the parser's own messages 224 and
// 201 appear, not the conversion messages 214 and 215.
TEST(ValueConvertTest, StringSourcesReportTheParsersMessages)
{
    EXPECT_EQ(RefusedMessage(Str("abc"), ET_INT), "Error 224: 'abc' is not a valid integer.\n");
    EXPECT_EQ(RefusedMessage(WStr("maybe"), ET_BOOL), "Error 201: 'maybe' is not a valid boolean value.\n");
    // Only the first 63 bytes reach the parser.
    std::string const longText = std::string(63, 'x') + "tail";
    // The text is 67 bytes long, but the message quotes 63 of them: the cut happens before
    // parsing, so the tail appears nowhere.
    EXPECT_EQ(RefusedMessage(Str(longText), ET_DINT), "Error 224: '" + std::string(63, 'x') + "' is not a valid integer.\n");
}

// A CHAR takes the first byte of a STRING undecoded, but from a WSTRING the first whole code
// point, cut to 8 bits. U+1D11E therefore gives 0x1E; its first unit 0xD834 would have given 0x34.
// A WCHAR does the reverse: it decodes the STRING's UTF-8 and takes just the first unit of a
// WSTRING. An empty text gives 0, not an error.
TEST(ValueConvertTest, CharacterTargetsFromStrings)
{
    ExpectConversions({
        {Str("Ab"), ET_CHAR, Int('A', ET_CHAR)},
        {Str("\xC3\xA9"), ET_CHAR, Int(0xC3, ET_CHAR)},          // the first byte
        {WStr("\xE2\x82\xAC"), ET_CHAR, Int(0xAC, ET_CHAR)},     // U+20AC, low 8 bits
        {WStr("\xF0\x9D\x84\x9E"), ET_CHAR, Int(0x1E, ET_CHAR)}, // U+1D11E, a surrogate pair
        {Str(""), ET_CHAR, Int(0, ET_CHAR)},
        {WStr(""), ET_CHAR, Int(0, ET_CHAR)},
        {Str("\xE2\x82\xAC"), ET_WCHAR, Int(0x20AC, ET_WCHAR)},
        {WStr("\xF0\x9D\x84\x9E"), ET_WCHAR, Int(0xD834, ET_WCHAR)},   // its first unit
        {Str(""), ET_WCHAR, Int(0, ET_WCHAR)},
        {Int(0x20AC, ET_WCHAR), ET_CHAR, Int(0xAC, ET_CHAR)},
        {Int(0xE9, ET_CHAR), ET_WCHAR, Int(0xE9, ET_WCHAR)},
    });
}

// No source is refused for a STRING target, not even an undefined value. CHAR and WCHAR differ
// above 127: the CHAR 0xE9 stays a single byte, which is not valid UTF-8 by itself, while the
// WCHAR 0x20AC is written as its three UTF-8 bytes.
TEST(ValueConvertTest, StringTargetGivesTheTextOfAnyValue)
{
    struct Case {
        CValue from;
        std::string expected;
    };
    std::vector<Case> const cases = {
        {Int(5, ET_INT), "5"},
        {Int(90000, ET_TIME), "1m30s"},
        {Bool(true), "TRUE"},
        {CValue(), "Undefined"},
        {Int('A', ET_CHAR), "A"},
        {Int(0xE9, ET_CHAR), "\xE9"},   // the byte itself
        {Int(0x20AC, ET_WCHAR), "\xE2\x82\xAC"},
        {WStr("h\xE2\x82\xAC"), "h\xE2\x82\xAC"},
        {Str("stays"), "stays"},
    };
    for (Case const& c : cases) {
        CValue v(c.from);
        CErrorLogToString log;
        EXPECT_TRUE(v.ChangeType(log, ErrorLocationNull(), ET_STRING));
        EXPECT_EQ(v.GetType(), ET_STRING);
        EXPECT_EQ(StringOf(v), c.expected) << Describe(c.from);
    }

    // Values without a literal form still give a STRING.
    for (CValue const& from : {Pointer(), Composite(), CompositeString(), TypeValue()}) {
        CValue v(from);
        CErrorLogToString log;
        // Only success and the type are checked here; the text given for such a value is left
        // open, so it may change without breaking this test.
        EXPECT_TRUE(v.ChangeType(log, ErrorLocationNull(), ET_STRING)) << from.GetTypeName(false);
        EXPECT_EQ(v.GetType(), ET_STRING);
    }
}

// The results are compared as units because a lone surrogate must pass through unchanged, which a
// comparison as UTF-8 text could not show. Unlike a STRING target, this one widens the CHAR 0xE9
// to U+00E9.
TEST(ValueConvertTest, WStringTargetGivesUnits)
{
    struct Case {
        CValue from;
        std::u16string expected;
    };
    std::vector<Case> const cases = {
        {Str("h\xE2\x82\xAC"), u"h\u20AC"},
        {Int(0xE9, ET_CHAR), u"\u00E9"},   // a CHAR reads as Latin-1
        {WStrUnits(u"\xD834"), u"\xD834"},
        {Int(0xD834, ET_WCHAR), u"\xD834"},
        {Int(-5, ET_INT), u"-5"},
        {Bool(false), u"FALSE"},
        {Str(""), u""},
    };
    for (Case const& c : cases) {
        CValue v(c.from);
        CErrorLogToString log;
        EXPECT_TRUE(v.ChangeType(log, ErrorLocationNull(), ET_WSTRING));
        EXPECT_EQ(v.GetType(), ET_WSTRING);
        EXPECT_TRUE(UnitsOf(v) == c.expected) << Describe(c.from);
    }
}

// The two messages separate the causes. 214 names both types: the target can be converted to, but
// not from this source. 215 names only the target, because the source does not matter: a POINTER,
// a composite, a generic type such as ANY_INT or a code without a type is refused as such.
TEST(ValueConvertTest, UnsupportedPairsLogTheirMessage)
{
    struct Case {
        CValue from;
        ElementaryType to;
        std::string expected;
    };
    std::vector<Case> const cases = {
        {Int('A', ET_CHAR), ET_REAL, "Error 214: Conversion from type 'CHAR' to 'REAL' is not supported.\n"},
        {Int('A', ET_WCHAR), ET_DATE_AND_TIME,
         "Error 214: Conversion from type 'WCHAR' to 'DATE_AND_TIME' is not supported.\n"},
        {Pointer(), ET_DINT, "Error 214: Conversion from type 'POINTER' to 'DINT' is not supported.\n"},
        {Pointer(), ET_CHAR, "Error 214: Conversion from type 'POINTER' to 'CHAR' is not supported.\n"},
        {CValue(), ET_INT, "Error 214: Conversion from type 'Undefined' to 'INT' is not supported.\n"},
        {Composite(), ET_TIME, "Error 214: Conversion from type 'COMPOSITE' to 'TIME' is not supported.\n"},
        {CompositeString(), ET_BOOL, "Error 214: Conversion from type 'COMPOSITE_STRING' to 'BOOL' is not supported.\n"},
        {TypeValue(), ET_LREAL, "Error 214: Conversion from type 'TYPE' to 'LREAL' is not supported.\n"},
        {Int(1, ET_DINT), ET_POINTER, "Error 215: Conversion to data type 'POINTER' not supported.\n"},
        {Int(1, ET_DINT), ET_COMPOSITE, "Error 215: Conversion to data type 'COMPOSITE' not supported.\n"},
        {Str("x"), ET_COMPOSITE_STRING, "Error 215: Conversion to data type 'COMPOSITE_STRING' not supported.\n"},
        {Int(1, ET_DINT), ET_UNDEFINED, "Error 215: Conversion to data type 'Undefined' not supported.\n"},
        {Int(1, ET_DINT), ET_TYPE, "Error 215: Conversion to data type 'TYPE' not supported.\n"},
        {Int(1, ET_DINT), ET_ANY_INT, "Error 215: Conversion to data type 'ANY_INT' not supported.\n"},
        {Int(1, ET_DINT), static_cast<ElementaryType>(30), "Error 215: Conversion to data type 'Unknown' not supported.\n"},
    };
    // The whole log is compared, so the number, the type names and the line end are all fixed by
    // these rows.
    for (Case const& c : cases)
        EXPECT_EQ(RefusedMessage(c.from, c.to), c.expected);

    // The width operations refuse a target of another width.
    CValue v = Int(1, ET_DINT);
    CErrorLogToString log;
    EXPECT_FALSE(v.ChangeTypeToUSINT(log, ErrorLocationNull(), ET_WORD));
    EXPECT_EQ(log.GetErrorLog(), "Error 215: Conversion to data type 'WORD' not supported.\n");
}

TEST(ValueConvertTest, EveryPairEitherConvertsToTheTargetOrLogsOneMessage)
{
    // One value of every type (strings apart: their texts decide), converted
    // to every code: a success leaves exactly the target type, a refusal
    // logs exactly one message.
    std::vector<CValue> sources = {CValue(),          Bool(true),         Int(-3, ET_SINT),  Int(3, ET_USINT),
                                   Int(3, ET_BYTE),   Int(-3, ET_INT),    Int(3, ET_UINT),   Int(3, ET_WORD),
                                   Int(-3, ET_DINT),  Int(3, ET_UDINT),   Int(3, ET_DWORD),  Int(-3, ET_LINT),
                                   Int(3, ET_ULINT),  Int(3, ET_LWORD),   Real(-3.5f),       LReal(3.5),
                                   Int(-3, ET_TIME),  Int(3, ET_TIME_OF_DAY), Int(3, ET_DATE), Int(3, ET_DATE_AND_TIME),
                                   Pointer(),         Composite(),        CompositeString(), Int('y', ET_CHAR),
                                   Int('y', ET_WCHAR), TypeValue()};
    for (CValue const& from : sources) {
        // The loop runs over the codes up to and including ET_ANY, not over a list of types, so
        // the generic types and codes that name no type are tried as targets too.
        for (unsigned code = 0; code <= ET_ANY; ++code) {
            ElementaryType const to = static_cast<ElementaryType>(code);
            // Each target starts from a fresh copy and a fresh log; otherwise the result of one
            // conversion would be the source of the next.
            CValue v(from);
            CErrorLogToMessageList log;
            bool const ok = v.ChangeType(log, ErrorLocationNull(), to);
            if (ok) {
                EXPECT_EQ(v.GetType(), to) << Describe(from) << " to " << code;
                EXPECT_EQ(log.GetErrorCount(), 0u);
            } else {
                // This has to be an ASSERT: the next line dereferences the first message, which
                // must exist.
                ASSERT_EQ(log.GetErrorCount(), 1u) << Describe(from) << " to " << code;
                int const id = log.GetFirstMessage()->m_Code;
                EXPECT_TRUE(id == ZVVM_MSG_CONVERSION_NOT_SUPPORTED || id == ZVVM_MSG_CONVERSION_TO_TYPE_NOT_SUPPORTED)
                    << Describe(from) << " to " << code << ": " << log.GetFirstMessage()->m_Text;
            }
            bool const sameType = from.GetType() == to;
            // Without this a ChangeType that refused everything with one proper message would
            // pass. A value must convert to its own type even where that type is refused as a
            // target for others: a POINTER to POINTER succeeds, a DINT to POINTER does not. Both
            // string types must accept every source.
            bool const mustConvert = sameType || to == ET_STRING || to == ET_WSTRING;
            if (mustConvert) {
                EXPECT_TRUE(ok) << Describe(from) << " to " << code;
            }
        }
    }
}

// The value is first converted to the type source, then its lowest digits nibbles are weighted
// with powers of ten, and the sum is cut to the type result. Nibbles above 9 are not refused: 0x1F
// gives 1 * 10 + 15 = 25, and 0xFF gives 150 + 15 = 165, which as SINT is 165 - 256 = -91.
TEST(ValueConvertTest, BCDToIntReadsNibblesAsDigits)
{
    struct Case {
        CValue from;
        ElementaryType source;
        int digits;
        ElementaryType result;
        CValue expected;
    };
    std::vector<Case> const cases = {
        {Int(0x0999, ET_WORD), ET_WORD, 4, ET_INT, Int(999, ET_INT)},
        {Int(0x99, ET_BYTE), ET_BYTE, 2, ET_SINT, Int(99, ET_SINT)},
        {Int(0x1F, ET_BYTE), ET_BYTE, 2, ET_SINT, Int(25, ET_SINT)},   // a nibble above 9 counts as its value
        {Int(0xFF, ET_BYTE), ET_BYTE, 2, ET_SINT, Int(-91, ET_SINT)},  // 165 cut to 8 bits
        {Int(0x12345678, ET_DWORD), ET_DWORD, 8, ET_DINT, Int(12345678, ET_DINT)},
        {Int(static_cast<long long>(0x9999999999999999ULL), ET_LWORD), ET_LWORD, 16, ET_LINT,
         Int(9999999999999999LL, ET_LINT)},
        {Int(0x1234, ET_INT), ET_WORD, 4, ET_INT, Int(1234, ET_INT)},   // converted to the source type first
    };
    for (Case const& c : cases) {
        CValue v(c.from);
        CErrorLogToString log;
        EXPECT_TRUE(v.BCDToInt(log, ErrorLocationNull(), c.source, c.digits, c.result)) << log.GetErrorLog();
        EXPECT_TRUE(SameValue(v, c.expected)) << Describe(c.from) << " gave " << Describe(v);
    }
}

// The reverse of BCDToInt, with the same order of steps: convert to source, spread the digits,
// give the type result. A number with too many digits is not refused: 150 in two digits leaves 15
// tens, so the upper nibble is F and the result 0xF0. For -5 the remainder is -5, whose low four
// bits are 0xB. The REAL 12.5 rounds to the even 12 and gives 0x12.
TEST(ValueConvertTest, IntToBCDWritesDigitsAsNibbles)
{
    struct Case {
        CValue from;
        ElementaryType source;
        int digits;
        ElementaryType result;
        CValue expected;
    };
    std::vector<Case> const cases = {
        {Int(1234, ET_INT), ET_INT, 4, ET_WORD, Int(0x1234, ET_WORD)},
        {Int(99, ET_SINT), ET_SINT, 2, ET_BYTE, Int(0x99, ET_BYTE)},
        {Int(12345678, ET_DINT), ET_DINT, 8, ET_DWORD, Int(0x12345678, ET_DWORD)},
        {Int(9999999999999999LL, ET_LINT), ET_LINT, 16, ET_LWORD,
         Int(static_cast<long long>(0x9999999999999999ULL), ET_LWORD)},
        {Int(0, ET_LINT), ET_LINT, 16, ET_LWORD, Int(0, ET_LWORD)},
        // Out of range: the pattern the digit steps give.
        {Int(150, ET_INT), ET_INT, 2, ET_BYTE, Int(0xF0, ET_BYTE)},
        {Int(-5, ET_SINT), ET_SINT, 2, ET_BYTE, Int(0x0B, ET_BYTE)},
        // The source conversion rounds a REAL first.
        {Real(12.5f), ET_INT, 4, ET_WORD, Int(0x12, ET_WORD)},
    };
    for (Case const& c : cases) {
        CValue v(c.from);
        CErrorLogToString log;
        EXPECT_TRUE(v.IntToBCD(log, ErrorLocationNull(), c.source, c.digits, c.result)) << log.GetErrorLog();
        EXPECT_TRUE(SameValue(v, c.expected)) << Describe(c.from) << " gave " << Describe(v);
    }

    // The extremes of the widest types take no arithmetic beyond 64 bits.
    for (long long extreme : {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()}) {
        // These numbers have 19 digits, more than the 16 nibbles can hold, so only success and the
        // result type are checked, not the pattern.
        CValue v = Int(extreme, ET_LINT);
        CErrorLogToString log;
        EXPECT_TRUE(v.IntToBCD(log, ErrorLocationNull(), ET_LINT, 16, ET_LWORD));
        EXPECT_EQ(v.GetType(), ET_LWORD);
    }
    // As ULINT this is 2^64 - 1, which lies outside the signed range and has 20 digits.
    CValue big = Int(-1, ET_ULINT);
    CErrorLogToString log;
    EXPECT_TRUE(big.IntToBCD(log, ErrorLocationNull(), ET_ULINT, 16, ET_LWORD));
}

// Covers the full range of four nibbles. From 8000 upward the BCD word has its top bit set, for
// example 0x9999 for 9999, so the way back works only if the WORD is read as unsigned. The ASSERTs
// stop at the first bad number instead of reporting thousands.
TEST(ValueConvertTest, BCDRoundTripsEveryFourDigitValue)
{
    for (int n = 0; n <= 9999; ++n) {
        CValue v = Int(n, ET_INT);
        CErrorLogToNull log;
        ASSERT_TRUE(v.IntToBCD(log, ErrorLocationNull(), ET_INT, 4, ET_WORD));
        ASSERT_TRUE(v.BCDToInt(log, ErrorLocationNull(), ET_WORD, 4, ET_INT));
        ASSERT_EQ(v.GetINT(), n);
    }
}

// The type is refused at either end: REAL is the source type of the first call and STRING the
// result type of the second. Each refusal logs one message that names the offending type, and both
// calls share one log, so their order shows in the text.
TEST(ValueConvertTest, BCDRefusesTypesWithoutDigits)
{
    CValue v = Int(1, ET_INT);
    CErrorLogToString log;
    EXPECT_FALSE(v.BCDToInt(log, ErrorLocationNull(), ET_REAL, 4, ET_INT));
    EXPECT_FALSE(v.IntToBCD(log, ErrorLocationNull(), ET_INT, 4, ET_STRING));
    EXPECT_EQ(log.GetErrorCount(), 2u);
    EXPECT_EQ(log.GetErrorLog(), "Error 215: Conversion to data type 'REAL' not supported.\n"
                                 "Error 215: Conversion to data type 'STRING' not supported.\n");
}

// A getter is a conversion followed by a read: the value itself changes type and stays changed,
// which is why each block checks GetType afterwards. The type of the output variable selects the
// target for GetIntegerValue: short gives INT, int gives DINT and long long gives LINT.
TEST(ValueConvertTest, GettersConvertInPlaceAndGiveTheResult)
{
    CErrorLogToString log;
    ErrorLocationNull const at;

    CValue text = Str("7");
    short s = 0;
    EXPECT_TRUE(text.GetIntegerValue(log, at, s));
    EXPECT_EQ(s, 7);
    EXPECT_EQ(text.GetType(), ET_INT);

    CValue number = Int(5, ET_DINT);
    bool b = false;
    EXPECT_TRUE(number.GetBoolValue(log, at, b));
    EXPECT_TRUE(b);
    EXPECT_EQ(number.GetType(), ET_BOOL);

    CValue tod = Int(43200000, ET_TIME_OF_DAY);
    long long ms = 0;
    EXPECT_TRUE(tod.GetTimeValue(log, at, ms));
    EXPECT_EQ(ms, 43200000);
    EXPECT_EQ(tod.GetType(), ET_TIME);

    CValue real = LReal(2.5);
    long long l = 0;
    EXPECT_TRUE(real.GetIntegerValue(log, at, l));
    // The conversion rounds half to even, so 2.5 gives 2.
    EXPECT_EQ(l, 2);
    EXPECT_EQ(real.GetType(), ET_LINT);

    CValue word = Int(0xFFFF, ET_WORD);
    int i = 0;
    EXPECT_TRUE(word.GetLengthValue(log, at, i));
    // The WORD is zero-extended into the DINT; read as a signed 16-bit number it would be a length
    // of -1.
    EXPECT_EQ(i, 65535);
    EXPECT_EQ(word.GetType(), ET_DINT);
    // Checked before the refused call below, so that the log text compared at the end can only
    // come from that call.
    EXPECT_EQ(log.GetErrorCount(), 0u);

    CValue pointer = Pointer();
    // A marker value: when the conversion is refused, the getter must leave the output variable as
    // it was.
    i = 42;
    EXPECT_FALSE(pointer.GetIntegerValue(log, at, i));
    EXPECT_EQ(i, 42);
    EXPECT_EQ(log.GetErrorLog(), "Error 214: Conversion from type 'POINTER' to 'DINT' is not supported.\n");
}

namespace {

// Settings in UTC with distinct patterns for dates, times and both.
CDataFormatSettings DisplaySettings()
{
    // The settings are loaded from a stream, so the three formats are parsed first, written to a
    // buffer and read back. The apostrophes in the time pattern make the h between hours and
    // minutes literal text.
    DateTimeFormat date;
    date.ParseDateTimeFormat("dd.MM.yyyy");
    DateTimeFormat time;
    time.ParseDateTimeFormat("HH'h'mm");
    DateTimeFormat both;
    both.ParseDateTimeFormat("yyyy/MM/dd HH:mm");
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    // The order is fixed by the loader: time zone, locale, then the date, time and combined
    // formats. Swapping two formats would still load, but the display test would then show the
    // wrong pattern. UTC keeps the expected texts independent of the machine's time zone.
    buffer << std::string("Etc/UTC") << std::string("en-US");
    date.SaveDateTimeFormat(buffer);
    time.SaveDateTimeFormat(buffer);
    both.SaveDateTimeFormat(buffer);
    CBinaryInputFromBinaryOutputBuffer in(buffer);
    CDataFormatSettings settings;
    // The version is passed as an argument because nothing written to the buffer above states it.
    settings.LoadDataFormatSettings(CDataFormatSettings::FormatsVersion, in);
    return settings;
}

} // namespace

// Each of the three patterns gives a visibly different text, so the result shows which one was
// applied: the combined one for DATE_AND_TIME, the date one for DATE and the time one for
// TIME_OF_DAY. Other types ignore the settings, and a null settings pointer is allowed and gives
// the plain text.
TEST(ValueConvertTest, DisplayWStringFormatsDatesAndTimesWithTheSettings)
{
    CDataFormatSettings const settings = DisplaySettings();
    struct Case {
        CValue from;
        CDataFormatSettings const* settings;
        std::u16string expected;
    };
    std::vector<Case> const cases = {
        {Int(static_cast<long long>(DT2024Noon + 34 * 60000), ET_DATE_AND_TIME), &settings, u"2024/01/01 12:34"},
        {Int(Day2024, ET_DATE), &settings, u"01.01.2024"},
        {Int(12 * 3600000 + 34 * 60000, ET_TIME_OF_DAY), &settings, u"12h34"},
        {Int(5, ET_INT), &settings, u"5"},
        {WStr("w"), &settings, u"w"},
        {Str("\xE2\x82\xAC"), &settings, u"\u20AC"},
        // Without settings: the plain text.
        {Int(5, ET_INT), nullptr, u"5"},
    };
    for (Case const& c : cases) {
        CValue v(c.from);
        CErrorLogToString log;
        EXPECT_TRUE(v.ChangeTypeToDisplayWString(c.settings, log, ErrorLocationNull()));
        EXPECT_EQ(v.GetType(), ET_WSTRING);
        EXPECT_TRUE(UnitsOf(v) == c.expected) << Describe(c.from) << " gave " << StringOf(v);
    }

    // Times too far out for a timestamp fall back to the plain text instead
    // of overflowing.
    for (CValue const& far : {Int(-1, ET_DATE_AND_TIME), Int(0xFFFFFFFF, ET_DATE)}) {
        CValue v(far);
        // A second copy goes through the ordinary WSTRING conversion and serves as the expected
        // result, so the test does not depend on how such extreme values are written.
        CValue plain(far);
        CErrorLogToString log;
        EXPECT_TRUE(v.ChangeTypeToDisplayWString(&settings, log, ErrorLocationNull()));
        EXPECT_TRUE(plain.ChangeTypeToWSTRING(log, ErrorLocationNull()));
        EXPECT_TRUE(UnitsOf(v) == UnitsOf(plain));
    }
}

}  // namespace ZV_TEST_FILE_ID
