// SQL literals of values and the texts of historic change reasons.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "CompositeValue.h"
#include "StringFromValue.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Gives the day number that an ET_DATE value holds. The divisor is one day in units of 100 ns:
// 86400 s x 10,000,000. EXPECT is used since a gtest ASSERT cannot return from a function that has
// a result.
long long Days(unsigned year, unsigned month, unsigned day)
{
    CZVTimestamp t;
    EXPECT_TRUE(t.SetDate(year, month, day));
    return t.GetValue() / 864000000000LL;
}

// Gives the millisecond count that an ET_DATE_AND_TIME value holds, so adding 1 to the last
// millisecond of 9999 steps just past the range that has a literal.
long long Ms(unsigned year, unsigned month, unsigned day, unsigned h, unsigned m, unsigned s, unsigned ms)
{
    CZVTimestamp t;
    EXPECT_TRUE(t.SetDateAndHHMMSSFFF(year, month, day, h, m, s, ms));
    return t.GetVMTimeMS();
}

} // namespace

// Covers three outcomes: a literal, the word NULL for an undefined value or a null pointer, and a
// refusal for types or ranges without a literal. A new elementary type needs a row here.
TEST(StringFromValueTest, SqlLiteralOfEachType)
{
    // These four values need setter calls and cannot be written inline in the table, so they are
    // built first and copied into it.
    CValue pointer;
    pointer.SetAddress(PointerValue::Global, 0, 4);
    CValue composite;
    composite.SetCompositeValue(new CCompositeValue(ET_BYTE, 1, "a"));
    CValue compositeString;
    compositeString.SetCompositeString("x");
    unsigned char const typeBytes[3] = {ET_INT, 0, 0};
    CValue type;
    type.SetFromDataBytes(ET_TYPE, typeBytes, 3);

    struct Case {
        char const* name;
        CValue value;
        char const* sql;  // null: no SQL literal
    };
    // The lowest LINT is written as a subtraction because 9223372036854775808 does not fit a long
    // long before the minus applies. The e after \xAF is written \x65, since a plain e would be
    // read as one more hex digit of the escape. Quotes inside strings are doubled: two at the end
    // of the text become four, and the closing quote makes five.
    std::vector<Case> const cases = {
        {"Undefined", CValue(), "NULL"},
        {"BOOL", CValue(true), "TRUE"},
        {"SINT", CValue(-5LL, ET_SINT), "-5"},
        {"INT", CValue(static_cast<short>(-300)), "-300"},
        {"DINT", CValue(123456), "123456"},
        {"LINT", CValue(-9223372036854775807LL - 1, ET_LINT), "-9223372036854775808"},
        {"USINT", CValue(static_cast<unsigned char>(200)), "200"},
        {"UINT", CValue(static_cast<unsigned short>(65535)), "65535"},
        {"UDINT", CValue(4294967295u), "4294967295"},
        {"ULINT", CValue(18446744073709551615ULL, ET_ULINT), "18446744073709551615"},
        {"REAL", CValue(1.5f), "1.5"},
        {"LREAL", CValue(-0.25), "-0.25"},
        {"TIME", CValue(5400000LL, ET_TIME), "INTERVAL '1:30' HOUR TO MINUTE"},
        {"TIME_OF_DAY", CValue(37805250LL, ET_TIME_OF_DAY), "TIME '10:30:05.250'"},
        {"DATE", CValue(Days(2024, 1, 15), ET_DATE), "DATE '2024-01-15'"},
        {"DATE_AND_TIME", CValue(Ms(2024, 1, 15, 10, 30, 0, 7), ET_DATE_AND_TIME),
         "TIMESTAMP '2024-01-15 10:30:00.007'"},
        {"STRING", CValue("O'Brien", ET_STRING), "'O''Brien'"},
        {"WSTRING", CValue("O'Br\xC3\xAF\x65n''", ET_WSTRING), "'O''Br\xC3\xAF\x65n'''''"},
        {"empty STRING", CValue("", ET_STRING), "''"},
        {"TIME_OF_DAY of 24 hours", CValue(86400000LL, ET_TIME_OF_DAY), nullptr},
        {"DATE after 9999", CValue(Days(9999, 12, 31) + 1LL, ET_DATE), nullptr},
        {"DATE_AND_TIME after 9999", CValue(Ms(9999, 12, 31, 23, 59, 59, 999) + 1LL, ET_DATE_AND_TIME), nullptr},
        {"BYTE", CValue(1LL, ET_BYTE), nullptr},
        {"WORD", CValue(1LL, ET_WORD), nullptr},
        {"DWORD", CValue(1LL, ET_DWORD), nullptr},
        {"LWORD", CValue(1LL, ET_LWORD), nullptr},
        {"CHAR", CValue(65LL, ET_CHAR), nullptr},
        {"WCHAR", CValue(65LL, ET_WCHAR), nullptr},
        {"POINTER", pointer, nullptr},
        {"COMPOSITE", composite, nullptr},
        {"COMPOSITE_STRING", compositeString, nullptr},
        {"TYPE", type, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CTextOutputString out;
        // The return value tells whether a literal exists, so a null sql means that false is
        // expected.
        EXPECT_EQ(StringFromValue::SqlLiteralFromValue(&c.value, out), c.sql != nullptr);
        // A refused value must leave the output empty, so that a caller never gets half a literal.
        EXPECT_EQ(out.GetString(), c.sql != nullptr ? c.sql : "");
    }

    CTextOutputString out;
    // A null value pointer counts as success and writes NULL, the same as an undefined value.
    EXPECT_TRUE(StringFromValue::SqlLiteralFromValue(nullptr, out));
    EXPECT_EQ(out.GetString(), "NULL");
}

// The literal names just the span of fields that are not zero: 5400000 ms is 1 h 30 min and gives
// HOUR TO MINUTE, while 3600000 gives HOUR alone. The sign stands before the quotes. Fractions
// lose their trailing zeros, and seconds with a fraction below ten get no leading zero after a
// minute field, so 3600500 ends in 0:0.5 but 3661000 in 01:01.
TEST(StringFromValueTest, SqlIntervals)
{
    // LLONG_MIN has no positive counterpart in long long, so the row checks that its size is still
    // worked out correctly: 106751991167 days and 7 h 12 min 55.808 s.
    struct Case {
        long long ms;
        char const* sql;
    } const cases[] = {
        {0, "INTERVAL '0' SECOND"},
        {1500, "INTERVAL '1.5' SECOND"},
        {1, "INTERVAL '0.001' SECOND"},
        {-60000, "INTERVAL -'1' MINUTE"},
        {90000, "INTERVAL '1:30' MINUTE TO SECOND"},
        {61500, "INTERVAL '1:1.5' MINUTE TO SECOND"},
        {5400000, "INTERVAL '1:30' HOUR TO MINUTE"},
        {3600000, "INTERVAL '1' HOUR"},
        {3661000, "INTERVAL '1:01:01' HOUR TO SECOND"},
        {3600500, "INTERVAL '1:00:0.5' HOUR TO SECOND"},
        {86400000, "INTERVAL '1' DAY"},
        {90000000, "INTERVAL '1 1' DAY TO HOUR"},
        {-86460000, "INTERVAL -'1 00:01' DAY TO MINUTE"},
        {86401000, "INTERVAL '1 00:00:01' DAY TO SECOND"},
        {LLONG_MIN, "INTERVAL -'106751991167 07:12:55.808' DAY TO SECOND"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.ms);
        CTextOutputString out;
        StringFromValue::SqlLiteralFromTIME(c.ms, out);
        EXPECT_EQ(out.GetString(), c.sql);
    }
}

// Unlike intervals, a time of day has fixed width, with two digits per field and three decimals
// even when they are zero. 86399999 is the last millisecond of a day; SqlLiteralOfEachType shows
// that the next one is refused.
TEST(StringFromValueTest, SqlTimeOfDay)
{
    struct Case {
        unsigned ms;
        char const* sql;
    } const cases[] = {
        {0, "TIME '00:00:00.000'"},
        {37805250, "TIME '10:30:05.250'"},
        {86399999, "TIME '23:59:59.999'"},
    };
    for (Case const& c : cases) {
        CTextOutputString out;
        StringFromValue::SqlLiteralFromTOD(c.ms, out);
        EXPECT_EQ(out.GetString(), c.sql);
    }
}

// Reasons 1 to 8 have their own text. The values around them, 0 and 9, and the largest byte, 255,
// fall back to a text that carries the number.
TEST(StringFromValueTest, HistoricChangeReasons)
{
    struct Case {
        unsigned char reason;
        char const* text;
    } const cases[] = {
        {1, "Start recording"}, {2, "Stop recording"},   {3, "Quality change"},    {4, "Value change"},
        {5, "Time sample"},     {6, "Tag value"},        {7, "Write command"},     {8, "Loaded value"},
        {9, "Unknown value 9"}, {0, "Unknown value 0"}, {255, "Unknown value 255"},
    };
    CZVLocale locale;
    for (Case const& c : cases) {
        // Without the cast the trace would print an unsigned char as a character, not as a number.
        SCOPED_TRACE(static_cast<int>(c.reason));
        char buffer[64];
        unsigned const length = StringFromValue::HistoricChangeReasonToString(locale, c.reason, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text);
        // The returned length leaves out the terminating null.
        EXPECT_EQ(length, std::string(c.text).size());
    }

    // A short buffer gets the start of the text.
    char small[5];
    // Five bytes hold four characters and the null, so "Start recording" is cut to "Star" and
    // stays terminated.
    StringFromValue::HistoricChangeReasonToString(locale, 1, small, sizeof small);
    EXPECT_STREQ(small, "Star");
}

}  // namespace ZV_TEST_FILE_ID
