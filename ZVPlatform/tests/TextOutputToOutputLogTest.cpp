/*
 * Checks an output that hands each finished line to a log, and another that discards its text but
 * still counts lines. The log tests write through CTextOutputToOutputLog and read the entries back
 * through Texts, where a line shows up only once PrintLine has ended it. The log is declared
 * before the output that points to it and so outlives it.
 */
#include "TextOutputNull.h"
#include "TextOutputToOutputLog.h"

#include "OutputLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Also checks that each entry is an information entry with code 0, so the tests that compare texts
// cover this as well.
std::vector<std::string> Texts(COutputLogToRawList const& log)
{
    std::vector<std::string> texts;
    for (auto const& entry : log.GetLogEntries()) {
        EXPECT_EQ(entry.m_Type, COutputLog::LogTypeInformation);
        EXPECT_EQ(entry.m_Code, 0);
        texts.push_back(entry.m_Text);
    }
    return texts;
}

} // namespace

TEST(CTextOutputToOutputLogTest, SendsEachFinishedLineIndentedByTwoSpaces)
{
    COutputLogToRawList log;
    {
        // The inner block destroys the output before the log is read. This shows that the
        // destructor doesn't send the unfinished line either.
        CTextOutputToOutputLog out(&log);
        out.PrintLine("first");
        out.AdjustIndent(2);
        out.PrintLine("second %d", 2);
        out.AdjustIndent(-2);
        out.Print("never ended");
    }
    EXPECT_EQ(Texts(log), (std::vector<std::string>{"first", "    second 2"}));
}

TEST(CTextOutputToOutputLogTest, CutsLongLinesAtTheBufferSize)
{
    struct Case {
        char const* name;
        std::string line;
        std::string sent;
    };
    std::string const ascii508(508, 'a');
    // A character is taken only while fewer than 509 bytes are buffered, whatever its own size:
    // 600 letters stop at 509, but 508 letters and a 4-byte character reach 512. The stray byte FF
    // arrives as U+FFFD, which is EF BF BD.
    Case const cases[] = {
        {"600 ASCII characters", std::string(600, 'b'), std::string(509, 'b')},
        // With 508 bytes buffered a 4-byte character still fits; then nothing.
        {"4-byte character at the end", ascii508 + "\xF0\x9F\x98\x80" "z", ascii508 + "\xF0\x9F\x98\x80"},
        {"character after 509 bytes", ascii508 + "c\xE2\x82\xAC", ascii508 + "c"},
        {"a malformed byte between ASCII", "a\xFFz\xE2\x82\xAC!", "a\xEF\xBF\xBDz\xE2\x82\xAC!"},
    };
    for (Case const& c : cases) {
        COutputLogToRawList log;
        CTextOutputToOutputLog out(&log);
        out.PrintLine("%s", c.line.c_str());
        // Shows that the cut part of a long line doesn't leak into the next entry.
        out.PrintLine("next");
        EXPECT_EQ(Texts(log), (std::vector<std::string>{c.sent, "next"})) << c.name;
    }
}

// Print advances the column by code points, ASCII or not.
TEST(CTextOutputToOutputLogTest, PrintAdvancesTheColumnByCodePoints)
{
    COutputLogToRawList log;
    CTextOutputToOutputLog out(&log);
    int const column = out.GetCurrentPosition().GetColumn();
    out.Print("ab\xE2\x82\xAC" "c");
    // Four code points in six bytes, as the euro sign takes three.
    EXPECT_EQ(out.GetCurrentPosition().GetColumn(), column + 4);
    out.PrintLine();
    EXPECT_EQ(Texts(log), (std::vector<std::string>{"ab\xE2\x82\xAC" "c"}));
}

TEST(CTextOutputToOutputLogTest, WithoutALogLinesAreDiscarded)
{
    CTextOutputToOutputLog out(nullptr);
    out.PrintLine("nowhere");
    EXPECT_EQ(out.GetCurrentPosition().GetLine(), 2);
}

TEST(CTextOutputNullTest, AcceptsEverythingAndStillCounts)
{
    CTextOutputNull out;
    EXPECT_TRUE(out.WriteCodePoint(0x1F600));
    EXPECT_TRUE(out.WriteString("a\nb"));
    out.Print("abc");
    out.PrintLine("d");
    // The LF inside WriteString and the end of PrintLine add one line each to the first: 1 + 2 =
    // 3.
    EXPECT_EQ(out.GetCurrentPosition().GetLine(), 3);
}

}  // namespace ZV_TEST_FILE_ID
