/*
 * Checks the formatting that CTextOutput offers on top of a derived output: numbers, string
 * literals, SQL, CSV and Base64 text, indentation, line ends, dates and the line and column count.
 * Most tests are tables that pair a call or value with the exact result expected. Each case gets a
 * fresh RecordingTextOutput, so neither indentation nor position carries over from the case
 * before. Failed writes are provoked with FailAfter, which sets how many characters get through
 * first.
 */
#include "RecordingTextOutput.h"
#include "TextOutput.h"
#include "UnicodeCharacter.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Shared by the double and the float test. The float test narrows the value only at the call, so
// both tables can hold plain double literals.
struct NumberCase {
    double value;
    char const* expected;
};

TEST(CTextOutputTest, PrintDoubleRendersShortestDecimalForm)
{
    // The cases from 0.0001 to 1234567.5 come out as plain decimals; those of 2.5e-5 and below and
    // of 1e7 and above get an exponent with a sign and at least two digits. So 1e6 gives 1000000
    // but 1e7 gives 1e+07. Negative zero loses its sign.
    NumberCase const cases[] = {
        {123.45, "123.45"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e-5, "1e-05"},
        {1.5, "1.5"},
        {2.0, "2"},
        {1500.0, "1500"},
        {1e6, "1000000"},
        {1234567.5, "1234567.5"},
        {1e7, "1e+07"},
        {1.5e7, "1.5e+07"},
        {0.015, "0.015"},
        {0.0001, "0.0001"},
        {2.5e-5, "2.5e-05"},
        {-123.45, "-123.45"},
        {-0.015, "-0.015"},
        {-2.5e-5, "-2.5e-05"},
        {1e100, "1e+100"},
        {0.1, "0.1"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (auto const& c : cases) {
        RecordingTextOutput out;
        out.PrintDouble(c.value);
        EXPECT_EQ(out.m_Text, c.expected) << "value " << c.value;
    }
}

TEST(CTextOutputTest, PrintFloatUsesSinglePrecision)
{
    NumberCase const cases[] = {
        {0.1, "0.1"}, // rounds to 1.000000e-01 at 7 digits, not 0.100000001
        {123.45, "123.45"},
        {1e-5, "1e-05"},
        {std::numeric_limits<double>::infinity(), "+Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (auto const& c : cases) {
        RecordingTextOutput out;
        // NaN and both infinities survive the narrowing, so these cases do reach the
        // single-precision path.
        out.PrintFloat(float(c.value));
        EXPECT_EQ(out.m_Text, c.expected) << "value " << c.value;
    }
}

TEST(CTextOutputTest, PrintFloatingPointStringPassesOtherTextThrough)
{
    // Nothing is rewritten here: the text inf does not become +Infinity, as an infinite value does
    // in PrintDouble, and 3e5 is not padded to 3e+05.
    char const* const texts[] = {"12", "inf", "1.5", "3e5"};
    for (char const* text : texts) {
        RecordingTextOutput out;
        out.PrintFloatingPointString(text);
        EXPECT_EQ(out.m_Text, text);
    }
}

struct LiteralCase {
    char const* name;
    // Some cases capture local strings by reference, which a function pointer could not hold.
    // Those locals must live until the loop has called print.
    std::function<void(CTextOutput&)> print;
    char const* expected;
};

TEST(CTextOutputTest, LogicLanguageStringLiterals)
{
    // Seven UTF-16 units but six code points, since the emoji takes the surrogate pair D83D DE00.
    std::u16string const utf16 = u"\u00e9\"$\U0001F600\u0085'";
    std::vector<UnicodeCharacter> const chars = {UnicodeCharacter('a'), UnicodeCharacter(0xE9),
                                                 UnicodeCharacter(0x85), UnicodeCharacter('\'')};
    // The kind of literal decides the escapes. In single quotes, ' becomes $' and hex escapes have
    // two digits; in double quotes, " becomes $" and they have four. So character 1 gives $01 or
    // $0001, and the other kind of quote passes as it is. The dollar sign is doubled in both.
    LiteralCase const cases[] = {
        {"byte string STRING", [](CTextOutput& o) { o.Print61131String(std::string("It's $5\t"), false); },
         "'It$'s $$5$t'"},
        {"byte string WSTRING", [](CTextOutput& o) { o.Print61131String(std::string("a\"b'"), true); },
         "\"a$\"b'\""},
        {"byte string controls STRING",
         [](CTextOutput& o) { o.Print61131String(std::string("\n\r\x01\x7f"), false); }, "'$n$r$01$7F'"},
        {"byte string controls WSTRING", [](CTextOutput& o) { o.Print61131String(std::string("\x01"), true); },
         "\"$0001\""},
        {"byte string with length", [](CTextOutput& o) { o.Print61131String("abc", 2, false); }, "'ab'"},
        {"UTF-8: printable BMP as is, others as UTF-8 bytes",
         [](CTextOutput& o) {
             // The accented letter is printable and in the BMP, so its two bytes pass unchanged.
             // U+0085 is a control character and the emoji lies above the BMP, so their bytes are
             // escaped one by one, as $C2$85 and $F0$9F$98$80.
             std::string const s = "\xC3\xA9\xC2\x85\xF0\x9F\x98\x80'\"";
             o.Print61131String(reinterpret_cast<uint8_t const*>(s.data()), unsigned(s.size()));
         },
         "'\xC3\xA9$C2$85$F0$9F$98$80$'\"'"},
        {"UTF-16: printable BMP as is, others as UTF-16 units",
         [&](CTextOutput& o) {
             // The length counts 16-bit units, neither bytes nor code points. The emoji therefore
             // yields two escapes, one for each surrogate.
             o.Print61131String(reinterpret_cast<uint16_t const*>(utf16.data()), unsigned(utf16.size()));
         },
         "\"\xC3\xA9$\"$$$D83D$DE00$0085'\""},
        {"code points", [&](CTextOutput& o) { o.Print61131String(chars.data(), unsigned(chars.size())); },
         "'a\xC3\xA9$C2$85$''"},
    };
    for (auto const& c : cases) {
        RecordingTextOutput out;
        c.print(out);
        EXPECT_EQ(out.m_Text, c.expected) << c.name;
    }
}

TEST(CTextOutputTest, PrintCodePoint00ToFF)
{
    // The wide flag changes three things: which quote is escaped, whether hex escapes have two or
    // four digits, and whether 0xA1 is printed as itself or as $A1. 0xA0 is escaped even when
    // wide, because a no-break space does not count as printable.
    struct Case {
        int cp;
        bool wide;
        char const* expected;
    } const cases[] = {
        {'$', false, "$$"},   {'$', true, "$$"},     {'\t', false, "$t"},   {'\n', true, "$n"},
        {'\r', false, "$r"},  {'\'', false, "$'"},   {'\'', true, "'"},     {'"', true, "$\""},
        {'"', false, "\""},   {'A', false, "A"},     {0x7F, false, "$7F"},  {0x7F, true, "$007F"},
        {0xA0, true, "$00A0"}, {0xA1, true, "\xC2\xA1"}, {0xA1, false, "$A1"}, {0, false, "$00"},
    };
    for (auto const& c : cases) {
        RecordingTextOutput out;
        out.PrintCodePoint00ToFF(c.cp, c.wide);
        EXPECT_EQ(out.m_Text, c.expected) << "code point " << c.cp << " wide " << c.wide;
    }
}

TEST(CTextOutputTest, SqlCsvAndBase64)
{
    std::u16string const oneil = u"O'Neil";
    // SQL doubles an inner single quote. CSV adds quotes only around a value with a comma, a quote
    // or a line end, and then doubles the inner quotes. An empty CSV value stays empty, while an
    // empty SQL literal keeps its two quotes.
    LiteralCase const cases[] = {
        {"SQL", [](CTextOutput& o) { o.PrintSQLStringLiteral(std::string("O'Neil")); }, "'O''Neil'"},
        {"SQL UTF-16",
         [&](CTextOutput& o) {
             o.PrintSQLStringLiteral(reinterpret_cast<uint16_t const*>(oneil.data()), unsigned(oneil.size()));
         },
         "'O''Neil'"},
        {"SQL empty", [](CTextOutput& o) { o.PrintSQLStringLiteral(std::string()); }, "''"},
        {"CSV with comma", [](CTextOutput& o) { o.PrintCSVValue("a,b"); }, "\"a,b\""},
        {"CSV with quote", [](CTextOutput& o) { o.PrintCSVValue("say \"hi\""); }, "\"say \"\"hi\"\"\""},
        {"CSV with line end", [](CTextOutput& o) { o.PrintCSVValue("one\ntwo"); }, "\"one\ntwo\""},
        {"CSV plain", [](CTextOutput& o) { o.PrintCSVValue("plain \xC3\xA9"); }, "plain \xC3\xA9"},
        {"CSV empty", [](CTextOutput& o) { o.PrintCSVValue(""); }, ""},
        {"Base64 empty", [](CTextOutput& o) { o.PrintBase64(nullptr, 0); }, ""},
        {"Base64 one byte", [](CTextOutput& o) { o.PrintBase64(reinterpret_cast<uint8_t const*>("a"), 1); },
         "YQ=="},
        {"Base64 two bytes", [](CTextOutput& o) { o.PrintBase64(reinterpret_cast<uint8_t const*>("ab"), 2); },
         "YWI="},
        {"Base64 three bytes",
         [](CTextOutput& o) { o.PrintBase64(reinterpret_cast<uint8_t const*>("abc"), 3); }, "YWJj"},
        {"Base64 high bits and the last two letters",
         [](CTextOutput& o) {
             // The first three bytes split into the 6-bit groups 62, 63, 62, 63, hence +/+/. The
             // single zero byte left over gives AA and two padding signs.
             uint8_t const bytes[] = {0xFB, 0xFF, 0xBF, 0x00};
             o.PrintBase64(bytes, 4);
         },
         "+/+/AA=="},
    };
    for (auto const& c : cases) {
        RecordingTextOutput out;
        c.print(out);
        EXPECT_EQ(out.m_Text, c.expected) << c.name;
    }
}

TEST(CTextOutputTest, IndentationAppliesOncePerLine)
{
    RecordingTextOutput out;
    out.AdjustIndent(2);
    // The first call stands at the start of the line and writes both tabs; the second continues
    // that line and must add none.
    out.Print("a");
    out.Print("b");
    EXPECT_EQ(out.m_Text, "\t\tab");

    // This call only ends the open line. The texts c and d each begin a line of their own and are
    // indented again.
    out.PrintLine();
    out.PrintLine("c");
    out.Print("d");
    EXPECT_EQ(out.m_Text, "\t\tab\r\n\t\tc\r\n\t\td");

    RecordingTextOutput spaces;
    // The second argument is the number of characters per level, so one level gives two spaces.
    // PrintChar brings the indentation with it just as Print does.
    spaces.SetIndentCharacters(' ', 2);
    spaces.AdjustIndent(1);
    spaces.PrintChar('x');
    EXPECT_EQ(spaces.m_Text, "  x");

    RecordingTextOutput negative;
    // An indentation below zero acts like none: the text is printed without anything in front.
    negative.AdjustIndent(-1);
    negative.Print("x");
    EXPECT_EQ(negative.m_Text, "x");
}

TEST(CTextOutputTest, LineTerminations)
{
    // Cases 3 to 5 are U+0085, U+2028 and U+2029 in UTF-8. The value 9 lies beyond the others and
    // falls back to LF.
    struct Case {
        int termination;
        char const* expected;
    } const cases[] = {
        {0, "\r"}, {1, "\n"}, {2, "\r\n"}, {3, "\xC2\x85"}, {4, "\xE2\x80\xA8"}, {5, "\xE2\x80\xA9"}, {9, "\n"},
    };
    for (auto const& c : cases) {
        RecordingTextOutput out;
        out.SetLineTermination(TextLineTermination(c.termination));
        out.Print("ab");
        out.PrintLine();
        EXPECT_EQ(out.m_Text, std::string("ab") + c.expected) << "termination " << c.termination;
        // However many characters a line end has, it counts as one line, and the column returns to
        // 1.
        EXPECT_EQ(out.GetCurrentPosition().GetLine(), 2);
        EXPECT_EQ(out.GetCurrentPosition().GetColumn(), 1);
    }
}

TEST(CTextOutputTest, FailedWritesAreReported)
{
    RecordingTextOutput out;
    out.FailAfter(1); // CR goes through, LF fails
    EXPECT_FALSE(out.WriteNewLine());
    EXPECT_EQ(out.GetCurrentPosition().GetLine(), 1);

    RecordingTextOutput text;
    // The characters accepted before the failure stay in the text; nothing is taken back.
    text.FailAfter(2);
    EXPECT_FALSE(text.WriteString(std::string("abcd")));
    EXPECT_EQ(text.m_Text, "ab");

    RecordingTextOutput repeated;
    repeated.FailAfter(3);
    EXPECT_FALSE(repeated.WriteCodePoints(5, 'x'));
    EXPECT_EQ(repeated.m_Text, "xxx");
    // A value of -1 lifts the limit, and the output accepts text again after its failure.
    repeated.FailAfter(-1);
    EXPECT_TRUE(repeated.WriteCodePoints(2, 'y'));
}

TEST(CTextOutputTest, WriteStringTranslatesLineEnds)
{
    RecordingTextOutput out;
    out.SetLineTermination(TextLineTerminationLF);
    out.AdjustIndent(1);
    EXPECT_TRUE(out.WriteString(std::string("a\r\nb\xC3\xA9")));
    EXPECT_EQ(out.m_Text, "a\nb\xC3\xA9"); // no indentation, CR dropped
    EXPECT_EQ(out.GetCurrentPosition().GetLine(), 2);
    EXPECT_EQ(out.GetCurrentPosition().GetColumn(), 1);
}

TEST(CTextOutputTest, LongTextEnlargesTheFormatBuffer)
{
    // With their terminator, 2000 characters need 2001 bytes, which exceeds 512 and also 1024, so
    // the buffer ends up at 2048.
    std::string const text(2000, 'x');
    RecordingTextOutput out;
    EXPECT_EQ(out.GetFormatBufferSize(), 512u);
    out.Print("%s", text.c_str());
    EXPECT_EQ(out.m_Text, text);
    EXPECT_EQ(out.GetFormatBufferSize(), 2048u);

    // The enlarged buffer stays; exactly 2047 characters still fit.
    std::string const fits(2047, 'y');
    // The characters and their terminator fill the 2048 bytes exactly. The line end must not pass
    // through this buffer, or it would have to grow.
    out.PrintLine("%s", fits.c_str());
    EXPECT_EQ(out.GetFormatBufferSize(), 2048u);
    EXPECT_EQ(out.m_Text, text + fits + "\r\n");
}

TEST(CTextOutputTest, EncodingErrorPrintsNothing)
{
    RecordingTextOutput out;
    out.AdjustIndent(1);
    // 0xD800 is a lone surrogate, which %lc can't convert, so the whole format call fails. Then
    // not even the letter before it, the indentation or the line end of PrintLine may appear.
    out.Print("a%lcb", wint_t(0xD800));
    out.PrintLine("a%lcb", wint_t(0xD800));
    EXPECT_EQ(out.m_Text, "");
}

TEST(CTextOutputTest, LocationFollowsWhatAdvancesIt)
{
    struct Case {
        char const* name;
        std::function<void(CTextOutput&)> print;
        int line;
        int column;
    } const cases[] = {
        {"Print advances", [](CTextOutput& o) { o.Print("ab\tc"); }, 1, 6},
        {"LF inside Print", [](CTextOutput& o) { o.Print("a\nbc"); }, 2, 3},
        {"PrintLine text does not advance", [](CTextOutput& o) { o.PrintLine("abc"); }, 2, 1},
        {"PrintChar does not advance", [](CTextOutput& o) { o.PrintChar('a'); }, 1, 1},
        {"PrintChars advances", [](CTextOutput& o) { o.PrintChars(3, 'a'); }, 1, 4},
        {"WriteString does not advance", [](CTextOutput& o) { o.WriteString(std::string("abc")); }, 1, 1},
        {"literal: quotes and escapes only", [](CTextOutput& o) { o.Print61131String(std::string("a$"), false); },
         1, 5},
        {"decimal: only the zero padding", [](CTextOutput& o) { o.PrintDouble(1500.0); }, 1, 3},
        {"UTF-8 text: one column per code point",
         [](CTextOutput& o) { o.PrintUtf8String(reinterpret_cast<uint8_t const*>("a\t\xC3\xA9"), 4); }, 1, 4},
    };
    for (auto const& c : cases) {
        RecordingTextOutput out;
        c.print(out);
        EXPECT_EQ(out.GetCurrentPosition().GetLine(), c.line) << c.name;
        EXPECT_EQ(out.GetCurrentPosition().GetColumn(), c.column) << c.name;
    }
}

TEST(CTextOutputTest, PrintLiteralLfInTextIsNotALineEnd)
{
    RecordingTextOutput out;
    out.Print("a\nb");
    EXPECT_EQ(out.m_Text, "a\nb"); // no CR although the termination is CR LF
    // The UTF-16 path must leave LF alone too, unlike WriteString, which translates line ends.
    std::u16string const u = u"x\ny";
    RecordingTextOutput utf16;
    utf16.PrintUtf16String(reinterpret_cast<uint16_t const*>(u.data()), unsigned(u.size()));
    EXPECT_EQ(utf16.m_Text, "x\ny");
}

TEST(CTextOutputTest, PrintDateAndTime)
{
    // Time 0 is the start of the year 1601. For Never, four asterisks take the place of the year,
    // while month, day and time are still printed. The separator matters only in cases with a
    // time, as PrintDate doesn't receive it.
    struct Case {
        long long t;
        bool withTime;
        char sep;
        char const* expected;
    } const cases[] = {
        {0, false, ' ', "1601-01-01"},
        {0, true, ' ', "1601-01-01 00:00:00.000"},
        {CZVTimestamp::UnixEpoch, true, 'T', "1970-01-01T00:00:00.000"},
        {CZVTimestamp::Never, true, ' ', "****-09-14 02:48:05.477"},
        {CZVTimestamp::Never, false, ' ', "****-09-14"},
    };
    for (auto const& c : cases) {
        RecordingTextOutput out;
        if (c.withTime)
            out.PrintDateAndTime(nullptr, c.t, c.sep);
        else
            out.PrintDate(nullptr, c.t);
        EXPECT_EQ(out.m_Text, c.expected);
    }
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
