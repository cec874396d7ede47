/*
 * Checks how CZVLocale turns locale names into rows of its language table and picks one for the
 * user. The table tests come first, because the setters take their spelling and language id from
 * it. The later tests go through the name setter, the environment value parsers and
 * SetFromCurrentUser, which combines them. A setter that finds nothing returns false and keeps the
 * previous locale, so tests first set a known locale to tell a change from a leftover.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZVLocale.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// The look-up is a binary search: every row must sort strictly after the one
// before it (byte order) and be found by its own name.
TEST(CZVLocale, TableIsSortedAndEveryRowFindsItself)
{
    for (unsigned i = 0; i < CZVLocale::g_LanguagesLength; ++i) {
        CZVLocale::LanguageEntry const& row = CZVLocale::g_Languages[i];
        // The first row has no predecessor. Strictly less also rules out duplicate names, and a
        // name sorts before its longer forms, as "de" before "de-AT".
        if (i > 0) {
            EXPECT_LT(std::strcmp(CZVLocale::g_Languages[i - 1].m_pName, row.m_pName), 0) << row.m_pName;
        }
        // Compares addresses: the look-up must return the row in the table itself, not merely one
        // with an equal name.
        EXPECT_EQ(CZVLocale::GetLanguageIdFromISOName(row.m_pName, std::strlen(row.m_pName)), &row)
            << row.m_pName;
    }
}

TEST(CZVLocale, GetLanguageIdFromISOName)
{
    struct Case {
        char const* name;
        unsigned len;
        char const* row;   // null: not found
        int id;
    };
    // An underscore is taken as the table's hyphen, so "de_DE" finds "de-DE". The length decides
    // where the name ends: "de-AT" with length 2 is looked up as "de".
    Case const cases[] = {
        {"de", 2, "de", 1031},
        {"de_DE", 5, "de-DE", 1031},
        {"de-AT", 5, "de-AT", 3079},
        {"de-AT", 2, "de", 1031},           // only len characters count
        {"DE-de", 5, nullptr, 0},           // case-sensitive
        {"de-de", 5, nullptr, 0},
        {"de-ATX", 6, nullptr, 0},          // the row must end there
        {"d", 1, nullptr, 0},               // a longer row does not match
        {"af", 2, "af", 1078},              // first row
        {"zu-ZA", 5, "zu-ZA", 1077},        // last row
        {"en-029", 6, "en-029", 9225},
        {"hsb_DE", 6, "hsb-DE", 1070},
        {"zz", 2, nullptr, 0},
        {"", 0, nullptr, 0},
    };
    for (Case const& c : cases) {
        CZVLocale::LanguageEntry const* entry = CZVLocale::GetLanguageIdFromISOName(c.name, c.len);
        if (c.row == nullptr) {
            EXPECT_EQ(entry, nullptr) << c.name;
            // The checks below read through the pointer, so a row that expects null must stop
            // here.
            continue;
        }
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_STREQ(entry->m_pName, c.row);
        EXPECT_EQ(entry->m_LanguageId, c.id) << c.name;
    }
}

TEST(CZVLocale, SetFromLocaleNameTakesTableSpellingOrLeavesLocaleUnchanged)
{
    CZVLocale locale;
    // A new locale starts as en-US before anything is set.
    EXPECT_EQ(locale.GetLocaleName(), "en-US");
    EXPECT_EQ(locale.GetLanguageId(), 1033);

    EXPECT_TRUE(locale.SetFromLocaleName("de_AT"));
    EXPECT_EQ(locale.GetLocaleName(), "de-AT");
    EXPECT_EQ(locale.GetLanguageId(), 3079);

    // A wrong case is not corrected, and the failed call must leave both the name and the id at
    // de-AT, never one without the other.
    EXPECT_FALSE(locale.SetFromLocaleName("de_at"));
    EXPECT_EQ(locale.GetLocaleName(), "de-AT");
    EXPECT_EQ(locale.GetLanguageId(), 3079);

    CZVLocale copy(locale);
    EXPECT_EQ(copy.GetLocaleName(), "de-AT");
    EXPECT_EQ(copy.GetLanguageId(), 3079);
}

// Chinese depends on the region: zh-CN and zh-SG give 1, while plain zh gives 2 like zh-TW, zh-HK
// and zh-MO. Japanese gives 3, Korean 4 and other languages 0.
TEST(CZVLocale, GetCJKLanguage)
{
    struct Case {
        char const* name;
        int cjk;
    };
    Case const cases[] = {
        {"zh", 2},    {"zh-TW", 2}, {"zh-HK", 2}, {"zh-MO", 2}, {"zh-CN", 1},
        {"zh-SG", 1}, {"ja", 3},    {"ko-KR", 4}, {"en-US", 0}, {"de", 0},
    };
    for (Case const& c : cases) {
        CZVLocale locale;
        ASSERT_TRUE(locale.SetFromLocaleName(c.name)) << c.name;
        EXPECT_EQ(locale.GetCJKLanguage(), c.cjk) << c.name;
    }
}

TEST(CZVLocale, EnvironmentValues)
{
    struct Case {
        bool language;       // LANGUAGE form, else LANG form
        char const* value;
        bool found;
        char const* name;    // resulting name (unchanged "it" when not found)
    };
    // LANGUAGE is a colon-separated list whose first known name wins: "xx:fr_CA:de" skips xx and
    // takes fr-CA without reaching de. LANG is a single name, and its encoding after the dot is
    // dropped. "C" is no language, and null stands for an unset variable.
    Case const cases[] = {
        {true, "xx:fr_CA:de", true, "fr-CA"},
        {true, "de", true, "de"},
        {true, "xx:yy", false, "it"},
        {true, "", false, "it"},
        {true, nullptr, false, "it"},
        {false, "de_CH.UTF-8", true, "de-CH"},
        {false, "pt_BR", true, "pt-BR"},
        {false, "C", false, "it"},
        {false, "C.UTF-8", false, "it"},
        {false, nullptr, false, "it"},
    };
    for (Case const& c : cases) {
        CZVLocale locale;
        ASSERT_TRUE(locale.SetFromLocaleName("it"));
        bool found = c.language ? locale.SetFromEnvVarLANGUAGE(c.value) : locale.SetFromEnvVarLANG(c.value);
        // A null char pointer must not be streamed, hence the replacement text.
        EXPECT_EQ(found, c.found) << (c.value ? c.value : "(null)");
        EXPECT_EQ(locale.GetLocaleName(), c.name) << (c.value ? c.value : "(null)");
    }
}

// Each test runs in a process of its own, so changing the environment here
// does not reach other tests.
TEST(CZVLocale, SetFromCurrentUser)
{
    struct Case {
        char const* language;   // null: unset
        char const* lang;
        char const* name;
        int id;
    };
    // LANGUAGE goes before LANG, which is used when LANGUAGE is unset or holds no known name. If
    // neither helps, the result is en-US.
    Case const cases[] = {
        {"xx:fr_CA:de", "de_CH.UTF-8", "fr-CA", 3084},
        {"xx", "de_CH.UTF-8", "de-CH", 2055},
        {nullptr, "de_CH.UTF-8", "de-CH", 2055},
        {nullptr, "C", "en-US", 1033},
        {nullptr, nullptr, "en-US", 1033},
    };
    for (Case const& c : cases) {
        if (c.language)
            setenv("LANGUAGE", c.language, 1);
        else
            unsetenv("LANGUAGE");
        if (c.lang)
            setenv("LANG", c.lang, 1);
        else
            unsetenv("LANG");
        CZVLocale locale;
        // Starts from ja, so that en-US in the last two rows proves the call sets the fallback
        // itself and does not keep the old locale.
        ASSERT_TRUE(locale.SetFromLocaleName("ja"));
        locale.SetFromCurrentUser();
        EXPECT_EQ(locale.GetLocaleName(), c.name);
        EXPECT_EQ(locale.GetLanguageId(), c.id);
    }
}

TEST(CZVLocale, SetUtf8LocaleSelectsAUtf8CharacterType)
{
    // Copied into a string, since later setlocale calls may overwrite the text the returned
    // pointer leads to.
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    CZVLocale::SetUtf8Locale();
    std::string now = std::setlocale(LC_CTYPE, nullptr);
    // Put back before the check; the name under test is already saved in now.
    std::setlocale(LC_CTYPE, before.c_str());
    EXPECT_NE(now.find("UTF-8"), std::string::npos) << now;
}

}  // namespace ZV_TEST_FILE_ID
