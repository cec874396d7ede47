/*
 * Pins down the exact text, type and code that the output logs produce. Most tests write through
 * the formatting calls into a COutputLogToRawList, which keeps each message as an entry, and
 * compare the entries with literal expectations; the later ones cover the logs that collect a
 * string, write to a text output or discard everything. The expected strings fix cut lengths and
 * column positions to the byte, so a change of a limit or of the padding shows up here. Each test
 * builds its own logs, so the order of the tests does not matter.
 */
#include "OutputLog.h"
#include "RecordingTextOutput.h"
#include "ZVTestLogText.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using ZVTestLog::Texts;

namespace {

using Entry = COutputLogToRawList::LogEntry;

// PrefixedPrintErrorVA takes a va_list, so a test needs this variadic wrapper to call it with
// plain arguments. n is the number of prefix bytes to use, not necessarily the length of the
// string.
void PrefixedError(COutputLog& log, char const* prefix, unsigned n, char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    log.PrefixedPrintErrorVA(prefix, n, fmt, args);
    va_end(args);
}

void PrefixedWarning(COutputLog& log, char const* prefix, unsigned n, char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    log.PrefixedPrintWarningVA(prefix, n, fmt, args);
    va_end(args);
}

// A message holds at most 255 characters. 255 pass unchanged, while 256 become the first 252 plus
// three dots, which is 255 again.
TEST(COutputLogTest, LongMessagesAreCutWithEllipsis)
{
    struct Case {
        size_t length;
        bool cut;
    } const cases[] = {{254, false}, {255, false}, {256, true}, {300, true}};
    for (auto const& c : cases) {
        std::string text(c.length, 'x');
        // A running alphabet instead of one repeated letter, so that text taken from a wrong
        // position would not compare equal.
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = char('a' + i % 26);
        COutputLogToRawList log;
        log.Print("%s", text.c_str());
        // An assertion that ends the test, because GetFirstEntry returns null for an empty log and
        // the next line dereferences it.
        ASSERT_EQ(log.GetLogEntries().size(), 1u);
        std::string const& got = log.GetFirstEntry()->m_Text;
        if (c.cut)
            EXPECT_EQ(got, text.substr(0, 252) + "...") << c.length;
        else
            EXPECT_EQ(got, text) << c.length;
    }
}

TEST(COutputLogTest, TypesAndCodes)
{
    COutputLogToRawList log;
    log.Print("i%d", 1);
    log.PrintWarning("w");
    log.PrintError("e");
    log.PrintError(42, "c%s", "ode");
    // PrintString has to keep all 1000 bytes in one entry; the 255 character limit of Print does
    // not apply to it.
    std::string const big(1000, 'b');
    log.PrintString(big);

    std::vector<Entry> const expected = {
        {COutputLog::LogTypeInformation, 0, "i1"}, {COutputLog::LogTypeWarning, 0, "w"},
        {COutputLog::LogTypeError, 0, "e"},        {COutputLog::LogTypeError, 42, "code"},
        {COutputLog::LogTypeInformation, 0, big},
    };
    // The loop below advances both lists together, so unequal sizes must stop the test before the
    // iterator runs past the end.
    ASSERT_EQ(log.GetLogEntries().size(), expected.size());
    auto it = log.GetLogEntries().begin();
    for (Entry const& e : expected) {
        EXPECT_EQ(it->m_Type, e.m_Type) << e.m_Text;
        EXPECT_EQ(it->m_Code, e.m_Code) << e.m_Text;
        EXPECT_EQ(it->m_Text, e.m_Text);
        ++it;
    }
}

// 0xD800 is a surrogate and no character of its own, so the %lc conversion fails. The whole
// message must then be dropped, including the "a" that was formatted before it, on all three ways
// into the log.
TEST(COutputLogTest, EncodingErrorLogsNothing)
{
    COutputLogToRawList log;
    log.Print("a%lcb", wint_t(0xD800));
    PrefixedError(log, "P", 1, "a%lcb", wint_t(0xD800));
    log.InsertMessageAtFront("a%lcb", wint_t(0xD800));
    EXPECT_TRUE(log.GetLogEntries().empty());
}

TEST(COutputLogTest, PrefixedMessages)
{
    COutputLogToRawList log;
    PrefixedError(log, "TCP", 3, "%s", "x");
    ASSERT_NE(log.GetFirstEntry(), nullptr);
    EXPECT_EQ(log.GetFirstEntry()->m_Text, "TCP: x");
    EXPECT_EQ(log.GetFirstEntry()->m_Type, COutputLog::LogTypeError);
    EXPECT_EQ(log.GetFirstEntry()->m_Code, 0);

    std::string const longText(400, 't');
    std::string const longPrefix(300, 'p');
    // With a prefix, the line including ": " is held to 255: 206 + 2 + 44 + 3 for the long prefix,
    // and 1 + 2 + 249 + 3 for the short one. Without a prefix the separator is left out too, and
    // the text stops at 250 + 3 = 253.
    struct Case {
        char const* name;
        std::string prefix;
        unsigned prefixLength;
        std::string expected;
    } const cases[] = {
        {"only the given prefix length", "TCPX", 3, "TCP: x"},
        {"no prefix: the text alone, 253 bytes at most", "", 0, longText.substr(0, 250) + "..."},
        {"long prefix cut to 206", longPrefix, 300, longPrefix.substr(0, 206) + ": " + longText.substr(0, 44) + "..."},
        {"short prefix, long text", "P", 1, "P: " + longText.substr(0, 249) + "..."},
    };
    for (auto const& c : cases) {
        COutputLogToRawList one;
        // Tells from the expected result which text to log: "TCP: x" has 6 characters and gets the
        // short text, the other cases expect a cut line and get the 400 character one.
        bool const longCase = c.expected.size() > 10;
        PrefixedWarning(one, c.prefix.c_str(), c.prefixLength, "%s", longCase ? longText.c_str() : "x");
        ASSERT_EQ(one.GetLogEntries().size(), 1u) << c.name;
        EXPECT_EQ(one.GetFirstEntry()->m_Text, c.expected) << c.name;
        EXPECT_EQ(one.GetFirstEntry()->m_Type, COutputLog::LogTypeWarning) << c.name;
    }
}

// Up to 16 bytes share the line with the title; more put the title on its own line and follow with
// rows of 16, each led by its offset in hex. The character column starts 49 places after the first
// hex digit, so three bytes (8 places) need 41 blanks and nine bytes (27 places) need 22.
TEST(COutputLogTest, PrintDataDumpsHex)
{
    uint8_t data[20];
    for (unsigned i = 0; i < 20; ++i)
        data[i] = uint8_t(0x41 + i);
    // A zero byte inside the data must show as "." and must not end the dump.
    data[1] = 0x00;

    struct Case {
        char const* name;
        unsigned n;
        std::vector<std::string> expected;
    } const cases[] = {
        {"three bytes", 3, {"Rx  3 bytes: 41 00 43" + std::string(41, ' ') + "A.C"}},
        {"nine bytes: a blank before the ninth",
         9,
         {"Rx  9 bytes: 41 00 43 44 45 46 47 48  49" + std::string(22, ' ') + "A.CDEFGHI"}},
        {"sixteen bytes on one line",
         16,
         {"Rx 16 bytes: 41 00 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50 A.CDEFGHIJKLMNOP"}},
        {"twenty bytes: heading and two lines",
         20,
         {"Rx 20 bytes", "0000  41 00 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50 A.CDEFGHIJKLMNOP",
          "0010  51 52 53 54" + std::string(38, ' ') + "QRST"}},
    };
    for (auto const& c : cases) {
        COutputLogToRawList log;
        log.PrintData("Rx", c.n, data);
        EXPECT_EQ(Texts(log), c.expected) << c.name;
        for (Entry const& e : log.GetLogEntries())
            EXPECT_EQ(e.m_Type, COutputLog::LogTypeInformation);
    }
}

// A title that fills the line leaves no room for the count or the bytes: one entry with 159
// characters of the title is all that remains.
TEST(COutputLogTest, PrintDataNeverOverrunsItsLine)
{
    std::string const title(300, 'T');
    uint8_t const data[2] = {1, 2};
    COutputLogToRawList log;
    log.PrintData(title.c_str(), 2, data);
    ASSERT_EQ(log.GetLogEntries().size(), 1u);
    EXPECT_EQ(log.GetFirstEntry()->m_Text, std::string(159, 'T'));
}

// Tabs show as "." and are filled with blanks up to the next multiple of four columns, so "ab\tc"
// becomes "ab. c". A line wider than 250 columns is split into pieces that share its number and
// are told apart by letters.
TEST(COutputLogTest, PrintMultilineString)
{
    std::string const longLine(600, 'z');
    struct Case {
        char const* name;
        char const* heading;
        std::string text;
        unsigned length; // 0: the whole text
        std::vector<std::string> expected;
    } const cases[] = {
        {"numbered lines with a tab and CR LF",
         "Heading",
         "first\r\n\tsecond\nab\tc",
         0,
         {"Heading", "  1:first", "  2:.   second", "  3:ab. c"}},
        {"no final part after a last LF", nullptr, "a\n", 0, {"  1:a"}},
        {"empty lines keep their numbers", nullptr, "\n\nx", 0, {"  1:", "  2:", "  3:x"}},
        {"only separators within the length count", nullptr, "a\nb\nc", 3, {"  1:a", "  2:b"}},
        {"long line in lettered chunks",
         nullptr,
         longLine,
         0,
         {"  1a:" + std::string(250, 'z'), "  1b:" + std::string(250, 'z'), "  1c:" + std::string(100, 'z')}},
        {"250 columns fit one message", nullptr, std::string(250, 'y'), 0, {"  1:" + std::string(250, 'y')}},
        {"tabs count as expanded columns",
         nullptr,
         std::string(63, '\t') + "abc",
         0,
         {"  1a:" + [] {
              // 63 tabs make 252 columns. The first piece takes 62 whole tabs (248) and two
              // columns of the last one; its other two blanks open piece 1b before "abc".
              std::string s;
              for (int i = 0; i < 62; ++i)
                  s += ".   ";
              return s + ". ";
          }(),
          "  1b:  abc"}},
    };
    for (auto const& c : cases) {
        COutputLogToRawList log;
        unsigned const length = c.length ? c.length : unsigned(c.text.size());
        log.PrintMultilineString(c.heading, c.text.c_str(), length);
        EXPECT_EQ(Texts(log), c.expected) << c.name;
    }
}

// The inserted message must come before the older error in each form of output, while the error
// keeps its code and type when forwarded.
TEST(COutputLogToRawListTest, InsertAtFrontThenForward)
{
    COutputLogToRawList log;
    log.PrintError(7, "A");
    log.InsertMessageAtFront("B%d", 2);

    COutputLogToRawList forwarded;
    log.ForwardOutputLog(static_cast<COutputLog*>(&forwarded));
    EXPECT_EQ(Texts(forwarded), (std::vector<std::string>{"B2", "A"}));
    EXPECT_TRUE(forwarded == log);
    EXPECT_EQ(forwarded.GetLogEntries().back().m_Code, 7);
    EXPECT_EQ(forwarded.GetLogEntries().back().m_Type, COutputLog::LogTypeError);
    EXPECT_EQ(forwarded.GetLogEntries().front().m_Type, COutputLog::LogTypeInformation);

    RecordingTextOutput text;
    log.ForwardOutputLog(&text);
    EXPECT_EQ(text.m_Text, "B2\r\nA\r\n");

    // GetConsolidatedOutputLogText replaces what the string held, so "old" disappears;
    // AppendLogToString adds to it.
    std::string all = "old";
    log.GetConsolidatedOutputLogText(all);
    EXPECT_EQ(all, "B2\nA\n");
    log.AppendLogToString(all);
    EXPECT_EQ(all, "B2\nA\nB2\nA\n");

    // Forwarding to a null log must be harmless. The cast gives the null pointer the type of a
    // log.
    log.ForwardOutputLog(static_cast<COutputLog*>(nullptr));
    log.Clear();
    EXPECT_EQ(log.GetFirstEntry(), nullptr);
}

// The front insertion cuts like Print does: 252 characters and three dots.
TEST(COutputLogToRawListTest, InsertAtFrontCutsLongText)
{
    std::string const text(300, 'q');
    COutputLogToRawList log;
    log.InsertMessageAtFront("%s", text.c_str());
    EXPECT_EQ(log.GetFirstEntry()->m_Text, std::string(252, 'q') + "...");
}

TEST(COutputLogToRawListTest, Equality)
{
    // Both logs start with the same entry, so a difference lies in the second one and a comparison
    // of first entries alone would miss it.
    auto make = [](COutputLog::LogType type, int code, char const* text) {
        COutputLogToRawList log;
        log.AppendMessage(COutputLog::LogTypeInformation, 0, "same", 4);
        log.AppendMessage(type, code, text, unsigned(strlen(text)));
        return log;
    };
    COutputLogToRawList const base = make(COutputLog::LogTypeError, 1, "t");
    struct Case {
        char const* name;
        COutputLogToRawList other;
        bool equal;
    } const cases[] = {
        {"same", make(COutputLog::LogTypeError, 1, "t"), true},
        {"type differs", make(COutputLog::LogTypeWarning, 1, "t"), false},
        {"code differs", make(COutputLog::LogTypeError, 2, "t"), false},
        {"text differs", make(COutputLog::LogTypeError, 1, "u"), false},
        {"fewer entries", COutputLogToRawList(), false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(base == c.other, c.equal) << c.name;
        EXPECT_EQ(base != c.other, !c.equal) << c.name;
    }

    COutputLogToRawList copy(base);
    EXPECT_TRUE(copy == base);
    COutputLogToRawList assigned;
    assigned = base;
    EXPECT_TRUE(assigned == base);
}

// An empty log leaves the caller's string as it was. Once there are messages, the first line comes
// back without its line feed.
TEST(COutputLogToStringTest, CollectsTextsAndFirstLine)
{
    COutputLogToString log;
    std::string first = "untouched";
    log.GetFirstLine(first);
    EXPECT_EQ(first, "untouched");

    log.AppendMessage(COutputLog::LogTypeError, 5, "abcdef", 3); // text not terminated at length
    log.PrintWarning("second");
    EXPECT_EQ(log.GetOutputLog(), "abc\nsecond\n");
    log.GetFirstLine(first);
    EXPECT_EQ(first, "abc");

    COutputLogToString copy(log);
    EXPECT_EQ(copy.GetOutputLog(), log.GetOutputLog());
    log.Clear();
    EXPECT_EQ(log.GetOutputLog(), "");
}

// The indent set on the output puts a tab before each line. Clear must not take back text that has
// already been written.
TEST(COutputLogToTextOutputTest, WritesEachMessageAsALine)
{
    RecordingTextOutput out;
    out.AdjustIndent(1);
    COutputLogToTextOutput log(out);
    log.AppendMessage(COutputLog::LogTypeError, 1, "abcdef", 3);
    log.Print("%d%%", 50);
    log.Clear();
    EXPECT_EQ(out.m_Text, "\tabc\r\n\t50%\r\n");
}

// Nothing can be read back from this log, so the test only shows that the calls return normally.
TEST(COutputLogNullTest, DiscardsEverything)
{
    COutputLogNull log;
    log.Print("%s", "x");
    log.PrintData("t", 3, reinterpret_cast<uint8_t const*>("abc"));
    log.Clear();
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
