/*
 * Checks how SQL identifiers are parsed, compared, printed and stored. An identifier consists of a
 * kind and a value; the kind records how it was written and decides both the quoting on output and
 * whether case matters in comparisons. The tests feed in text, either directly or through a parse
 * context, and inspect the kind, the value, the printed form or the logged error code.
 */
#include "SqlIdentifier.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "SqlParseContext.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <memory>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// A failed parse is recorded as a test failure but does not stop the caller, which then works with
// whatever the identifier holds.
CSqlIdentifier Parse(std::string const& text)
{
    CSqlIdentifier id;
    COutputLogToRawList log;
    EXPECT_TRUE(id.ParseIdentifierFromString(text, log)) << text;
    return id;
}

std::string Printed(CSqlIdentifier const& id)
{
    CTextOutputString out;
    id.PrintSqlIdentifier(out);
    return out.GetString();
}

} // namespace

TEST(SqlIdentifier, KindsFromText)
{
    struct Case {
        char const* m_pText;
        uint8_t m_Kind;
        char const* m_pValue;
        char const* m_pPrinted;
    };
    // The value is not the source text: an apostrophe is stored doubled and printed single, while
    // a doubled double quote is stored single and doubled again on output. Unicode escapes are
    // decoded for good, so \0041 prints as A, behind an uppercase U& prefix.
    Case const cases[] = {
        {"abc", SqlIdentifierRegular, "abc", "abc"},
        {"\"ABC\"", SqlIdentifierDelimited, "ABC", "\"ABC\""},
        {"\"O'Neil\"", SqlIdentifierDelimited, "O''Neil", "\"O'Neil\""},
        {"\"say \"\"hi\"\"\"", SqlIdentifierDelimited, "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"U&\"a\\0041\"", SqlIdentifierUnicodeDelimited, "aA", "U&\"aA\""},
        {"u&\"a\\0041\"", SqlIdentifierUnicodeDelimited, "aA", "U&\"aA\""},
    };
    for (Case const& c : cases) {
        TextInputZVString input(c.m_pText, "Test");
        COutputLogToRawList log;
        CSqlParseContext context(&input, &log);
        CSqlIdentifier id;
        ASSERT_TRUE(id.ParseSqlIdentifier(context)) << c.m_pText;
        EXPECT_EQ(id.GetKind(), c.m_Kind) << c.m_pText;
        EXPECT_EQ(id.GetValue(), c.m_pValue) << c.m_pText;
        EXPECT_EQ(Printed(id), c.m_pPrinted) << c.m_pText;
    }
}

TEST(SqlIdentifier, Equality)
{
    struct Case {
        char const* m_pA;
        char const* m_pB;
        bool m_bEqual;
    };
    // An unquoted name is compared with a quoted one as if written in capitals: abc equals "ABC"
    // but not "abc". Two quoted names must match exactly, two unquoted ones ignore case.
    Case const cases[] = {
        {"abc", "ABC", true},
        {"abc", "\"ABC\"", true},
        {"abc", "\"abc\"", false},
        {"\"abc\"", "\"ABC\"", false},
        {"\"ABC\"", "abc", true},
        {"straße", "STRAßE", true},
        {"abc", "abcd", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Parse(c.m_pA).IsEqualTo(Parse(c.m_pB)), c.m_bEqual) << c.m_pA << " vs " << c.m_pB;

    EXPECT_TRUE(Parse("Id").IsEqualTo(std::string("ID")));
    // Against a quoted identifier a plain string is taken literally, so Id is not raised to ID as
    // an unquoted identifier would be.
    EXPECT_FALSE(Parse("\"ID\"").IsEqualTo(std::string("Id")));
    EXPECT_TRUE(Parse("\"ID\"").IsEqualTo(std::string("ID")));
}

TEST(SqlIdentifier, Refusals)
{
    CSqlIdentifier id;
    COutputLogToRawList log;
    // The first name is valid; the error is the text left after it, since the whole string must be
    // one identifier.
    EXPECT_FALSE(id.ParseIdentifierFromString("a b", log));
    ASSERT_NE(log.GetFirstEntry(), nullptr);
    EXPECT_EQ(log.GetFirstEntry()->m_Code, 107);

    // Each check reads the first entry, so the log has to be emptied or the previous error would
    // be seen again.
    log.Clear();
    EXPECT_FALSE(id.ParseIdentifierFromString("*", log));
    ASSERT_NE(log.GetFirstEntry(), nullptr);
    EXPECT_EQ(log.GetFirstEntry()->m_Code, 303);
    EXPECT_NE(log.GetFirstEntry()->m_Text.find("SQL Identifier"), std::string::npos);

    log.Clear();
    EXPECT_FALSE(id.ParseIdentifierFromString("U&\"\\00G1\"", log));
    ASSERT_NE(log.GetFirstEntry(), nullptr);
    EXPECT_EQ(log.GetFirstEntry()->m_Code, 300);
    // After the bad escape the identifier holds no kind, not a half-parsed name.
    EXPECT_EQ(id.GetKind(), SqlIdentifierNone);

    TextInputZVString input("*", "Test");
    CSqlParseContext context(&input, &log);
    CParseToken star;
    context.GetSQLToken(star);
    // The asterisk that ParseIdentifierFromString refused is accepted here because the second
    // argument permits it.
    EXPECT_TRUE(id.SetIdentifierValueFromToken(star, true, "Column", context));
    EXPECT_EQ(id.GetKind(), SqlIdentifierAsterisk);
    EXPECT_EQ(Printed(id), "*");
    EXPECT_EQ(Printed(CSqlIdentifier()), "???");
}

TEST(SqlIdentifier, RecordRoundTrip)
{
    // The apostrophe makes the stored value differ from the printed one, so the round trip also
    // shows that loading does not double it again.
    CSqlIdentifier const original = Parse("\"O'Neil\"");
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    original.SaveSqlIdentifier(out);
    std::unique_ptr<unsigned char[]> bytes(out.GetAsByteArray());
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.get(), out.GetTotalDataSize());
    CSqlIdentifier loaded;
    loaded.LoadSqlIdentifier(in);
    EXPECT_EQ(loaded, original);
    // The kind is the first byte of the record, so the numeric values of the kinds are part of the
    // stored format.
    EXPECT_EQ(bytes[0], SqlIdentifierDelimited);
}

}  // namespace ZV_TEST_FILE_ID
