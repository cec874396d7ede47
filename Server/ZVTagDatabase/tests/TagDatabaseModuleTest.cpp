/*
 * Looks up texts in the module's message table by locale and id and compares them word for word,
 * then checks that an unused id is refused.
 */
#include "TagDatabaseModule.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {

// Messages from both ends and the middle of the table: a table out of order
// breaks the binary search for some of them.
TEST(TagDatabaseModule, FindsItsMessagesInEveryLocale)
{
    // The en-GB and de-DE rows expect English text as well, so a lookup must succeed for those
    // locales too. Placeholders such as %s come back unfilled.
    struct Case {
        char const* locale;
        unsigned id;
        char const* text;
    } const cases[] = {
        {"en-US", 170, "'%s' Events"},
        {"en-US", 851, "Tag '%s', not found."},
        {"en-US", 867, "Tag '%s', you do not have the access rights to make configuration changes."},
        {"en-US", 873, "Tag type '%s', metadata defines the %s size is %d bytes, but the tag expects %d bytes."},
        {"en-US", 922, "The database is not in the Run state."},
        {"en-US", 940, "ODBC is not supported on this operating system."},
        {"en-GB", 853, "Tag name '' is invalid (tag names cannot be blank)."},
        {"de-DE", 862, "Tag names cannot contain any control character in the range 0 - 31."},
    };
    for (Case const& c : cases) {
        CZVLocale locale;
        ASSERT_TRUE(locale.SetFromLocaleName(c.locale)) << c.locale;
        std::string text;
        EXPECT_TRUE(g_TagDatabaseModule.LoadResourceString(locale, c.id, text)) << c.id;
        EXPECT_EQ(text, c.text) << c.locale << " " << c.id;
    }
    CZVLocale locale;
    ASSERT_TRUE(locale.SetFromLocaleName("en-US"));
    std::string missing;
    // 872 lies between ids that exist, such as 867 and 873, so the search has to report a miss and
    // not settle for a neighbour.
    EXPECT_FALSE(g_TagDatabaseModule.LoadResourceString(locale, 872, missing));
}

} // namespace ZV_TEST_FILE_ID
