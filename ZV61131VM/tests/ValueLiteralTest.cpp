// Value literals: reading every literal form (and its refusals) into a value,
// and printing values as plain text, literals and declarations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompositeValue.h"
#include "ErrorLog.h"
#include "JSONParseContext.h"
#include "JSONValue.h"
#include "LogicParseContext.h"
#include "LogicToken.h"
#include "OutputLog.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Selects which CValue parsing method Run calls for a row. The same text can be accepted by one
// parser and refused by another: "1.5" is DINT#1 through Integer but LREAL#1.5 through Real, so a
// row means nothing without this field.
enum class Parser { Bool, Integer, Real, Number, String, WString, Time, TimeOfDay, Date, DateAndTime, Pointer, Type, FromText };

// One table row for CheckCases. Exactly one of declaration and error is set: a null declaration
// marks a refusal, and error is then dereferenced, so a refusal row must carry at least an empty
// string there.
struct ParseCase {
    Parser parser;
    char const* text;
    ElementaryType type;      // wanted type (Integer, Real, FromText)
    char const* declaration;  // expected GetDeclaration, null when refused
    char const* error;        // expected error line, null when accepted ("" = refused silently)
};

// Feeds the row's text to the parser it names and hands back that parser's verdict unchanged. The
// value and log belong to the caller, which inspects both afterwards, so nothing is checked here.
bool Run(CValue& v, CErrorLog& log, ParseCase const& c)
{
    // The expected error lines carry no position, so a null location is enough for these parsers.
    ErrorLocationNull where;
    switch (c.parser) {
    case Parser::Bool:
        return v.StringToBool(log, where, c.text);
    case Parser::Integer:
        return v.StringToInteger(log, where, c.text, c.type);
    case Parser::Real:
        return v.StringToReal(log, where, c.text, c.type);
    case Parser::Number:
        return v.StringToNumber(log, where, c.text);
    case Parser::String:
        return v.StringToString(log, where, c.text);
    case Parser::WString:
        return v.StringToWString(log, where, c.text);
    case Parser::Time:
        return v.StringToTime(log, where, c.text);
    case Parser::TimeOfDay:
        return v.StringToTimeOfDay(log, where, c.text);
    case Parser::Date:
        return v.StringToDate(log, where, c.text);
    case Parser::DateAndTime:
        return v.StringToDateAndTime(log, where, c.text);
    case Parser::Pointer:
        return v.StringToPointer(log, where, c.text);
    case Parser::Type:
        return v.StringToType(log, where, c.text);
    case Parser::FromText:
        return v.SetFromText(log, where, c.text, c.type);
    }
    // Reached only with a parser value outside the enumerators, since each of them returns inside
    // the switch. A new enumerator without its own case would end here and look like a silent
    // refusal.
    return false;
}

// Prints the value with its type prefix, so a single string comparison checks type and value
// together: INT#5 and DINT#5 differ although both hold 5.
std::string Declaration(CValue const& v)
{
    CTextOutputString out;
    v.GetDeclaration(out);
    return out.GetString();
}

// Prints the value for reading, without a type prefix. A duration loses its T# here (1d1h1m1s1ms),
// while strings and characters keep their quotes and escapes.
std::string AsText(CValue const& v)
{
    CTextOutputString out;
    v.GetAsText(nullptr, out);
    return out.GetString();
}

// Prints the form used as source text. Durations, dates and characters keep a prefix (T#, D#,
// CHAR#), but integers and reals do not, so a literal such as 5 must be read back together with
// its type.
std::string AsLiteral(CValue const& v)
{
    CTextOutputString out;
    v.GetAsLiteral(out);
    return out.GetString();
}

// Runs the rows independently: the value and log are created anew for each one, so an error or
// payload from one row cannot leak into the next.
void CheckCases(std::vector<ParseCase> const& cases)
{
    for (ParseCase const& c : cases) {
        // Names the failing row by its text, as the expectations below share the same source lines
        // for the whole table.
        SCOPED_TRACE(c.text);
        CValue v;
        CErrorLogToString log;
        bool const ok = Run(v, log, c);
        // The branch follows what the row expects, not what the parser returned, so a wrong
        // verdict is still compared with the expected output and shows both.
        if (c.declaration != nullptr) {
            EXPECT_TRUE(ok);
            // Acceptance must also be quiet: a parser that succeeds but logs something fails the
            // row.
            EXPECT_EQ(log.GetErrorLog(), "");
            EXPECT_EQ(Declaration(v), c.declaration);
        } else {
            EXPECT_FALSE(ok);
            // The log ends an error with a line break, which is added here to keep the tables
            // readable. Comparing the whole log also catches a second, unexpected error. An empty
            // expected error demands an empty log.
            EXPECT_EQ(log.GetErrorLog(), c.error[0] != '\0' ? std::string(c.error) + "\n" : std::string());
        }
    }
}

// Converts a calendar date to the day number that a DATE value stores. The divisor is 86400
// seconds times 10,000,000, so the timestamp counts in steps of 100 ns and the integer division
// leaves whole days.
unsigned DaysOf(unsigned year, unsigned month, unsigned day)
{
    CZVTimestamp t;
    // An impossible date fails the calling test but does not stop it; the division below still
    // runs on whatever the timestamp then holds.
    EXPECT_TRUE(t.SetDate(year, month, day));
    return static_cast<unsigned>(t.GetValue() / 864000000000LL);
}

} // namespace

// Covers how an integer literal gets its type and where reading stops. A prefix in the text beats
// the wanted type (INT#-5 with DINT wanted stays INT), and a wanted type that is not an integer,
// such as REAL, falls back to DINT.
TEST(ValueLiteralTest, IntegerLiterals)
{
    // An undefined wanted type leaves the choice to the parser. Radix literals become DWORD, or
    // LWORD once they need more than 32 bits (16#1_0000_0000), while decimal ones become DINT or
    // LINT.
    ElementaryType const U = ET_UNDEFINED;
    // Reading ends at the first character that is no digit of the radix, and the rest is ignored:
    // 2#102 reads 10 in binary, giving 2, and 1.5 gives 1. At least one digit must come first,
    // hence the refusal of _1 and 16#xyz. Without a wanted type, 9223372036854775808 is refused
    // for LINT instead of moving on to ULINT. 18446744073709551616 is 2 to the power 64, one more
    // than ULINT holds.
    CheckCases({
        // Radix literals and the type chosen for an undefined wanted type.
        {Parser::Integer, "16#FF_FF", U, "DWORD#16#FFFF", nullptr},
        {Parser::Integer, "8#777", U, "DWORD#16#1FF", nullptr},
        {Parser::Integer, "2#1010", U, "DWORD#16#A", nullptr},
        {Parser::Integer, "2#102", U, "DWORD#16#2", nullptr},
        {Parser::Integer, "16#1_0000_0000", U, "LWORD#16#100000000", nullptr},
        {Parser::Integer, "-16#10", ET_DINT, "DINT#-16", nullptr},
        {Parser::Integer, "1_000", U, "DINT#1000", nullptr},
        {Parser::Integer, "+7", U, "DINT#7", nullptr},
        {Parser::Integer, "12abc", U, "DINT#12", nullptr},
        {Parser::Integer, "1.5", U, "DINT#1", nullptr},
        // Promotion to LINT at the DINT range for its sign.
        {Parser::Integer, "2147483647", U, "DINT#2147483647", nullptr},
        {Parser::Integer, "2147483648", U, "LINT#2147483648", nullptr},
        {Parser::Integer, "-2147483648", U, "DINT#-2147483648", nullptr},
        {Parser::Integer, "-2147483649", U, "LINT#-2147483649", nullptr},
        {Parser::Integer, "-9223372036854775808", U, "LINT#-9223372036854775808", nullptr},
        // Wanted types and prefixes.
        {Parser::Integer, "-128", ET_SINT, "SINT#-128", nullptr},
        {Parser::Integer, "65535", ET_WORD, "WORD#16#FFFF", nullptr},
        {Parser::Integer, "INT#-5", ET_DINT, "INT#-5", nullptr},
        {Parser::Integer, "5", ET_REAL, "DINT#5", nullptr},
        {Parser::Integer, "18446744073709551615", ET_ULINT, "ULINT#18446744073709551615", nullptr},
        {Parser::Integer, "16#FFFFFFFFFFFFFFFF", ET_LWORD, "LWORD#16#FFFFFFFFFFFFFFFF", nullptr},
        // Refusals.
        {Parser::Integer, "", ET_DINT, nullptr, "Error 224: '' is not a valid integer."},
        {Parser::Integer, "abc", ET_DINT, nullptr, "Error 224: 'abc' is not a valid integer."},
        {Parser::Integer, "_1", ET_DINT, nullptr, "Error 224: '_1' is not a valid integer."},
        {Parser::Integer, "16#", U, nullptr, "Error 224: '16#' is not a valid integer."},
        {Parser::Integer, "16#xyz", U, nullptr, "Error 224: '16#xyz' is not a valid integer."},
        {Parser::Integer, "3#11", U, nullptr,
         "Error 225: Integer radix '3' is not supported. Acceptable values are: 2, 8, 10 and 16."},
        {Parser::Integer, "36#ff", U, nullptr,
         "Error 225: Integer radix '36' is not supported. Acceptable values are: 2, 8, 10 and 16."},
        {Parser::Integer, "INT#40000", ET_DINT, nullptr,
         "Error 202: Value '40000' is outside the range of type 'INT'."},
        {Parser::Integer, "128", ET_SINT, nullptr, "Error 202: Value '128' is outside the range of type 'SINT'."},
        {Parser::Integer, "-5", ET_UDINT, nullptr, "Error 202: Value '-5' is outside the range of type 'UDINT'."},
        {Parser::Integer, "-5", ET_ULINT, nullptr, "Error 202: Value '-5' is outside the range of type 'ULINT'."},
        {Parser::Integer, "-1", ET_LWORD, nullptr, "Error 202: Value '-1' is outside the range of type 'LWORD'."},
        {Parser::Integer, "9223372036854775808", U, nullptr,
         "Error 202: Value '9223372036854775808' is outside the range of type 'LINT'."},
        {Parser::Integer, "18446744073709551616", ET_ULINT, nullptr,
         "Error 202: Value '18446744073709551616' is outside the range of type 'ULINT'."},
        {Parser::Integer, "16#1_0000_0000_0000_0000", U, nullptr,
         "Error 202: Value '16#1_0000_0000_0000_0000' is outside the range of type 'LWORD'."},
        {Parser::Integer, "REAL#5", U, nullptr, "Error 208: Could not convert 'REAL#5' to 'REAL'."},
    });
}

// A text on its way to a tag is read whole, as the number it is: nothing
// after the number is ignored, as StringToInteger ignores it.
TEST(ValueLiteralTest, NumbersReadFromTheWholeText)
{
    // This parser takes no wanted type, so Run ignores the column and the text alone decides the
    // result.
    ElementaryType const U = ET_UNDEFINED;
    // Decimal integers start at LINT here, not DINT, and move to ULINT when they exceed the LINT
    // range. Past 64 bits they become LREAL, printed with 15 significant digits. The exponent
    // counts, so 1e1 is 10, where a reader that stops early would give 1. Blanks around the number
    // are accepted, but not between sign and digits. 1e400 is well formed but beyond a double, so
    // it gets the range error and not the conversion error.
    CheckCases({
        {Parser::Number, "12", U, "LINT#12", nullptr},
        {Parser::Number, "-9223372036854775808", U, "LINT#-9223372036854775808", nullptr},
        {Parser::Number, "18446744073709551615", U, "ULINT#18446744073709551615", nullptr},
        {Parser::Number, "16#FF", U, "DWORD#16#FF", nullptr},
        {Parser::Number, "INT#-5", U, "INT#-5", nullptr},
        {Parser::Number, "1e1", U, "LREAL#10", nullptr},
        {Parser::Number, "2.5", U, "LREAL#2.5", nullptr},
        // Beyond 64 bits: a real number.
        {Parser::Number, "18446744073709551616", U, "LREAL#1.84467440737096e+19", nullptr},
        {Parser::Number, "2abc", U, nullptr, "Error 208: Could not convert '2abc' to 'a number'."},
        {Parser::Number, "1.5x", U, nullptr, "Error 208: Could not convert '1.5x' to 'a number'."},
        {Parser::Number, " 5\t", U, "LINT#5", nullptr},
        {Parser::Number, "5 x", U, nullptr, "Error 208: Could not convert '5 x' to 'a number'."},
        {Parser::Number, "- 5", U, nullptr, "Error 208: Could not convert '- 5' to 'a number'."},
        {Parser::Number, "", U, nullptr, "Error 208: Could not convert '' to 'a number'."},
        {Parser::Number, "INT#40000", U, nullptr, "Error 202: Value '40000' is outside the range of type 'INT'."},
        {Parser::Number, "1e400", U, nullptr, "Error 202: Value '1e400' is outside the range of type 'LREAL'."},
    });
}

// Reals are read strictly and booleans from a closed set of words. Unlike integers, a real with
// trailing text is refused.
TEST(ValueLiteralTest, RealAndBoolLiterals)
{
    ElementaryType const U = ET_UNDEFINED;
    // A wanted type that is not real gives LREAL, as 7 with DINT wanted shows. Unlike the Number
    // parser, a leading blank is refused, and so is inf, which the C library's own conversion
    // would take. The refusal names the type that was aimed at: REAL when wanted, LREAL by
    // default, or the prefix found in the text. Booleans ignore case but not blanks, so "TRUE "
    // fails.
    CheckCases({
        {Parser::Real, "1_000.5", U, "LREAL#1000.5", nullptr},
        {Parser::Real, "REAL#-1.5", U, "REAL#-1.5", nullptr},
        {Parser::Real, "0.1", ET_REAL, "REAL#0.1", nullptr},
        {Parser::Real, "1.25e2", ET_LREAL, "LREAL#125", nullptr},
        {Parser::Real, "-2.5E-1", U, "LREAL#-0.25", nullptr},
        {Parser::Real, "7", ET_DINT, "LREAL#7", nullptr},
        {Parser::Real, "1.5x", U, nullptr, "Error 208: Could not convert '1.5x' to 'LREAL'."},
        {Parser::Real, "", ET_REAL, nullptr, "Error 208: Could not convert '' to 'REAL'."},
        {Parser::Real, "", U, nullptr, "Error 208: Could not convert '' to 'LREAL'."},
        {Parser::Real, "inf", U, nullptr, "Error 208: Could not convert 'inf' to 'LREAL'."},
        {Parser::Real, " 1.5", U, nullptr, "Error 208: Could not convert ' 1.5' to 'LREAL'."},
        {Parser::Real, "1e", ET_REAL, nullptr, "Error 208: Could not convert '1e' to 'REAL'."},
        {Parser::Real, "BOOL#1", U, nullptr, "Error 208: Could not convert 'BOOL#1' to 'BOOL'."},

        {Parser::Bool, "bool#true", U, "BOOL#TRUE", nullptr},
        {Parser::Bool, "FaLsE", U, "BOOL#FALSE", nullptr},
        {Parser::Bool, "1", U, "BOOL#TRUE", nullptr},
        {Parser::Bool, "0", U, "BOOL#FALSE", nullptr},
        {Parser::Bool, "yes", U, nullptr, "Error 201: 'yes' is not a valid boolean value."},
        {Parser::Bool, "TRUE ", U, nullptr, "Error 201: 'TRUE ' is not a valid boolean value."},
        {Parser::Bool, "", U, nullptr, "Error 201: '' is not a valid boolean value."},
    });
}

// The expected text often differs from the input because printing picks one spelling per
// character: $L, $n and $0A all denote a line feed and come back as $n. A bare quote inside the
// text is accepted on reading and printed escaped.
TEST(ValueLiteralTest, StringAndCharacterLiterals)
{
    // Hex escapes have a fixed length, two digits for STRING and CHAR, four for WSTRING and WCHAR.
    // So $414 is $41, the letter A, followed by a plain 4, and $00E is refused as too short.
    ElementaryType const U = ET_UNDEFINED;
    // The last quote counts as the closing one, so '$' holds a lone dollar and is refused, while
    // '$'' holds an escaped quote. Either string kind can escape its own quote but not the
    // other's. A CHAR is one byte, so the two UTF-8 bytes of an accented e do not fit. A WCHAR is
    // one 16-bit unit: the euro sign fits, but U+1F600 needs the pair D83D and DE00, so WSTRING
    // prints two escapes and WCHAR refuses it.
    CheckCases({
        {Parser::String, "'It$'s'", U, "STRING#'It$'s'", nullptr},
        {Parser::String, "'a$0Ab'", U, "STRING#'a$nb'", nullptr},
        {Parser::String, "'$$$L$r$T$n'", U, "STRING#'$$$n$r$t$n'", nullptr},
        {Parser::String, "STRING#'it's'", U, "STRING#'it$'s'", nullptr},
        {Parser::String, "'open", U, "STRING#'open'", nullptr},
        {Parser::String, "'", U, "STRING#''", nullptr},
        {Parser::String, "'h\xC3\xA9'", U, "STRING#'h\xC3\xA9'", nullptr},
        {Parser::String, "'$414'", U, "STRING#'A4'", nullptr},
        {Parser::String, "CHAR#'a'", U, "CHAR#'a'", nullptr},
        {Parser::String, "CHAR#'$''", U, "CHAR#'$''", nullptr},
        {Parser::String, "CHAR#''", U, "CHAR#'$00'", nullptr},
        {Parser::String, "'$P'", U, nullptr, "Error 207: Invalid string escape sequence '$P'."},
        {Parser::String, "'x$4G'", U, nullptr, "Error 207: Invalid string escape sequence '$4G'."},
        {Parser::String, "'$4'", U, nullptr, "Error 207: Invalid string escape sequence '$4'."},
        {Parser::String, "'$'", U, nullptr, "Error 207: Invalid string escape sequence '$'."},
        {Parser::String, "'$\"'", U, nullptr, "Error 207: Invalid string escape sequence '$\"'."},
        {Parser::String, "CHAR#'ab'", U, nullptr,
         "Error 251: Character sequence 'ab' cannot be represented by a single 'CHAR'."},
        {Parser::String, "CHAR#'\xC3\xA9'", U, nullptr,
         "Error 251: Character sequence '\xC3\xA9' cannot be represented by a single 'CHAR'."},
        {Parser::String, "abc", U, nullptr, "Error 250: Expected single quote (') after type prefix 'CHAR'."},
        {Parser::String, "STRING#abc", U, nullptr,
         "Error 250: Expected single quote (') after type prefix 'STRING'."},
        {Parser::String, "WSTRING#'x'", U, nullptr, "Error 208: Could not convert 'WSTRING#'x'' to 'WSTRING'."},

        {Parser::WString, "\"$00E9\"", U, "WSTRING#\"\xC3\xA9\"", nullptr},
        {Parser::WString, "\"$0041$\"$$$l\"", U, "WSTRING#\"A$\"$$$n\"", nullptr},
        {Parser::WString, "WSTRING#\"it's\"", U, "WSTRING#\"it's\"", nullptr},
        {Parser::WString, "\"\xF0\x9F\x98\x80\"", U, "WSTRING#\"$D83D$DE00\"", nullptr},
        {Parser::WString, "WCHAR#\"\xE2\x82\xAC\"", U, "WCHAR#\"\xE2\x82\xAC\"", nullptr},
        {Parser::WString, "WCHAR#\"\"", U, "WCHAR#\"$0000\"", nullptr},
        {Parser::WString, "\"$'\"", U, nullptr, "Error 207: Invalid string escape sequence '$''."},
        {Parser::WString, "\"$00E\"", U, nullptr, "Error 207: Invalid string escape sequence '$00E'."},
        {Parser::WString, "\"$00EX\"", U, nullptr, "Error 207: Invalid string escape sequence '$00EX'."},
        {Parser::WString, "WCHAR#\"ab\"", U, nullptr,
         "Error 251: Character sequence 'ab' cannot be represented by a single 'WCHAR'."},
        {Parser::WString, "WCHAR#\"\xF0\x9F\x98\x80\"", U, nullptr,
         "Error 251: Character sequence '\xF0\x9F\x98\x80' cannot be represented by a single 'WCHAR'."},
        {Parser::WString, "WSTRING#'x'", U, nullptr,
         "Error 249: Expected double quote (\") after type prefix 'WSTRING'."},
        {Parser::WString, "x", U, nullptr, "Error 249: Expected double quote (\") after type prefix 'WCHAR'."},
        {Parser::WString, "STRING#\"x\"", U, nullptr, "Error 208: Could not convert 'STRING#\"x\"' to 'STRING'."},
    });
}

// Durations are summed from their parts, so order and repetition do not matter: T#30m1h prints as
// 1h30m and T#1m1m as 2m. Dates and times of day fill absent trailing fields instead, with 1 for
// month and day and 0 for minutes and seconds.
TEST(ValueLiteralTest, DurationAndDateLiterals)
{
    ElementaryType const U = ET_UNDEFINED;
    // Durations round to the nearest millisecond (0.5ms becomes 1ms, 0.4ms becomes 0), but a time
    // of day is cut off, so 23:59:59.9999 stays at .999 and does not roll over to the next day.
    // The two TIME overflows differ: 999999999999d is too large by itself, whereas 100000000000d
    // is 8.64e18 ms and still fits in 64 signed bits; only adding it twice exceeds them. Dates
    // start at 1601-01-01, and the day is checked against the month and leap year.
    CheckCases({
        {Parser::Time, "T#1h30m", U, "T#1h30m", nullptr},
        {Parser::Time, "t#-1.5s", U, "T#-1s500ms", nullptr},
        {Parser::Time, "TIME#1d2h3m4s5ms", U, "T#1d2h3m4s5ms", nullptr},
        {Parser::Time, "T#30m1h", U, "T#1h30m", nullptr},
        {Parser::Time, "T#1m1m", U, "T#2m", nullptr},
        {Parser::Time, "T#1_000MS", U, "T#1s", nullptr},
        {Parser::Time, "T#0.5ms", U, "T#1ms", nullptr},
        {Parser::Time, "T#0.4ms", U, "T#0s", nullptr},
        {Parser::Time, "T#+2.5d", U, "T#2d12h", nullptr},
        {Parser::Time, "5s", U, "T#5s", nullptr},
        {Parser::Time, "", U, "T#0s", nullptr},
        {Parser::Time, "T#1h 30m", U, nullptr, "Error 247: ' 30m' is not a valid time duration."},
        {Parser::Time, "T#", U, "T#0s", nullptr},
        {Parser::Time, "T#-", U, "T#0s", nullptr},
        {Parser::Time, "T#s", U, nullptr, "Error 247: 's' is not a valid time duration."},
        {Parser::Time, "T#5", U, nullptr, "Error 255: Missing time units after '5'. Specify 'd', 'h', 'm', 's', 'ms'."},
        {Parser::Time, "T#5y", U, nullptr, "Error 203: 'y' is not a valid time unit."},
        {Parser::Time, "T#5sec", U, nullptr, "Error 203: 'sec' is not a valid time unit."},
        {Parser::Time, "T#999999999999d", U, nullptr,
         "Error 202: Value 'T#999999999999d' is outside the range of type 'TIME'."},
        {Parser::Time, "T#100000000000d100000000000d", U, nullptr,
         "Error 202: Value 'T#100000000000d100000000000d' is outside the range of type 'TIME'."},

        {Parser::TimeOfDay, "TOD#10:30:05.25", U, "TOD#10:30:05.250", nullptr},
        {Parser::TimeOfDay, "TIME_OF_DAY#10", U, "TOD#10:00:00.000", nullptr},
        {Parser::TimeOfDay, "tod#23:59:59.9999", U, "TOD#23:59:59.999", nullptr},
        {Parser::TimeOfDay, "TOD#25:00:00", U, "TOD#25:00:00.000", nullptr},
        {Parser::TimeOfDay, "TOD#7:5x", U, "TOD#07:05:00.000", nullptr},
        {Parser::TimeOfDay, "", U, nullptr, "Error 208: Could not convert '' to 'TIME_OF_DAY'."},

        {Parser::Date, "D#2024-01-15", U, "D#2024-01-15", nullptr},
        {Parser::Date, "DATE#2024-02-29", U, "D#2024-02-29", nullptr},
        {Parser::Date, "D#2024", U, "D#2024-01-01", nullptr},
        {Parser::Date, "D#2024-03", U, "D#2024-03-01", nullptr},
        {Parser::Date, "D#1601-01-01", U, "D#1601-01-01", nullptr},
        {Parser::Date, "D#2024-02-30", U, nullptr, "Error 204: Invalid date."},
        {Parser::Date, "D#1600-12-31", U, nullptr, "Error 204: Invalid date."},
        {Parser::Date, "D#99999999999-01-01", U, nullptr, "Error 204: Invalid date."},
        {Parser::Date, "", U, nullptr, "Error 208: Could not convert '' to 'DATE'."},

        {Parser::DateAndTime, "DT#2024-01-15-10:30:00", U, "DT#2024-01-15-10:30:00.000", nullptr},
        {Parser::DateAndTime, "DT#2024-01-15 10:30:05.5", U, "DT#2024-01-15-10:30:05.500", nullptr},
        {Parser::DateAndTime, "DATE_AND_TIME#2024", U, "DT#2024-01-01-00:00:00.000", nullptr},
        {Parser::DateAndTime, "DT#2024-01-15-10", U, "DT#2024-01-15-10:00:00.000", nullptr},
        {Parser::DateAndTime, "DT#2024-01-15-23:59:59.999", U, "DT#2024-01-15-23:59:59.999", nullptr},
        {Parser::DateAndTime, "DT#2023-02-29-00:00", U, nullptr, "Error 204: Invalid date."},
        {Parser::DateAndTime, "", U, nullptr, "Error 208: Could not convert '' to 'DATE_AND_TIME'."},
    });
}

// Besides pointers and type names, this covers SetFromText, which reads nothing itself but picks
// one of the other parsers.
TEST(ValueLiteralTest, PointerTypeAndSetFromText)
{
    ElementaryType const U = ET_UNDEFINED;
    // NULL in either case is a pointer literal, but 0 is not. Empty brackets after WSTRING mean no
    // stated length. SetFromText with CHAR wanted uses the string parser, and 'x' without a CHAR#
    // prefix comes out as STRING, so callers cannot count on getting the type they asked for.
    // Without a type or prefix, or with a composite type, no parser applies: the call returns
    // false and logs nothing, so callers have to look at the result and not just at the log.
    CheckCases({
        {Parser::Pointer, "null", U, "POINTER#Null", nullptr},
        {Parser::Pointer, "POINTER#NULL", U, "POINTER#Null", nullptr},
        {Parser::Pointer, "0", U, nullptr, "Error 208: Could not convert '0' to 'POINTER'."},

        {Parser::Type, "STRING[80]", U, "TYPE#STRING[80]", nullptr},
        {Parser::Type, "int", U, "TYPE#INT", nullptr},
        {Parser::Type, "WSTRING[]", U, "TYPE#WSTRING", nullptr},
        {Parser::Type, "FOO", U, nullptr, "Error 208: Could not convert 'FOO' to 'TYPE'."},
        {Parser::Type, "STRING[8x]", U, nullptr, "Error 208: Could not convert 'STRING[8x]' to 'TYPE'."},
        {Parser::Type, "STRING[65536]", U, nullptr, "Error 208: Could not convert 'STRING[65536]' to 'TYPE'."},

        // The type given, or the text's prefix, chooses the parser.
        {Parser::FromText, "T#5s", U, "T#5s", nullptr},
        {Parser::FromText, "INT#5", U, "INT#5", nullptr},
        {Parser::FromText, "16#FF", ET_BYTE, "BYTE#16#FF", nullptr},
        {Parser::FromText, "TRUE", ET_BOOL, "BOOL#TRUE", nullptr},
        {Parser::FromText, "2.5", ET_REAL, "REAL#2.5", nullptr},
        {Parser::FromText, "'x'", ET_STRING, "STRING#'x'", nullptr},
        {Parser::FromText, "'x'", ET_CHAR, "STRING#'x'", nullptr},
        {Parser::FromText, "\"x\"", ET_WCHAR, "WSTRING#\"x\"", nullptr},
        {Parser::FromText, "10:00", ET_TIME_OF_DAY, "TOD#10:00:00.000", nullptr},
        {Parser::FromText, "2024-01-15", ET_DATE, "D#2024-01-15", nullptr},
        {Parser::FromText, "2024-01-15-01:02:03", ET_DATE_AND_TIME, "DT#2024-01-15-01:02:03.000", nullptr},
        {Parser::FromText, "NULL", ET_POINTER, "POINTER#Null", nullptr},
        {Parser::FromText, "DINT", ET_TYPE, "TYPE#DINT", nullptr},
        {Parser::FromText, "INT#40000", U, nullptr, "Error 202: Value '40000' is outside the range of type 'INT'."},
        {Parser::FromText, "5", U, nullptr, ""},
        {Parser::FromText, "x", ET_COMPOSITE, nullptr, ""},
        {Parser::FromText, "x", ET_COMPOSITE_STRING, nullptr, ""},
    });
}

TEST(ValueLiteralTest, ParsersReplaceAnOwnedPayload)
{
    // Each parser starts from a cleared value, also when it refuses the text.
    CValue v;
    // The messages are covered by the tables above; here just the verdict and the state left in
    // the value matter.
    CErrorLogToNull log;
    ErrorLocationNull where;
    // Before each parse the value is given a string or composite payload, so the parser has
    // something to replace.
    v.SetString("previous", ET_STRING);
    EXPECT_TRUE(v.StringToInteger(log, where, "5", ET_INT));
    EXPECT_EQ(Declaration(v), "INT#5");
    // The new composite is handed over to the value; the test keeps no pointer to it and does not
    // release it.
    v.SetCompositeValue(new CCompositeValue(ET_BYTE, 2, "ab"));
    EXPECT_FALSE(v.StringToBool(log, where, "maybe"));
    v.SetString("previous", ET_WSTRING);
    // The WSTRING prefix is refused by the STRING parser. The old text must be gone as well, which
    // the next check shows: a caller that ignores the false result finds an undefined value, not
    // "previous".
    EXPECT_FALSE(v.StringToString(log, where, "WSTRING#'x'"));
    EXPECT_TRUE(v.IsUndefined());
}

// Tests the low-level scanners beneath the literal parsers, which split a text into sign, radix
// and magnitude without choosing a type or checking its range.
TEST(ValueLiteralTest, NumberScanners)
{
    // Sign and radix are expected on refusal too, because the scanner sets them before it looks
    // for digits: "-" fails with negative true, and 16#g fails with radix 16. Radix 12 works here
    // and 12#1A is 1 * 12 + 10 = 22; the limit to 2, 8, 10 and 16 shows up in StringToInteger.
    struct Case {
        char const* text;
        bool ok;
        bool negative;
        unsigned long long magnitude;
        int radix;
    } const cases[] = {
        {"42", true, false, 42, 10},
        {"-16#ff", true, true, 255, 16},
        {"+2#1_01", true, false, 5, 2},
        {"12#1A", true, false, 1 * 12 + 10, 12},
        {"8#78", true, false, 7, 8},
        {"x", false, false, 0, 10},
        {"-", false, true, 0, 10},
        {"16#g", false, false, 0, 16},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with the opposite of the expected sign, so a scanner that leaves the output
        // untouched fails the row. The radix starts at 0 for the same reason, a value no row
        // expects.
        bool negative = !c.negative;
        unsigned long long magnitude = 0;
        int radix = 0;
        EXPECT_EQ(CValueLiteral::ParseSignedInteger(c.text, negative, magnitude, radix), c.ok);
        EXPECT_EQ(negative, c.negative);
        EXPECT_EQ(radix, c.radix);
        // The magnitude is checked on success alone, so callers must not use it after a refusal.
        if (c.ok) {
            EXPECT_EQ(magnitude, c.magnitude);
        }
    }

    // The scanner moves the caller's pointer past what it has read. It skips the underscore, reads
    // 10 and stops at the semicolon, which is where a caller would go on reading.
    char const* text = "1_0;";
    unsigned long long magnitude = 0;
    EXPECT_TRUE(CValueLiteral::ParseUnsignedInteger(text, 10, magnitude));
    EXPECT_EQ(magnitude, 10u);
    EXPECT_STREQ(text, ";");
}

// The token's code, not its text, decides which parser runs. This matters for an integer token
// where REAL is wanted: it gives REAL#5, while StringToInteger given the same text and type gives
// DINT#5.
TEST(ValueLiteralTest, InitialiseFromToken)
{
    struct Case {
        // A code that stands for no literal, as in the row with 6, is refused with its own error,
        // whatever the text is.
        int code;
        char const* text;
        ElementaryType type;
        char const* declaration;
        char const* error;
    } const cases[] = {
        {LogicTokenString, "'a$nb'", ET_UNDEFINED, "STRING#'a$nb'", nullptr},
        {LogicTokenCharLiteral, "CHAR#'c'", ET_UNDEFINED, "CHAR#'c'", nullptr},
        {LogicTokenWString, "\"w\"", ET_UNDEFINED, "WSTRING#\"w\"", nullptr},
        {LogicTokenWCharLiteral, "WCHAR#\"w\"", ET_UNDEFINED, "WCHAR#\"w\"", nullptr},
        {LogicTokenInteger, "5", ET_INT, "INT#5", nullptr},
        {LogicTokenInteger, "5", ET_REAL, "REAL#5", nullptr},
        {LogicTokenInteger, "5", ET_UNDEFINED, "DINT#5", nullptr},
        {LogicTokenReal, "2.5", ET_UNDEFINED, "LREAL#2.5", nullptr},
        {LogicTokenTimeLiteral, "T#2s", ET_UNDEFINED, "T#2s", nullptr},
        {LogicTokenDateLiteral, "D#2024-01-15", ET_UNDEFINED, "D#2024-01-15", nullptr},
        {LogicTokenDateAndTimeLiteral, "DT#2024-01-15-00:00:01", ET_UNDEFINED, "DT#2024-01-15-00:00:01.000",
         nullptr},
        {LogicTokenTimeOfDayLiteral, "TOD#1:02", ET_UNDEFINED, "TOD#01:02:00.000", nullptr},
        {LogicTokenBoolLiteral, "BOOL#0", ET_UNDEFINED, "BOOL#FALSE", nullptr},
        {LogicKeyword_TRUE, "TRUE", ET_UNDEFINED, "BOOL#TRUE", nullptr},
        {LogicKeyword_FALSE, "false", ET_UNDEFINED, "BOOL#FALSE", nullptr},
        {LogicKeyword_NULL, "NULL", ET_UNDEFINED, "POINTER#Null", nullptr},
        {6, "abc", ET_UNDEFINED, nullptr, "Error 252: 'abc' is not a valid literal."},
        {LogicTokenInteger, "INT#99999", ET_UNDEFINED, nullptr,
         "Error 202: Value '99999' is outside the range of type 'INT'."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // The token gets its text and an empty range first and its code separately, so the test
        // can pair any code with any text without running the lexer.
        CLogicToken token(c.text, CErrorLocationTextRange());
        token.SetType(c.code);
        CValue v;
        CErrorLogToString log;
        bool const ok = v.InitialiseFromToken(log, token, c.type);
        EXPECT_EQ(ok, c.declaration != nullptr);
        if (ok) {
            EXPECT_EQ(Declaration(v), c.declaration);
        } else {
            EXPECT_EQ(log.GetErrorLog(), std::string(c.error) + "\n");
        }
    }
}

// Joins the lexer to the value parsers: the codes now come from real source text, so a literal
// that is split or classified wrongly shows up here although the table with hand-set codes passes.
TEST(ValueLiteralTest, LiteralTokensOfTheLexerInitialiseValues)
{
    // Fifteen literals separated by blanks, in the same order as the expected declarations. INT#-5
    // must arrive as one token, sign included, and the escaped quote must not end the string
    // early.
    std::string const source =
        "16#FF INT#-5 2.5E1 'It$'s' WSTRING#\"$00E9\" CHAR#'a' WCHAR#\"b\" T#1h30m TOD#10:30:00 "
        "D#2024-01-15 DT#2024-01-15-10:30:00 BOOL#1 TRUE FALSE NULL";
    std::vector<std::string> const expected = {
        "DWORD#16#FF", "INT#-5", "LREAL#25", "STRING#'It$'s'", "WSTRING#\"\xC3\xA9\"", "CHAR#'a'", "WCHAR#\"b\"",
        "T#1h30m", "TOD#10:30:00.000", "D#2024-01-15", "DT#2024-01-15-10:30:00.000", "BOOL#TRUE", "BOOL#TRUE",
        "BOOL#FALSE", "POINTER#Null",
    };
    TextInputZVString input(source, "Src");
    COutputLogNull messages;
    CLogicParseContext context(&input, &messages);
    std::vector<std::string> declarations;
    CLogicToken token;
    // The limit of 20 lies above the fifteen expected tokens. It ends the loop if the lexer never
    // reports the end of the text, and the comparison below then fails because of the surplus
    // entries.
    while (context.GetNextLogicTokenAfterWhitespace(token) != ParseTokenEOF && declarations.size() < 20) {
        CValue v;
        CErrorLogToString log;
        // Runs on after a failure, so one bad literal does not hide the results of those behind
        // it; the token text and log tell which one it was.
        EXPECT_TRUE(v.InitialiseFromToken(log, token, ET_UNDEFINED)) << token.Text() << ": " << log.GetErrorLog();
        declarations.push_back(Declaration(v));
    }
    EXPECT_EQ(declarations, expected);
}

// Numbers and booleans keep their kind, as LREAL and BOOL. The other JSON values in the table
// become WSTRING: a string by its content, and null, arrays and objects by their JSON text, so
// JSON null gives the word "null" and not an undefined value.
TEST(ValueLiteralTest, SetFromJSONValue)
{
    struct Case {
        char const* json;
        char const* declaration;
    } const cases[] = {
        {"2.5", "LREAL#2.5"},
        {"true", "BOOL#TRUE"},
        {"false", "BOOL#FALSE"},
        {"\"it's\"", "WSTRING#\"it's\""},
        {"null", "WSTRING#\"null\""},
        {"[1,2]", "WSTRING#\"[1,2]\""},
        {"{\"a\":1}", "WSTRING#\"{$\"a$\":1}\""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.json);
        std::string const text = c.json;
        TextInputZVString input(text, "doc");
        COutputLogToString messages;
        JSONParseContext context(&input, &messages);
        JSONValue* json = JSONValue::ParseProperty(context);
        // Stops the test here, since the pointer is dereferenced below; the parser's own messages
        // go into the failure report.
        ASSERT_NE(json, nullptr) << messages.GetOutputLog();
        // Starts as a STRING, a type no row expects, so the type seen afterwards must have come
        // from the JSON value.
        CValue v(ET_STRING);
        v.SetFromJSONValue(json);
        // The reference from ParseProperty is given up before the value is printed, so the value
        // has to hold its own content and not lean on the JSON object.
        json->Release();
        EXPECT_EQ(Declaration(v), c.declaration);
    }
    // A null JSON pointer, unlike JSON null, clears the value: the 5 must not survive.
    CValue v(5);
    v.SetFromJSONValue(nullptr);
    EXPECT_TRUE(v.IsUndefined());
}

// Prints the same value in all three forms. They agree for the undefined value, differ by the type
// prefix for numbers, and for durations, dates and characters the literal already equals the
// declaration.
TEST(ValueLiteralTest, PlainTextLiteralAndDeclaration)
{
    // Fixes the first argument as long long, so that int, char and unsigned arguments all reach
    // the same constructor. Values above the signed 64-bit range cannot go through it, which is
    // why the ULINT and LWORD rows build their values directly.
    auto withType = [](long long bits, ElementaryType t) { return CValue(bits, t); };
    CValue composite;
    unsigned char const bytes[] = {1, 2, 3};
    composite.SetCompositeValue(new CCompositeValue(ET_BYTE, 3, bytes));
    CValue typeValue;
    {
        // The text is known to be valid, so the result is not checked here; if it were refused,
        // the "type" row would show it.
        CErrorLogToNull log;
        ErrorLocationNull where;
        typeValue.StringToType(log, where, "STRING[80]");
    }
    CValue compositeString;
    // Holds a quote and a dollar because a composite string is printed raw, with neither quotes
    // nor escapes, unlike STRING and WSTRING.
    compositeString.SetCompositeString("a\"b$");

    struct Case {
        char const* name;
        CValue value;
        char const* text;
        char const* literal;
        char const* declaration;
    };
    std::vector<Case> cases;
    cases.push_back({"undefined", CValue(), "Undefined", "Undefined", "Undefined"});
    cases.push_back({"bool", CValue(true), "TRUE", "TRUE", "BOOL#TRUE"});
    cases.push_back({"sint", withType(-5, ET_SINT), "-5", "-5", "SINT#-5"});
    cases.push_back({"int", CValue(static_cast<short>(5)), "5", "5", "INT#5"});
    cases.push_back({"usint", withType(200, ET_USINT), "200", "200", "USINT#200"});
    cases.push_back({"uint", withType(65535, ET_UINT), "65535", "65535", "UINT#65535"});
    cases.push_back({"byte", withType(0x1F, ET_BYTE), "16#1F", "16#1F", "BYTE#16#1F"});
    cases.push_back({"word", withType(0xABCD, ET_WORD), "16#ABCD", "16#ABCD", "WORD#16#ABCD"});
    // Written as a subtraction because 2147483648 does not fit in an int: a negated literal would
    // have a wider type and select another constructor. The LINT row uses the same form for its
    // own minimum.
    cases.push_back({"dint", CValue(-2147483647 - 1), "-2147483648", "-2147483648", "DINT#-2147483648"});
    cases.push_back({"udint", CValue(4294967295u), "4294967295", "4294967295", "UDINT#4294967295"});
    cases.push_back({"dword", withType(0xDEADBEEF, ET_DWORD), "16#DEADBEEF", "16#DEADBEEF", "DWORD#16#DEADBEEF"});
    cases.push_back({"lint", withType(-9223372036854775807LL - 1, ET_LINT), "-9223372036854775808",
                     "-9223372036854775808", "LINT#-9223372036854775808"});
    cases.push_back({"ulint", CValue(18446744073709551615ULL, ET_ULINT), "18446744073709551615",
                     "18446744073709551615", "ULINT#18446744073709551615"});
    cases.push_back({"lword", CValue(0x123456789ABCDEF0ULL, ET_LWORD), "16#123456789ABCDEF0",
                     "16#123456789ABCDEF0", "LWORD#16#123456789ABCDEF0"});
    cases.push_back({"real", CValue(1.5f), "1.5", "1.5", "REAL#1.5"});
    cases.push_back({"lreal", CValue(0.1), "0.1", "0.1", "LREAL#0.1"});
    // TIME counts milliseconds: 86400000 + 3600000 + 60000 + 1000 + 1 = 90061001, one of each
    // unit.
    cases.push_back({"time", withType(90061001, ET_TIME), "1d1h1m1s1ms", "T#1d1h1m1s1ms", "T#1d1h1m1s1ms"});
    // The sign applies to the whole duration and is printed once in front, so -1500 ms is minus (1
    // s + 500 ms).
    cases.push_back({"negative time", withType(-1500, ET_TIME), "-1s500ms", "T#-1s500ms", "T#-1s500ms"});
    cases.push_back({"zero time", withType(0, ET_TIME), "0s", "T#0s", "T#0s"});
    // Milliseconds since midnight: 36000000 + 1800000 + 5000 + 250 = 37805250. The fraction is
    // printed with three digits.
    cases.push_back({"tod", withType(37805250, ET_TIME_OF_DAY), "10:30:05.250", "TOD#10:30:05.250",
                     "TOD#10:30:05.250"});
    cases.push_back({"date", withType(DaysOf(2024, 1, 15), ET_DATE), "2024-01-15", "D#2024-01-15", "D#2024-01-15"});
    // Zero is 1601-01-01 at midnight, the same day that is the earliest the date parser accepts.
    cases.push_back({"dt", withType(0, ET_DATE_AND_TIME), "1601-01-01-00:00:00.000", "DT#1601-01-01-00:00:00.000",
                     "DT#1601-01-01-00:00:00.000"});
    cases.push_back({"string", CValue("It's", ET_STRING), "'It$'s'", "'It$'s'", "STRING#'It$'s'"});
    cases.push_back({"wstring", CValue("h\xC3\xA9\"", ET_WSTRING), "\"h\xC3\xA9$\"\"", "\"h\xC3\xA9$\"\"",
                     "WSTRING#\"h\xC3\xA9$\"\""});
    // The CHAR# prefix stays in the literal because 'a' alone would be read back as a STRING.
    cases.push_back({"char", withType('a', ET_CHAR), "'a'", "CHAR#'a'", "CHAR#'a'"});
    cases.push_back({"char quote", withType('\'', ET_CHAR), "'$''", "CHAR#'$''", "CHAR#'$''"});
    cases.push_back({"char line feed", withType('\n', ET_CHAR), "'$n'", "CHAR#'$n'", "CHAR#'$n'"});
    cases.push_back({"wchar", withType('A', ET_WCHAR), "\"A\"", "WCHAR#\"A\"", "WCHAR#\"A\""});
    cases.push_back({"wchar euro", withType(0x20AC, ET_WCHAR), "\"\xE2\x82\xAC\"", "WCHAR#\"\xE2\x82\xAC\"",
                     "WCHAR#\"\xE2\x82\xAC\""});
    // Half of a surrogate pair is no character and has no UTF-8 form, so it is printed as a hex
    // escape.
    cases.push_back({"wchar surrogate", withType(0xD800, ET_WCHAR), "\"$D800\"", "WCHAR#\"$D800\"",
                     "WCHAR#\"$D800\""});
    // The row goes in with an undefined value, and the next line sets the address on the copy
    // inside the vector. The two lines must stay together, since back() would otherwise refer to
    // another row.
    cases.push_back({"pointer", CValue(), "Global: 12", "Global: 12", "POINTER#Global: 12"});
    cases.back().value.SetAddress(PointerValue::Global, 0, 12);
    cases.push_back({"type", typeValue, "STRING[80]", "STRING[80]", "TYPE#STRING[80]"});
    cases.push_back({"composite", composite, "BYTE[ 16#1, 16#2, 16#3 ]", "BYTE[ 16#1, 16#2, 16#3 ]",
                     "COMPOSITE#BYTE[ 16#1, 16#2, 16#3 ]"});
    cases.push_back({"composite string", compositeString, "a\"b$", "a\"b$", "COMPOSITE_STRING#a\"b$"});

    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AsText(c.value), c.text);
        EXPECT_EQ(AsLiteral(c.value), c.literal);
        EXPECT_EQ(Declaration(c.value), c.declaration);
    }
}

TEST(ValueLiteralTest, DatesBeyondTheCalendarPrintAsStars)
{
    // The largest stored DATE and DATE_AND_TIME lie far past year 9999.
    CValue date(0xFFFFFFFFu, ET_DATE);
    // All bits set in both values, the largest an unsigned 32-bit day count and an unsigned 64-bit
    // timestamp can hold.
    CValue dateAndTime(0xFFFFFFFFFFFFFFFFULL, ET_DATE_AND_TIME);
    // Compares just the year field and its dash: a year that needs more than four digits is
    // starred out instead of widening the text. What follows the year is left open by this test.
    EXPECT_EQ(AsText(date).substr(0, 5), "****-");
    EXPECT_EQ(AsText(dateAndTime).substr(0, 5), "****-");
}

// Checks that printing and reading are inverses: what AsLiteral writes, SetFromText must turn back
// into an equal value when told the type.
TEST(ValueLiteralTest, LiteralsReadBackToTheSameValue)
{
    // Chosen at the edges, where a round trip breaks first: type minima and maxima, the last
    // millisecond of a day (86399999), the last date with a four-digit year, and strings holding
    // their own quote, a dollar and control characters. The CHAR 0xE9 is not complete UTF-8 by
    // itself and must still return as the same byte.
    std::vector<CValue> values = {
        CValue(true),
        CValue(-5LL, ET_SINT),
        CValue(static_cast<short>(-32768)),
        CValue(250LL, ET_USINT),
        CValue(0xA5LL, ET_BYTE),
        CValue(0xFFFFLL, ET_WORD),
        CValue(-2147483647 - 1),
        CValue(4294967295u),
        CValue(0xFFFFFFFFLL, ET_DWORD),
        CValue(-9223372036854775807LL - 1, ET_LINT),
        CValue(18446744073709551615ULL, ET_ULINT),
        CValue(18446744073709551615ULL, ET_LWORD),
        CValue(0.1f),
        CValue(-1.0e300),
        CValue(-90061001LL, ET_TIME),
        CValue(86399999LL, ET_TIME_OF_DAY),
        CValue(static_cast<long long>(DaysOf(9999, 12, 31)), ET_DATE),
        CValue(13000000000000LL, ET_DATE_AND_TIME),
        CValue("a'$\n\t\xC3\xA9", ET_STRING),
        CValue("w\"$\r\xE2\x82\xAC\xF0\x9F\x98\x80", ET_WSTRING),
        CValue(static_cast<long long>('\''), ET_CHAR),
        CValue(static_cast<long long>(0xE9), ET_CHAR),
        CValue(static_cast<long long>('"'), ET_WCHAR),
        CValue(static_cast<long long>(0x20AC), ET_WCHAR),
    };
    for (CValue const& value : values) {
        std::string const literal = AsLiteral(value);
        SCOPED_TRACE(literal);
        CValue back;
        CErrorLogToString log;
        // The type is passed along because most literals do not carry it: 250 alone says nothing
        // about USINT, and SetFromText refuses an unprefixed number when the type is undefined.
        EXPECT_TRUE(back.SetFromText(log, ErrorLocationNull(), literal, value.GetType())) << log.GetErrorLog();
        // Type and content are checked apart, so a failure tells whether the wrong type was chosen
        // or the value was altered.
        EXPECT_EQ(back.GetType(), value.GetType());
        EXPECT_TRUE(back.IsEqual(value));
    }
}

}  // namespace ZV_TEST_FILE_ID
