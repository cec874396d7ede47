/*
 * Runs number patterns through DecimalFormat and compares the text with expected strings and with
 * what ICU writes for the same input. One table of good patterns and one of bad patterns feed both
 * comparisons, so a new row is checked against our code and against ICU together. Small helpers
 * hide the input and output streams: a pattern string goes in through Parse, and a formatted
 * number or a description of the parsed state comes back as std::string. The remaining tests cover
 * what a table row cannot show: defaults, reset, copies, reuse of one object for several patterns,
 * and the digit list that does the rounding.
 */
#include "DecimalFormat.h"

#include "IcuReference.h"
#include "TextInputFromRawData.h"

#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// A number to format: a double or a 64-bit integer.
struct Number {
    // Selects which of the two values below is used, and with it the formatting method and the
    // request type sent to ICU. The other value is 0 and is not read.
    bool isInteger;
    double d;
    long long i;
};

Number D(double d)
{
    return {false, d, 0};
}

// Keeps whole numbers exact where a double cannot. 9007199254740993 is 2^53 + 1: passed through D
// it becomes 9007199254740992, and the table holds both rows.
Number I(long long i)
{
    return {true, 0, i};
}

int Parse(DecimalFormat& format, std::string const& pattern)
{
    // The input is given an address and a length, so the pattern needs no terminator. A temporary
    // string made from a table entry lives until the whole call expression ends, which covers the
    // parse.
    TextInputFromRawData input(reinterpret_cast<unsigned char const*>(pattern.data()),
                               static_cast<unsigned>(pattern.size()));
    return format.ParseDecimalFormat(&input);
}

// Integers take their own path and never pass through double, otherwise LLONG_MAX and LLONG_MIN
// could not be checked to the last digit.
std::string FormatNumber(DecimalFormat const& format, Number const& n)
{
    CTextOutputString out;
    if (n.isInteger)
        format.FormatInt64(n.i, out);
    else
        format.FormatDouble(n.d, out);
    return out.GetString();
}

// Returns the description of the parsed sub-formats, not a formatted number. Comparing two of
// these shows whether a parse changed the object.
std::string Print(DecimalFormat const& format)
{
    CTextOutputString out;
    format.PrintDecimalFormat(out);
    return out.GetString();
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// ICU refuses the pattern.
constexpr char kIcuRefuses[] = "(refused)";

// Pattern, number, our text, and ICU's text where ours differs on purpose
// (null: ICU writes the same).
struct FormatCase {
    char const* pattern;
    Number number;
    char const* expected;
    // When set, it must match ICU and must also differ from the expected text, so a row cannot go
    // on claiming a difference that no longer exists.
    char const* icu;
};

FormatCase const kFormatCases[] = {
    {"#,##0.00", D(1234.5), "1,234.50", nullptr},
    {"#,##0.00", D(0), "0.00", nullptr},
    {"#,##0.00", D(-1234.5), "-1,234.50", nullptr},
    {"#,##0.00", I(-1234), "-1,234.00", nullptr},
    {"#,##0", D(1234567), "1,234,567", nullptr},
    {"#,##0", I(999), "999", nullptr},
    {"#,##0.###", D(999.9995), "1,000", nullptr},
    {"0", D(0.5), "0", nullptr},
    {"0", D(1.5), "2", nullptr},
    {"0", D(2.5), "2", nullptr},
    {"0", D(3.5), "4", nullptr},
    {"0", D(-0.0), "-0", nullptr},
    {"0", D(1e-300), "0", nullptr},
    {"0", D(9007199254740993.0), "9007199254740992", nullptr},
    {"0", I(9007199254740993), "9007199254740993", nullptr},
    {"0", I(LLONG_MAX), "9223372036854775807", nullptr},
    {"0", I(LLONG_MIN), "-9223372036854775808", nullptr},
    {"0.0", D(0.05), "0.0", nullptr},
    {"0.0", D(0.15), "0.2", nullptr},
    {"0.0", D(0.25), "0.2", nullptr},
    {"0.0", D(0.1 + 0.2), "0.3", nullptr},
    {"0.0", D(1e20), "100000000000000000000.0", nullptr},
    {"0.00", D(0.125), "0.12", nullptr},
    {"0.00", D(0.375), "0.38", nullptr},
    {"0.00", D(1.005), "1.00", nullptr},
    {"00.00", D(3.14159), "03.14", nullptr},
    {"0.#####", D(1.0 / 3), "0.33333", nullptr},
    {"#.##", D(0.5), "0.5", nullptr},
    {"#.##", D(0), "0", nullptr},
    {".##", D(0.25), ".25", nullptr},
    {".##", D(2), "2.0", nullptr},
    {".00", D(0), ".00", nullptr},
    {".00", I(0), ".00", nullptr},
    {"#", D(0), "0", nullptr},
    {"#", I(0), "0", nullptr},
    {"0.###E0", D(12345), "1.234E4", nullptr},
    {"0.###E0", I(1000), "1E3", nullptr},
    {"0.###E0", D(1000), "1E3", nullptr},
    {"0.###E0", D(0), "0E0", nullptr},
    {"0.###E0", I(LLONG_MIN), "-9.223E18", nullptr},
    {"0.00E0", D(12345), "1.23E4", nullptr},
    {"##0.#####E0", D(12345), "12.345E3", nullptr},
    {"##0.##E0", D(0.0012), "1.2E-3", nullptr},
    {"##0.##E0", D(0.5), "500E-3", nullptr},
    {"##0.##E0", D(0), "0E0", nullptr},
    {"0.0E+00", D(1234), "1.2E+03", nullptr},
    {"0.0E+00", D(0.0012), "1.2E-03", nullptr},
    {"0E+0", D(1), "1E+0", nullptr},
    {"0.##E0 m", D(1234), "1.23E3 m", nullptr},
    {"0;(0)", D(-5), "(5)", nullptr},
    {"0;(0)", I(-5), "(5)", nullptr},
    {"0;(0)", D(5), "5", nullptr},
    {"'#'0", D(5), "#5", nullptr},
    {"'it''s' 0", D(5), "it's 5", nullptr},
    {"0' units'", D(5), "5 units", nullptr},
    {"0 units", D(5), "5 units", nullptr},
    {"#,##0.0#", D(-0.0), "-0.0", nullptr},
    {"0", D(kNaN), "NaN", nullptr},

    // Deliberate differences. "Infinity" is spelled out and NaN has no
    // affixes; the negative sub-pattern keeps its own digit rules; grouping
    // has one size (the digits after the last ","); "%" is a plain suffix
    // character; 16 significant digits of a double are formatted; the
    // exponent form takes its digit counts from the pattern as written.
    {"#%", D(kInf), "Infinity%", "\xe2\x88\x9e%"},
    {"0;(0)", D(-kInf), "(Infinity)", "(\xe2\x88\x9e)"},
    {"x0y", D(kNaN), "NaN", "xNaNy"},
    {"#%", D(5), "5%", "500%"},
    {"0.00;(0)", D(-5.5), "(6)", "(5.50)"},
    {"#,##,##0", D(1234567), "1,234,567", "12,34,567"},
    {"0", D(1.2345678901234567e19), "12345678901234570000", "12345678901234567000"},
    {"#.##################", D(0.1 + 0.2), "0.3", "0.30000000000000004"},
    {"##0E0", D(12345), "12.3E3", "10E3"},
    {"#E0", D(12345), ".1E5", "1.2345E4"},
    {"0.0e0", D(0.5), "5.0e-1", kIcuRefuses},
    {"''0", D(5), "5", "'5"},
};

// Pattern, result, and whether ICU accepts the pattern all the same.
struct ErrorCase {
    char const* pattern;
    int result;
    // Only acceptance is compared for these patterns; the text ICU produces is shown just to
    // explain a failure.
    bool icuAccepts;
};

// An error in the negative part refuses the whole pattern: in "0;(0.0.0)" the positive part "0" is
// fine by itself. A group is empty when no digit follows the last comma, whether the pattern ends
// there, as in "#,##0,", or a decimal point comes next, as in "0,.0".
ErrorCase const kErrorCases[] = {
    {"0#0", DecimalFormat::ZeroAfterTrailingHash, false},
    {"0.0.0", DecimalFormat::SecondDecimalPoint, false},
    {"0E0E0", DecimalFormat::SecondExponent, false},
    {"#.#0", DecimalFormat::DecimalPointInLeadingHashes, false},
    {"0#.", DecimalFormat::DecimalPointAfterTrailingHash, false},
    {"#,##0,", DecimalFormat::EmptyGroup, false},
    {"0,.0", DecimalFormat::EmptyGroup, false},
    {"'abc 0", DecimalFormat::QuoteNotClosed, false},
    {"0' abc", DecimalFormat::QuoteNotClosed, false},
    {"0;(0.0.0)", DecimalFormat::SecondDecimalPoint, false},
    // Deliberate differences: an exponent needs at least one "0".
    {"0E", DecimalFormat::ExponentWithoutDigits, true},
    {"0E+", DecimalFormat::ExponentWithoutDigits, true},
};

// Hexadecimal floating-point text carries every bit of the value, so ICU formats the same double
// as we do. A short decimal text could turn 0.1 + 0.2 into 0.3 and hide a difference in the last
// digit.
std::string HexDouble(double d)
{
    char text[64];
    snprintf(text, sizeof text, "%a", d);
    return text;
}

} // namespace

TEST(DecimalFormatTest, FormatsByPattern)
{
    for (FormatCase const& c : kFormatCases) {
        // All rows share the same assertion lines, so the trace is what tells which row failed.
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.expected);
        // A new object for each row keeps settings of an earlier pattern from leaking into the
        // next result.
        DecimalFormat format;
        // A pattern that does not parse ends the whole test, so the rows after it are not run.
        ASSERT_EQ(Parse(format, c.pattern), DecimalFormat::ParseOK);
        EXPECT_TRUE(format.IsPositiveFormatDefined());
        EXPECT_EQ(FormatNumber(format, c.number), c.expected);
    }
}

// Collects the requests for both tables, sends them in one call, and then walks the tables again
// in the same order to pair each answer with its row.
TEST(DecimalFormatTest, MatchesIcuExceptListedDifferences)
{
    std::vector<std::string> requests;
    for (FormatCase const& c : kFormatCases) {
        if (c.number.isInteger)
            requests.push_back(IcuRequest({"decimal", c.pattern, "int", std::to_string(c.number.i)}));
        else
            requests.push_back(IcuRequest({"decimal", c.pattern, "double", HexDouble(c.number.d)}));
    }
    // The value 1 is arbitrary here, since these rows compare only whether the pattern is
    // accepted.
    for (ErrorCase const& c : kErrorCases)
        requests.push_back(IcuRequest({"decimal", c.pattern, "double", HexDouble(1)}));
    std::vector<IcuAnswer> answers;
    std::string skip, error;
    // A failed run has two meanings: a non-empty skip text marks the test as skipped, otherwise
    // the error text fails it. Both leave the function before the answers are indexed.
    if (!RunIcuReference(requests, answers, skip, error)) {
        if (!skip.empty())
            GTEST_SKIP() << skip;
        FAIL() << error;
    }
    // One index runs through both loops, because the answers to the error cases follow directly
    // after those to the format cases. A row passed over without advancing it would shift all
    // later comparisons.
    size_t i = 0;
    for (FormatCase const& c : kFormatCases) {
        IcuAnswer const& a = answers[i++];
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.expected);
        // A refusal becomes an ordinary text, so that a table row such as "0.0e0" can expect it in
        // its ICU column.
        std::string icu = a.m_bOk ? a.m_Text : kIcuRefuses;
        if (c.icu) {
            EXPECT_EQ(icu, c.icu) << a.m_Text;
            EXPECT_NE(icu, c.expected) << "no longer a difference: drop the ICU text";
        } else {
            EXPECT_EQ(icu, c.expected) << a.m_Text;
        }
    }
    for (ErrorCase const& c : kErrorCases) {
        IcuAnswer const& a = answers[i++];
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(a.m_bOk, c.icuAccepts) << a.m_Text;
    }
}

TEST(DecimalFormatTest, RefusesBadPatternsAndStaysUnchanged)
{
    for (ErrorCase const& c : kErrorCases) {
        SCOPED_TRACE(c.pattern);
        DecimalFormat format;
        // Both parts are defined with different prefixes, so damage to either one by the refused
        // pattern would show in the description.
        ASSERT_EQ(Parse(format, "'$'0.00;'-$'0.00"), DecimalFormat::ParseOK);
        std::string const before = Print(format);
        EXPECT_EQ(Parse(format, c.pattern), c.result);
        EXPECT_EQ(Print(format), before);
        // Formatting is checked as well as the description, which leaves out some settings such as
        // grouping. The value -1.5 takes the negative part: its prefix "-$", then two fraction
        // digits.
        EXPECT_EQ(FormatNumber(format, D(-1.5)), "-$1.50");
    }
}

TEST(DecimalFormatTest, DescribesSubFormats)
{
    struct Case {
        char const* pattern;
        char const* description;
    };
    // Int and Frac give the least and most digits; 2147483647 means the pattern sets no upper
    // limit. An exponent sets one: "##0" then allows 1 to 3 integer digits. ".##" needs no integer
    // digit but at least one fraction digit, which is why 2 is written as "2.0" in the table
    // above. A negative part is printed only when the pattern gives one.
    Case const cases[] = {
        {"#,##0.00", "Prefix '', Int 1-2147483647, Frac 2-2"},
        {".##", "Prefix '', Int 0-2147483647, Frac 1-2, AlwaysShowDecimal"},
        {"0.", "Prefix '', Int 1-2147483647, Frac 0-0, AlwaysShowDecimal"},
        {"##0.##E0", "Prefix '', Int 1-3, Frac 0-2, E0"},
        {"'x'0.0e+00' kg';(0)",
         "Prefix 'x', Int 1-1, Frac 1-1, e+00, Suffix ' kg';Prefix '(', Int 1-2147483647, Frac 0-0, Suffix ')'"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.pattern);
        DecimalFormat format;
        ASSERT_EQ(Parse(format, c.pattern), DecimalFormat::ParseOK);
        EXPECT_EQ(Print(format), c.description);
    }
}

TEST(DecimalFormatTest, NegativeFormatIsDerivedUnlessGiven)
{
    DecimalFormat format;
    ASSERT_EQ(Parse(format, "'EUR '#,##0.0"), DecimalFormat::ParseOK);
    EXPECT_FALSE(format.IsNegativeFormatDefined());
    // The derived negative format puts "-" before the whole positive prefix, so the sign comes
    // ahead of "EUR " and not directly before the digits.
    EXPECT_EQ(format.GetNegativeFormat().m_Prefix, "-EUR ");
    EXPECT_EQ(FormatNumber(format, D(-1234.56)), "-EUR 1,234.6");
    EXPECT_EQ(FormatNumber(format, D(-kInf)), "-EUR Infinity");

    // A later pattern without a negative part derives it again.
    ASSERT_EQ(Parse(format, "0;[0]"), DecimalFormat::ParseOK);
    EXPECT_TRUE(format.IsNegativeFormatDefined());
    ASSERT_EQ(Parse(format, "0"), DecimalFormat::ParseOK);
    EXPECT_FALSE(format.IsNegativeFormatDefined());
    // Had the negative part of the previous pattern survived, this would be "[7]".
    EXPECT_EQ(FormatNumber(format, I(-7)), "-7");
}

TEST(DecimalFormatTest, DefaultsAndReset)
{
    // Significant digits, no leading zero below 1, no sign, no grouping.
    DecimalFormat defaults;
    EXPECT_FALSE(defaults.IsPositiveFormatDefined());
    struct Case {
        Number number;
        char const* expected;
    };
    // The sign is lost because the default negative format has no "-" prefix: -2.5 gives 2.5.
    // Doubles stop at 16 significant digits, so 123456789012345678 is rounded to 1234567890123457
    // and filled up with two zeros.
    Case const cases[] = {
        {D(0.1), ".1"},          {D(-2.5), "2.5"},       {D(1234567.125), "1234567.125"},
        {D(1e-5), ".00001"},     {D(0), "0"},            {D(1.0 / 3), ".3333333333333333"},
        {I(-42), "42"},          {I(1000), "1000"},      {D(123456789012345678.0), "123456789012345700"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(FormatNumber(defaults, c.number), c.expected);
    CTextOutputString out;
    defaults.FormatUInt64(ULLONG_MAX, out);
    EXPECT_EQ(out.GetString(), "18446744073709551615");

    // An empty pattern defines nothing; a bare prefix does.
    DecimalFormat format;
    EXPECT_EQ(Parse(format, ""), DecimalFormat::ParseOK);
    EXPECT_FALSE(format.IsPositiveFormatDefined());
    EXPECT_EQ(Parse(format, "abc"), DecimalFormat::ParseOK);
    EXPECT_TRUE(format.IsPositiveFormatDefined());
    // A pattern without digit characters still rounds to a whole number: 12.5 is a tie and goes to
    // the even 12.
    EXPECT_EQ(FormatNumber(format, D(12.5)), "abc12");

    // Reset clears the digit rules and the flags but keeps the affixes.
    ASSERT_EQ(Parse(format, "'$'#,##0.00' USD';(0)"), DecimalFormat::ParseOK);
    format.ResetDecimalFormat();
    EXPECT_FALSE(format.IsPositiveFormatDefined());
    EXPECT_FALSE(format.IsNegativeFormatDefined());
    // The negative part is missing here because its flag is cleared, but its parentheses are still
    // in use, as the -1234.5 check below shows.
    EXPECT_EQ(Print(format), "Prefix '$', Int 0-2147483647, Frac 0-2147483647, Suffix ' USD'");
    EXPECT_EQ(FormatNumber(format, D(1234.5)), "$1234.5 USD");
    EXPECT_EQ(FormatNumber(format, D(-1234.5)), "(1234.5)");

    // Copies are independent.
    DecimalFormat copy;
    copy = format;
    // Parsing into the source after the copy would also change the copy if they shared state. It
    // also replaces the "$" and " USD" that the reset had kept.
    ASSERT_EQ(Parse(format, "0.0"), DecimalFormat::ParseOK);
    EXPECT_EQ(FormatNumber(copy, D(1234.5)), "$1234.5 USD");
    EXPECT_EQ(FormatNumber(format, D(1234.5)), "1234.5");
}

TEST(DecimalFormatTest, UnsignedValuesUseThePositiveFormat)
{
    DecimalFormat format;
    ASSERT_EQ(Parse(format, "#,##0;(0)"), DecimalFormat::ParseOK);
    CTextOutputString out;
    format.FormatUInt64(ULLONG_MAX, out);
    // Read as a signed number, this value would be -1 and come out as "(1)".
    EXPECT_EQ(out.GetString(), "18,446,744,073,709,551,615");
    ASSERT_EQ(Parse(format, "0.##E0"), DecimalFormat::ParseOK);
    // Empties the text of the first number, so the next comparison sees the second one alone.
    out.Clear();
    format.FormatUInt64(ULLONG_MAX, out);
    EXPECT_EQ(out.GetString(), "1.84E19");
}

TEST(DecimalFormatTest, DigitList)
{
    struct Case {
        double value;
        bool fixedPoint;
        // Counts fraction digits when fixedPoint is true and significant digits otherwise. In the
        // latter case 0 means no limit, as the first row shows.
        int maximumDigits;
        char const* printed;
    };
    // DP is the position of the decimal point counted from the first stored digit: "123, DP 5" is
    // 0.123 times 10^5, or 12300, and "1, DP -2" is 0.001. Trailing zeros are not stored, so 99.96
    // rounded to one fraction digit becomes 100.0 and is kept as "1, DP 3". Zero has no digits at
    // all.
    Case const cases[] = {
        {12345, false, 0, "12345, DP 5"},
        {12345, false, 3, "123, DP 5"},
        {99.96, true, 1, "1, DP 3"},   // carried out of the first digit
        {0.05, true, 1, ", DP 0"},      // an exact half at the first digit: zero
        {0.051, true, 1, "1, DP 0"},    // more than a half: one tenth
        {0.004, true, 2, ", DP 0"},     // below the last fraction digit
        {0.0012, true, 3, "1, DP -2"},
        {0, true, 3, ", DP 0"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        DecimalFormat::DigitList list;
        list.SetDouble(c.value, c.fixedPoint, c.maximumDigits);
        CTextOutputString out;
        list.PrintDigitList(out);
        EXPECT_EQ(out.GetString(), c.printed);
    }
    DecimalFormat::DigitList list;
    list.SetUInt64(1000, true, 0);
    CTextOutputString out;
    list.PrintDigitList(out);
    EXPECT_EQ(out.GetString(), "1, DP 4");
    EXPECT_FALSE(list.IsDigitListZero());
    // The same list is filled again: setting a value replaces the digits left by the previous one.
    list.SetUInt64(0, true, 0);
    EXPECT_TRUE(list.IsDigitListZero());
}

}  // namespace ZV_TEST_FILE_ID
