#include "SqlMatchPattern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The matcher's semantics written as plain recursive backtracking: the
// definition the iterative matcher must agree with on small inputs.
bool ReferenceMatch(char const* t, char const* p, char escape)
{
    if (*p == 0)
        return *t == 0;
    if (*p == escape) {
        if (p[1] == 0)
            return *t == 0;
        return *t != 0 && *t == p[1] && ReferenceMatch(t + 1, p + 2, escape);
    }
    if (*p == '_')
        return *t != 0 && ReferenceMatch(t + 1, p + 1, escape);
    if (*p == '%') {
        for (;;) {
            if (ReferenceMatch(t, p + 1, escape))
                return true;
            if (*t == 0)
                return false;
            ++t;
        }
    }
    return *t != 0 && *t == *p && ReferenceMatch(t + 1, p + 1, escape);
}

std::string RandomString(std::mt19937& random, char const* alphabet, size_t maxLength)
{
    size_t const alphabetSize = std::char_traits<char>::length(alphabet);
    size_t const length = random() % (maxLength + 1);
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s += alphabet[random() % alphabetSize];
    return s;
}

} // namespace

TEST(SqlMatchPattern, Examples)
{
    struct Case {
        char const* m_pText;
        char const* m_pPattern;
        bool m_bMatch;
    };
    Case const cases[] = {
        {"abc", "a%", true},
        {"abc", "a_", false},
        {"a%c", "a\\%c", true},
        {"abc", "a\\%c", false},
        {"", "%", true},
        {"x", "", false},
        {"", "", true},
        {"abc", "ABC", false},
        {"ab", "ab\\", true},       // an escape as the last byte ends the pattern
        {"a_c", "a\\_c", true},
        {"abc", "%%c", true},
        {"abc", "_%_", true},
        {"a", "_%_", false},
        {"\xC3\xA4", "_", false},   // "_" is one byte, not one character
        {"\xC3\xA4", "__", true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(SqlMatchPattern::WildcardMatch(c.m_pText, c.m_pPattern), c.m_bMatch)
            << c.m_pText << " LIKE " << c.m_pPattern;

    // An escape byte that is itself a wildcard loses its wildcard meaning.
    EXPECT_TRUE(SqlMatchPattern::WildcardMatch("a%", "a%%", '%'));
    EXPECT_FALSE(SqlMatchPattern::WildcardMatch("ab", "a%%", '%'));
    EXPECT_TRUE(SqlMatchPattern::WildcardMatch("a_", "a__", '_'));
}

TEST(SqlMatchPattern, AgreesWithBacktrackingDefinition)
{
    std::mt19937 random(1234);
    for (int i = 0; i < 20000; ++i) {
        std::string const text = RandomString(random, "ab\\%_", 8);
        std::string const pattern = RandomString(random, "ab%_\\", 8);
        ASSERT_EQ(SqlMatchPattern::WildcardMatch(text.c_str(), pattern.c_str()),
                  ReferenceMatch(text.c_str(), pattern.c_str(), '\\'))
            << "'" << text << "' LIKE '" << pattern << "'";
    }
}

// A pattern that makes backtracking take exponential time must not hold a
// worker: fifty "%a" groups and a "b" that never comes.
TEST(SqlMatchPattern, ManyPercentGroupsFinish)
{
    std::string pattern;
    for (int i = 0; i < 50; ++i)
        pattern += "%a";
    pattern += "b";
    std::string const text(10000, 'a');
    EXPECT_FALSE(SqlMatchPattern::WildcardMatch(text.c_str(), pattern.c_str()));
    EXPECT_TRUE(SqlMatchPattern::WildcardMatch((text + "b").c_str(), pattern.c_str()));
}

// SQLite's LIKE with case-sensitive matching and "\" as escape is the
// oracle for ASCII text. Differences by design: SQLite's "_" matches one
// UTF-8 character where ours matches one byte (not exercised: ASCII only),
// and SQLite never matches a pattern ending in a lone escape (not
// generated).
TEST(SqlMatchPattern, AgreesWithSqlite)
{
    char sqlPath[] = "/tmp/zv_like_XXXXXX";
    int const fd = mkstemp(sqlPath);
    ASSERT_GE(fd, 0);
    FILE* sql = fdopen(fd, "w");
    ASSERT_NE(sql, nullptr);
    std::fprintf(sql, "PRAGMA case_sensitive_like=ON;\n");

    struct Pair {
        std::string m_Text;
        std::string m_Pattern;
    };
    std::vector<Pair> pairs;
    std::mt19937 random(4321);
    for (int i = 0; i < 3000; ++i) {
        Pair pair{RandomString(random, "abA%_\\", 7), RandomString(random, "abA%_\\", 7)};
        // No lone escape at the end (SQLite never matches one).
        size_t backslashes = 0;
        for (size_t k = pair.m_Pattern.size(); k > 0 && pair.m_Pattern[k - 1] == '\\'; --k)
            ++backslashes;
        if (backslashes % 2 == 1)
            pair.m_Pattern.pop_back();
        std::fprintf(sql, "SELECT '%s' LIKE '%s' ESCAPE '\\';\n", pair.m_Text.c_str(), pair.m_Pattern.c_str());
        pairs.push_back(std::move(pair));
    }
    std::fclose(sql);

    std::string const command = std::string("timeout 60 sqlite3 -batch :memory: < ") + sqlPath;
    FILE* results = popen(command.c_str(), "r");
    ASSERT_NE(results, nullptr) << "sqlite3 could not be started";
    std::vector<int> answers;
    char line[64];
    while (std::fgets(line, sizeof line, results) != nullptr)
        answers.push_back(std::atoi(line));
    int const status = pclose(results);
    unlink(sqlPath);
    ASSERT_EQ(status, 0) << "sqlite3 failed (is it installed?)";
    ASSERT_EQ(answers.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(SqlMatchPattern::WildcardMatch(pairs[i].m_Text.c_str(), pairs[i].m_Pattern.c_str()),
                  answers[i] == 1)
            << "'" << pairs[i].m_Text << "' LIKE '" << pairs[i].m_Pattern << "'";
    }
}

}  // namespace ZV_TEST_FILE_ID
