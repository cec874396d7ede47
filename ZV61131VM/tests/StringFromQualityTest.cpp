// The texts of value qualities.
#include <gtest/gtest.h>

#include <cstring>

#include "StringFromQuality.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// Quality words split into group bits (0xC0), status bits (0x3C), limit bits (0x03) and a high
// byte. The table fixes a text for the known statuses and the fallback for gaps: 36 has group Bad
// but no status of its own, and group 0x80 is just "Unknown".
TEST(StringFromQualityTest, TextOfEveryStatus)
{
    struct Case {
        int quality;
        char const* text;
    } const cases[] = {
        {0, "Bad"},
        {4, "Bad, configuration error"},
        {8, "Bad, not connected"},
        {12, "Bad, device failure"},
        {16, "Bad, sensor failure"},
        {20, "Bad, last known"},
        {24, "Bad, communication failure"},
        {28, "Bad, out of service"},
        {32, "Bad, waiting for initial data"},
        {36, "Bad, unknown/invalid status"},
        {60, "Bad, unknown/invalid status"},
        {64, "Uncertain"},
        {68, "Uncertain, last usable value"},
        {72, "Uncertain, unknown/invalid status"},
        {80, "Uncertain, sensor calibration error"},
        {84, "Uncertain, engineering units exceeded"},
        {88, "Uncertain, sub-normal"},
        {124, "Uncertain, unknown/invalid status"},
        {192, "Good"},
        {196, "Good, unknown/invalid status"},
        {216, "Good, local override"},
        {0x80, "Unknown"},
        {0xBC, "Unknown"},
        // Limit bits and the high byte do not count.
        {0xC3, "Good"},
        {0x0B, "Bad, not connected"},
        {0x1D8, "Good, local override"},
        {-32576, "Good"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.quality);
        // The cast to short makes large words negative, as -32576 is for 0x80C0; the low byte 0xC0
        // still has to read as "Good".
        CStringFromQuality q(static_cast<short>(c.quality), true);
        EXPECT_STREQ(q.Text(), c.text);
        EXPECT_STREQ(q.LookupQuality(), c.text);
    }
}

TEST(StringFromQualityTest, NumberAndText)
{
    // With false as second argument the number comes before the text. The temporary lives to the
    // end of the full expression, so its text is compared while the object still exists.
    EXPECT_STREQ(CStringFromQuality(192, false).Text(), "192 (Good)");
    // The number is printed unsigned: -32576 + 65536 = 32960.
    EXPECT_STREQ(CStringFromQuality(-32576, false).Text(), "32960 (Good)");
    EXPECT_STREQ(CStringFromQuality(-1, false).Text(), "65535 (Good, unknown/invalid status)");
    // The longest text with the longest number still fits the buffer.
    CStringFromQuality longest(static_cast<short>(0xFF54), false);
    EXPECT_STREQ(longest.Text(), "65364 (Uncertain, engineering units exceeded)");
    // Strictly less, because the terminating null needs a place in the buffer too.
    EXPECT_LT(std::strlen(longest.Text()), CStringFromQuality::TextSize);
}

TEST(StringFromQualityTest, LookupsByGroup)
{
    // Each group lookup reads only the status bits, whatever the group bits.
    CStringFromQuality q(88, true);
    // 88 is 0x58. Its bits 0x18 alone would match 24 or 216, yet the Bad and Good lookups are
    // expected to give their unknown text.
    EXPECT_STREQ(q.LookupUncertainQuality(), "Uncertain, sub-normal");
    EXPECT_STREQ(q.LookupBadQuality(), "Bad, unknown/invalid status");
    EXPECT_STREQ(q.LookupGoodQuality(), "Good, unknown/invalid status");
}

}  // namespace ZV_TEST_FILE_ID
