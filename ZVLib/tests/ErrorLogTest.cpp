/*
 * Checks the path of a message through the error log: a module and an id select a text, the
 * arguments are filled in, a location is put in front, and the line goes to an output log while
 * errors and warnings are counted. The log classes differ in where the lines end up: a list, a
 * string, an output log supplied by the caller, or nowhere. That also decides what a copy shares
 * or starts with, so each kind has its own copy test. Most tests read the result back through
 * Lines, which turns a message list into plain records.
 */
#include "ErrorLog.h"
#include "UtilityModule.h"

#include "ZVLocale.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include "ZVTestTextLocation.h"

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// A small module for the cases the library's own table cannot show.
constexpr CZVModule::ResourceString g_TestStrings[] = {
    {1, "Plain %s."},
    {2, "%s"},
};
// The 2 must match the number of strings in the table above, whose ids must be in ascending order
// for the look-up. The language id 1033 is US English.
constexpr CZVModule::ResourceLanguage g_TestLanguages[] = {
    {1033, 2, g_TestStrings, 0, nullptr, 0, nullptr},
};
constexpr CZVModule::ResourceData g_TestData = {1, g_TestLanguages};
constexpr CZVModule g_TestModule(&g_TestData);

CZVTextLocation At(CZVTextLocationSourceName* name, int line, int column)
{
    return ZVTestTextLocation(name, line, column);
}

struct Line {
    COutputLog::LogType type;
    int code;
    std::string text;
};

// Copies type, code and text out of the log, so the result stays usable independently of it.
std::vector<Line> Lines(CErrorLogToMessageList const& log)
{
    std::vector<Line> lines;
    for (auto const& entry : log.GetOutputLogToRawList().GetLogEntries())
        lines.push_back({entry.m_Type, entry.m_Code, entry.m_Text});
    return lines;
}

class ErrorLogTest : public ::testing::Test {
protected:
    // The range is built from m_Source, so m_Source must stay declared before m_Range: members are
    // initialized in order of declaration.
    ErrorLogTest() : m_Source(new CZVTextLocationSourceName("Main")), m_Range(At(m_Source, 12, 5), At(m_Source, 12, 9)) {}

    CZVTextLocationSourceName* m_Source;  // owned by the locations that reference it
    CErrorLocationTextRange m_Range;
};

// Three forms are compared. With a location, the line starts with it, followed by "error" or
// "warning" and the number. With a null location, the word is capitalized and starts the line.
// Without a location argument, only the message is written. Information lines have no word or
// number, so a null location leaves just the leading space.
TEST_F(ErrorLogTest, LineFormsByTypeAndLocation)
{
    ErrorLocationNull const nowhere;
    ErrorLocationString const tag("Plant.Pump1");
    CErrorLogToMessageList log;

    log.LogError(m_Range, g_LibModule, ZVLIB_MSG_FOUND_EXPECTING, "x", ";");
    log.LogError(nowhere, g_LibModule, ZVLIB_MSG_FOUND_EXPECTING, "x", ";");
    log.LogWarning(m_Range, g_LibModule, ZVLIB_MSG_EXTRA_TOKEN_IGNORED, "y");
    log.LogWarning(nowhere, g_LibModule, ZVLIB_MSG_EXTRA_TOKEN_IGNORED, "y");
    log.LogInformation(tag, g_TestModule, 1, "note");
    log.LogInformation(nowhere, g_TestModule, 1, "note");
    log.LogError(g_LibModule, ZVLIB_MSG_SYNTAX_ERROR_NEAR, "z");
    log.LogWarning(g_LibModule, ZVLIB_MSG_SYNTAX_ERROR_NEAR, "z");
    log.LogInformation(g_TestModule, 1, "note");

    struct Expected {
        COutputLog::LogType type;
        int code;
        char const* text;
    } const expected[] = {
        {COutputLog::LogTypeError, 101, "Main(12,5-9): error 101: Found 'x' when expecting ';'."},
        {COutputLog::LogTypeError, 101, "Error 101: Found 'x' when expecting ';'."},
        {COutputLog::LogTypeWarning, 107, "Main(12,5-9): warning 107: Unexpected extra token 'y' ignored."},
        {COutputLog::LogTypeWarning, 107, "Warning 107: Unexpected extra token 'y' ignored."},
        {COutputLog::LogTypeInformation, 1, "Plant.Pump1: Plain note."},
        {COutputLog::LogTypeInformation, 1, " Plain note."},
        {COutputLog::LogTypeError, 106, "Syntax error near 'z'."},
        {COutputLog::LogTypeWarning, 106, "Syntax error near 'z'."},
        {COutputLog::LogTypeInformation, 1, "Plain note."},
    };
    std::vector<Line> const lines = Lines(log);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(std::size(expected), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(expected[i].type, lines[i].type) << i;
        EXPECT_EQ(expected[i].code, lines[i].code) << i;
        EXPECT_EQ(expected[i].text, lines[i].text) << i;
    }
    // The nine calls give three errors and three warnings; the information messages are in neither
    // count.
    EXPECT_EQ(3u, log.GetErrorCount());
    EXPECT_EQ(3u, log.GetWarningCount());
}

TEST_F(ErrorLogTest, DowngradedErrorsBecomeWarnings)
{
    CErrorLogToMessageList log;
    // Must be set before logging, as it takes effect while a message is being logged: the count,
    // the entry type and the word in the line all change. The second message has no such word, so
    // only its type shows the change.
    log.SetDowngradeErrorsToWarnings(true);
    log.LogError(m_Range, g_LibModule, ZVLIB_MSG_SYNTAX_ERROR_NEAR, "z");
    log.LogError(g_LibModule, ZVLIB_MSG_SYNTAX_ERROR_NEAR, "z");
    EXPECT_EQ(0u, log.GetErrorCount());
    EXPECT_EQ(2u, log.GetWarningCount());
    std::vector<Line> const lines = Lines(log);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("Main(12,5-9): warning 106: Syntax error near 'z'.", lines[0].text);
    EXPECT_EQ(COutputLog::LogTypeWarning, lines[0].type);
    EXPECT_EQ(COutputLog::LogTypeWarning, lines[1].type);
}

TEST_F(ErrorLogTest, MissingMessageIsNamedAndStillCounted)
{
    CErrorLogToMessageList log;
    // An unknown id must not lose the error: it is counted, and the line names the id in place of
    // the text.
    log.LogError(m_Range, g_LibModule, 4242);
    log.LogError(g_LibModule, 4243);
    EXPECT_EQ(2u, log.GetErrorCount());
    std::vector<Line> const lines = Lines(log);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("Main(12,5-9): error 4242: Resource string 4242 not found!", lines[0].text);
    EXPECT_EQ("Resource string 4243 not found!", lines[1].text);

    char buffer[64];
    EXPECT_STREQ("Resource string with id 4244 not found!", log.GetResourceString(g_LibModule, 4244, buffer, sizeof buffer));
    // Asking for the text directly returns it with its placeholders unfilled. In the next check a
    // size of 6 cuts it to five characters plus the terminator.
    EXPECT_STREQ("Found '%s' when expecting '%s'.", log.GetResourceString(g_LibModule, 101, buffer, sizeof buffer));
    EXPECT_STREQ("Found", log.GetResourceString(g_LibModule, 101, buffer, 6));
}

TEST_F(ErrorLogTest, LongMessagesAreCutWithEllipsis)
{
    std::string const huge(3000, 'm');
    CErrorLogToMessageList log;
    log.LogError(g_TestModule, 2, huge.c_str());
    log.LogError(m_Range, g_TestModule, 2, huge.c_str());
    EXPECT_EQ(2u, log.GetErrorCount());
    std::vector<Line> const lines = Lines(log);
    ASSERT_EQ(2u, lines.size());
    // A message without a location is limited to 511 characters: 508 of text and three dots. With
    // a location the whole line may have 1023, again ending in the dots.
    EXPECT_EQ(511u, lines[0].text.size());
    EXPECT_EQ("...", lines[0].text.substr(508));
    EXPECT_EQ(1023u, lines[1].text.size());
    // A reverse search limited to position 0 can match only at the start, so the result 0 means
    // the line begins with this text.
    EXPECT_EQ(0u, lines[1].text.rfind("Main(12,5-9): error 2: mmm", 0));
    EXPECT_EQ("...", lines[1].text.substr(1020));
}

TEST_F(ErrorLogTest, LongLocationLeavesRoomForTheMessage)
{
    // A location that alone would fill the line, made of two-byte characters
    // placed so that a byte cut would split one.
    std::string const where = "a" + std::string(1500, ' ') + std::string(200, 'x');
    // The single "a" puts the first byte of each two-byte character at an odd offset, so a cut at
    // an even offset above zero would split one.
    std::string longName = "a";
    for (int i = 0; i < 800; ++i)
        longName += "\xC3\xA9";
    for (std::string const& text : {where, longName}) {
        ErrorLocationString const location(text.c_str());
        CErrorLogToMessageList log;
        log.LogError(location, g_LibModule, ZVLIB_MSG_SYNTAX_ERROR_NEAR, "z");
        ASSERT_EQ(1u, log.GetErrorCount());
        std::string const line = Lines(log)[0].text;
        EXPECT_LT(line.size(), 1024u);
        std::string const tail = ": error 106: Syntax error near 'z'.";
        ASSERT_GT(line.size(), tail.size());
        // The location is what gets shortened; the message behind it must arrive whole.
        EXPECT_EQ(tail, line.substr(line.size() - tail.size()));
        // No character of the location was split.
        size_t const cut = line.size() - tail.size();
        EXPECT_EQ(0, text.compare(0, cut, line, 0, cut));
        // The first byte of the location that was left out must not be a UTF-8 continuation byte,
        // which has the top bits 10. For the two-byte character here, 0xC3 passes and 0xA9 would
        // mean a split.
        EXPECT_NE(0x80, static_cast<unsigned char>(text[cut]) & 0xC0);
    }
}

TEST_F(ErrorLogTest, MessagesInTheLogsLanguage)
{
    CZVLocale german;
    ASSERT_TRUE(german.SetFromLocaleName("de-AT"));
    CErrorLogToMessageList log(german);
    // The ids of the month names are consecutive, so adding 2 to the first gives March.
    log.LogInformation(g_LibModule, ZVLIB_MSG_MONTH_ABBREVIATION_FIRST + 2);
    log.LogInformation(g_LibModule, ZVLIB_MSG_MONTH_NAME_FIRST + 2);
    log.LogInformation(g_LibModule, ZVLIB_MSG_AM);
    std::vector<Line> const lines = Lines(log);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("M\xC3\xA4r", lines[0].text);
    EXPECT_EQ("Marz", lines[1].text);
    EXPECT_EQ("AM", lines[2].text);

    CErrorLogToMessageList english;
    english.LogInformation(g_LibModule, ZVLIB_MSG_MONTH_ABBREVIATION_FIRST + 2);
    EXPECT_EQ("Mar", Lines(english)[0].text);
    // The error locale is read through the class and not from a log, and it is still US English
    // after a log in German was used.
    EXPECT_EQ(1033, CErrorLog::GetErrorLocale().GetLanguageId());
    EXPECT_EQ("en-US", CErrorLog::GetErrorLocale().GetLocaleName());
}

TEST(ErrorLog, PropagatesMessagesAndCounts)
{
    COutputLogToRawList raw;
    raw.Print("info");
    raw.PrintWarning("careful");
    raw.PrintError(7, "broken");

    CErrorLogToMessageList log;
    // The raw list is filled without an error log, so the counts here come from the types of its
    // entries. The plain "info" line adds to neither.
    log.PropagateErrorsFromOutputLog(raw);
    EXPECT_EQ(1u, log.GetErrorCount());
    EXPECT_EQ(1u, log.GetWarningCount());
    EXPECT_TRUE(log.GetOutputLogToRawList() == raw);

    CErrorLogToNull other;
    other.LogError(g_LibModule, 101, "a", "b");
    other.LogWarning(g_LibModule, 101, "a", "b");
    other.LogWarning(g_LibModule, 101, "a", "b");
    // The counts are added to those already present: 1 + 1 errors and 1 + 2 warnings. The other
    // log keeps no text that could be passed on.
    log.PropagateErrorAndWarningCount(other);
    EXPECT_EQ(2u, log.GetErrorCount());
    EXPECT_EQ(3u, log.GetWarningCount());
}

TEST(ErrorLog, WritesIntoAGivenOutputLog)
{
    COutputLogToString text;
    // The log works on the caller's object through a pointer, so the text is declared first and
    // outlives it.
    CErrorLog log(&text);
    log.LogError(g_TestModule, 1, "one");
    log.LogWarning(g_TestModule, 1, "two");
    EXPECT_EQ("Plain one.\nPlain two.\n", text.GetOutputLog());
    EXPECT_EQ(&text, log.GetOutputLog());

    CErrorLog copy(log);
    EXPECT_EQ(1u, copy.GetErrorCount());
    EXPECT_EQ(1u, copy.GetWarningCount());
    // A copy takes over the counts but goes on writing to the same output log, unlike the list and
    // string versions tested below.
    EXPECT_EQ(&text, copy.GetOutputLog());
}

TEST(ErrorLogToMessageList, CopyCollectsIntoItsOwnList)
{
    CErrorLogToMessageList original;
    original.LogError(g_TestModule, 1, "first");
    CErrorLogToMessageList copy(original);
    copy.LogError(g_TestModule, 1, "second");

    EXPECT_EQ(1u, original.GetErrorCount());
    EXPECT_EQ(1u, original.GetOutputLogToRawList().GetLogEntries().size());
    EXPECT_EQ(2u, copy.GetErrorCount());
    ASSERT_EQ(2u, copy.GetOutputLogToRawList().GetLogEntries().size());
    // The copied entry stays in front of the one added later.
    EXPECT_EQ("Plain first.", copy.GetFirstMessage()->m_Text);

    copy.Clear();
    EXPECT_EQ(nullptr, copy.GetFirstMessage());
    EXPECT_EQ(0u, copy.GetErrorCount());
    EXPECT_EQ(0u, copy.GetWarningCount());
}

TEST(ErrorLogToString, CopyKeepsTextAndCounts)
{
    CErrorLogToString original;
    original.LogError(g_TestModule, 1, "first");
    original.LogWarning(g_TestModule, 1, "second");
    CErrorLogToString copy(original);
    EXPECT_EQ("Plain first.\nPlain second.\n", copy.GetErrorLog());
    EXPECT_EQ(1u, copy.GetErrorCount());
    EXPECT_EQ(1u, copy.GetWarningCount());

    copy.LogError(g_TestModule, 1, "third");
    EXPECT_EQ("Plain first.\nPlain second.\n", original.GetErrorLog());
    EXPECT_EQ(1u, original.GetErrorCount());

    // Clears the counts together with the text, so the two cannot disagree afterwards.
    copy.ClearErrorLog();
    EXPECT_EQ("", copy.GetErrorLog());
    EXPECT_EQ(0u, copy.GetErrorCount());
    EXPECT_EQ(0u, copy.GetWarningCount());
}

TEST(ErrorLogToNull, CountsAndCopiesFresh)
{
    CErrorLogToNull log;
    log.LogError(g_TestModule, 1, "x");
    log.LogWarning(g_TestModule, 1, "x");
    EXPECT_EQ(1u, log.GetErrorCount());
    EXPECT_EQ(1u, log.GetWarningCount());
    // Unlike the other logs, a copy of this one starts from zero, and afterwards each counts for
    // itself.
    CErrorLogToNull copy(log);
    EXPECT_EQ(0u, copy.GetErrorCount());
    EXPECT_EQ(0u, copy.GetWarningCount());
    copy.LogError(g_TestModule, 1, "x");
    EXPECT_EQ(1u, copy.GetErrorCount());
    EXPECT_EQ(1u, log.GetErrorCount());
}

TEST(UtilityModule, TablesAreSortedForLookUp)
{
    // Look-ups are a binary search: an entry added out of order is not found.
    CZVModule::ResourceData const* data = g_LibModule.GetResourceData();
    ASSERT_NE(nullptr, data);
    for (int32_t l = 0; l < data->m_LanguageCount; ++l) {
        CZVModule::ResourceLanguage const& language = data->m_pLanguages[l];
        // Starts at 1 because each entry is compared with the one before it. The comparison is
        // strict, so a duplicate id fails as well.
        for (uint32_t i = 1; i < language.m_StringCount; ++i)
            EXPECT_LT(language.m_pStrings[i - 1].m_Id, language.m_pStrings[i].m_Id)
                << "language " << language.m_LanguageId << " entry " << i;
    }
    // The function must return the same object as the global, not a second module.
    EXPECT_EQ(&g_LibModule, &GetUtilityModule());
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
