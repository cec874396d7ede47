/*
 * Checks the two texts made from a numeric alarm state: the flag words, and the display text that
 * is written for a locale into the caller's buffer.
 */
#include "StringFromAlarmState.h"

#include "ZVLocale.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

TEST(StringFromAlarmState, FlagsAndDisplayTextPerState)
{
    // The lowest bit tells enabled from disabled and the higher bits pick the condition: 6 is 3 *
    // 2 + 0, so acknowledged and disabled. 8 and 0xFFFF fall outside 0 to 7 and get the fallback
    // texts.
    struct Case {
        unsigned short state;
        char const* flags;
        char const* display;
    };
    Case const cases[] = {
        {0, "Disabled Cleared", "Cleared (disabled)"},
        {1, "Enabled Cleared", "Cleared"},
        {2, "Disabled Active", "Active (disabled)"},
        {3, "Enabled Active", "Active"},
        {4, "Disabled NoAlarm", "Inactive (disabled)"},
        {5, "Enabled NoAlarm", "Inactive"},
        {6, "Disabled Ack", "Acknowledged (disabled)"},
        {7, "Enabled Ack", "Acknowledged"},
        {8, "Unknown", "** Invalid Alarm State **"},
        {0xFFFF, "Unknown", "** Invalid Alarm State **"},
    };
    CZVLocale const english;
    for (Case const& c : cases) {
        CStringFromAlarmState const text(c.state);
        EXPECT_STREQ(text.GetAsFlags(), c.flags) << c.state;
        char buffer[64];
        // The returned length does not count the terminating null.
        unsigned int const length = text.GetDisplayText(english, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.display) << c.state;
        EXPECT_EQ(length, std::string(c.display).size()) << c.state;
    }
}

TEST(StringFromAlarmState, DisplayTextIsCutToTheBuffer)
{
    CZVLocale const english;
    CStringFromAlarmState const active(3);
    // Filled with x so that a missing terminator would show. One of the 4 bytes goes to the null,
    // which leaves 3 for "Act".
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(active.GetDisplayText(english, buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "Act");
    EXPECT_EQ(active.GetDisplayText(english, buffer, 0), 0u);
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
