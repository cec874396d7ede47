// The to-text built-ins: qualities, change reasons (needing the client's
// settings), SQL literals, dates and times formatted in the client's zone
// (a time of day never converted), numbers by decimal pattern (signed and
// unsigned paths), the result type following the format, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VMFuncRunner.h"
#include "VMFuncToString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

constexpr unsigned char G = FUNC_GROUP_TO_STRING;
using T = CVMFuncToString;

// Milliseconds since 1601 need 64 bits: 153553 * 86400000 is about 1.3e13, far beyond a 32-bit
// int.
constexpr long long MsPerDay = 86400000LL;
// 400 Gregorian years are 146097 days and lead to 2001-01-01; 20 more years with 5 leap days add
// 7305, and January to May 2021 add 151, together 153553.
constexpr long long Day20210601 = 153553;   // days since 1601-01-01
// 2021-06-01 12:00:00.250 UTC in logic milliseconds.
constexpr long long Noon20210601 = Day20210601 * MsPerDay + 12 * 3600000LL + 250;

// Characters outside ASCII are passed in as UTF-8 bytes, both in a pattern and in the expected
// WSTRING.
CValue WStr(char const* s) { return CValue(s, ET_WSTRING); }
CValue Short(int v) { return Int(v, ET_INT); }

} // namespace

TEST(VMFuncToStringTest, QualityReasonAndSqlLiteral)
{
    VMFuncRunner runner;
    // A row holds the case name, function id, arguments, expected status, expected result and
    // expected error codes. The second argument of QUALITY_TO_STRING chooses text alone when TRUE
    // and number plus text when 0. Bits above the low byte do not change a quality or a reason:
    // 0x1D8 gives the text of 0xD8, while 258 is 0x102 and -254 is 0xFF02 in 16 bits, so both give
    // reason 2. In an SQL string the inner quote is doubled.
    RunCases(runner, G, {
        {"quality text", T::ID_QUALITY_TO_STRING, {Short(192), Bool(true)}, 0, Str("Good"), {}},
        {"quality number and text", T::ID_QUALITY_TO_STRING, {Dint(192), Dint(0)}, 0, Str("192 (Good)"), {}},
        {"quality of the high byte", T::ID_QUALITY_TO_STRING, {Dint(0x1D8), Bool(true)}, 0,
         Str("Good, local override"), {}},
        {"quality of a pointer", T::ID_QUALITY_TO_STRING, {Pointer(1, 0, 0), Bool(true)}, 2, {}, {214}},
        {"reason", T::ID_LOG_REASON_TO_STRING, {Short(2)}, 0, Str("Stop recording"), {}},
        {"reason from a DINT", T::ID_LOG_REASON_TO_STRING, {Dint(7)}, 0, Str("Write command"), {}},
        {"unknown reason", T::ID_LOG_REASON_TO_STRING, {Short(200)}, 0, Str("Unknown value 200"), {}},
        {"reason takes the low byte", T::ID_LOG_REASON_TO_STRING, {Short(258)}, 0, Str("Stop recording"), {}},
        {"negative reason", T::ID_LOG_REASON_TO_STRING, {Short(-254)}, 0, Str("Stop recording"), {}},
        {"SQL string", T::ID_TO_SQL_LITERAL, {Str("it's")}, 0, Str("'it''s'"), {}},
        {"SQL number", T::ID_TO_SQL_LITERAL, {Dint(-5)}, 0, Str("-5"), {}},
        {"SQL undefined", T::ID_TO_SQL_LITERAL, {CValue()}, 0, Str("NULL"), {}},
        {"SQL of a BYTE", T::ID_TO_SQL_LITERAL, {Int(1, ET_BYTE)}, 2, {}, {228}},
    });

    // The row above compares the error code only, so the refused BYTE runs once more to check the
    // wording, which has to name the source type.
    runner.Run(G, T::ID_TO_SQL_LITERAL, {Int(1, ET_BYTE)});
    EXPECT_NE(runner.FirstMessage().find("Type 'BYTE', cannot convert to an SQL Literal."), std::string::npos)
        << runner.FirstMessage();
}

TEST(VMFuncToStringTest, FormatDateTime)
{
    VMFuncRunner runner;
    // The expected texts below contain the zone's offset, so a zone that did not load ends the
    // test here instead of showing up as wrong times.
    ASSERT_TRUE(runner.ZoneLoaded());
    // The results imply a zone 5:30 ahead of UTC: 12:00 UTC prints as 17:30, and a DATE, taken as
    // 00:00 UTC, as 05:30. A TIME_OF_DAY prints as it stands: 3723004 = 1 * 3600000 + 2 * 60000 +
    // 3 * 1000 + 4 gives 01:02:03.004. Text in single quotes within a pattern is copied literally.
    RunCases(runner, G, {
        {"DATE_AND_TIME in the client's zone", T::ID_FORMAT_DATE_TIME,
         {Int(Noon20210601, ET_DATE_AND_TIME), Str("yyyy-MM-dd HH:mm:ss.SSS")}, 0, Str("2021-06-01 17:30:00.250"), {}},
        {"DATE is its midnight UTC", T::ID_FORMAT_DATE_TIME, {Int(Day20210601, ET_DATE), Str("yyyy-MM-dd HH:mm")}, 0,
         Str("2021-06-01 05:30"), {}},
        {"TIME_OF_DAY is not converted", T::ID_FORMAT_DATE_TIME, {Int(3723004, ET_TIME_OF_DAY), Str("HH:mm:ss.SSS")},
         0, Str("01:02:03.004"), {}},
        {"WSTRING format gives WSTRING", T::ID_FORMAT_DATE_TIME,
         {Int(Noon20210601, ET_DATE_AND_TIME), WStr("d.M.yy '\xC3\xA0' H")}, 0, WStr("1.6.21 \xC3\xA0 17"), {}},
        {"names", T::ID_FORMAT_DATE_TIME, {Int(Day20210601, ET_DATE), Str("EEEE d MMMM")}, 0, Str("Tuesday 1 June"),
         {}},
        {"DINT", T::ID_FORMAT_DATE_TIME, {Dint(1), Str("yyyy")}, 2, {}, {259}},
        {"TIME", T::ID_FORMAT_DATE_TIME, {Int(1, ET_TIME), Str("yyyy")}, 2, {}, {259}},
        {"format not a string", T::ID_FORMAT_DATE_TIME, {Int(0, ET_DATE), Int('y', ET_CHAR)}, 2, {}, {}},
        {"one argument", T::ID_FORMAT_DATE_TIME, {Int(0, ET_DATE)}, 2, {}, {242}},
    });

    runner.Run(G, T::ID_FORMAT_DATE_TIME, {Int(1, ET_LREAL), Str("yyyy")});
    EXPECT_NE(runner.FirstMessage().find("Type 'LREAL' not supported."), std::string::npos) << runner.FirstMessage();

    // Without settings nothing can be formatted; no message.
    EXPECT_EQ(runner.Run(G, T::ID_FORMAT_DATE_TIME, {Int(0, ET_DATE), Str("yyyy")}, VMFuncRunner::WithoutSettings),
              2u);
    // Status 2 is also what a refusal with a message returns, so the empty code list is what
    // proves the silence.
    EXPECT_EQ(runner.Codes(), std::vector<int>{});
    // The compiler has the settings.
    EXPECT_EQ(runner.Run(G, T::ID_FORMAT_DATE_TIME, {Int(0, ET_DATE), Str("yyyy")}, VMFuncRunner::CompileTime), 0u);
    // Day 0 is 1601-01-01 at 00:00 UTC. A zone ahead of UTC stays in 1601, whereas one behind it
    // would print 1600.
    EXPECT_TRUE(SameValue(runner.Result(), Str("1601")));
}

TEST(VMFuncToStringTest, FormatNumber)
{
    VMFuncRunner runner;
    // The value's type decides the signedness: 65535 as a WORD would print -1 if it were read as
    // signed 16 bits. The highest ULINT would end in 616 instead of 615 if it passed through a
    // double. The lowest LINT is written as a subtraction because 9223372036854775808 does not fit
    // a long long literal.
    RunCases(runner, G, {
        {"LREAL", T::ID_FORMAT_NUMBER, {Lreal(1234.5), Str("#,##0.00")}, 0, Str("1,234.50"), {}},
        {"REAL", T::ID_FORMAT_NUMBER, {Real(0.5f), Str("0.0")}, 0, Str("0.5"), {}},
        {"negative INT", T::ID_FORMAT_NUMBER, {Short(-5), Str("0")}, 0, Str("-5"), {}},
        {"negative SINT is signed", T::ID_FORMAT_NUMBER, {Int(-1, ET_SINT), Str("0")}, 0, Str("-1"), {}},
        {"lowest LINT", T::ID_FORMAT_NUMBER, {Int(-9223372036854775807LL - 1, ET_LINT), Str("0")}, 0,
         Str("-9223372036854775808"), {}},
        {"highest ULINT", T::ID_FORMAT_NUMBER, {CValue(18446744073709551615ULL, ET_ULINT), Str("#,##0")}, 0,
         Str("18,446,744,073,709,551,615"), {}},
        {"WORD is unsigned", T::ID_FORMAT_NUMBER, {Int(65535, ET_WORD), Str("0")}, 0, Str("65535"), {}},
        {"BOOL", T::ID_FORMAT_NUMBER, {Bool(true), Str("0.0")}, 0, Str("1.0"), {}},
        {"WSTRING format gives WSTRING", T::ID_FORMAT_NUMBER, {Dint(42), WStr("'\xE2\x82\xAC' 0")}, 0,
         WStr("\xE2\x82\xAC 42"), {}},
        {"format of an INT", T::ID_FORMAT_NUMBER, {Dint(1), Short(0)}, 2, {}, {259}},
        {"invalid pattern", T::ID_FORMAT_NUMBER, {Dint(1), Str("0.0.0")}, 2, {}, {260}},
        {"value of a STRING", T::ID_FORMAT_NUMBER, {Str("1"), Str("0")}, 2, {}, {259}},
        {"value of a TIME", T::ID_FORMAT_NUMBER, {Int(1, ET_TIME), Str("0")}, 2, {}, {259}},
        {"three arguments", T::ID_FORMAT_NUMBER, {Dint(1), Str("0"), Str("0")}, 2, {}, {242}},
    });

    // Whole messages are compared because the parameter number counts: a bad format is parameter
    // 2, a bad value parameter 1, and a wrong argument count names no parameter. Error 260 quotes
    // the pattern, here one given as a WSTRING.
    struct Row {
        std::vector<CValue> m_Arguments;
        char const* m_pMessage;
    } const rows[] = {
        {{Dint(1), Short(0)}, "Function FORMAT_NUMBER Parameter 2: error 259: Type 'INT' not supported."},
        {{Dint(1), WStr("0.0.0")}, "Function FORMAT_NUMBER Parameter 2: error 260: Invalid format string '0.0.0'."},
        {{Str("1"), Str("0")}, "Function FORMAT_NUMBER Parameter 1: error 259: Type 'STRING' not supported."},
        {{Dint(1)}, "Function FORMAT_NUMBER: error 242: Function requires 2 argument(s)."},
    };
    // One runner serves all rows, so these checks hold only if a run does not keep the messages of
    // the run before it.
    for (Row const& r : rows) {
        SCOPED_TRACE(r.m_pMessage);
        runner.Run(G, T::ID_FORMAT_NUMBER, r.m_Arguments);
        EXPECT_EQ(runner.FirstMessage(), r.m_pMessage);
    }

    // Numbers need the client's settings too: arguments that are valid in themselves give status 2
    // without them.
    EXPECT_EQ(runner.Run(G, T::ID_FORMAT_NUMBER, {Dint(1), Str("0")}, VMFuncRunner::WithoutSettings), 2u);
    EXPECT_EQ(runner.Codes(), std::vector<int>{});
}

TEST(VMFuncToStringTest, RefusedCalls)
{
    VMFuncRunner runner;
    // A wrong argument count gives status 2, but an id that belongs to no function gives status 3.
    RunCases(runner, G, {
        {"QUALITY_TO_STRING with one argument", T::ID_QUALITY_TO_STRING, {Short(192)}, 2, {}, {242}},
        {"LOG_REASON_TO_STRING with two", T::ID_LOG_REASON_TO_STRING, {Short(1), Short(1)}, 2, {}, {242}},
        {"TO_SQL_LITERAL without arguments", T::ID_TO_SQL_LITERAL, {}, 2, {}, {242}},
        {"id 5", 5, {Dint(1)}, 3, {}, {243}},
    });
    runner.Run(G, 5, {Dint(1)});
    EXPECT_NE(runner.FirstMessage().find("Invalid ToString function code '5'."), std::string::npos);

    // A change reason needs the client's language: without settings the call
    // fails fatally, without a message.
    EXPECT_EQ(runner.Run(G, T::ID_LOG_REASON_TO_STRING, {Short(2)}, VMFuncRunner::WithoutSettings), 3u);
    EXPECT_EQ(runner.Codes(), std::vector<int>{});
}

}  // namespace ZV_TEST_FILE_ID
