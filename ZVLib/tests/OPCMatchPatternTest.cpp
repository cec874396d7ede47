/*
 * Checks OPCMatchPattern, whose result is 2 for a match, 1 for no match and 0 for a malformed set.
 * A table fixes the expected result of single cases, including case folding and UTF-8 text.
 * ReferenceMatch then serves as a second, simpler implementation that must agree on a large number
 * of generated short inputs. The last test uses inputs far too long for it and relies on known
 * answers instead.
 */
#include "OPCMatchPattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The match as the pattern syntax defines it, by plain recursion over ASCII
// text: exponential on patterns with many stars, so only for short inputs.
int ReferenceMatch(char const* t, char const* p)
{
    for (;;) {
        char const c = *p;
        if (c == 0)
            return *t != 0 ? 1 : 2;
        ++p;
        if (c == '*') {
            // Tries the rest of the pattern at each position of the text; a 0 or 1 from one
            // position just moves on to the next. If none matches, the result is that of the empty
            // rest of the text. For "xa" and "*[abc" both positions give 0, but the empty rest
            // gives 1, so the result is 1.
            for (char const* s = t; *s != 0; ++s)
                if (ReferenceMatch(s, p) == 2)
                    return 2;
            return ReferenceMatch(t + std::strlen(t), p);
        }
        char const x = *t;
        // Tested before a set is parsed, so an unclosed set met at the end of the text gives 1 and
        // not 0, as for "" and "[abc".
        if (x == 0)
            return 1;
        ++t;
        if (c == '?')
            continue;
        if (c == '#') {
            if (x < '0' || x > '9')
                return 1;
            continue;
        }
        if (c == '[') {
            if (*p == 0)
                return 0;
            bool negate = false;
            if (*p == '!') {
                negate = true;
                ++p;
            }
            bool hit = false;
            bool havePrevious = false;
            char previous = 0;
            // Reads on to the closing bracket even after a hit, both to place p behind the set and
            // to report a set that never ends: "a" against "[abc" gives 0. A bracket right at the
            // start closes an empty set, which matches nothing, or any character when negated.
            for (;;) {
                char const s = *p;
                if (s == 0)
                    return 0;
                ++p;
                if (s == ']')
                    break;
                // A dash makes a range only after an earlier member, so in "[-a]" it stands for
                // itself.
                if (s == '-' && havePrevious) {
                    // Whatever follows the dash is the range end, even a closing bracket, so
                    // "[a-]" is still unclosed and gives 0.
                    char const last = *p;
                    if (last == 0)
                        return 0;
                    ++p;
                    if (x >= previous && x <= last)
                        hit = true;
                    // The end of a range can start the next one: "[a-c-e]" covers a to c and then
                    // c to e, so it contains e.
                    previous = last;
                    continue;
                }
                if (s == x)
                    hit = true;
                previous = s;
                havePrevious = true;
            }
            // Fails when a plain set has no hit or a negated set has one.
            if (hit == negate)
                return 1;
            continue;
        }
        if (c != x)
            return 1;
    }
}

} // namespace

TEST(OPCMatchPattern, Patterns)
{
    struct Case {
        char const* text;
        char const* pattern;
        bool caseSensitive;
        int expected;
    };
    Case const cases[] = {
        {"abcz", "ab*z", true, 2},
        {"abz", "ab*z", true, 2},
        {"abzx", "ab*z", true, 1},
        {"abc", "a?c", true, 2},
        {"ac", "a?c", true, 1},
        {"A5B", "A#B", true, 2},
        {"AxB", "A#B", true, 1},
        {"bx", "[a-c]x", true, 2},
        {"dx", "[a-c]x", true, 1},
        {"dx", "[!a-c]x", true, 2},
        {"bx", "[!a-c]x", true, 1},
        {"q", "[xyzq]", true, 2},
        {"-", "[-a]", true, 2},
        {"e", "[a-c-e]", true, 2},
        {"abc", "ABC", true, 1},
        {"abc", "ABC", false, 2},
        {"b", "[A-C]", false, 2},
        {"a", "[abc", true, 0},
        {"", "[abc", true, 1},
        {"x", "x[abc", true, 1},
        {"xa", "*[abc", true, 1}, // after a star a malformed set only fails
        {"a", "[", true, 0},
        {"a", "[!", true, 0},
        {"a", "[a-", true, 0},
        {"", "", true, 2},
        {"a", "", true, 1},
        {"", "*", true, 2},
        {"", "**?", true, 1},
        {"anything", "*", true, 2},
        {"Plant.Pump1.Speed", "Plant.*.Speed", true, 2},
        {"Plant.Pump1.Speed", "Plant.Pump#.*", true, 2},
        {"Plant.Pump1.Speed", "*Pump?", true, 1},
        {"mississippi", "*iss*ppi", true, 2},
        {"mississippi", "*iss*ipi", true, 1},
        {"\xC3\xA4" "b", "?b", true, 2},                       // one code point, two bytes
        {"\xC3\xA4", "\xC3\x84", false, 2},                   // a-umlaut, either case
        {"\xE2\x82\xAC", "[\xE2\x82\xAC\xC3\xA4]", true, 2}, // a set of non-ASCII characters
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
        // Covers the overload that takes the pattern as a string; the next line covers the one
        // that takes a pointer.
        EXPECT_EQ(OPCMatchPattern(std::string(c.text), std::string(c.pattern), c.caseSensitive), c.expected);
        EXPECT_EQ(OPCMatchPattern(std::string(c.text), c.pattern, c.caseSensitive), c.expected);
    }
    // A null pattern counts as an empty one, which matches empty text.
    EXPECT_EQ(OPCMatchPattern("", static_cast<char const*>(nullptr), true), 2);
}

TEST(OPCMatchPattern, AgreesWithTheRecursiveDefinition)
{
    // Every pattern of up to four elements over a small alphabet against every
    // short text, then random longer ones.
    char const patternAlphabet[] = "ab*?#[]!-";
    char const textAlphabet[] = "ab1";
    std::vector<std::string> patterns = {""};
    // Each round extends the strings of the previous length, found between begin and end, by one
    // character. The end is fixed before the loop because push_back grows the vector. Nine
    // characters give 1 + 9 + 81 + 729 + 6561 = 7381 patterns; the same scheme below gives 121
    // texts.
    for (std::size_t begin = 0, length = 1; length <= 4; ++length) {
        std::size_t const end = patterns.size();
        for (std::size_t i = begin; i < end; ++i)
            for (char ch : std::string(patternAlphabet))
                patterns.push_back(patterns[i] + ch);
        begin = end;
    }
    std::vector<std::string> texts = {""};
    for (std::size_t begin = 0, length = 1; length <= 4; ++length) {
        std::size_t const end = texts.size();
        for (std::size_t i = begin; i < end; ++i)
            for (char ch : std::string(textAlphabet))
                texts.push_back(texts[i] + ch);
        begin = end;
    }
    for (auto const& pattern : patterns)
        for (auto const& text : texts)
            ASSERT_EQ(OPCMatchPattern(text, pattern, true), ReferenceMatch(text.c_str(), pattern.c_str()))
                << text << " ~ " << pattern;

    // The fixed seed yields the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int i = 0; i < 20000; ++i) {
        std::string pattern;
        std::string text;
        // Patterns have 5 to 10 characters, texts 0 to 8, short enough for the recursive
        // reference.
        int const patternLength = 5 + static_cast<int>(random() % 6);
        int const textLength = static_cast<int>(random() % 9);
        // The array size includes the terminating zero, hence the minus one.
        for (int k = 0; k < patternLength; ++k)
            pattern += patternAlphabet[random() % (sizeof patternAlphabet - 1)];
        for (int k = 0; k < textLength; ++k)
            text += textAlphabet[random() % (sizeof textAlphabet - 1)];
        ASSERT_EQ(OPCMatchPattern(text, pattern, true), ReferenceMatch(text.c_str(), pattern.c_str()))
            << text << " ~ " << pattern;
    }
}

TEST(OPCMatchPattern, ManyStarsDoNotBacktrackExponentially)
{
    // Trying every split for every star would take on the order of
    // C(10000, 40) steps here; the match must answer at once.
    std::string const text(10000, 'a');
    // Forty pairs of star and a, which need at least 40 letters a. With "*b" added the match must
    // fail, as the text has no b.
    std::string pattern;
    for (int i = 0; i < 40; ++i)
        pattern += "*a";
    // Backtracking would not end within the test's time limit.
    EXPECT_EQ(OPCMatchPattern(text, pattern + "*b", true), 1);
    EXPECT_EQ(OPCMatchPattern(text, pattern + "*", true), 2);
    // The star has to take exactly 9800 characters to leave 200 letters a before the b. Without
    // the b, in the next line, no position can succeed.
    EXPECT_EQ(OPCMatchPattern(text + "b", "*" + std::string(200, 'a') + "b", true), 2);
    EXPECT_EQ(OPCMatchPattern(text, "*" + std::string(200, 'a') + "b", true), 1);
}

}  // namespace ZV_TEST_FILE_ID
