/*
 * Drives SQL values through their whole range of use: built from constants or parsed tokens,
 * joined, cast, rendered as text and ordered. Three small helpers turn a value into a std::string
 * by different routes, and the tests compare those strings with fixed expectations. Operations
 * that can fail take a message log, which the tests read to tell a reported error from a silent
 * refusal. The ordering tests use the comparison object both directly and as the order of sorts
 * and maps.
 */
#include "SqlValue.h"

#include "ErrorLog.h"
#include "OutputLog.h"
#include "SqlParseContext.h"
#include "SqlValueType.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Collects the SQL literal form, in which strings are quoted and escaped.
std::string Literal(CSqlValue const& value)
{
    CTextOutputString out;
    value.GetAsSqlLiteral(out);
    return out.GetString();
}

// Collects the display form, which leaves strings unquoted but is the same as the literal for
// numbers and intervals.
std::string Display(CSqlValue const& value)
{
    CTextOutputString out;
    value.GetDisplayText(nullptr, out);
    return out.GetString();
}

// A NULL value yields the empty string, so the type has to be checked as well to tell NULL from
// empty text.
std::string Text(CSqlValue const& value)
{
    std::string text;
    value.GetStringValue(text);
    return text;
}

} // namespace

TEST(SqlValue, Concatenate)
{
    struct Case {
        CSqlValue m_Left;
        CSqlValue m_Right;
        bool m_bOk;
        ElementaryType m_Type;
        char const* m_pText;
    };
    // NULL on either side makes the result NULL and counts as success, even against a DINT. One
    // wide operand is enough to make the result wide. A number joined with a string is refused and
    // the left value keeps its type.
    Case const cases[] = {
        {CSqlValue("ab", ET_STRING), CSqlValue(), true, ET_UNDEFINED, ""},
        {CSqlValue(), CSqlValue("ab", ET_STRING), true, ET_UNDEFINED, ""},
        {CSqlValue(), CSqlValue(int32_t{5}, ET_DINT), true, ET_UNDEFINED, ""},
        {CSqlValue("ab", ET_STRING), CSqlValue("cd", ET_STRING), true, ET_STRING, "abcd"},
        {CSqlValue("ab", ET_WSTRING), CSqlValue("cd", ET_STRING), true, ET_WSTRING, "abcd"},
        {CSqlValue("ab", ET_STRING), CSqlValue("cd", ET_WSTRING), true, ET_WSTRING, "abcd"},
        {CSqlValue("ä", ET_WSTRING), CSqlValue("ö", ET_WSTRING), true, ET_WSTRING, "äö"},
        {CSqlValue(int32_t{5}, ET_DINT), CSqlValue("cd", ET_STRING), false, ET_DINT, ""},
    };
    for (Case const& c : cases) {
        // Concatenate stores the result in its left operand, so it works on a copy of the const
        // row.
        CSqlValue left = c.m_Left;
        CErrorLogToMessageList log;
        EXPECT_EQ(left.Concatenate(log, ErrorLocationNull(), c.m_Right), c.m_bOk);
        EXPECT_EQ(left.GetType(), c.m_Type);
        if (c.m_bOk) {
            EXPECT_EQ(Text(left), c.m_pText);
        } else {
            ASSERT_NE(log.GetFirstMessage(), nullptr);
            EXPECT_EQ(log.GetFirstMessage()->m_Code, 151);
            EXPECT_NE(log.GetFirstMessage()->m_Text.find("'||', not supported with types 'DINT' and 'STRING'"),
                      std::string::npos)
                << log.GetFirstMessage()->m_Text;
        }
    }
}

TEST(SqlValue, LiteralsAndDisplayTexts)
{
    struct Case {
        CSqlValue m_Value;
        char const* m_pLiteral;
        char const* m_pDisplay;
        unsigned m_Width;
    };
    // The two string types escape a quote differently: WSTRING doubles it, STRING writes $'. The
    // width of "äb" is 2, so it counts characters and not UTF-8 bytes, while a DINT reports the
    // fixed 11 that "-2147483648" needs. Times are in milliseconds: 45000000 = 12 * 3600000 + 30 *
    // 60000, hence 12:30.
    Case const cases[] = {
        {CSqlValue(), "NULL", "NULL", 4},
        {CSqlValue("O'Neil", ET_WSTRING), "'O''Neil'", "O'Neil", 6},
        {CSqlValue("O'Neil", ET_STRING), "'O$'Neil'", "O'Neil", 6},
        {CSqlValue("äb", ET_STRING), "'äb'", "äb", 2},
        {CSqlValue(1.5), "1.5", "1.5", 3},
        {CSqlValue(int32_t{12345}, ET_DINT), "12345", "12345", 11},
        {CSqlValue(true), "TRUE", "TRUE", 4},
        {CSqlValue(uint32_t{45000000}, ET_TIME_OF_DAY), "TIME '12:30:00.000'", "12:30:00.000", 12},
        {CSqlValue(int64_t{90000}, ET_TIME), "INTERVAL '1:30' MINUTE TO SECOND", "INTERVAL '1:30' MINUTE TO SECOND",
         32},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Literal(c.m_Value), c.m_pLiteral);
        EXPECT_EQ(Display(c.m_Value), c.m_pDisplay);
        EXPECT_EQ(c.m_Value.GetDisplayTextWidth(), c.m_Width) << c.m_pLiteral;
    }
    // Days since 1601-01-01: 2000-01-01 is day 145731.
    CSqlValue const date(uint32_t{145731}, ET_DATE);
    EXPECT_EQ(Literal(date), "DATE '2000-01-01'");
    EXPECT_EQ(date.GetDisplayTextWidth(), 10u);
    // Timestamps count milliseconds from the same day zero, so 1500 on top of the whole days gives
    // 00:00:01.500. The product exceeds 32 bits, which is why the factors are ULL.
    CSqlValue const timestamp(uint64_t{145731ULL * 86400000ULL + 1500}, ET_DATE_AND_TIME);
    EXPECT_EQ(Literal(timestamp), "TIMESTAMP '2000-01-01 00:00:01.500'");
    EXPECT_EQ(timestamp.GetDisplayTextWidth(), 23u);
}

TEST(SqlValue, FromTokens)
{
    struct Case {
        char const* m_pText;
        bool m_bOk;
        ElementaryType m_Type;
    };
    // An integer takes the smallest fitting type of DINT and LINT in these rows: 99999999999 is
    // beyond 32 bits and becomes LINT, and 23 digits exceed 64 bits and fail.
    Case const cases[] = {
        {"NULL", true, ET_UNDEFINED},       {"true", true, ET_BOOL},       {"FALSE", true, ET_BOOL},
        {"42", true, ET_DINT},              {"99999999999", true, ET_LINT}, {"1.5E-3", true, ET_LREAL},
        {"99999999999999999999999", false, ET_UNDEFINED},
        {"'text'", true, ET_REAL},          // not a value token: unchanged
    };
    for (Case const& c : cases) {
        TextInputZVString input(c.m_pText, "Test");
        COutputLogNull discard;
        CSqlParseContext context(&input, &discard);
        CParseToken token;
        context.GetSQLToken(token);
        // Starting as a REAL makes an untouched value recognisable: the quoted text returns true
        // yet leaves ET_REAL in place.
        CSqlValue value(2.5f);
        CErrorLogToMessageList log;
        EXPECT_EQ(value.SetFromToken(log, token), c.m_bOk) << c.m_pText;
        if (c.m_bOk)
            EXPECT_EQ(value.GetType(), c.m_Type) << c.m_pText;
        else
            EXPECT_GT(log.GetErrorCount(), 0u) << c.m_pText;
    }
}

TEST(SqlValue, CastsRefuseStringsSilently)
{
    // One log serves all four casts, so the zero count below covers each of them. The return value
    // is the sole sign of the refusal, and the string keeps its type.
    CErrorLogToMessageList log;
    CSqlValue text("12:00", ET_STRING);
    EXPECT_FALSE(text.ChangeTypeToSqlTime(log, ErrorLocationNull()));
    EXPECT_FALSE(text.ChangeTypeToSqlInterval(log, ErrorLocationNull()));
    EXPECT_FALSE(text.ChangeTypeToSqlDate(log, ErrorLocationNull()));
    EXPECT_FALSE(text.ChangeTypeToSqlTimestamp(log, ErrorLocationNull()));
    EXPECT_EQ(log.GetErrorCount(), 0u);
    EXPECT_EQ(text.GetType(), ET_STRING);

    CSqlValue number(int32_t{1000}, ET_DINT);
    EXPECT_TRUE(number.ChangeTypeToSqlInterval(log, ErrorLocationNull()));
    EXPECT_EQ(number.GetType(), ET_TIME);
}

TEST(SqlValue, OrderingAndStrings)
{
    std::map<CSqlValue, int, CSqlValue::CompareValue> ordered;
    // The number goes in first, so finding NULL at begin() is due to the comparison and not to
    // insertion order.
    ordered[CSqlValue(int32_t{5}, ET_DINT)] = 2;
    ordered[CSqlValue()] = 1;
    EXPECT_EQ(ordered.begin()->second, 1);

    // AddString turns a NULL into text, whereas Concatenate lets NULL absorb the other operand.
    // The "ç" leaves the whole value wide. Type lengths count characters for WSTRING ("abç" is 3)
    // but bytes for STRING ("äb" is also 3).
    CSqlValue wide;
    wide.AddString("ab");
    wide.AddString("ç");
    EXPECT_EQ(wide.GetType(), ET_WSTRING);
    EXPECT_EQ(Text(wide), "abç");
    EXPECT_EQ(CSqlValueType(wide), CSqlValueType(ET_WSTRING, 3));
    EXPECT_EQ(CSqlValueType(CSqlValue("äb", ET_STRING)), CSqlValueType(ET_STRING, 3));
    EXPECT_EQ(CSqlValueType(CSqlValue(1.5)), CSqlValueType(ET_LREAL, 1));
}

// A NaN sorts above every number and equal to a NaN of its type, so sorts,
// heaps and maps over values with NaNs are well defined.
TEST(SqlValue, OrderingPutsNaNAboveNumbers)
{
    CSqlValue::CompareValue const less;
    CSqlValue const nan(std::nan(""));
    // The opposite sign checks that the sign of a NaN plays no part in the order.
    CSqlValue const nan2(-std::nan(""));
    CSqlValue const one(1.0);
    CSqlValue const infinity(HUGE_VAL);
    EXPECT_TRUE(less(one, nan));
    EXPECT_TRUE(less(infinity, nan));
    EXPECT_TRUE(less(CSqlValue(), nan));
    EXPECT_FALSE(less(nan, one));
    // Neither being less than the other is what makes two keys equivalent to std::sort and
    // std::map.
    EXPECT_FALSE(less(nan, nan2));
    EXPECT_FALSE(less(nan2, nan));
    EXPECT_TRUE(less(CSqlValue(float(2)), CSqlValue(std::nanf(""))));

    // Expected order is NULL, -2, 1, 3 and then the three NaNs at indexes 4 to 6.
    std::vector<CSqlValue> values = {nan, CSqlValue(3.0), nan2, CSqlValue(), one, nan, CSqlValue(-2.0)};
    std::sort(values.begin(), values.end(), less);
    EXPECT_TRUE(values[0].IsNull());
    EXPECT_EQ(values[1].GetLREAL(), -2.0);
    EXPECT_EQ(values[2].GetLREAL(), 1.0);
    EXPECT_EQ(values[3].GetLREAL(), 3.0);
    for (size_t i = 4; i < values.size(); ++i)
        EXPECT_TRUE(std::isnan(values[i].GetLREAL()));

    std::map<CSqlValue, int, CSqlValue::CompareValue> ordered;
    ordered[nan] = 1;
    ordered[nan2] = 2;   // the same key
    ordered[one] = 3;
    EXPECT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered.rbegin()->second, 2);
}

}  // namespace ZV_TEST_FILE_ID
